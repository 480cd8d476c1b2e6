// imgcheck -s all: a card's partition table, then a report of each slice
// that holds a directory, headed by its format and slice; slices without
// one are counted. The status is the worst of the slices reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dsk.h"
#include "harness.h"
#include "imd.h"

namespace {

// Where the entry of that name and type lies in the file: its user byte.
long long entryat(const Bytes& file, const std::string& nametype11)
{
	const Bytes key = bytes(nametype11);
	const auto it = std::search(file.begin(), file.end(), key.begin(), key.end());
	return it == file.end() ? -1 : (it - file.begin()) - 1;
}

TEST(AllSlices, CardReportsEachSliceWithADirectory)
{
	Sandbox sb;
	// A FAT partition, and a RomWBW one of four hd1k slices: 0 and 2 made,
	// 1 and 3 never written (zeros).
	const long long part = 2048 * 512LL;
	sparse(sb, "card.img", bootrecord({{0, 0x0C, 63, 1985}, {1, 0x2E, 2048, 4 * 16384}}), part + 4 * hd1k);
	sb.puttext("a.txt", "a\n");
	sb.puttext("b.txt", "b\n");
	for (const char* s : {"0", "2"}) {
		expectok(sb.blank({"-f", "hd1k", "-s", s, "card.img"}));
		expectok(sb.ferry({"-f", "hd1k", "-s", s, "-d", "card.img", "-w", "a.txt"}));
	}
	expectok(sb.ferry({"-f", "hd1k", "-s", "2", "-d", "card.img", "-w", "b.txt"}));
	// Slice 2's B.TXT gets user 40: damage.
	overwrite(sb, "card.img", entryat(sb.get("card.img"), "B       TXT"), {40});
	const Bytes before = sb.get("card.img");

	const Result r = sb.check({"-f", "hd1k", "-s", "all", "card.img"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "partition 1: type 0x0C, start 63, length 1985\n"
			 "partition 2: type 0x2E, start 2048, length 65536\n"
			 "\n"
			 "format hd1k slice 0\n" +
				 header +
				 "   0  A.TXT           128        1        1       1\n"
				 "1 files, 1 blocks used, 2035 free (8335360 bytes), 1023 entries free\n"
				 "\n"
				 "format hd1k slice 2\n" +
				 header +
				 "   0  A.TXT           128        1        1       1\n"
				 "  40  B.TXT           128        1        1       1\n"
				 "2 files, 2 blocks used, 2034 free (8331264 bytes), 1022 entries free\n"
				 "entry 1 (user 40, B.TXT): problem bad-user: user 40 is not a CP/M 2.2 user number\n"
				 "\n"
				 "4 slices, 2 holding no directory\n");
	EXPECT_EQ(firstdiff(sb.get("card.img"), before), "");
}

TEST(AllSlices, FileWithoutATable)
{
	// Two hd512 slices and the start of a third, too short for a directory.
	Sandbox sb;
	sparse(sb, "hd.img", {}, 2 * hd512 + 4096);
	sb.puttext("a.txt", "a\n");
	expectok(sb.blank({"-f", "hd512", "-s", "1", "hd.img"}));
	expectok(sb.ferry({"-f", "hd512", "-s", "1", "-d", "hd.img", "-w", "a.txt"}));
	expectok(sb.check({"-f", "hd512", "-s", "all", "hd.img"}),
		 "no partition table\n"
		 "\n"
		 "format hd512 slice 1\n" +
			 header +
			 "   0  A.TXT           128        1        1       1\n"
			 "1 files, 1 blocks used, 2043 free (8368128 bytes), 511 entries free\n"
			 "\n"
			 "3 slices, 2 holding no directory\n");
	// Two images: each under its name.
	sparse(sb, "zeros.img", {}, hd512);
	const Result r = sb.check({"-f", "hd512", "-s", "all", "hd.img", "zeros.img"});
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.out.substr(0, 28), "hd.img:\nno partition table\n\n");
	EXPECT_NE(r.out.find("\n\nzeros.img:\nno partition table\n\n1 slices, 1 holding no directory\n"),
		  std::string::npos)
		<< r.out;
	EXPECT_EQ(r.err, "disk file zeros.img holds no hd512 directory: 512 of its 512 entries in use are not "
			 "directory entries; imgblank -f hd512 -s 0 makes one\n");
}

TEST(AllSlices, Refusals)
{
	const struct {
		std::vector<std::string> args;
		std::string err;
	} cases[] = {
		{{"-f", "data", "-s", "all", "card.img"}, "format data has no slices\n"},
		{{"-s", "all", "card.img"}, "format data has no slices\n"},
		{{"-f", "auto", "-s", "all", "card.img"}, checkusage},
		{{"-1", "-f", "hd1k", "-s", "all", "card.img"}, checkusage},
		{{"-f", "hd1k", "-s", "ALL", "card.img"}, "slice must be a number from 0 to 255\n"},
		// A table without a RomWBW partition holds no slice.
		{{"-f", "hd1k", "-s", "all", "fat.img"},
		 "disk file fat.img has a partition table without a RomWBW partition (type 0x2E)\n"},
		// No format's disk at all: the refusal alone, no count of slices.
		{{"-f", "hd1k", "-s", "all", "s.imd"}, "disk file s.imd is an ImageDisk file; give -f FORMAT\n"},
		{{"-f", "hd1k", "-s", "all", "pcw.dsk"},
		 "disk file pcw.dsk is a DSK container; it looks like a pcw disk (give -f pcw)\n"},
	};
	Sandbox sb;
	sparse(sb, "fat.img", bootrecord({{0, 0x0C, 63, 1985}}), mib);
	sb.put("s.imd", imd::noisefile(6441));
	sb.put("pcw.dsk", dsk::build(dsk::blank(0x01)));
	expectok(sb.blank({"-f", "hd1k", "card.img"}));
	for (const auto& c : cases) {
		SCOPED_TRACE(joined(c.args));
		const Result r = sb.check(c.args);
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.err, c.err);
		// The table said, where -s all was taken.
		EXPECT_EQ(r.out, c.args.back() == "fat.img" ? "partition 1: type 0x0C, start 63, length 1985\n" : "");
	}
	// The control: the card's one slice, as -s 0 reports it.
	expectok(sb.check({"-f", "hd1k", "-s", "all", "card.img"}),
		 "no partition table\n\nformat hd1k slice 0\n" + header +
			 "0 files, 0 blocks used, 2036 free (8339456 bytes), 1024 entries free\n\n1 slices, 0 holding "
			 "no directory\n");
}

}  // namespace
