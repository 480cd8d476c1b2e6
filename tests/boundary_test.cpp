// End-to-end tests of the formats' boundaries: the width of a block slot
// either side of dsm 255, the meaning of bytes 12 and 14 either side of a
// 512 KiB disk, and imgcheck's search for records past the end of an image
// on a skewed disk, whose records lie out of order in each track.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// 2 KB blocks, block 0 the directory's; w255's disk is 512 KiB,
// w256's one block more. 4 KB blocks: b512's disk is 512 KiB, b516's one
// block more, both with one-byte slots.
const std::string definitions = "w255 spt=16 bsh=4 exm=0 dsm=255 drm=31 al0=0x80 al1=0 off=0\n"
				"w256 spt=16 bsh=4 exm=0 dsm=256 drm=31 al0=0x80 al1=0 off=0\n"
				"b512 spt=32 bsh=5 exm=0 dsm=127 drm=63 al0=0x80 al1=0 off=0\n"
				"b516 spt=32 bsh=5 exm=0 dsm=128 drm=63 al0=0x80 al1=0 off=0\n";

// A file of every free block but one record less fills the 32 entries,
// 8 blocks each (exm 0 holds 16 KB), up to block dsm: above dsm 255 each
// slot is two bytes, low byte first, and block 256 is 00 01.
TEST(Boundary, SlotWidthChangesAboveBlock255)
{
	struct {
		const char* format;
		int dsm;
		Bytes first, last;  // bytes 16 to 31 of entries 0 and 31
		Bytes lastext;  // bytes 12 to 15 of entry 31
	} cases[] = {
		{"w255",
		 255,
		 {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0},
		 {0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0},
		 {31, 0, 0, 111}},
		{"w256",
		 256,
		 {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0},
		 {0xF9, 0, 0xFA, 0, 0xFB, 0, 0xFC, 0, 0xFD, 0, 0xFE, 0, 0xFF, 0, 0x00, 1},
		 {31, 0, 0, 127}},
	};
	Sandbox sb;
	sb.puttext("formats", definitions);
	const Env env("IMGFERRY_FORMATS", sb.path("formats").c_str());
	for (const auto& c : cases) {
		SCOPED_TRACE(c.format);
		const std::string F = c.format;
		const std::string img = F + ".img";
		ASSERT_EQ(sb.blank({"-f", F, img}).status, 0);
		const Bytes data = pattern(size_t(c.dsm) * 2048 - 128, c.dsm);
		sb.put("f.bin", data);
		const Result w = sb.ferry({"-d", img, "-f", F, "-w", "-b", "f.bin"});
		EXPECT_EQ(w.status, 0);
		EXPECT_EQ(w.err, "");
		const Bytes got = sb.get(img);
		EXPECT_EQ(hexdump(at(got, 16, 16)), hexdump(c.first));
		EXPECT_EQ(hexdump(at(got, 31 * 32 + 12, 4)), hexdump(c.lastext));
		EXPECT_EQ(hexdump(at(got, 31 * 32 + 16, 16)), hexdump(c.last));
		const Result x = sb.ferry({"-d", img, "-f", F, "-b", "-o", "-", "F.BIN"});
		EXPECT_EQ(x.status, 0);
		EXPECT_EQ(firstdiff(bytes(x.out), data), "");
	}
}

// A.BIN's entry 0 is extent 0, full: blocks 1 to 4. Its entry 1 names
// block 5 with 5 records and bytes 12 and 14 as given. On a disk of 512
// KiB or less the extent is byte 12 itself; above, it is byte 12 modulo 32
// plus 32 times byte 14. As extent 1 the file reads on to 133 records; as
// extent 33 it ends after extent 0, extent 1 missing. imgcheck's table
// adds up the entries' records either way; its notes tell the two apart.
TEST(Boundary, Byte14CountsExtentsOnlyAbove512KiB)
{
	const std::string line = "   0  A.BIN         17024      133        2       5\n";
	const std::string gap = "entry 1 (user 0, A.BIN): note extent-gap: extent 1 is missing: "
				"imgferry extracts the file only up to extent 0\n";
	const std::string s2 = "entry 1 (user 0, A.BIN): note s1-s2: bytes 13 and 14 hold 0 and 1, not 0\n";
	const std::string small = "1 files, 5 blocks used, 122 free (499712 bytes), 62 entries free\n";
	const std::string large = "1 files, 5 blocks used, 123 free (503808 bytes), 62 entries free\n";
	struct {
		const char* format;
		long long size;
		int byte12, byte14;
		size_t extracted;
		std::string report;
	} cases[] = {
		{"b512", 524288, 33, 0, 16384, small + gap},
		{"b512", 524288, 1, 1, 17024, small + s2},
		{"b516", 528384, 33, 0, 17024, large},
		{"b516", 528384, 1, 1, 16384, large + gap},
	};
	Sandbox sb;
	sb.puttext("formats", definitions);
	const Env env("IMGFERRY_FORMATS", sb.path("formats").c_str());
	const Bytes data = pattern(17024, 5);
	for (const auto& c : cases) {
		SCOPED_TRACE(std::string(c.format) + " bytes 12, 14: " + std::to_string(c.byte12) + ", " +
			     std::to_string(c.byte14));
		Image im(size_t(c.size));
		im.entry(0, 0, "A", "BIN", 0, 128, {1, 2, 3, 4}).entry(1, 0, "A", "BIN", c.byte12, 5, {5});
		im.data[32 + 14] = static_cast<unsigned char>(c.byte14);
		std::copy(data.begin(), data.end(), im.data.begin() + 4096);
		sb.put("d.img", im);
		const Result x = sb.ferry({"-d", "d.img", "-f", c.format, "-b", "-o", "-", "A.BIN"});
		EXPECT_EQ(x.status, 0);
		EXPECT_EQ(firstdiff(bytes(x.out), Bytes(data.begin(), data.begin() + long(c.extracted))), "");
		const Result k = sb.check({"-f", c.format, "d.img"});
		EXPECT_EQ(k.status, 0);
		EXPECT_EQ(k.err, "");
		EXPECT_EQ(k.out, header + line + c.report);
	}
}

// ibm-3740: 26 records a track, 2 reserved, 8-record blocks, logical
// record s of a track at position 0,6,12,18,24,4,10,16,22,2,8,14,20,1,7,
// 13,19,25,5,11,17,23,3,9,15,21. A.BIN's 16 records lie in blocks 2 and 3;
// block 3 is disk records 76 to 83, A.BIN's 8 to 15: 8 and 9 at positions
// 15 and 21 of track 2, 10 to 15 at 0,6,12,18,24,4 of track 3, which is
// records 78 to 103 of the image. So A.BIN's last record lies at image
// record 82, before its records 11 to 14 (at 84, 90, 96, 102): an image cut
// short loses records in the middle of block 3 and keeps the block's last.
TEST(Boundary, PastEndOnASkewedDiskLooksAtEveryRecord)
{
	const std::string ok = header + "   0  A.BIN          2048       16        1       2\n"
					"1 files, 2 blocks used, 239 free (244736 bytes), 63 entries free\n";
	struct {
		long long records;  // the file's length, in records
		int lost;  // the first record reported; -1: none
	} cases[] = {
		{83, 11},  // A.BIN's records 11 to 14 gone, 15 kept
		{102, 14},  // its record 14 alone gone
		{103, -1},
	};
	Sandbox sb;
	ASSERT_EQ(sb.blank({"-f", "ibm-3740", "whole.img"}).status, 0);
	sb.put("a.bin", pattern(2048, 3));
	ASSERT_EQ(sb.ferry({"-d", "whole.img", "-f", "ibm-3740", "-w", "-b", "a.bin"}).status, 0);
	const Bytes whole = sb.get("whole.img");
	for (const auto& c : cases) {
		SCOPED_TRACE(std::to_string(c.records) + " records");
		sb.put("d.img", at(whole, 0, size_t(c.records) * 128));
		const Result k = sb.check({"-f", "ibm-3740", "d.img"});
		std::string want = ok;
		if (c.lost >= 0)
			want += "entry 0 (user 0, A.BIN): problem past-end: record " + std::to_string(c.lost) +
				" lies in block 3, beyond the end of the image\n";
		EXPECT_EQ(k.status, c.lost >= 0 ? 1 : 0);
		EXPECT_EQ(k.err, "");
		EXPECT_EQ(k.out, want);
	}
}

}  // namespace
