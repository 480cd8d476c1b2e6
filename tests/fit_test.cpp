// End-to-end tests of which format a file holds: a format named with -f
// that the file's length, partition table or directories go against is
// refused before a byte is read out or written, data only on positive
// evidence; -f auto takes the format the evidence names; imgblank leaves
// cards and other formats' disks as they were.
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "imd.h"

namespace fs = std::filesystem;

namespace {

// The built-in formats, written out here apart from the library's table.
struct Fmt {
	std::string name;
	int spt, bsh, dsm, off;
	int dirblocks;  // the set bits of al0 and al1
	long long whole;  // the whole disk, or one slice
	long long exact;  // the bytes of every disk of it; 0: its disks grow
	bool sliced;
};

const std::vector<Fmt> formats = {
	{"data", 26, 3, 242, 0, 2, 248832, 0, false},
	{"ibm-3740", 26, 3, 242, 2, 2, 256256, 256256, false},
	{"hd1k", 64, 5, 2043, 2, 8, 8388608, 8388608, true},
	{"hd512", 64, 5, 2047, 16, 4, 8519680, 8519680, true},
	{"z80pack-hd", 128, 4, 2039, 0, 16, 4177920, 4177920, false},
	{"kaypro2", 40, 3, 194, 1, 4, 204800, 204800, false},
	{"osborne1", 20, 4, 45, 3, 1, 102400, 102400, false},
};

// The bytes before block 0, where a boot loader lives.
long long systracks(const Fmt& f)
{
	return (long long)f.off * f.spt * 128;
}

long long capacity(const Fmt& f)
{
	return (long long)(f.dsm + 1 - f.dirblocks) << (f.bsh + 7);
}

std::string formatline(const Fmt& f)
{
	return "format " + f.name + (f.sliced ? " slice 0\n" : "\n");
}

// "" when a and b are equal outside bytes [from, to).
std::string diffoutside(const Bytes& a, const Bytes& b, long long from, long long to)
{
	if (a.size() != b.size())
		return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
	Bytes x = a;
	std::copy(b.begin() + from, b.begin() + to, x.begin() + from);
	return firstdiff(x, b);
}

bool oneline(const std::string& s, const std::string& start)
{
	return s.rfind(start, 0) == 0 && s.find('\n') == s.size() - 1;
}

// ---- Every format against every other ------------------------------------

const Bytes small = noise(3072, 1);  // 24 records: extracted as it went in
const std::string listing = " 0: SMALL   .BIN\n 0: BIG     .BIN\n";

// A disk of format f made by imgblank, its system tracks holding a boot
// loader or left blank, then filled to about three quarters with SMALL.BIN
// and BIG.BIN in one run of imgferry -f f.
Bytes filled(Sandbox& sb, const Fmt& f, bool boot)
{
	const Result b = sb.blank({"-f", f.name, "d.img"});
	EXPECT_EQ(b.status, 0) << b.err;
	if (boot)
		overwrite(sb, "d.img", 0, noise(size_t(systracks(f)), 7));
	sb.put("SMALL.BIN", small);
	sb.put("BIG.BIN", noise(size_t((capacity(f) * 3 / 4 - 3072) / 1024 * 1024), 3));
	const Result w = sb.ferry({"-d", "d.img", "-f", f.name, "-b", "-w", "SMALL.BIN", "BIG.BIN"});
	EXPECT_EQ(w.status, 0);
	EXPECT_EQ(w.err, "");
	return sb.get("d.img");
}

// "; it has the size of format G" for the built-in G of exactly that size.
std::string sizetail(long long size)
{
	for (const Fmt& g : formats)
		if (g.exact == size)
			return "; it has the size of format " + g.name;
	return "";
}

// The refusal of wrong format w (nullptr: no -f) on a disk of format f of
// `size` bytes, where the length alone decides it; "" where the directory
// at w's place does, in a line whose figures depend on what lies there.
std::string refusal(const Fmt& f, const Fmt* w, bool writes, long long size)
{
	const std::string bytes = std::to_string(size) + " bytes, more than ";
	if (w == nullptr || w->name == "data") {
		if (writes && size > 248832)
			return "disk file d.img is not a data disk: " + bytes + "248832" + sizetail(size) + "\n";
		return "disk file d.img is not a data disk; it looks like " + an(f.name) + " disk (give -f " + f.name +
		       ")\n";
	}
	if (!w->sliced && size > w->whole)
		return "disk file d.img is not " + an(w->name) + " disk: " + bytes + std::to_string(w->whole) +
		       sizetail(size) + "\n";
	if (f.exact != 0)
		return "disk file d.img has the size of " + an(f.name) + " disk, not of " + an(w->name) +
		       " disk; give -f " + f.name + "\n";
	return "";
}

struct Mode {
	const char* what;
	std::vector<std::string> args;
	bool writes;
};

// Each format's disk, holding a boot loader or not, run with no -f, with
// every wrong -f, and with -f auto. A wrong format is refused in every mode
// and never changes the disk, data on z80pack-hd too: its directory starts
// the file as data's does, but its blocks are not data's, and the file is
// longer than a data disk. -f auto lists, extracts, reports and writes as
// the right format does.
TEST(Fit, EveryFormatIsKnownAndNoWrongFormatChangesIt)
{
	const std::vector<Mode> modes = {
		{"list", {"-l"}, false},
		{"extract", {"-b", "-o", "-", "SMALL.BIN"}, false},
		{"insert", {"-b", "-w", "NEW.BIN"}, true},
		{"erase", {"-e", "SMALL.BIN"}, true},
	};
	for (const Fmt& f : formats) {
		for (const bool boot : {false, true}) {
			if (boot && systracks(f) == 0)
				continue;
			SCOPED_TRACE(f.name + (boot ? ", boot loader" : ", blank system tracks"));
			Sandbox sb;
			const Bytes img = filled(sb, f, boot);
			const long long size = (long long)img.size();
			sb.put("NEW.BIN", noise(5000, 4));

			std::vector<const Fmt*> wrongs;
			if (f.name != "data")
				wrongs.push_back(nullptr);
			for (const Fmt& w : formats)
				if (&w != &f)
					wrongs.push_back(&w);
			for (const Fmt* w : wrongs) {
				SCOPED_TRACE(w == nullptr ? std::string("no -f") : "-f " + w->name);
				const std::vector<std::string> fopt = w == nullptr
									      ? std::vector<std::string>{}
									      : std::vector<std::string>{"-f", w->name};
				const bool asdata = w == nullptr || w->name == "data";
				std::string first;  // the listing's refusal: every mode reads the file alike
				for (const Mode& m : modes) {
					SCOPED_TRACE(m.what);
					const Result r = sb.ferry(concat(concat({"-d", "d.img"}, fopt), m.args));
					EXPECT_EQ(firstdiff(sb.get("d.img"), img), "");
					EXPECT_EQ(r.status, 1);
					EXPECT_EQ(r.out, "");
					const std::string want = refusal(f, w, m.writes, size);
					if (!want.empty())
						EXPECT_EQ(r.err, want);
					else if (first.empty())
						EXPECT_TRUE(oneline(r.err, "disk file d.img ")) << r.err;
					else
						EXPECT_EQ(r.err, first);
					if (first.empty())
						first = r.err;
				}
				const Result c = sb.check(concat(fopt, {"d.img"}));
				EXPECT_EQ(firstdiff(sb.get("d.img"), img), "");
				if (asdata) {
					// What data would report is no report of the disk: one line, no table of files.
					EXPECT_EQ(c.status, 1);
					EXPECT_EQ(c.err, "");
					EXPECT_EQ(c.out, "image: problem other-format: it looks like " + an(f.name) +
								 " disk, not a data disk: give -f " + f.name + "\n");
				} else {
					EXPECT_EQ(c.status, 2);
					EXPECT_EQ(c.out, "");
					EXPECT_EQ(c.err, first);
				}
			}

			const std::vector<std::string> fa = {"-d", "d.img", "-f", "auto"};
			expectok(sb.ferry(concat(fa, {"-l"})), listing);
			expectok(sb.ferry(concat(fa, {"-b", "-o", "-", "SMALL.BIN"})),
				 std::string(small.begin(), small.end()));
			const Result c = sb.check({"-f", "auto", "d.img"});
			EXPECT_EQ(c.status, 0);
			EXPECT_EQ(c.err, "");
			EXPECT_EQ(c.out.substr(0, formatline(f).size()), formatline(f));
			EXPECT_EQ(firstdiff(sb.get("d.img"), img), "");
			expectok(sb.ferry(concat(fa, {"-b", "-w", "NEW.BIN"})));
			expectok(sb.ferry({"-d", "d.img", "-f", f.name, "-l"}), listing + " 0: NEW     .BIN\n");
		}
	}
}

// The refusal of a format the directories go against, not the length: the
// other format named where one plainly fits, else the imgblank run that
// makes the directory.
TEST(Fit, WrongDirectoriesNameTheFormat)
{
	Sandbox sb;
	// Three hd1k slices, no table: slice 0 holds a file of zeros over the
	// place of hd512's directory (hd1k blocks 28 to 31), slice 1 a small
	// file, slice 2 zeros.
	sb.put("zeros.bin", repeat(0, 160 * 1024));
	sb.puttext("a.txt", "a\n");
	for (const char* n : {"0", "1"})
		ASSERT_EQ(sb.blank({"-f", "hd1k", "-s", n, "three.img"}).status, 0);
	fs::resize_file(sb.path("three.img"), 3 * hd1k);
	ASSERT_EQ(sb.ferry({"-d", "three.img", "-f", "hd1k", "-s", "0", "-b", "-w", "zeros.bin"}).status, 0);
	ASSERT_EQ(sb.ferry({"-d", "three.img", "-f", "hd1k", "-s", "1", "-w", "a.txt"}).status, 0);
	// A file of zeros of no format's size; a data image of one small file.
	sparse(sb, "zeros.img", {}, 200000);
	ASSERT_EQ(sb.blank({"d.img"}).status, 0);
	ASSERT_EQ(sb.ferry({"-d", "d.img", "-w", "a.txt"}).status, 0);

	struct Case {
		const char* what;
		std::string image;
		std::vector<std::string> opts;
		std::string err;
	};
	const std::vector<Case> cases = {
		{"zeros at hd512's directory, hd1k's files",
		 "three.img",
		 {"-f", "hd512"},
		 "disk file three.img holds no hd512 directory: 512 of its 512 entries in use are not directory "
		 "entries; it "
		 "looks like an hd1k disk\n"},
		{"an empty hd512 directory where hd1k's slice 1 is",
		 "three.img",
		 {"-f", "hd512", "-s", "1"},
		 "disk file three.img holds no file as an hd512 disk, but it looks like an hd1k disk; give -f hd1k\n"},
		{"a slice of zeros",
		 "three.img",
		 {"-f", "hd1k", "-s", "2"},
		 "disk file three.img holds no hd1k directory: 1024 of its 1024 entries in use are not directory "
		 "entries; "
		 "imgblank -f hd1k -s 2 makes one\n"},
		{"zeros",
		 "zeros.img",
		 {"-f", "kaypro2"},
		 "disk file zeros.img holds no kaypro2 directory: 64 of its 64 entries in use are not directory "
		 "entries; "
		 "imgblank -f kaypro2 makes one\n"},
		{"a small data image",
		 "d.img",
		 {"-f", "kaypro2"},
		 "disk file d.img holds no file as a kaypro2 disk, but it looks like a data disk; give -f data\n"},
		{"a small data image",
		 "d.img",
		 {"-f", "ibm-3740"},
		 "disk file d.img holds no file as an ibm-3740 disk, but it looks like a data disk; give -f data\n"},
	};
	sb.puttext("NEW.TXT", "new\n");
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.what) + ": " + joined(c.opts));
		const Bytes before = sb.get(c.image);
		for (const auto& args : {std::vector<std::string>{"-l"}, std::vector<std::string>{"-w", "NEW.TXT"}})
			expectrefused(sb, sb.ferry(concat(concat({"-d", c.image}, c.opts), args)), 1, c.err, before,
				      c.image);
		expectrefused(sb, sb.check(concat(c.opts, {c.image})), 2, c.err, before, c.image);
	}
}

// Without -f a file of three hd1k slices, longer than any data disk, is
// refused when slice 0 holds files, whether its system tracks are blank or
// hold a boot loader.
TEST(Fit, DataOnASlicedFileIsRefused)
{
	Sandbox sb;
	sb.puttext("a.txt", "a\n");
	for (const char* n : {"0", "1", "2"})
		ASSERT_EQ(sb.blank({"-f", "hd1k", "-s", n, "three.img"}).status, 0);
	ASSERT_EQ(sb.ferry({"-d", "three.img", "-f", "hd1k", "-w", "a.txt"}).status, 0);
	for (const bool boot : {false, true}) {
		SCOPED_TRACE(boot ? "a boot loader" : "blank system tracks");
		if (boot)
			overwrite(sb, "three.img", 0, noise(16384, 9));
		const Bytes before = sb.get("three.img");
		expectrefused(sb, sb.ferry({"-d", "three.img", "-l"}), 1,
			      "disk file three.img is not a data disk; it looks like an hd1k disk (give -f hd1k)\n",
			      before, "three.img");
		const Result c = sb.check({"three.img"});
		EXPECT_EQ(c.status, 1);
		EXPECT_EQ(c.err, "");
		EXPECT_EQ(c.out,
			  "image: problem other-format: it looks like an hd1k disk, not a data disk: give -f hd1k\n");
		expectok(sb.ferry({"-d", "three.img", "-f", "hd1k", "-l"}), " 0: A       .TXT\n");
	}
}

// k.img, a kaypro2 disk that imgblank made, holding A.TXT and B.TXT
// written by imgferry -f kaypro2.
void kaypro2ab(Sandbox& sb)
{
	sb.puttext("a.txt", "a\n");
	sb.puttext("b.txt", "b\n");
	ASSERT_EQ(sb.blank({"-f", "kaypro2", "k.img"}).status, 0);
	ASSERT_EQ(sb.ferry({"-d", "k.img", "-f", "kaypro2", "-w", "a.txt", "b.txt"}).status, 0);
}

// A kaypro2 disk with one damaged entry beside its files is no longer
// plainly a kaypro2 disk, but still a directory at a kaypro2 disk's exact
// size: without -f a write is refused rather than made as data into its
// system track, a read is refused once that track holds a boot loader,
// and -f auto takes it for the kaypro2 disk it is.
TEST(Fit, DamagedDiskOfAnExactSizeIsNoDataDisk)
{
	Sandbox sb;
	sb.puttext("new.txt", "new\n");
	ASSERT_NO_FATAL_FAILURE(kaypro2ab(sb));
	overwrite(sb, "k.img", 5120 + 2 * 32, {0xE6});  // entry 2 in use by no CP/M user
	const Bytes before = sb.get("k.img");
	const std::string listed = " 0: A       .TXT\n 0: B       .TXT\n230: " + std::string(8, '\xE5') + "." +
				   std::string(3, '\xE5') + "\n";
	expectrefused(sb, sb.ferry({"-d", "k.img", "-w", "new.txt"}), 1,
		      "disk file k.img has the size of a kaypro2 disk; give -f kaypro2, or -f data if it is a data "
		      "image\n",
		      before, "k.img");
	expectok(sb.ferry({"-d", "k.img", "-f", "auto", "-l"}), listed);
	overwrite(sb, "k.img", 0, noise(5120, 11));
	const Bytes booted = sb.get("k.img");
	expectrefused(sb, sb.ferry({"-d", "k.img", "-l"}), 1,
		      "disk file k.img is not a data disk; it looks like a kaypro2 disk (give -f kaypro2)\n", booted,
		      "k.img");
	expectok(sb.ferry({"-d", "k.img", "-f", "auto", "-l"}), listed);
}

// ---- Data images --------------------------------------------------------

// Data images of the kinds found in use: odd names, users above 15, and
// images grown by their files to exactly a kaypro2 and an osborne1 disk,
// where kaypro2's place even holds a directory of its own. A data
// directory with files is never refused: listing, extraction and insertion
// without -f go on.
TEST(Fit, DataImagesAreReadAndWrittenAsAlways)
{
	Image odd(32768);
	odd.entry(0, 0, "HELLO", "TXT", 0, 1, {2})
		.record(2, 0, bytes("hello\r\n"), 0x1A)
		.entry(1, 0,
		       "A\x01"
		       "B",
		       "TXT", 0, 0)  // a control byte: not a CP/M name
		.entry(2, 20, "HIGH", "TXT", 0, 0)
		.entry(3, 31, "X", "", 0, 0)
		.entry(4, 44, "FORTY", "FOU", 0, 0)  // no user of CP/M
		.entry(5, 0, "RO", "T\xC5T", 0, 0);  // an attribute bit
	// A later CP/M's date stamp: user 33, binary bytes.
	for (int k = 0; k < 32; k++)
		odd.data[size_t(6 * 32 + k)] = static_cast<unsigned char>(k == 0 ? 33 : k * 37);
	const std::string hello = " 0: HELLO   .TXT\n";
	const std::string oddlisting = hello +
				       " 0: A\x01"
				       "B     .TXT\n20: HIGH    .TXT\n31: X       .   \n"
				       "44: FORTY   .FOU\n 0: RO      .T\xC5T\n33: %Jo\x94\xB9\xDE\x03(.Mr\x97\n";

	for (const long long size : {32768LL, 204800LL, 102400LL}) {
		SCOPED_TRACE(size);
		Sandbox sb;
		sb.puttext("NEW.TXT", "new\n");
		std::string listing = oddlisting;
		if (size == 32768) {
			sb.put("d.img", odd);
		} else {
			// HELLO.TXT in block 2, FILL.BIN in blocks 3 to the last; data's
			// block 5, kaypro2's directory, holds an entry.
			sb.puttext("HELLO.TXT", "hello\n");
			Bytes fill = noise(size_t(size - 3 * 1024), 2);
			std::fill_n(fill.begin() + 2048, 2048, 0xE5);
			const Bytes other = bytes(std::string("\0OTHER   COM", 12));
			std::copy(other.begin(), other.end(), fill.begin() + 2048);
			sb.put("FILL.BIN", fill);
			ASSERT_EQ(sb.blank({"d.img"}).status, 0);
			ASSERT_EQ(sb.ferry({"-d", "d.img", "-w", "HELLO.TXT"}).status, 0);
			ASSERT_EQ(sb.ferry({"-d", "d.img", "-b", "-w", "FILL.BIN"}).status, 0);
			ASSERT_EQ(sb.get("d.img").size(), size_t(size));
			listing = hello + " 0: FILL    .BIN\n";
		}
		const Bytes before = sb.get("d.img");
		expectok(sb.ferry({"-d", "d.img", "-l"}), listing);
		expectok(sb.ferry({"-d", "d.img", "-o", "-", "HELLO.TXT"}), "hello\n");
		const Result k = sb.check({"d.img"});
		EXPECT_EQ(k.err, "");
		EXPECT_EQ(k.out.find("other-format"), std::string::npos) << k.out;
		EXPECT_EQ(firstdiff(sb.get("d.img"), before), "");
		expectok(sb.ferry({"-d", "d.img", "-w", "NEW.TXT"}));
		expectok(sb.ferry({"-d", "d.img", "-o", "-", "NEW.TXT"}), "new\n");
		expectok(sb.ferry({"-d", "d.img", "-e", "NEW.TXT"}));
		expectok(sb.ferry({"-d", "d.img", "-l"}), listing);
	}
}

// A data directory whose first record ends as a boot record does, 0x55
// 0xAA, with a name where a partition's type and start would be: it is
// plainly a data directory, clean and holding files, so it is read and
// written as it always was, the table it seems to hold passed over.
TEST(Fit, DataDirectoryThatReadsAsAPartitionTable)
{
	Sandbox sb;
	Image im(248832);
	for (int i = 0; i < 14; i++)
		im.entry(i, 0, "FILE" + std::to_string(10 + i), "TXT", 0, 0);
	im.entry(14, 0, "README", "TXT", 0, 1, {2}).record(2, 0, bytes("readme\r\n"), 0x1A);
	im.entry(15, 0, "BIG", "BIN", 0, 128, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x55, 0xAA});
	ASSERT_EQ(im.data[510], 0x55);
	ASSERT_EQ(im.data[511], 0xAA);
	sb.put("d.img", im);
	sb.puttext("NEW.TXT", "new\n");
	const Result l = sb.ferry({"-d", "d.img", "-l"});
	EXPECT_EQ(l.status, 0);
	EXPECT_EQ(l.err, "");
	EXPECT_NE(l.out.find(" 0: README  .TXT\n 0: BIG     .BIN\n"), std::string::npos) << l.out;
	expectok(sb.ferry({"-d", "d.img", "-o", "-", "README.TXT"}), "readme\n");
	const Result c = sb.check({"d.img"});
	EXPECT_EQ(c.status, 0);
	EXPECT_EQ(c.err, "");
	EXPECT_EQ(c.out.find("other-format"), std::string::npos) << c.out;
	expectok(sb.ferry({"-d", "d.img", "-w", "NEW.TXT"}));
	EXPECT_NE(sb.ferry({"-d", "d.img", "-l"}).out.find(" 0: NEW     .TXT\n"), std::string::npos);
}

// A later CP/M's directory is a directory: date stamps (user 33, binary
// bytes in the name), attribute bits on every name, and damaged entries up
// to as many as the good ones. The format named reads and writes it; -f
// auto takes it where no entry is damaged.
TEST(Fit, LaterAndDamagedDirectoriesAreDirectories)
{
	struct Case {
		const char* what;
		bool stamps;  // user 33 in every record's last entry
		int damaged;  // entries of user 0xE6 after the files
	};
	const std::vector<Case> cases = {
		{"date stamps", true, 0},
		{"as many damaged entries as files", false, 2},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sb.puttext("NEW.TXT", "new\n");
		ASSERT_NO_FATAL_FAILURE(kaypro2ab(sb));
		Bytes img = sb.get("k.img");
		const long dir = 5120;
		// Read-only on A.TXT, system on B.TXT.
		img[size_t(dir + 9)] |= 0x80;
		img[size_t(dir + 32 + 10)] |= 0x80;
		if (c.stamps) {
			for (int r = 0; r < 16; r++) {
				const Bytes stamp = Bytes{33} + noise(30, unsigned(r)) + Bytes{0};
				std::copy(stamp.begin(), stamp.end(), img.begin() + dir + r * 128 + 96);
			}
		}
		for (int i = 0; i < c.damaged; i++) {
			const Bytes e = Bytes{0xE6} + bytes("DAMAGE" + std::to_string(i) + " TXT") + repeat(0, 20);
			std::copy(e.begin(), e.end(), img.begin() + dir + (2 + i) * 32);
		}
		sb.put("k.img", img);
		const Result l = sb.ferry({"-d", "k.img", "-f", "kaypro2", "-l"});
		EXPECT_EQ(l.status, 0);
		EXPECT_EQ(l.err, "");
		EXPECT_EQ(l.out.rfind(" 0: A       .\xD4XT\n 0: B       .T\xD8T\n", 0), 0u) << l.out;
		expectok(sb.ferry({"-d", "k.img", "-f", "kaypro2", "-w", "NEW.TXT"}));
		expectok(sb.ferry({"-d", "k.img", "-f", "kaypro2", "-o", "-", "NEW.TXT"}), "new\n");
		if (c.damaged == 0) {
			const Result k = sb.check({"-f", "auto", "k.img"});
			EXPECT_EQ(k.err, "");
			EXPECT_EQ(k.out.substr(0, 15), "format kaypro2\n");
		}
	}
}

// The size of another format's disk says nothing where that format's place
// holds no directory: random bytes of an osborne1 disk's size around a
// kaypro2 directory are a kaypro2 disk.
TEST(Fit, AnotherFormatsSizeWithoutItsDirectory)
{
	Sandbox sb;
	Bytes img = noise(102400, 21);
	Image dir(2048);
	dir.entry(0, 0, "HELLO", "TXT", 0, 1, {4});
	std::copy(dir.data.begin(), dir.data.end(), img.begin() + 5120);
	const Bytes hello = bytes("hello\r\n") + repeat(0x1A, 121);
	std::copy(hello.begin(), hello.end(), img.begin() + 5120 + 4 * 1024);
	sb.put("k.img", img);
	expectok(sb.ferry({"-d", "k.img", "-f", "kaypro2", "-l"}), " 0: HELLO   .TXT\n");
	expectok(sb.ferry({"-d", "k.img", "-f", "kaypro2", "-o", "-", "HELLO.TXT"}), "hello\n");
	const Result k = sb.check({"-f", "auto", "k.img"});
	EXPECT_EQ(k.out.substr(0, 15), "format kaypro2\n");
}

// A blank disk of a format of fixed size holds nothing that says data:
// written without -f it is refused, unchanged; read, it is the empty data
// disk it always was; -f data writes it, and from then on it is data.
TEST(Fit, BlankDiskOfAnotherFormatsSizeIsNotWrittenAsData)
{
	for (const char* f : {"kaypro2", "osborne1"}) {
		SCOPED_TRACE(f);
		Sandbox sb;
		ASSERT_EQ(sb.blank({"-f", f, "d.img"}).status, 0);
		sb.puttext("NEW.TXT", "new\n");
		sb.puttext("TWO.TXT", "two\n");
		const Bytes before = sb.get("d.img");
		const std::string err = "disk file d.img has the size of " + an(f) + " disk; give -f " + f +
					", or -f data if it is a data image\n";
		expectrefused(sb, sb.ferry({"-d", "d.img", "-w", "NEW.TXT"}), 1, err, before, "d.img");
		expectrefused(sb, sb.ferry({"-d", "d.img", "-e", "NEW.TXT"}), 1, err, before, "d.img");
		expectok(sb.ferry({"-d", "d.img", "-l"}));
		EXPECT_EQ(firstdiff(sb.get("d.img"), before), "");

		expectok(sb.ferry({"-d", "d.img", "-f", "data", "-w", "NEW.TXT"}));
		EXPECT_EQ(sb.get("d.img").size(), before.size());
		expectok(sb.ferry({"-d", "d.img", "-w", "TWO.TXT"}));
		expectok(sb.ferry({"-d", "d.img", "-l"}), " 0: NEW     .TXT\n 0: TWO     .TXT\n");
		expectok(sb.ferry({"-d", "d.img", "-f", "auto", "-o", "-", "TWO.TXT"}), "two\n");
	}
}

// ---- Partition tables ----------------------------------------------------

// A card whose table has no RomWBW partition holds no hd1k slice, and no
// disk of any other format either.
TEST(FitPartitions, NoRomWBWPartition)
{
	Sandbox sb;
	sparse(sb, "card.img", bootrecord({{0, 0x83, 2048, 0x20000}}), 64 * mib);
	// A table in a file no longer than a data disk.
	sparse(sb, "small.img", bootrecord({{0, 0x83, 63, 400}}), 65536);
	sb.puttext("NEW.TXT", "new\n");
	const Bytes before = sb.get("card.img"), smallbefore = sb.get("small.img");
	const std::string none = "disk file card.img has a partition table without a RomWBW partition (type 0x2E)\n";

	expectrefused(sb, sb.ferry({"-d", "card.img", "-f", "hd1k", "-l"}), 1, none, before, "card.img");
	expectrefused(sb, sb.ferry({"-d", "card.img", "-f", "hd1k", "-s", "1", "-w", "NEW.TXT"}), 1, none, before,
		      "card.img");
	expectrefused(sb, sb.check({"-f", "hd1k", "card.img"}), 2, none, before, "card.img");
	const Result b = sb.blank({"-f", "hd1k", "-s", "0", "card.img"});
	EXPECT_EQ(b.status, 1);
	EXPECT_EQ(b.err, none);
	EXPECT_EQ(firstdiff(sb.get("card.img"), before), "");

	expectrefused(sb, sb.ferry({"-d", "card.img", "-f", "hd512", "-s", "8", "-l"}), 1,
		      "disk file card.img has a partition table, which no hd512 disk has\n", before, "card.img");
	// Data's writes: the table, or the length, says no.
	const Result w = sb.ferry({"-d", "card.img", "-w", "NEW.TXT"});
	EXPECT_EQ(w.status, 1);
	EXPECT_TRUE(w.err == "disk file card.img has a partition table, which no data disk has\n" ||
		    w.err == "disk file card.img is not a data disk: 67108864 bytes, more than 248832\n")
		<< w.err;
	EXPECT_EQ(firstdiff(sb.get("card.img"), before), "");
	using Args = std::vector<std::string>;
	for (const Args& args : {Args{"-w", "NEW.TXT"}, Args{"-f", "data", "-w", "NEW.TXT"}})
		expectrefused(sb, sb.ferry(concat({"-d", "small.img"}, args)), 1,
			      "disk file small.img has a partition table, which no data disk has\n", smallbefore,
			      "small.img");
	expectrefused(sb, sb.ferry({"-d", "card.img", "-f", "auto", "-l"}), 1,
		      "disk file card.img fits no known format\n", before, "card.img");
}

// A table whose 0x2E entry starts at sector 0 (the card is partitioned by
// its other entry) would put slice 0 over the table itself: refused.
TEST(FitPartitions, RomWBWPartitionAtSectorZeroOverlapsTheTable)
{
	Sandbox sb;
	sparse(sb, "card.img", bootrecord({{0, 0x2E, 0, 0x8000}, {1, 0x0C, 0x8000, 0x8000}}), 64 * mib);
	sb.puttext("NEW.TXT", "new\n");
	const Bytes before = sb.get("card.img");
	const std::string err = "disk file card.img: slice 0 would overlap its partition table\n";
	expectrefused(sb, sb.ferry({"-d", "card.img", "-f", "hd1k", "-w", "NEW.TXT"}), 1, err, before, "card.img");
	expectrefused(sb, sb.check({"-f", "hd1k", "card.img"}), 2, err, before, "card.img");
	const Result b = sb.blank({"-f", "hd1k", "-s", "0", "card.img"});
	EXPECT_EQ(b.status, 1);
	EXPECT_EQ(b.err, err);
	EXPECT_EQ(firstdiff(sb.get("card.img"), before), "");
}

// The RomWBW partition is the logical partition 6 in an extended partition,
// behind a FAT partition and a logical Linux one; the next extended boot
// record lists partition 7 inside where slice 1 would lie. Slice 0 is
// found, made and written there and nowhere else.
TEST(FitPartitions, LogicalRomWBWPartitionIsFoundAndKeptTo)
{
	Sandbox sb;
	const unsigned ext = 10240, ebr2 = ext + 8192, part6 = ebr2 + 2048, part7 = part6 + 16384 + 1000;
	sparse(sb, "card.img", bootrecord({{0, 0x0C, 2048, 8192}, {1, 0x05, ext, 100000}}), 32 * mib);
	overwrite(sb, "card.img", ext * 512LL, bootrecord({{0, 0x83, 2048, 4096}, {1, 0x05, ebr2 - ext, 40000}}));
	overwrite(sb, "card.img", ebr2 * 512LL,
		  bootrecord({{0, 0x2E, 2048, 2 * 16384}, {1, 0x05, part7 - 63 - ext, 2063}}));
	overwrite(sb, "card.img", (part7 - 63) * 512LL, bootrecord({{0, 0x0C, 63, 2000}}));
	const long long base = part6 * 512LL;
	Bytes before = sb.get("card.img");

	ASSERT_EQ(sb.blank({"-f", "hd1k", "-s", "0", "card.img"}).status, 0);
	EXPECT_EQ(firstdiff(sb.get("card.img"), blanked(before, base, hd1k)), "");
	before = sb.get("card.img");

	const Bytes data = noise(102400, 5);
	sb.put("NEW.BIN", data);
	expectok(sb.ferry({"-d", "card.img", "-f", "hd1k", "-s", "0", "-b", "-w", "NEW.BIN"}));
	const Bytes after = sb.get("card.img");
	EXPECT_NE(firstdiff(after, before), "");
	EXPECT_EQ(diffoutside(after, before, base, base + hd1k), "");
	expectok(sb.ferry({"-d", "card.img", "-f", "hd1k", "-l"}), " 0: NEW     .BIN\n");
	expectok(sb.ferry({"-d", "card.img", "-f", "auto", "-b", "-o", "-", "NEW.BIN"}),
		 std::string(data.begin(), data.end()));
	const Result c = sb.check({"-f", "auto", "card.img"});
	EXPECT_EQ(c.status, 0);
	EXPECT_EQ(c.out.substr(0, 20), "format hd1k slice 0\n");

	const std::string overlap = "disk file card.img: slice 1 would overlap partition 7\n";
	expectrefused(sb, sb.ferry({"-d", "card.img", "-f", "hd1k", "-s", "1", "-b", "-w", "NEW.BIN"}), 1, overlap,
		      after, "card.img");
	expectrefused(sb, sb.check({"-f", "hd1k", "-s", "1", "card.img"}), 2, overlap, after, "card.img");
	const Result b = sb.blank({"-f", "hd1k", "-s", "1", "card.img"});
	EXPECT_EQ(b.status, 1);
	EXPECT_EQ(b.err, overlap);
	expectrefused(sb, sb.ferry({"-d", "card.img", "-f", "hd1k", "-s", "2", "-l"}), 1,
		      "disk file card.img has no slice 2 within its partition\n", after, "card.img");
	expectrefused(sb, sb.ferry({"-d", "card.img", "-f", "hd512", "-s", "8", "-l"}), 1,
		      "disk file card.img holds hd1k slices, not hd512\n", after, "card.img");
	expectrefused(sb, sb.ferry({"-d", "card.img", "-f", "z80pack-hd", "-l"}), 1,
		      "disk file card.img holds hd1k slices, not z80pack-hd\n", after, "card.img");
}

// A FAT partition listed after the RomWBW one starts inside where slice 1
// would lie: no program touches that slice.
TEST(FitPartitions, SliceOverlappingAFatPartition)
{
	Sandbox sb;
	sparse(sb, "card.img", bootrecord({{0, 0x2E, 2048, 4 * 16384}, {1, 0x0C, 2048 + 16384 + 2048, 8192}}),
	       40 * mib);
	sb.puttext("NEW.TXT", "new\n");
	const Bytes before = sb.get("card.img");
	const std::string overlap = "disk file card.img: slice 1 would overlap partition 2\n";
	expectrefused(sb, sb.ferry({"-d", "card.img", "-f", "hd1k", "-s", "1", "-w", "NEW.TXT"}), 1, overlap, before,
		      "card.img");
	expectrefused(sb, sb.ferry({"-d", "card.img", "-f", "hd1k", "-s", "1", "-l"}), 1, overlap, before, "card.img");
	const Result b = sb.blank({"-f", "hd1k", "-s", "1", "card.img"});
	EXPECT_EQ(b.status, 1);
	EXPECT_EQ(b.err, overlap);
	EXPECT_EQ(firstdiff(sb.get("card.img"), before), "");
	// Slice 0 lies before it.
	ASSERT_EQ(sb.blank({"-f", "hd1k", "-s", "0", "card.img"}).status, 0);
	EXPECT_EQ(firstdiff(sb.get("card.img"), blanked(before, mib, hd1k)), "");
}

// A card's slice that was never formatted, zeros or random bytes, holds no
// directory: every program says so in one line and writes nothing, -f auto
// finds no format; once imgblank has made it, it is hd1k's. imgblank is
// advised over the zeros only: random bytes may mean something.
TEST(FitPartitions, UnformattedSlice)
{
	for (const bool random : {false, true}) {
		SCOPED_TRACE(random ? "random bytes" : "zeros");
		Sandbox sb;
		sparse(sb, "card.img", bootrecord({{0, 0x2E, 2048, 2 * 16384}}), mib + 2 * hd1k);
		if (random)
			overwrite(sb, "card.img", mib, noise(size_t(hd1k), 11));
		sb.puttext("NEW.TXT", "new\n");
		const Bytes before = sb.get("card.img");
		const std::string head = "disk file card.img holds no hd1k directory: ";
		const std::string tail = " entries in use are not directory entries\n";
		const std::string advice =
			" entries in use are not directory entries; imgblank -f hd1k -s 0 makes one\n";
		const auto expect = [&](const Result& r, int status) {
			EXPECT_EQ(r.status, status);
			EXPECT_EQ(r.out, "");
			if (random) {
				EXPECT_TRUE(oneline(r.err, head) && r.err.size() > tail.size() &&
					    r.err.substr(r.err.size() - tail.size()) == tail)
					<< r.err;
			} else {
				EXPECT_EQ(r.err, head + "1024 of its 1024" + advice);
			}
			EXPECT_EQ(firstdiff(sb.get("card.img"), before), "");
		};
		expect(sb.ferry({"-d", "card.img", "-f", "hd1k", "-w", "NEW.TXT"}), 1);
		expect(sb.ferry({"-d", "card.img", "-f", "hd1k", "-l"}), 1);
		expect(sb.check({"-f", "hd1k", "card.img"}), 2);
		expectrefused(sb, sb.ferry({"-d", "card.img", "-f", "auto", "-w", "NEW.TXT"}), 1,
			      "disk file card.img fits no known format\n", before, "card.img");
		expectrefused(sb, sb.check({"-f", "auto", "card.img"}), 2, "disk file card.img fits no known format\n",
			      before, "card.img");

		ASSERT_EQ(sb.blank({"-f", "hd1k", "-s", "0", "card.img"}).status, 0);
		EXPECT_EQ(firstdiff(sb.get("card.img"), blanked(before, mib, hd1k)), "");
		// An empty slice in a RomWBW partition is hd1k's.
		expectok(sb.ferry({"-d", "card.img", "-f", "auto", "-w", "NEW.TXT"}));
		expectok(sb.ferry({"-d", "card.img", "-f", "hd1k", "-l"}), " 0: NEW     .TXT\n");
		const Result c = sb.check({"-f", "hd1k", "card.img"});
		EXPECT_EQ(c.status, 0);
		EXPECT_EQ(c.err, "");
	}
}

// ---- imgblank ------------------------------------------------------------

struct Blanking {
	const char* what;
	std::vector<std::string> args;
	std::string err;  // "": all made
	std::vector<std::pair<std::string, size_t>> made;  // blank files, and their sizes
};

// imgblank leaves a file longer than the format's whole disk, a card of
// slices, a partitioned file and another format's disk with files as they
// were; every other name given is still made, and only leading -f and -s
// with their values, attached or not, are options. A disk blanked under
// its own format, and one of another format that holds no file, are made
// blank as ever.
TEST(FitBlank, ImgblankLeavesOtherDisksAlone)
{
	const std::vector<Blanking> cases = {
		{"-F typo on a card",
		 {"-F", "hd1k", "-s", "2", "card.img"},
		 "card.img is 67108864 bytes, longer than a data disk; imgblank blanks whole disks only\n",
		 {{"-F", 32768}, {"hd1k", 32768}, {"-s", 32768}, {"2", 32768}}},
		{"hd1k without -s on a card",
		 {"-f", "hd1k", "card.img", "new.img"},
		 "card.img is 67108864 bytes, longer than an hd1k disk; give -s to blank one slice\n",
		 {{"new.img", 8388608}}},
		{"hd512 without -s on a card",
		 {"-f", "hd512", "card.img"},
		 "card.img is 67108864 bytes, longer than an hd512 disk; give -s to blank one slice\n",
		 {}},
		{"hd1k without -s on a short card",
		 {"-f", "hd1k", "short.img"},
		 "short.img has a partition table; give -s to blank one slice\n",
		 {}},
		{"osborne1 on a kaypro2 disk",
		 {"-f", "osborne1", "k.img", "new.img"},
		 "k.img is 204800 bytes, longer than an osborne1 disk; imgblank blanks whole disks only\n",
		 {{"new.img", 102400}}},
		{"no -f on an ibm-3740 disk",
		 {"i.img"},
		 "i.img is 256256 bytes, longer than a data disk; imgblank blanks whole disks only\n",
		 {}},
		{"no -f on a kaypro2 disk with files",
		 {"k.img", "new.img"},
		 "k.img holds a kaypro2 disk with files; give -f kaypro2 to blank it\n",
		 {{"new.img", 32768}}},
		{"-F typo on a kaypro2 disk with files",
		 {"-F", "kaypro2", "k.img"},
		 "k.img holds a kaypro2 disk with files; give -f kaypro2 to blank it\n",
		 {{"-F", 32768}, {"kaypro2", 32768}}},
		{"-f ibm-3740 on a kaypro2 disk with files",
		 {"-f", "ibm-3740", "k.img"},
		 "k.img holds a kaypro2 disk with files; give -f kaypro2 to blank it\n",
		 {}},
		{"-fkaypro2 on its own disk", {"-fkaypro2", "k.img"}, "", {{"k.img", 204800}}},
		{"-f kaypro2 -s given twice", {"-f", "kaypro2", "-f", "kaypro2", "k.img"}, blankusage, {}},
		// A data image up to a data disk's whole size is emptied, as always,
		// and so is a disk of another format that holds no file.
		{"no -f on a blank kaypro2 disk", {"e.img"}, "", {{"e.img", 32768}}},
		{"no -f on a data image", {"d.img"}, "", {{"d.img", 32768}}},
	};
	for (const Blanking& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sparse(sb, "card.img", bootrecord({{0, 0x2E, 2048, 8 * 16384}}), 64 * mib);
		sparse(sb, "short.img", bootrecord({{0, 0x2E, 2048, 8 * 16384}}), 4 * mib);
		ASSERT_EQ(sb.blank({"-f", "kaypro2", "k.img"}).status, 0);
		ASSERT_EQ(sb.blank({"-f", "ibm-3740", "i.img"}).status, 0);
		sb.puttext("a.txt", "a\n");
		ASSERT_EQ(sb.ferry({"-d", "k.img", "-f", "kaypro2", "-w", "a.txt"}).status, 0);
		ASSERT_EQ(sb.ferry({"-d", "i.img", "-f", "ibm-3740", "-w", "a.txt"}).status, 0);
		ASSERT_EQ(sb.blank({"-f", "kaypro2", "e.img"}).status, 0);
		ASSERT_EQ(sb.blank({"d.img"}).status, 0);
		ASSERT_EQ(sb.ferry({"-d", "d.img", "-w", "a.txt"}).status, 0);
		std::vector<std::pair<std::string, Bytes>> files;
		for (const char* n : {"card.img", "short.img", "k.img", "i.img", "e.img", "d.img"})
			files.emplace_back(n, sb.get(n));

		const Result r = sb.blank(c.args);
		EXPECT_EQ(r.status, c.err.empty() ? 0 : c.err.rfind("usage", 0) == 0 ? 2 : 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		for (const auto& [name, size] : c.made)
			EXPECT_EQ(firstdiff(sb.get(name), repeat(0xE5, size)), "") << name;
		for (const auto& [name, content] : files) {
			const auto blanked = [&n = name](const auto& m) { return m.first == n; };
			if (std::none_of(c.made.begin(), c.made.end(), blanked)) {
				EXPECT_EQ(firstdiff(sb.get(name), content), "") << name;
			}
		}
	}
}

// ---- -f auto -------------------------------------------------------------

// A folder of each format's blank disk and of each format's disk holding
// one file: imgcheck -f auto over them all names each one's format.
TEST(FitAuto, EachFormatIsNamed)
{
	Sandbox sb;
	sb.puttext("one.txt", "one\n");
	std::vector<std::string> images;
	for (const Fmt& f : formats) {
		for (const std::string kind : {"blank", "one"}) {
			const std::string name = f.name + "-" + kind + ".img";
			ASSERT_EQ(sb.blank({"-f", f.name, name}).status, 0);
			if (kind == "one") {
				ASSERT_EQ(sb.ferry({"-d", name, "-f", f.name, "-w", "one.txt"}).status, 0);
				expectok(sb.ferry({"-d", name, "-f", "auto", "-l"}), " 0: ONE     .TXT\n");
			}
			images.push_back(name);
		}
	}
	const Result c = sb.check(concat({"-f", "auto"}, images));
	EXPECT_EQ(c.status, 0);
	EXPECT_EQ(c.err, "");
	size_t at = 0;
	for (const Fmt& f : formats)
		for (const std::string kind : {"blank", "one"}) {
			SCOPED_TRACE(f.name + "-" + kind);
			const std::string head = f.name + "-" + kind + ".img:\n" + formatline(f);
			const size_t found = c.out.find(head, at);
			EXPECT_NE(found, std::string::npos) << c.out;
			if (found != std::string::npos)
				at = found + head.size();
		}
}

// Files where the choice takes weighing: which formats plainly fit, the
// file's exact size, data's limit, and -s.
TEST(FitAuto, ChoiceByTheEvidence)
{
	Sandbox sb;
	sb.put("noise.img", noise(300000, 13));

	// hd1k's and hd512's directories each with a file, zeros elsewhere.
	Bytes both(9 * mib, 0);
	const Bytes e5 = repeat(0xE5, 16384);
	const Bytes entry = bytes(std::string("\0HD      TXT", 12)) + repeat(0, 20);
	for (const long long at : {16384LL, 32768LL, 131072LL})
		std::copy(e5.begin(), e5.end(), both.begin() + at);
	std::copy(entry.begin(), entry.end(), both.begin() + 16384);
	std::copy(entry.begin(), entry.end(), both.begin() + 131072);
	sb.put("both.img", both);
	both.resize(size_t(hd1k));
	sb.put("both8.img", both);
	both.resize(8519680);
	sb.put("both512.img", both);

	// A data image whose file holds a kaypro2 directory, with a file, at
	// data's blocks 5 and 6: of no disk's size, and of kaypro2's.
	for (const long long size : {150000LL, 204800LL}) {
		Image im(static_cast<size_t>(size));
		im.entry(0, 0, "DUMP", "BIN", 0, 16, {5, 6});
		std::copy(entry.begin(), entry.end(), im.data.begin() + 5120);
		sb.put("dump" + std::to_string(size) + ".img", im);
	}

	// Two hd1k slices, no table, a file in slice 1 only.
	sb.puttext("a.txt", "a\n");
	for (const char* n : {"0", "1"})
		ASSERT_EQ(sb.blank({"-f", "hd1k", "-s", n, "two.img"}).status, 0);
	ASSERT_EQ(sb.ferry({"-d", "two.img", "-f", "hd1k", "-s", "1", "-w", "a.txt"}).status, 0);
	ASSERT_EQ(sb.blank({"-f", "z80pack-hd", "z.img"}).status, 0);
	ASSERT_EQ(sb.ferry({"-d", "z.img", "-f", "z80pack-hd", "-w", "a.txt"}).status, 0);

	struct Case {
		std::string image;
		std::vector<std::string> slice;
		std::string format;  // the "format" line; "": refused with err
		std::string err;
	};
	const std::vector<Case> cases = {
		{"noise.img", {}, "", "disk file noise.img fits no known format\n"},
		{"both.img", {}, "", "disk file both.img fits formats hd1k, hd512; give -f\n"},
		// Two directories that plainly hold files: no exact size says which.
		{"both8.img", {}, "", "disk file both8.img fits formats hd1k, hd512; give -f\n"},
		{"both512.img", {}, "", "disk file both512.img fits formats hd1k, hd512; give -f\n"},
		{"dump150000.img", {}, "", "disk file dump150000.img fits formats data, kaypro2; give -f\n"},
		{"dump204800.img", {}, "", "disk file dump204800.img fits formats data, kaypro2; give -f\n"},
		{"two.img", {"-s", "1"}, "format hd1k slice 1\n", ""},
		{"two.img", {}, "", "disk file two.img fits no known format\n"},
		{"z.img", {}, "format z80pack-hd\n", ""},
		{"z.img", {"-s", "0"}, "", "disk file z.img fits no known format\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.image + " " + joined(c.slice));
		const Bytes before = sb.get(c.image);
		const Result k = sb.check(concat(concat({"-f", "auto"}, c.slice), {c.image}));
		const Result l = sb.ferry(concat(concat({"-d", c.image, "-f", "auto"}, c.slice), {"-l"}));
		if (c.format.empty()) {
			expectrefused(sb, k, 2, c.err, before, c.image);
			expectrefused(sb, l, 1, c.err, before, c.image);
		} else {
			EXPECT_EQ(k.status, 0);
			EXPECT_EQ(k.err, "");
			EXPECT_EQ(k.out.substr(0, c.format.size()), c.format);
			EXPECT_EQ(l.status, 0);
			EXPECT_EQ(l.err, "");
		}
	}

	// Data, whose directory of zeros is none, is told from both; a message
	// names the one of the file's size, else the first.
	const Result k = sb.check({"both.img"});
	EXPECT_EQ(k.status, 1);
	EXPECT_EQ(k.err, "");
	EXPECT_EQ(k.out, "image: problem other-format: it looks like a disk of formats hd1k, hd512, not a data disk: "
			 "give -f\n");
	for (const auto& [image, like] : std::vector<std::pair<std::string, std::string>>{
		     {"both.img", "hd1k"}, {"both8.img", "hd1k"}, {"both512.img", "hd512"}}) {
		const Bytes before = sb.get(image);
		expectrefused(sb, sb.ferry({"-d", image, "-l"}), 1,
			      "disk file " + image + " is not a data disk; it looks like " + an(like) +
				      " disk (give -f " + like + ")\n",
			      before, image);
	}
	const Bytes before = sb.get("both512.img");
	expectrefused(sb, sb.ferry({"-d", "both512.img", "-f", "hd1k", "-l"}), 1,
		      "disk file both512.img has the size of an hd512 disk, not of an hd1k disk; give -f hd512\n",
		      before, "both512.img");
}

// ---- Ties ----------------------------------------------------------------

// A kaypro2 disk holding A.TXT and B.TXT whose boot track holds a data
// directory with a file of its own: what a write without -f once left
// there. Two disks in one file, of which no size tells the one meant.
void tie(Sandbox& sb)
{
	ASSERT_NO_FATAL_FAILURE(kaypro2ab(sb));
	Image data(2048 + 1024);
	data.entry(0, 0, "OLD", "DAT", 0, 8, {2}).record(2, 0, bytes("old data"), 0);
	overwrite(sb, "k.img", 0, data.data);
}

// Under -f auto and for a write without -f, the tie is refused and the file
// left as it was; -f names either disk, and a read without -f is data's as
// it always was. imgblank blanks it only under a format named.
TEST(FitTie, TwoDirectoriesWithFilesAreRefused)
{
	Sandbox sb;
	ASSERT_NO_FATAL_FAILURE(tie(sb));
	sb.puttext("new.txt", "new\n");
	const Bytes before = sb.get("k.img");
	const std::string fits = "disk file k.img fits formats data, kaypro2; give -f\n";
	expectrefused(sb, sb.ferry({"-d", "k.img", "-w", "new.txt"}), 1, fits, before, "k.img");
	expectrefused(sb, sb.ferry({"-d", "k.img", "-e", "OLD.DAT"}), 1, fits, before, "k.img");
	expectrefused(sb, sb.ferry({"-d", "k.img", "-f", "auto", "-w", "new.txt"}), 1, fits, before, "k.img");
	expectrefused(sb, sb.ferry({"-d", "k.img", "-f", "auto", "-l"}), 1, fits, before, "k.img");
	expectrefused(sb, sb.check({"-f", "auto", "k.img"}), 2, fits, before, "k.img");
	const Result b = sb.blank({"k.img"});
	EXPECT_EQ(b.status, 1);
	EXPECT_EQ(b.err, "k.img holds a kaypro2 disk with files; give -f kaypro2 to blank it\n");
	EXPECT_EQ(firstdiff(sb.get("k.img"), before), "");

	expectok(sb.ferry({"-d", "k.img", "-l"}), " 0: OLD     .DAT\n");
	expectok(sb.ferry({"-d", "k.img", "-f", "kaypro2", "-l"}), " 0: A       .TXT\n 0: B       .TXT\n");
	expectok(sb.ferry({"-d", "k.img", "-f", "kaypro2", "-w", "new.txt"}));
	expectok(sb.ferry({"-d", "k.img", "-f", "kaypro2", "-o", "-", "NEW.TXT"}), "new\n");
	expectok(sb.ferry({"-d", "k.img", "-l"}), " 0: OLD     .DAT\n");
	expectok(sb.blank({"-f", "kaypro2", "k.img"}));
	EXPECT_EQ(firstdiff(sb.get("k.img"), repeat(0xE5, 204800)), "");
}

// A CP/M 3 directory's password entries hold their password where a file's
// entry holds block numbers, and its label and stamps are no files: they
// are no damage, and such a data directory ties with a kaypro2 disk's as a
// CP/M 2.2 one does.
TEST(FitTie, Cpm3HousekeepingIsNoDamage)
{
	Sandbox sb;
	ASSERT_NO_FATAL_FAILURE(kaypro2ab(sb));
	Image data(2048 + 1024);
	data.stamps().label(1, "DISK", 0xB0).password(2, 0, "OLD", "DAT", 0x80);
	data.entry(0, 0, "OLD", "DAT", 0, 8, {2}).record(2, 0, bytes("old data"), 0);
	overwrite(sb, "k.img", 0, data.data);
	sb.puttext("new.txt", "new\n");
	const Bytes before = sb.get("k.img");
	const std::string fits = "disk file k.img fits formats data, kaypro2; give -f\n";
	expectrefused(sb, sb.ferry({"-d", "k.img", "-w", "new.txt"}), 1, fits, before, "k.img");
	expectrefused(sb, sb.check({"-f", "auto", "k.img"}), 2, fits, before, "k.img");
	expectok(sb.ferry({"-d", "k.img", "-l"}), " 0: OLD     .DAT\n");
	expectok(sb.ferry({"-d", "k.img", "-f", "kaypro2", "-w", "new.txt"}));
}

// A format a definition adds is weighed too: one of exactly a data disk's
// size over data's own place, whose directory plainly holds the same files.
TEST(FitTie, DefinedFormatOfADataDisksSize)
{
	Sandbox sb;
	sb.puttext("formats", "d2k spt=26 bsh=4 exm=1 dsm=120 drm=63 al0=0x80 al1=0 off=0 size=248832\n");
	const Env env("IMGFERRY_FORMATS", sb.path("formats").c_str());
	Image im(248832);
	im.entry(0, 0, "A", "BIN", 0, 16, {2, 3});
	sb.put("d.img", im);
	sb.puttext("new.txt", "new\n");
	const Bytes before = sb.get("d.img");
	const std::string fits = "disk file d.img fits formats data, d2k; give -f\n";
	expectrefused(sb, sb.check({"-f", "auto", "d.img"}), 2, fits, before, "d.img");
	expectrefused(sb, sb.ferry({"-d", "d.img", "-f", "auto", "-w", "new.txt"}), 1, fits, before, "d.img");
	// Its blocks past d2k's last: data's alone.
	im.entry(0, 0, "A", "BIN", 0, 16, {200, 201});
	sb.put("d.img", im);
	const Result c = sb.check({"-f", "auto", "d.img"});
	EXPECT_EQ(c.err, "");
	EXPECT_EQ(c.out.substr(0, 12), "format data\n");
	expectok(sb.ferry({"-d", "d.img", "-f", "auto", "-w", "new.txt"}));
}

// A directory whose entries name a block twice, one past the disk's last,
// one in the directory's own blocks, or one past the file's end, plainly
// holds no files: a data image of a kaypro2 disk's size whose file's bytes
// read so at kaypro2's place is data's, under -f auto and without -f; the
// same with sound blocks is a tie.
TEST(FitTie, DamagedDirectoriesAreNoEvidence)
{
	struct Case {
		const char* what;
		std::vector<int> one, two;  // the blocks of kaypro2's two entries
		bool tie;
	};
	const std::vector<Case> cases = {
		{"sound blocks", {10}, {11}, true},
		{"a block named twice", {10}, {10}, false},
		{"a block past dsm", {10}, {195}, false},
		{"a block of the directory", {10}, {1}, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		Image im(204800);
		im.entry(0, 0, "DUMP", "BIN", 0, 16, {5, 6});
		Image k(2048);
		k.entry(0, 0, "ONE", "COM", 0, 8, {}).entry(1, 0, "TWO", "COM", 0, 8, {});
		setslots(k, 0, c.one);
		setslots(k, 1, c.two);
		std::copy(k.data.begin(), k.data.end(), im.data.begin() + 5120);
		sb.put("d.img", im);
		sb.puttext("new.txt", "new\n");
		const Bytes before = sb.get("d.img");
		const Result a = sb.check({"-f", "auto", "d.img"});
		const Result w = sb.ferry({"-d", "d.img", "-w", "new.txt"});
		if (c.tie) {
			const std::string fits = "disk file d.img fits formats data, kaypro2; give -f\n";
			expectrefused(sb, a, 2, fits, before, "d.img");
			expectrefused(sb, w, 1, fits, before, "d.img");
		} else {
			EXPECT_EQ(a.err, "");
			EXPECT_EQ(a.out.substr(0, 12), "format data\n");
			expectok(w);
			expectok(sb.ferry({"-d", "d.img", "-l"}), " 0: DUMP    .BIN\n 0: NEW     .TXT\n");
		}
	}
}

// Data images a little longer than a data disk, holding a file whose one
// block z80pack-hd's wider slots read as its directory's block 2: they are
// read as the data disks they are.
TEST(FitTie, DataImagesPaddedPastADataDisk)
{
	for (const size_t size : {248833u, 249344u}) {
		SCOPED_TRACE(size);
		Sandbox sb;
		Image im(size);
		im.entry(0, 0, "A", "BIN", 0, 8, {2});
		sb.put("d.img", im);
		expectok(sb.ferry({"-d", "d.img", "-l"}), " 0: A       .BIN\n");
		expectok(sb.ferry({"-d", "d.img", "-b", "-o", "-", "A.BIN"}), std::string(1024, '\xE5'));
		const Result c = sb.check({"d.img"});
		EXPECT_EQ(c.err, "");
		EXPECT_EQ(c.out.find("other-format"), std::string::npos) << c.out;
	}
}

// Another format's exact size refuses a format whose directory holds files
// only where that format's own directory plainly holds files too: an hd1k
// slice cut to a kaypro2 disk's size, kaypro2's place blank, is read and
// written as hd1k; with a file in kaypro2's directory it is refused.
TEST(FitTie, AnEmptyPlaceOfAnExactSizeIsNoEvidence)
{
	for (const bool kfile : {false, true}) {
		SCOPED_TRACE(kfile ? "kaypro2's directory with a file" : "kaypro2's place blank");
		Sandbox sb;
		sb.puttext("a.txt", "a\n");
		ASSERT_EQ(sb.blank({"-f", "hd1k", "h.img"}).status, 0);
		ASSERT_EQ(sb.ferry({"-d", "h.img", "-f", "hd1k", "-w", "a.txt"}).status, 0);
		fs::resize_file(sb.path("h.img"), 204800);
		if (kfile)
			overwrite(sb, "h.img", 5120, Image(32).entry(0, 0, "K", "COM", 0, 0).data);
		const Bytes before = sb.get("h.img");
		const Result l = sb.ferry({"-d", "h.img", "-f", "hd1k", "-l"});
		if (kfile) {
			expectrefused(sb, l, 1,
				      "disk file h.img has the size of a kaypro2 disk, not of an hd1k disk; give -f "
				      "kaypro2\n",
				      before, "h.img");
		} else {
			expectok(l, " 0: A       .TXT\n");
			expectok(sb.ferry({"-d", "h.img", "-f", "hd1k", "-o", "-", "A.TXT"}), "a\n");
		}
	}
}

// Under -s a file without a table that is a whole number of one format's
// slices, slice n blank, is that format's: what imgblank made one command
// before is written.
TEST(FitAuto, WholeSlicesOfOneFormat)
{
	for (const char* f : {"hd512", "hd1k"}) {
		SCOPED_TRACE(f);
		Sandbox sb;
		sb.puttext("hi.txt", "hi\n");
		ASSERT_EQ(sb.blank({"-f", f, "-s", "1", "n.img"}).status, 0);
		expectok(sb.ferry({"-f", "auto", "-s", "1", "-d", "n.img", "-w", "hi.txt"}));
		expectok(sb.ferry({"-f", f, "-s", "1", "-d", "n.img", "-o", "-", "HI.TXT"}), "hi\n");
		const Result c = sb.check({"-f", "auto", "-s", "1", "n.img"});
		EXPECT_EQ(c.err, "");
		EXPECT_EQ(c.out.rfind("format " + std::string(f) + " slice 1\n", 0), 0u) << c.out;
	}
}

// -f auto on a pipe judges the bytes that come down it as it would a
// regular file holding them, other formats included; an ImageDisk file
// that holds no format's disk and a tie are refused as from the file.
TEST(FitAuto, PipesAreJudgedByWhatTheyHold)
{
	Sandbox sb;
	sb.puttext("a.txt", "a\n");
	ASSERT_EQ(sb.blank({"d.img"}).status, 0);
	ASSERT_EQ(sb.ferry({"-d", "d.img", "-w", "a.txt"}).status, 0);
	ASSERT_NO_FATAL_FAILURE(kaypro2ab(sb));
	Sandbox other;
	ASSERT_NO_FATAL_FAILURE(tie(other));
	sb.put("t.img", other.get("k.img"));
	sb.put("s.imd", imd::noisefile(6441));
	const auto piped = [&](const std::string& image, const std::string& command) {
		return sb.run({"/bin/sh", "-c", "cat " + image + " | " + command});
	};
	const auto check = [&](const std::string& image) {
		return piped(image, std::string(IMGCHECK) + " -f auto /dev/stdin");
	};
	const auto list = [&](const std::string& image) {
		return piped(image, std::string(IMGFERRY) + " -f auto -d /dev/stdin -l");
	};
	const Result d = check("d.img");
	EXPECT_EQ(d.status, 0);
	EXPECT_EQ(d.err, "");
	EXPECT_EQ(d.out.rfind("format data\n" + header + "   0  A.TXT ", 0), 0u) << d.out;
	expectok(list("d.img"), " 0: A       .TXT\n");
	expectok(piped("d.img", std::string(IMGFERRY) + " -f auto -d /dev/stdin -o - A.TXT"), "a\n");
	const Result k = check("k.img");
	EXPECT_EQ(k.status, 0);
	EXPECT_EQ(k.err, "");
	EXPECT_EQ(k.out.rfind("format kaypro2\n", 0), 0u) << k.out;
	expectok(list("k.img"), " 0: A       .TXT\n 0: B       .TXT\n");
	for (const auto& [image, err] : std::vector<std::pair<std::string, std::string>>{
		     {"t.img", "disk file /dev/stdin fits formats data, kaypro2; give -f\n"},
		     {"s.imd", "disk file /dev/stdin fits no known format\n"}}) {
		SCOPED_TRACE(image);
		const Result c = check(image);
		EXPECT_EQ(c.status, 2);
		EXPECT_EQ(c.out, "");
		EXPECT_EQ(c.err, err);
		const Result l = list(image);
		EXPECT_EQ(l.status, 1);
		EXPECT_EQ(l.out, "");
		EXPECT_EQ(l.err, err);
	}
	// Without -f too, where data's directory starts the stream.
	const Result n = piped("s.imd", std::string(IMGFERRY) + " -d /dev/stdin -l");
	EXPECT_EQ(n.status, 1);
	EXPECT_EQ(n.out, "");
	EXPECT_EQ(n.err, "disk file /dev/stdin is an ImageDisk file\n");
}

// ---- A RomWBW partition alone at sector 0 ---------------------------------

// A table whose one entry is a RomWBW partition from sector 0 is a table:
// slice 0 would lie over it, refused by every program, zero-filled or not,
// and no refusal advises the imgblank run that would overwrite it. Slice 1
// lies clear of it; the same partition from sector 2048 takes slice 0.
TEST(FitPartitions, RomWBWPartitionAloneAtSectorZero)
{
	for (const bool zeros : {false, true}) {
		SCOPED_TRACE(zeros ? "zero-filled" : "blank slices");
		Sandbox sb;
		sparse(sb, "card.img", bootrecord({{0, 0x2E, 0, 2 * 16384}}), 2 * hd1k);
		if (!zeros)
			overwrite(sb, "card.img", 512, repeat(0xE5, 65536));
		sb.puttext("new.txt", "new\n");
		const Bytes before = sb.get("card.img");
		const std::string err = "disk file card.img: slice 0 would overlap its partition table\n";
		expectrefused(sb, sb.ferry({"-d", "card.img", "-f", "hd1k", "-w", "new.txt"}), 1, err, before,
			      "card.img");
		expectrefused(sb, sb.ferry({"-d", "card.img", "-f", "hd1k", "-l"}), 1, err, before, "card.img");
		expectrefused(sb, sb.check({"-f", "hd1k", "card.img"}), 2, err, before, "card.img");
		const Result b = sb.blank({"-f", "hd1k", "-s", "0", "card.img"});
		EXPECT_EQ(b.status, 1);
		EXPECT_EQ(b.err, err);
		EXPECT_EQ(firstdiff(sb.get("card.img"), before), "");
		expectrefused(sb, sb.ferry({"-d", "card.img", "-w", "new.txt"}), 1,
			      "disk file card.img is not a data disk: 16777216 bytes, more than 248832\n", before,
			      "card.img");
		ASSERT_EQ(sb.blank({"-f", "hd1k", "-s", "1", "card.img"}).status, 0);
		expectok(sb.ferry({"-d", "card.img", "-f", "hd1k", "-s", "1", "-w", "new.txt"}));
	}
	Sandbox sb;
	sparse(sb, "card.img", bootrecord({{0, 0x2E, 2048, 2 * 16384}}), mib + 2 * hd1k);
	ASSERT_EQ(sb.blank({"-f", "hd1k", "-s", "0", "card.img"}).status, 0);
	expectok(sb.ferry({"-d", "card.img", "-f", "hd1k", "-l"}));
}

// ---- ImageDisk files --------------------------------------------------------

// A file that starts with ImageDisk's signature is read as one: one whose
// tracks are noise holds no track a format's sectors lie in, and every
// program, under every format and without -f, refuses it in one line and
// leaves it as it was. A file whose first bytes only look like one (no
// date, a date of another form) is judged as any other.
TEST(FitImageDisk, NoProgramWritesIntoIt)
{
	Sandbox sb;
	sb.put("s.imd", imd::noisefile(6441));
	sb.put("new.bin", noise(20000, 3));
	ASSERT_EQ(sb.blank({"-f", "ibm-3740", "w.dsk"}).status, 0);
	const Bytes before = sb.get("s.imd");
	const std::string give = "disk file s.imd is an ImageDisk file; give -f FORMAT\n";
	const auto nosector = [](const std::string& format, const std::string& id) {
		return "disk file s.imd is not " + an(format) + " disk: its first track has no sector " + id + "\n";
	};
	const std::vector<std::pair<std::vector<std::string>, std::string>> ferries = {
		{{"-b", "-w", "new.bin"}, give},
		{{"-l"}, give},
		{{"-f", "ibm-3740", "-l"}, nosector("ibm-3740", "01")},
		{{"-f", "ibm-3740", "-b", "-w", "new.bin"}, nosector("ibm-3740", "01")},
		{{"-f", "kaypro2", "-e", "A"}, nosector("kaypro2", "00")},
		{{"-f", "auto", "-l"}, "disk file s.imd fits no known format\n"},
		{{"-f", "cpc-data", "-l"}, nosector("cpc-data", "C1")},
	};
	for (const auto& [args, err] : ferries) {
		SCOPED_TRACE(joined(args));
		expectrefused(sb, sb.ferry(concat({"-d", "s.imd"}, args)), 1, err, before, "s.imd");
	}
	for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
		     {{}, give},
		     {{"-f", "auto"}, "disk file s.imd fits no known format\n"},
		     {{"-f", "ibm-3740"}, nosector("ibm-3740", "01")}})
		expectrefused(sb, sb.check(concat(args, {"s.imd"})), 2, err, before, "s.imd");
	for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
		     {{}, "s.imd is an ImageDisk file\n"},
		     {{"-f", "ibm-3740"}, "s.imd is an ImageDisk file of another geometry than an ibm-3740 disk\n"},
		     {{"-f", "hd1k", "-s", "0"}, "s.imd is an ImageDisk file\n"}})
		expectrefused(sb, sb.blank(concat(args, {"s.imd"})), 1, err, before, "s.imd");
	const std::string err = "disk file s.imd is an ImageDisk file, not a data image\n";
	const Bytes disk = sb.get("w.dsk");
	expectrefused(sb, sb.disk({"-w", "w.dsk", "s.imd"}), 1, err, disk, "w.dsk");
	EXPECT_EQ(firstdiff(sb.get("s.imd"), before), "");

	// Near misses at a data image's start, an entry of user 73: read and
	// written as data images.
	for (const std::string head : {"IMD 1.18: no date here\x1A", "IMD 1.18: 04/01/27 05:32:23\x1A"}) {
		SCOPED_TRACE(head);
		Image im(32768);
		putat(im.data, 0, bytes(head));
		sb.put("m.img", im);
		expectok(sb.ferry({"-d", "m.img", "-b", "-w", "new.bin"}));
		const Result l = sb.ferry({"-d", "m.img", "-l"});
		EXPECT_EQ(l.status, 0);
		EXPECT_EQ(l.err, "");
		EXPECT_NE(l.out.find(" 0: NEW     .BIN\n"), std::string::npos) << l.out;
	}
}

// ---- Messages ---------------------------------------------------------------

// A refusal that names a long path says all of it, its reason and its end
// of line.
TEST(FitMessages, LongPathIsNeverCut)
{
	Sandbox sb;
	std::string dir;
	for (int k = 0; k < 4; k++)
		dir += std::string(100, char('a' + k)) + "/";
	fs::create_directories(sb.path(dir));
	const std::string image = dir + "z.img";
	sparse(sb, image, {}, 200000);
	const Bytes before = sb.get(image);
	const std::string err = "disk file " + image +
				" holds no kaypro2 directory: 64 of its 64 entries in use are not directory entries; "
				"imgblank -f kaypro2 makes one\n";
	expectrefused(sb, sb.ferry({"-d", image, "-f", "kaypro2", "-l"}), 1, err, before, image);
	expectrefused(sb, sb.check({"-f", "kaypro2", image}), 2, err, before, image);
}

}  // namespace
