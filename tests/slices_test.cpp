// End-to-end tests of where a disk lies in its host file: the slices of
// hd1k and hd512 files, with and without a boot record; the formats of a
// definition file and the search for it; and the writes refused on a file
// too long for the format given.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

void append(const Sandbox& sb, const std::string& name, const Bytes& b)
{
	std::ofstream o(sb.path(name), std::ios::binary | std::ios::app);
	o.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// ---- Slices --------------------------------------------------------------

struct Sliced {
	const char* what;
	const char* format;
	long long slice;
	Bytes head;  // before slice 0: a boot record and the sectors up to its partition
	int nslices;  // made by imgblank, one after the other
	Bytes tail;  // after them: the rest of the partition, and beyond
	// imgcheck's summaries of slice 1 holding A.BIN, and of slice 0 holding Z0.TXT.
	std::string summary1, summary0;
};

// Every operation on slice 1 changes no byte outside it, and slice 0 never
// sees slice 1's files: slice 0 and what lies around the slices hold files
// and patterns, so that a write to the wrong place shows.
TEST(Slices, EachOperationKeepsToItsSlice)
{
	const std::vector<Sliced> layouts = {
		{"hd1k",
		 "hd1k",
		 hd1k,
		 {},
		 3,
		 {},
		 "1 files, 17 blocks used, 2019 free (8269824 bytes), 1021 entries free\n",
		 "1 files, 1 blocks used, 2035 free (8335360 bytes), 1023 entries free\n"},
		{"hd1k in a partition", "hd1k", hd1k,
		 bootrecord({{0, 0x0C, 63, 1985}, {1, 0x2E, 2048, 2 * 16384 + 100}}) + pattern(mib - 512, 1), 2,
		 pattern(100 * 512 + 4096, 2),
		 "1 files, 17 blocks used, 2019 free (8269824 bytes), 1021 entries free\n",
		 "1 files, 1 blocks used, 2035 free (8335360 bytes), 1023 entries free\n"},
		{"hd512",
		 "hd512",
		 hd512,
		 {},
		 3,
		 {},
		 "1 files, 17 blocks used, 2027 free (8302592 bytes), 509 entries free\n",
		 "1 files, 1 blocks used, 2043 free (8368128 bytes), 511 entries free\n"},
	};
	// Three entries of two logical extents each: more than one entry's worth.
	const Bytes big = pattern(69632, 3), small = pattern(5000, 4);
	for (const Sliced& l : layouts) {
		SCOPED_TRACE(l.what);
		Sandbox sb;
		const std::string F = l.format;
		const auto ferry = [&](const std::vector<std::string>& args) {
			return sb.ferry(concat({"-d", "d.img", "-f", F}, args));
		};
		const long long base0 = (long long)l.head.size(), base1 = base0 + l.slice, end1 = base1 + l.slice;

		sb.put("d.img", l.head);
		for (int n = 0; n < l.nslices; n++) {
			const Result r = sb.blank({"-f", F, "-s", std::to_string(n), "d.img"});
			ASSERT_EQ(r.status, 0) << r.err;
		}
		append(sb, "d.img", l.tail);
		sb.puttext("z0.txt", "zero\n");
		sb.puttext("z2.txt", "two\n");
		ASSERT_EQ(ferry({"-s", "0", "-w", "z0.txt"}).status, 0);
		if (l.nslices == 3) {
			ASSERT_EQ(ferry({"-s", "2", "-w", "z2.txt"}).status, 0);
		}
		Bytes before = sb.get("d.img");
		ASSERT_EQ(before.size(), size_t(base0 + l.nslices * l.slice) + l.tail.size());

		// Runs imgferry, which must succeed with this output and change
		// nothing outside bytes [from, to).
		const auto step = [&](const std::vector<std::string>& args, const std::string& out,
				      const std::string& err, long long from, long long to) {
			SCOPED_TRACE(joined(args));
			const Result r = ferry(args);
			EXPECT_EQ(r.status, 0);
			EXPECT_EQ(r.out, out);
			EXPECT_EQ(r.err, err);
			Bytes after = sb.get("d.img");
			// Bytes [from, to) may change: they are taken over as they are
			// now, so that only the rest compares.
			const long a = long(std::min(size_t(from), after.size())),
				   z = long(std::min(size_t(to), after.size()));
			if (after.size() == before.size() && a < z)
				std::copy(after.begin() + a, after.begin() + z, before.begin() + a);
			EXPECT_EQ(firstdiff(after, before), "");
			before = std::move(after);
		};
		const std::string bigout(big.begin(), big.end());
		const std::string notexist = "CP/M file A.BIN not exist\n";

		sb.put("a.bin", big);
		step({"-s", "1", "-w", "-b", "a.bin"}, "", "", base1, end1);
		step({"-s", "1", "-l"}, " 0: A       .BIN\n", "", 0, 0);
		step({"-s", "1", "-b", "-o", "-", "A.BIN"}, bigout, "", 0, 0);
		step({"-s", "1", "-w", "a.bin"}, "", "CP/M file a.bin exist\n", base1, end1);
		step({"-s", "0", "-l"}, " 0: Z0      .TXT\n", "", 0, 0);
		step({"-l"}, " 0: Z0      .TXT\n", "", 0, 0);
		step({"-s", "0", "-b", "-o", "-", "A.BIN"}, "", notexist, 0, 0);
		// Its directory is written back unchanged.
		step({"-s", "0", "-e", "A.BIN"}, "", notexist, 0, 0);
		if (l.nslices == 3)
			step({"-s", "2", "-l"}, " 0: Z2      .TXT\n", "", 0, 0);

		const Result c1 = sb.check({"-f", F, "-s", "1", "d.img"});
		EXPECT_EQ(c1.status, 0);
		EXPECT_EQ(c1.err, "");
		EXPECT_EQ(c1.out, header + "   0  A.BIN         69632      544        3      17\n" + l.summary1);
		const Result c0 = sb.check({"-f", F, "-s", "0", "d.img"});
		EXPECT_EQ(c0.status, 0);
		EXPECT_EQ(c0.err, "");
		EXPECT_EQ(c0.out, header + "   0  Z0.TXT          128        1        1       1\n" + l.summary0);
		EXPECT_EQ(firstdiff(sb.get("d.img"), before), "");

		sb.put("a.bin", small);
		step({"-s", "1", "-w", "-e", "-b", "a.bin"}, "", "", base1, end1);
		step({"-s", "1", "-b", "-o", "-", "A.BIN"},
		     std::string(small.begin(), small.end()) + std::string(120, '\0'), "", 0, 0);
		// Slice 0 takes a file of the name that slice 1 holds.
		step({"-s", "0", "-w", "-b", "a.bin"}, "", "", base0, base1);
		step({"-s", "0", "-l"}, " 0: Z0      .TXT\n 0: A       .BIN\n", "", 0, 0);
		step({"-s", "1", "-l"}, " 0: A       .BIN\n", "", 0, 0);
		step({"-s", "1", "-e", "A.BIN"}, "", "", base1, end1);
		step({"-s", "1", "-l"}, "", "", 0, 0);
		step({"-s", "0", "-l"}, " 0: Z0      .TXT\n 0: A       .BIN\n", "", 0, 0);

		const Result b = sb.blank({"-f", F, "-s", "1", "d.img"});
		EXPECT_EQ(b.status, 0);
		EXPECT_EQ(b.err, "");
		EXPECT_EQ(firstdiff(sb.get("d.img"), blanked(before, base1, l.slice)), "");
	}
}

struct Placed {
	const char* what;
	Bytes mbr;
	long long base;  // where slice 1 lies; -1: refused
	std::string err = "";  // the refusal
};

// Where a boot record puts hd1k slice 1, seen in what imgblank -s 1 blanks
// of a file that holds only the record and zeros.
TEST(Slices, BootRecordPlacesHd1kSlices)
{
	const std::vector<Placed> cases = {
		{"no signature", bootrecord({{0, 0x2E, 2048, 0x8000}}, 0, 0), hd1k},
		{"signature's first byte only", bootrecord({{0, 0x2E, 2048, 0x8000}}, 0x55, 0), hd1k},
		{"signature's second byte only", bootrecord({{0, 0x2E, 2048, 0x8000}}, 0, 0xAA), hd1k},
		{"no 0x2E partition", bootrecord({{0, 0x83, 2048, 0x8000}, {1, 0x0C, 0x8800, 0x8000}}), -1,
		 "disk file m.img has a partition table without a RomWBW partition (type 0x2E)\n"},
		{"0x2E partition, slice 1 ends at its end", bootrecord({{0, 0x2E, 2048, 0x8000}}), mib + hd1k},
		{"0x2E partition in the last entry",
		 bootrecord({{0, 0x83, 2048, 2048},
			     {1, 0x83, 4096, 2048},
			     {2, 0x0C, 6144, 2048},
			     {3, 0x2E, 8192, 0x8000}}),
		 4 * mib + hd1k},
		{"the first of two 0x2E partitions", bootrecord({{1, 0x2E, 4096, 0x8000}, {3, 0x2E, 2048, 0x4000}}),
		 2 * mib + hd1k},
		{"a slice over another partition", bootrecord({{1, 0x2E, 4096, 0x8000}, {3, 0x2E, 2048, 0x8000}}), -1,
		 "disk file m.img: slice 1 would overlap partition 4\n"},
		{"start and count of four bytes", bootrecord({{0, 0x2E, 0x10800, 0xFFFFFFFF}}), 0x10800LL * 512 + hd1k},
		{"one sector short", bootrecord({{0, 0x2E, 2048, 0x7FFF}}), -1,
		 "disk file m.img has no slice 1 within its partition\n"},
	};
	for (const Placed& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sparse(sb, "m.img", c.mbr, 64 * mib);
		const Bytes before = sb.get("m.img");
		const Result r = sb.blank({"-f", "hd1k", "-s", "1", "m.img"});
		if (c.base < 0) {
			EXPECT_EQ(r.status, 1);
			EXPECT_EQ(r.err, c.err);
			EXPECT_EQ(firstdiff(sb.get("m.img"), before), "");
		} else {
			EXPECT_EQ(r.status, 0);
			EXPECT_EQ(r.err, "");
			EXPECT_EQ(firstdiff(sb.get("m.img"), blanked(before, c.base, hd1k)), "");
		}
	}
}

struct Missing {
	const char* what;
	Bytes head;
	long long size;
	const char* format;
	std::string slice;  // empty: no -s
	std::string err;
	bool blankfails;  // imgblank refuses it too, rather than making the slice
};

// A slice that is not there stops every program before it touches the file.
TEST(Slices, MissingSlicesAreRefused)
{
	const Bytes twoslices = bootrecord({{0, 0x2E, 2048, 2 * 16384 + 100}});
	const std::vector<Missing> cases = {
		{"one hd1k slice", {}, hd1k, "hd1k", "1", "disk file m.img has no slice 1\n", false},
		{"one hd512 slice", {}, hd512, "hd512", "1", "disk file m.img has no slice 1\n", false},
		{"past the partition", twoslices, mib + 3 * hd1k, "hd1k", "2",
		 "disk file m.img has no slice 2 within its partition\n", true},
		{"partition past the file", bootrecord({{0, 0x2E, 2048, 3 * 16384}}), mib + 2 * hd1k, "hd1k", "2",
		 "disk file m.img has no slice 2\n", false},
		// imgblank makes a file longer only next to what it holds.
		{"partition far past the file", bootrecord({{0, 0x2E, 0x80000000, 16384}}), mib, "hd1k", "0",
		 "disk file m.img has no slice 0\n", true},
		{"partition past the end of the sectors", bootrecord({{0, 0x2E, 0xFFFF0000, 0xFFFF}}), mib, "hd1k", "0",
		 "disk file m.img has no slice 0\n", true},
		{"hd512 on hd1k slices", twoslices, mib + hd1k, "hd512", "",
		 "disk file m.img holds hd1k slices, not hd512\n", true},
		{"hd512 slice 1 on hd1k slices", twoslices, mib + 2 * hd1k, "hd512", "1",
		 "disk file m.img holds hd1k slices, not hd512\n", true},
	};
	for (const Missing& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sparse(sb, "m.img", c.head, c.size);
		sb.puttext("NEW.TXT", "new\n");
		const Bytes before = sb.get("m.img");
		std::vector<std::string> opts{"-f", c.format};
		if (!c.slice.empty())
			opts = concat(opts, {"-s", c.slice});
		for (const auto& args : {std::vector<std::string>{"-l"}, std::vector<std::string>{"-w", "NEW.TXT"}}) {
			SCOPED_TRACE(joined(args));
			const Result r = sb.ferry(concat(concat({"-d", "m.img"}, opts), args));
			EXPECT_EQ(r.status, 1);
			EXPECT_EQ(r.out, "");
			EXPECT_EQ(r.err, c.err);
		}
		const Result k = sb.check(concat(opts, {"m.img"}));
		EXPECT_EQ(k.status, 2);
		EXPECT_EQ(k.out, "");
		EXPECT_EQ(k.err, c.err);
		if (c.blankfails) {
			const Result b = sb.blank({"-f", c.format, "-s", c.slice.empty() ? "0" : c.slice, "m.img"});
			EXPECT_EQ(b.status, 1);
			EXPECT_EQ(b.err, c.err);
		}
		EXPECT_EQ(firstdiff(sb.get("m.img"), before), "");
	}
}

// A slice that starts within the file is there, however little of it the
// file holds; imgblank grows a file to hold a slice, keeping what it held,
// and writes the slice alone: up to it the file is a hole, zeros.
TEST(Slices, SliceStartingWithinTheFile)
{
	Sandbox sb;
	sb.put("d.img", repeat(0xE5, hd1k + 16384 + 32768));
	const Result l = sb.ferry({"-d", "d.img", "-f", "hd1k", "-s", "1", "-l"});
	EXPECT_EQ(l.status, 0);
	EXPECT_EQ(l.err, "");
	EXPECT_EQ(l.out, "");

	const Bytes head = pattern(100, 5);
	sb.put("s.img", head);
	const Result b = sb.blank({"-f", "hd1k", "-s", "1", "s.img"});
	EXPECT_EQ(b.status, 0);
	EXPECT_EQ(firstdiff(sb.get("s.img"), head + repeat(0, hd1k - 100) + repeat(0xE5, hd1k)), "");
	// A file that holds the slice and more: the slice is blank, the rest kept.
	sb.put("t.img", head + repeat(7, hd1k));
	ASSERT_EQ(sb.blank({"-f", "hd1k", "-s", "0", "t.img"}).status, 0);
	EXPECT_EQ(firstdiff(sb.get("t.img"), repeat(0xE5, hd1k) + repeat(7, 100)), "");
}

// A slice of a new file, the last of a card among them, is the only bytes
// written: 8 MB on the host's disk, not the 2 GB before it.
TEST(Slices, ANewFileGetsItsSliceAlone)
{
	for (const char* slice : {"2", "255"}) {
		SCOPED_TRACE(slice);
		Sandbox sb;
		const Result b = sb.blank({"-f", "hd1k", "-s", slice, "c.img"});
		EXPECT_EQ(b.status, 0);
		EXPECT_EQ(b.err, "");
		struct stat st;
		ASSERT_EQ(stat(sb.path("c.img").c_str(), &st), 0);
		EXPECT_EQ(st.st_size, (std::atoll(slice) + 1) * hd1k);
		EXPECT_LE((long long)st.st_blocks * 512, hd1k + 65536);
		if (std::string(slice) == "2") {
			EXPECT_EQ(firstdiff(sb.get("c.img"), repeat(0, 2 * hd1k) + repeat(0xE5, hd1k)), "");
		}
		const Result l = sb.ferry({"-d", "c.img", "-f", "hd1k", "-s", slice, "-l"});
		EXPECT_EQ(l.status, 0);
		EXPECT_EQ(l.err, "");
	}
}

// A slot past dsm points beyond the slice: its record is the next slice's,
// and a damaged entry must not read it as its own.
TEST(Slices, ARecordPastTheSliceIsNotReadFromTheNext)
{
	Sandbox sb;
	for (const char* n : {"0", "1"})
		ASSERT_EQ(sb.blank({"-f", "hd1k", "-s", n, "d.img"}).status, 0);
	Bytes img = sb.get("d.img");
	// Block 2044, two bytes little-endian: the first byte of slice 1.
	const Bytes bad = {0, 'B', 'A', 'D', ' ', ' ', ' ', ' ', ' ', 'B', 'I', 'N', 0, 0, 0, 1, 0xFC, 0x07};
	std::copy(bad.begin(), bad.end(), img.begin() + 16384);
	sb.put("d.img", img);
	const Result r = sb.ferry({"-d", "d.img", "-f", "hd1k", "-b", "-o", "-", "BAD.BIN"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "disk read error in BAD.BIN\n");
}

// ---- The definition file -------------------------------------------------

// kaypro4 in the layout its BIOS gives; tiny skews its records in pairs;
// tinys has slices of two tracks' worth beyond its disk.
const std::string goodformats =
	"# formats of the tests\n"
	"kaypro4\tspt=40 bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=1 size=409600 cks=0x10  # 2 sides\n"
	"\n"
	"  tiny spt=8 bsh=3 exm=0 dsm=3 drm=31 al0=0x80 al1=0 off=0 skew=1,0,3,2,5,4,7,6\r\n"
	"tinys spt=8 bsh=3 exm=0 dsm=3 drm=31 al0=0x80 al1=0 off=0 slice=0x2000\n";

TEST(FormatFile, DefinedFormatsEndToEnd)
{
	Sandbox sb;
	sb.puttext("formats", goodformats);
	const Env env("IMGFERRY_FORMATS", sb.path("formats").c_str());

	// kaypro4: one reserved track of 5120 bytes, then 2048-byte blocks.
	{
		const Result b = sb.blank({"-f", "kaypro4", "k.img"});
		EXPECT_EQ(b.status, 0);
		EXPECT_EQ(b.err, "");
		EXPECT_EQ(firstdiff(sb.get("k.img"), repeat(0xE5, 409600)), "");
		const Bytes data = pattern(5000, 6);
		sb.put("a.bin", data);
		const Result w = sb.ferry({"-d", "k.img", "-f", "kaypro4", "-w", "-b", "a.bin"});
		EXPECT_EQ(w.status, 0);
		EXPECT_EQ(w.err, "");
		Bytes want = repeat(0xE5, 409600);
		putat(want, 5120, direntry("A", "BIN", {0, 0, 0, 40}, {2, 3, 4}));
		putat(want, 5120 + 2 * 2048, data + repeat(0, 120));
		EXPECT_EQ(firstdiff(sb.get("k.img"), want), "");
		const Result l = sb.ferry({"-d", "k.img", "-f", "kaypro4", "-l"});
		EXPECT_EQ(l.status, 0);
		EXPECT_EQ(l.out, " 0: A       .BIN\n");
		const Result x = sb.ferry({"-d", "k.img", "-f", "kaypro4", "-b", "-o", "-", "A.BIN"});
		EXPECT_EQ(x.status, 0);
		EXPECT_EQ(bytes(x.out), data + repeat(0, 120));
		const Result c = sb.check({"-f", "kaypro4", "k.img"});
		EXPECT_EQ(c.status, 0);
		EXPECT_EQ(c.err, "");
		EXPECT_EQ(c.out, header + "   0  A.BIN          5120       40        1       3\n"
					  "1 files, 3 blocks used, 192 free (393216 bytes), 63 entries free\n");
	}
	// tiny: logical record r of a track lies at position 1,0,3,2,... of it,
	// the directory's records too.
	{
		const Result b = sb.blank({"-f", "tiny", "t.img"});
		EXPECT_EQ(b.status, 0);
		EXPECT_EQ(firstdiff(sb.get("t.img"), repeat(0xE5, 4096)), "");
		const Bytes data = pattern(1024, 7);
		sb.put("r.bin", data);
		const Result w = sb.ferry({"-d", "t.img", "-f", "tiny", "-w", "-b", "r.bin"});
		EXPECT_EQ(w.status, 0);
		EXPECT_EQ(w.err, "");
		Bytes want = repeat(0xE5, 4096);
		putat(want, 128, direntry("R", "BIN", {0, 0, 0, 8}, {1}));
		const size_t at[8] = {9, 8, 11, 10, 13, 12, 15, 14};
		for (size_t r = 0; r < 8; r++)
			putat(want, at[r] * 128,
			      Bytes(data.begin() + long(r * 128), data.begin() + long(r * 128 + 128)));
		EXPECT_EQ(hexdump(sb.get("t.img")), hexdump(want));
		const Result x = sb.ferry({"-d", "t.img", "-f", "tiny", "-b", "-o", "-", "R.BIN"});
		EXPECT_EQ(bytes(x.out), data);
	}
	// tinys: slice n at n * 8192; tiny, defined without slices, takes no -s.
	{
		const Result b = sb.blank({"-f", "tinys", "-s", "1", "u.img"});
		EXPECT_EQ(b.status, 0);
		EXPECT_EQ(firstdiff(sb.get("u.img"), repeat(0, 8192) + repeat(0xE5, 8192)), "");
		// Slice 0, a hole, is unformatted until it is made.
		const Result h = sb.ferry({"-d", "u.img", "-f", "tinys", "-s", "0", "-l"});
		EXPECT_EQ(h.status, 1);
		EXPECT_EQ(h.err,
			  "disk file u.img holds no tinys directory: 32 of its 32 entries in use are not directory "
			  "entries; imgblank -f tinys -s 0 makes one\n");
		ASSERT_EQ(sb.blank({"-f", "tinys", "-s", "0", "u.img"}).status, 0);
		sb.put("r.bin", bytes("r"));
		const Result w = sb.ferry({"-d", "u.img", "-f", "tinys", "-s", "1", "-w", "-b", "r.bin"});
		EXPECT_EQ(w.status, 0);
		EXPECT_EQ(w.err, "");
		Bytes want = repeat(0xE5, 16384);
		putat(want, 8192, direntry("R", "BIN", {0, 0, 0, 1}, {1}));
		putat(want, 8192 + 1024, bytes("r") + repeat(0, 127));
		EXPECT_EQ(firstdiff(sb.get("u.img"), want), "");
		EXPECT_EQ(sb.ferry({"-d", "u.img", "-f", "tinys", "-s", "0", "-l"}).out, "");
		EXPECT_EQ(sb.ferry({"-d", "u.img", "-f", "tinys", "-s", "1", "-l"}).out, " 0: R       .BIN\n");
		const Result u = sb.ferry({"-d", "u.img", "-f", "tiny", "-s", "0", "-l"});
		EXPECT_EQ(u.status, 1);
		EXPECT_EQ(u.err, "format tiny has no slices\n");
		const Result k = sb.check({"-f", "tiny", "-s", "0", "u.img"});
		EXPECT_EQ(k.status, 2);
		EXPECT_EQ(k.err, "format tiny has no slices\n");
	}
}

struct Definition {
	std::string fields;  // after the name
	std::string err;  // after "format file F, line 3: "; empty: accepted
	long long blank;  // what imgblank makes of an accepted one
};

// The definition is on line 3, after a comment and another format, and a
// good definition of the same name follows it: only the first is read.
TEST(FormatFile, BadDefinitionsAreRefusedBeforeAnyFileIsTouched)
{
	const std::string k = "spt=40 bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=1";
	const std::string t = "spt=8 bsh=3 exm=0 dsm=3 drm=31 al0=0x80 al1=0 off=0";
	const std::vector<Definition> cases = {
		{"bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=1", "no spt\n", 0},
		{"spt=40 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=1", "no bsh\n", 0},
		{"spt=40 bsh=4 dsm=196 drm=63 al0=0xC0 al1=0 off=1", "no exm\n", 0},
		{"spt=40 bsh=4 exm=1 drm=63 al0=0xC0 al1=0 off=1", "no dsm\n", 0},
		{"spt=40 bsh=4 exm=1 dsm=196 al0=0xC0 al1=0 off=1", "no drm\n", 0},
		{"spt=40 bsh=4 exm=1 dsm=196 drm=63 al1=0 off=1", "no al0\n", 0},
		{"spt=40 bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 off=1", "no al1\n", 0},
		{"spt=40 bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0", "no off\n", 0},
		{"", "no spt\n", 0},
		{k + " tracks=80", "unknown field tracks\n", 0},
		{k + " size", "unknown field size\n", 0},
		{k + " SIZE=409600", "unknown field SIZE\n", 0},
		{"spt=40 bsh=four exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=1", "bad bsh: not a number\n", 0},
		{"spt=40x bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=1", "bad spt: not a number\n", 0},
		{"spt=0abc bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=1", "bad spt: not a number\n", 0},
		{"spt=40,5 bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=1", "bad spt: not a number\n", 0},
		{"spt=40 bsh=4 exm=1 dsm= drm=63 al0=0xC0 al1=0 off=1", "bad dsm: not a number\n", 0},
		{"spt=40 bsh=4 exm=1 dsm=196 drm=63 al0=0x al1=0 off=1", "bad al0: not a number\n", 0},
		{"spt=40 bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=-1", "bad off: not a number\n", 0},
		{k + " size=4e5", "bad size: not a number\n", 0},
		{k + " bsh=4", "bad bsh: given twice\n", 0},
		{"spt=0 bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=1", "bad spt: not 1 to 65535\n", 0},
		{"spt=65536 bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=1", "bad spt: not 1 to 65535\n", 0},
		{"spt=40 bsh=8 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=1", "bad bsh: not 3 to 7\n", 0},
		{"spt=40 bsh=2 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=1", "bad bsh: not 3 to 7\n", 0},
		{"spt=40 bsh=4 exm=1 dsm=65536 drm=63 al0=0xC0 al1=0 off=1", "bad dsm: above 65535\n", 0},
		{"spt=40 bsh=4 exm=1 dsm=196 drm=2048 al0=0xC0 al1=0 off=1", "bad drm: above 2047\n", 0},
		{"spt=40 bsh=4 exm=2 dsm=196 drm=63 al0=0xC0 al1=0 off=1", "bad exm: exm + 1 is not a power of two\n",
		 0},
		{"spt=40 bsh=4 exm=3 dsm=196 drm=63 al0=0xC0 al1=0 off=1",
		 "bad exm: more logical extents than the entry's slots address\n", 0},
		// exm + 1 times 16 KB is past the range of a 64-bit number.
		{"spt=26 bsh=3 exm=2251799813685247 dsm=242 drm=63 al0=0xC0 al1=0 off=0",
		 "bad exm: more logical extents than the entry's slots address\n", 0},
		// Eight two-byte slots of 1024-byte blocks address less than one logical extent.
		{"spt=26 bsh=3 exm=0 dsm=300 drm=63 al0=0xC0 al1=0 off=0",
		 "bad exm: more logical extents than the entry's slots address\n", 0},
		{"spt=40 bsh=4 exm=1 dsm=196 drm=63 al0=256 al1=0 off=1", "bad al0: not 0 to 255\n", 0},
		{"spt=40 bsh=4 exm=1 dsm=196 drm=63 al0=0xA0 al1=0 off=1",
		 "bad al0: the directory's blocks do not start at block 0 without a gap\n", 0},
		{"spt=40 bsh=4 exm=1 dsm=196 drm=63 al0=0 al1=0 off=1",
		 "bad al0: the directory's blocks do not start at block 0 without a gap\n", 0},
		{"spt=40 bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0x80 off=1",
		 "bad al1: the directory's blocks do not start at block 0 without a gap\n", 0},
		{"spt=40 bsh=4 exm=1 dsm=196 drm=63 al0=0xFF al1=0x40 off=1",
		 "bad al1: the directory's blocks do not start at block 0 without a gap\n", 0},
		{"spt=40 bsh=4 exm=1 dsm=196 drm=128 al0=0xC0 al1=0 off=1",
		 "bad drm: more entries than the blocks of al0 and al1 hold\n", 0},
		{"spt=40 bsh=4 exm=1 dsm=1 drm=63 al0=0xC0 al1=0 off=1", "bad dsm: no block besides the directory's\n",
		 0},
		{"spt=40 bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=65536", "bad off: not 0 to 65535\n", 0},
		{t + " skew=0,1,2,3,4,5,6,6", "bad skew: a position twice\n", 0},
		{t + " skew=0,1,2,3,4,5,6,8", "bad skew: a position not below spt\n", 0},
		{t + " skew=0,1,2,3,4,5,6", "bad skew: not spt positions\n", 0},
		{t + " skew=0,1,2,3,4,5,6,7,0", "bad skew: not spt positions\n", 0},
		{t + " skew=0,1,,2,3,4,5,6,7", "bad skew: not a number\n", 0},
		{k + " size=408575", "bad size: less than the reserved tracks and blocks 0 to dsm\n", 0},
		{k + " slice=408575", "bad slice: less than the reserved tracks and blocks 0 to dsm\n", 0},
		// A skew may put the records of a partly used last track at its far
		// end: a disk reaches as far as they lie, not as far as they count.
		{"spt=64 bsh=3 exm=0 dsm=3 drm=31 al0=0x80 al1=0 off=0 "
		 "skew=32,33,34,35,36,37,38,39,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,"
		 "27,28,29,30,31,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63 slice=4096",
		 "bad slice: less than the reserved tracks and blocks 0 to dsm\n", 0},
		{"spt=26 bsh=3 exm=0 dsm=242 drm=63 al0=0xC0 al1=0 off=2 skew=0,6,12,18,24,4,10,16,22,2,8,14,20,1,7,"
		 "13,19,25,5,11,17,23,3,9,15,21 size=255488",
		 "bad size: less than the reserved tracks and blocks 0 to dsm\n", 0},
		// Numbers past what a disk can hold are refused, not cut down.
		{k + " size=99999999999999999999999999", "bad size: more than the reserved tracks and 1 GiB\n", 0},
		{k + " slice=1073746945", "bad slice: more than the reserved tracks and 1 GiB\n", 0},
		{"spt=65535 bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=65535",
		 "bad off: reserved tracks of more than 1 GiB\n", 0},
		// The order of the checks: the text first, then the fields present, then their values.
		{"bsh=9 spt=x", "bad spt: not a number\n", 0},
		{"bsh=9 exm=1 dsm=70000 drm=63 al0=0xC0 al1=0 off=1", "no spt\n", 0},
		{"spt=40 bsh=9 exm=2 dsm=70000 drm=5000 al0=0xA0 al1=0 off=1", "bad bsh: not 3 to 7\n", 0},
		// The limits, just inside: a size rounded up to whole tracks when not given.
		{k, "", 409600},
		{k + " size=408576", "", 408576},
		{k + " slice=408576", "", 408576},
		{"spt=40 bsh=4 exm=1 dsm=196 drm=127 al0=0XC0 al1=0x0 off=1", "", 409600},
		{"spt=40 bsh=4 exm=1 dsm=196 drm=63 al0=0xff al1=0x80 off=1", "", 409600},
		{"spt=40 bsh=4 exm=1 dsm=2 drm=63 al0=0xC0 al1=0 off=1", "", 15360},
		{t + " skew=7,6,5,4,3,2,1,0", "", 4096},
	};
	for (const Definition& c : cases) {
		SCOPED_TRACE("bad " + c.fields);
		Sandbox sb;
		const std::string file = sb.path("formats").string();
		sb.puttext("formats", "# formats of the tests\nother " + k + "\nbad " + c.fields + "\nbad " + k +
					      " size=4096000\n");
		const Env env("IMGFERRY_FORMATS", file.c_str());
		const Bytes image = Image().data;
		sb.put("d.img", image);
		sb.puttext("NEW.TXT", "new\n");
		if (!c.err.empty()) {
			const std::string err = "format file " + file + ", line 3: " + c.err;
			const Result w = sb.ferry({"-d", "d.img", "-f", "bad", "-w", "NEW.TXT"});
			EXPECT_EQ(w.status, 1);
			EXPECT_EQ(w.err, err);
			const Result k2 = sb.check({"-f", "bad", "d.img"});
			EXPECT_EQ(k2.status, 2);
			EXPECT_EQ(k2.out, "");
			EXPECT_EQ(k2.err, err);
			const Result b = sb.blank({"-f", "bad", "d.img", "new.img"});
			EXPECT_EQ(b.status, 2);
			EXPECT_EQ(b.err, err);
			EXPECT_FALSE(sb.exists("new.img"));
			EXPECT_EQ(firstdiff(sb.get("d.img"), image), "");
		} else {
			const Result b = sb.blank({"-f", "bad", "new.img"});
			EXPECT_EQ(b.status, 0);
			EXPECT_EQ(b.err, "");
			EXPECT_EQ(firstdiff(sb.get("new.img"), repeat(0xE5, size_t(c.blank))), "");
		}
	}
	// A name that only starts or ends like a defined one is not defined.
	Sandbox sb;
	sb.puttext("formats", "# formats of the tests\nother " + k + "\nbad spt=0\n");
	const Env env("IMGFERRY_FORMATS", sb.path("formats").c_str());
	sb.put("d.img", Image());
	for (const std::string name : {"nosuch", "ba", "badx", "ad", "#"}) {
		SCOPED_TRACE(name);
		const std::string err = unknownformat(name);
		const Result w = sb.ferry({"-d", "d.img", "-f", name, "-l"});
		EXPECT_EQ(w.status, 1);
		EXPECT_EQ(w.err, err);
		const Result c = sb.check({"-f", name, "d.img"});
		EXPECT_EQ(c.status, 2);
		EXPECT_EQ(c.err, err);
		const Result b = sb.blank({"-f", name, "new.img"});
		EXPECT_EQ(b.status, 2);
		EXPECT_EQ(b.err, err);
		EXPECT_FALSE(sb.exists("new.img"));
	}
}

// The built-in formats are never looked up in a file: lines that would
// redefine them, badly, are never read.
TEST(FormatFile, BuiltInNamesCannotBeRedefined)
{
	Sandbox sb;
	sb.puttext("formats", "data spt=40 bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=1 size=409600\n"
			      "hd1k bsh=99\n");
	const Env env("IMGFERRY_FORMATS", sb.path("formats").c_str());
	const Result b = sb.blank({"-f", "data", "d.img"});
	EXPECT_EQ(b.status, 0);
	EXPECT_EQ(b.err, "");
	EXPECT_EQ(firstdiff(sb.get("d.img"), repeat(0xE5, 32768)), "");
	const Result c = sb.check({"-f", "data", "d.img"});
	EXPECT_EQ(c.status, 0);
	EXPECT_EQ(c.err, "");
	EXPECT_EQ(c.out, header + "0 files, 0 blocks used, 241 free (246784 bytes), 64 entries free\n");
	const Result h = sb.blank({"-f", "hd1k", "h.img"});
	EXPECT_EQ(h.status, 0);
	EXPECT_EQ(h.err, "");
	const Result l = sb.ferry({"-d", "h.img", "-f", "hd1k", "-s", "0", "-l"});
	EXPECT_EQ(l.status, 0);
	EXPECT_EQ(l.err, "");
}

struct Search {
	const char* what;
	const char* env;  // IMGFERRY_FORMATS: "A" for the file a, or a name to use as it is
	const char* xdg;  // XDG_CONFIG_HOME: "X" for the folder x
	const char* home;  // HOME: "H" for the folder h
	long long blank;  // the size of the definition found; 0: none found
};

// What the definition file may be: a FIFO with no writer and a device that
// never ends are passed over with one line, at once; a line that names a
// built-in format is passed over with one line too; blanks may stand
// around a field's =.
TEST(FormatFile, OnlyARegularFileIsRead)
{
	const std::string k = "k spt = 8 bsh =3 exm= 0 dsm=3 drm=31 al0=0x80 al1=0 off=0 size = 4096\n";
	Sandbox sb;
	ASSERT_EQ(mkfifo(sb.path("fifo").c_str(), 0600), 0);
	sb.puttext("formats", "kaypro2 spt=1\n" + k);
	for (const std::string& path : {sb.path("fifo").string(), std::string("/dev/zero")}) {
		SCOPED_TRACE(path);
		const Env env("IMGFERRY_FORMATS", path.c_str());
		const Result b = sb.blank({"-f", "k", "k.img"});
		EXPECT_EQ(b.status, 2);
		EXPECT_EQ(b.err, "format file " + path + " cannot be read as a file; it is passed over\n" +
					 unknownformat("k"));
	}
	const std::string file = sb.path("formats").string();
	const Env env("IMGFERRY_FORMATS", file.c_str());
	const Result b = sb.blank({"-f", "k", "k.img"});
	EXPECT_EQ(b.status, 0);
	EXPECT_EQ(b.err, "format file " + file + ", line 1: kaypro2 is a built-in format; the line is passed over\n");
	EXPECT_EQ(sb.get("k.img").size(), 4096u);
}

// The user's file is the one of $IMGFERRY_FORMATS when it is set, even when
// it cannot be read; else the one under $XDG_CONFIG_HOME, else the one under
// ~/.config. Each defines k with a size of its own, which tells which was read.
TEST(FormatFile, TheUsersFileIsSearchedFirst)
{
	const std::string t = "k spt=8 bsh=3 exm=0 dsm=3 drm=31 al0=0x80 al1=0 off=0 size=";
	const std::vector<Search> cases = {
		{"all three", "A", "X", "H", 4096},
		{"no IMGFERRY_FORMATS", nullptr, "X", "H", 5120},
		{"XDG_CONFIG_HOME empty", nullptr, "", "H", 6144},
		{"no XDG_CONFIG_HOME", nullptr, nullptr, "H", 6144},
		{"IMGFERRY_FORMATS missing", "missing", "X", "H", 0},
		{"IMGFERRY_FORMATS a folder", "x", "X", "H", 0},
		{"IMGFERRY_FORMATS without k", "other", "X", "H", 0},
	};
	// Nothing is found past the user's file only where the system has none.
	const bool systemfile = fs::exists("/etc/imgferry/formats");
	for (const Search& c : cases) {
		SCOPED_TRACE(c.what);
		if (c.blank == 0 && systemfile)
			continue;
		Sandbox sb;
		fs::create_directories(sb.path("x/imgferry"));
		fs::create_directories(sb.path("h/.config/imgferry"));
		sb.puttext("a", "# first\n" + t + "4096\n" + t + "8192\n");
		sb.puttext("x/imgferry/formats", t + "5120\n");
		sb.puttext("h/.config/imgferry/formats", t + "6144\n");
		sb.puttext("other", "kk" + t.substr(1) + "4096\n");
		const auto at = [&](const char* v, const char* mine, const char* name) {
			return v == nullptr             ? std::optional<std::string>{}
			       : std::string(v) == mine ? sb.path(name).string()
			       : std::string(v).empty() ? std::string()
							: sb.path(v).string();
		};
		const auto env = at(c.env, "A", "a"), xdg = at(c.xdg, "X", "x"), home = at(c.home, "H", "h");
		const Env e1("IMGFERRY_FORMATS", env ? env->c_str() : nullptr);
		const Env e2("XDG_CONFIG_HOME", xdg ? xdg->c_str() : nullptr);
		const Env e3("HOME", home ? home->c_str() : nullptr);
		const Result b = sb.blank({"-f", "k", "k.img"});
		if (c.blank == 0) {
			// A path that names no file is passed over with a word.
			const std::string folder =
				std::string(c.env) == "x"
					? "format file " + *env + " cannot be read as a file; it is passed over\n"
					: "";
			EXPECT_EQ(b.status, 2);
			EXPECT_EQ(b.err, folder + unknownformat("k"));
			EXPECT_FALSE(sb.exists("k.img"));
		} else {
			EXPECT_EQ(b.status, 0);
			EXPECT_EQ(b.err, "");
			EXPECT_EQ(sb.get("k.img").size(), size_t(c.blank));
		}
	}
}

// ---- Refusals of a wrong format -----------------------------------------

struct Refusal {
	long long size;
	std::vector<std::string> args;
	std::string err;  // empty: the write is made
};

// A file longer than the whole disk of the format given is no disk of it:
// its directory is not where the format puts it, and a write would damage
// it. The message names the built-in formats of the file's size.
TEST(WrongFormat, WritesToALongerFileAreRefused)
{
	Sandbox defs;
	defs.puttext("formats", "kaypro4 spt=40 bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=1 size=409600\n");
	const Env env("IMGFERRY_FORMATS", defs.path("formats").c_str());
	const std::string ibm =
		"disk file d.dsk is not a data disk: 256256 bytes, more than 248832; it has the size of "
		"format ibm-3740\n";
	const std::vector<Refusal> cases = {
		{256256, {"-w", "NEW.TXT"}, ibm},
		{256256, {"-e", "HELLO.TXT"}, ibm},
		{256256, {"-w", "-e", "HELLO.TXT"}, ibm},
		{256256, {"-f", "data", "-e", "NOSUCH.TXT"}, ibm},
		{248833, {"-w", "NEW.TXT"}, "disk file d.dsk is not a data disk: 248833 bytes, more than 248832\n"},
		{248832, {"-w", "NEW.TXT"}, ""},
		{hd1k,
		 {"-f", "kaypro2", "-w", "NEW.TXT"},
		 "disk file d.dsk is not a kaypro2 disk: 8388608 bytes, more than 204800; it has the size of format "
		 "hd1k\n"},
		{hd512,
		 {"-f", "z80pack-hd", "-e", "HELLO.TXT"},
		 "disk file d.dsk is not a z80pack-hd disk: 8519680 bytes, more than 4177920; it has the size of "
		 "format "
		 "hd512\n"},
		{204800,
		 {"-f", "osborne1", "-w", "-e", "HELLO.TXT"},
		 "disk file d.dsk is not an osborne1 disk: 204800 bytes, more than 102400; it has the size of format "
		 "kaypro2\n"},
		{4177920,
		 {"-f", "ibm-3740", "-w", "NEW.TXT"},
		 "disk file d.dsk is not an ibm-3740 disk: 4177920 bytes, more than 256256; it has the size of format "
		 "z80pack-hd\n"},
		// A defined format's size names no format.
		{409600,
		 {"-f", "kaypro2", "-w", "NEW.TXT"},
		 "disk file d.dsk is not a kaypro2 disk: 409600 bytes, more than 204800\n"},
		{409601,
		 {"-f", "kaypro4", "-e", "HELLO.TXT"},
		 "disk file d.dsk is not a kaypro4 disk: 409601 bytes, more than 409600\n"},
		{409600, {"-f", "kaypro4", "-w", "NEW.TXT"}, ""},
	};
	for (const Refusal& c : cases) {
		SCOPED_TRACE(std::to_string(c.size) + " " + joined(c.args));
		Sandbox sb;
		Image im(size_t(c.size));
		im.entry(0, 0, "HELLO", "TXT", 0, 1, {2}).record(2, 0, bytes("hello\r\n"), 0x1A);
		sb.put("d.dsk", im);
		sb.puttext("NEW.TXT", "new\n");
		sb.puttext("HELLO.TXT", "hello again\n");
		const Result r = sb.ferry(concat({"-d", "d.dsk"}, c.args));
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(r.out, "");
		if (c.err.empty()) {
			EXPECT_EQ(r.status, 0);
			EXPECT_NE(firstdiff(sb.get("d.dsk"), im.data), "");
		} else {
			EXPECT_EQ(r.status, 1);
			EXPECT_EQ(firstdiff(sb.get("d.dsk"), im.data), "");
		}
	}
}

// Reading takes what the format says, whatever lies beyond: the file is
// never changed.
TEST(WrongFormat, LongerFilesAreStillRead)
{
	Sandbox sb;
	Image im(256256);
	im.entry(0, 0, "HELLO", "TXT", 0, 1, {2}).record(2, 0, bytes("hello\r\n"), 0x1A);
	sb.put("d.dsk", im);
	const Result l = sb.ferry({"-d", "d.dsk", "-l"});
	EXPECT_EQ(l.status, 0);
	EXPECT_EQ(l.err, "");
	EXPECT_EQ(l.out, " 0: HELLO   .TXT\n");
	const Result x = sb.ferry({"-d", "d.dsk", "-o", "-", "HELLO.TXT"});
	EXPECT_EQ(x.status, 0);
	EXPECT_EQ(x.err, "");
	EXPECT_EQ(x.out, "hello\n");
	const Result h = sb.ferry({"-d", "d.dsk", "HELLO.TXT"});
	EXPECT_EQ(h.status, 0);
	EXPECT_EQ(sb.gettext("HELLO.TXT"), "hello\n");
	// A format named with -f is refused on a file longer than its disk,
	// reading too.
	const Result k = sb.ferry({"-d", "d.dsk", "-f", "kaypro2", "-l"});
	EXPECT_EQ(k.status, 1);
	EXPECT_EQ(k.out, "");
	EXPECT_EQ(k.err,
		  "disk file d.dsk is not a kaypro2 disk: 256256 bytes, more than 204800; it has the size of format "
		  "ibm-3740\n");
	EXPECT_EQ(firstdiff(sb.get("d.dsk"), im.data), "");
}

}  // namespace
