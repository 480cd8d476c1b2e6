// End-to-end tests of imgcheck: the report's figures, each kind of finding,
// the free room as imgferry's own insertion meets it, the names of -1 as
// imgferry takes them back, several images, the errors, and the damage of
// a DSK container's sectors.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsk.h"
#include "harness.h"

using namespace std::string_literals;

namespace {

std::vector<std::string> lines(const std::string& s)
{
	std::vector<std::string> v;
	std::istringstream in(s);
	for (std::string l; std::getline(in, l);)
		v.push_back(l);
	return v;
}

// The report's lines after the summary: the findings.
std::string findingsof(const std::string& out)
{
	const size_t at = out.find(" entries free\n");
	return at == std::string::npos ? "<no summary>" : out.substr(at + 14);
}

// Checks `im` as DRIVEH, and that imgcheck left it as it was.
Result checked(Sandbox& sb, const Image& im, const std::vector<std::string>& args = {})
{
	sb.put("DRIVEH", im);
	Result r = sb.check(args);
	EXPECT_EQ(hexdump(sb.get("DRIVEH")), hexdump(im.data));
	return r;
}

Image& set(Image& im, size_t at, unsigned char v)
{
	im.data.at(at) = v;
	return im;
}

struct Kind {
	const char* what;
	std::function<Image()> image;
	std::string findings;
	int status;
};

// One directory per kind of finding, and the edges where none is due.
TEST(Imgcheck, EachKindOfFinding)
{
	const std::vector<Kind> cases = {
		{"blank", [] { return Image(); }, "", 0},
		{"bad-block 1", [] { return Image().entry(0, 0, "A", "", 0, 8, {1}); },
		 "entry 0 (user 0, A): problem bad-block: slot 0 holds block 1, which is the directory\n", 1},
		{"bad-block 243", [] { return Image().entry(0, 0, "A", "", 0, 8, {243}); },
		 "entry 0 (user 0, A): problem bad-block: slot 0 holds block 243, beyond block 242\n"
		 "entry 0 (user 0, A): problem past-end: record 0 lies in block 243, beyond the end of the image\n",
		 1},
		{"shared-block", [] { return Image().entry(0, 0, "A", "", 0, 8, {2}).entry(3, 7, "B", "", 0, 8, {2}); },
		 "entry 3 (user 7, B): problem shared-block: block 2 is also in entry 0\n", 1},
		{"shared-block within",
		 [] {
			 return Image().entry(0, 0, "A", "", 0, 16, {2, 2});
		 },
		 "entry 0 (user 0, A): problem shared-block: block 2 is in this entry twice\n", 1},
		{"bad-count",
		 [] {
			 return Image().entry(0, 0, "A", "", 0, 129,
					      {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
		 },
		 "entry 0 (user 0, A): problem bad-count: record count 129 is above 128\n", 1},
		{"extra-slot",
		 [] {
			 return Image().entry(0, 0, "A", "", 0, 8, {2, 3});
		 },
		 "entry 0 (user 0, A): problem extra-slot: slot 1 holds block 3 past the 8 records of the count\n", 1},
		{"extra-slot, count 0", [] { return Image().entry(0, 0, "A", "", 0, 0, {5}); },
		 "entry 0 (user 0, A): problem extra-slot: slot 0 holds block 5 past the 0 records of the count\n", 1},
		{"duplicate-extent", [] { return Image().entry(0, 0, "A", "", 0, 0).entry(5, 0, "A", "", 0, 0); },
		 "entry 5 (user 0, A): problem duplicate-extent: extent 0 is also in entry 0\n", 1},
		{"past-end", [] { return Image().entry(0, 0, "A", "", 0, 8, {40}); },
		 "entry 0 (user 0, A): problem past-end: record 0 lies in block 40, beyond the end of the image\n", 1},
		{"past-end by one record", [] { return Image(32768 + 128).entry(0, 0, "A", "", 0, 2, {32}); },
		 "entry 0 (user 0, A): problem past-end: record 1 lies in block 32, beyond the end of the image\n", 1},
		{"last record just inside", [] { return Image(32768 + 256).entry(0, 0, "A", "", 0, 2, {32}); }, "", 0},
		{"bad-user", [] { return Image().entry(0, 34, "A", "", 0, 0); },
		 "entry 0 (user 34, A): problem bad-user: user 34 is not a CP/M 2.2 user number\n", 1},
		{"bad-user 228", [] { return Image().entry(0, 228, "A", "", 0, 0); },
		 "entry 0 (user 228, A): problem bad-user: user 228 is not a CP/M 2.2 user number\n", 1},
		{"largest image", [] { return Image(248832); }, "", 0},
		{"too-long", [] { return Image(248833); },
		 "image: problem too-long: the file is 248833 bytes, longer than the 248832 of a data disk\n", 1},
		{"too-long whole disk", [] { return Image(256256); },
		 "image: problem too-long: the file is 256256 bytes, longer than the 248832 of a data disk; it has the "
		 "size of format ibm-3740\n",
		 1},
		{"hole",
		 [] {
			 return Image().entry(0, 0, "A", "", 0, 16, {0, 2});
		 },
		 "entry 0 (user 0, A): note hole: slot 0 holds no block: imgferry reads its records as zeros\n", 0},
		{"extent-gap, missing",
		 [] {
			 return Image()
				 .entry(0, 0, "A", "", 0, 128, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17})
				 .entry(1, 0, "A", "", 2, 0);
		 },
		 "entry 1 (user 0, A): note extent-gap: extent 1 is missing: imgferry extracts the file only up to "
		 "extent 0\n",
		 0},
		{"extent-gap, short", [] { return Image().entry(0, 0, "A", "", 1, 0).entry(1, 0, "A", "", 0, 5, {2}); },
		 "entry 0 (user 0, A): note extent-gap: extent 0 holds only 5 records: imgferry extracts the file only "
		 "up to "
		 "its end\n",
		 0},
		{"extent-gap, no extent 0", [] { return Image().entry(0, 0, "A", "", 1, 0); },
		 "entry 0 (user 0, A): note extent-gap: the file has no extent 0: imgferry extracts nothing of it\n",
		 0},
		{"trailing count 0",
		 [] {
			 return Image()
				 .entry(0, 0, "A", "", 1, 0)
				 .entry(1, 0, "A", "", 0, 128,
					{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
		 },
		 "", 0},
		{"s1-s2",
		 [] {
			 Image im;
			 return set(im.entry(0, 0, "A", "", 0, 0), 13, 1);
		 },
		 "entry 0 (user 0, A): note s1-s2: bytes 13 and 14 hold 1 and 0, not 0\n", 0},
		{"s2",
		 [] {
			 Image im;
			 return set(im.entry(2, 0, "A", "", 0, 0), 64 + 14, 255);
		 },
		 "entry 2 (user 0, A): note s1-s2: bytes 13 and 14 hold 0 and 255, not 0\n", 0},
		{"user 15", [] { return Image().entry(0, 15, "A", "", 0, 0); }, "", 0},
		{"high-user", [] { return Image().entry(0, 16, "A", "", 0, 0).entry(1, 31, "B", "", 0, 0); },
		 "entry 0 (user 16, A): note high-user: user 16 is above 15, which CP/M 2.2 cannot reach\n"
		 "entry 1 (user 31, B): note high-user: user 31 is above 15, which CP/M 2.2 cannot reach\n",
		 0},
		// A date stamp's bytes are no slots, counts or S1, S2; without a
		// label or stamps in every fourth entry the directory is CP/M 2.2's.
		{"later-cpm",
		 [] {
			 Image im;
			 im.entry(1, 33, "", "", 0, 129, {1, 1});
			 return set(im, 32 + 14, 9);
		 },
		 "entry 1 (user 33, ): note later-cpm: user 33 holds the date stamps of a later CP/M\n", 0},
		{"unreachable, lower case",
		 [] { return Image().entry(0, 0, "a", "", 0, 0).entry(1, 0, "B", "c", 0, 0); },
		 "entry 0 (user 0, a): note unreachable: imgferry cannot name it: it upper-cases every argument; a "
		 "wildcard copies it out\n"
		 "entry 1 (user 0, B.c): note unreachable: imgferry cannot name it: it upper-cases every argument; a "
		 "wildcard copies it out\n",
		 0},
		{"unreachable, lower case and a control byte", [] { return Image().entry(0, 0, "a\x01", "", 0, 0); },
		 "entry 0 (user 0, a\\x01): note unreachable: imgferry cannot copy it out: it upper-cases every "
		 "argument\n",
		 0},
		{"type with attribute bits is no lower case", [] { return Image().entry(0, 0, "A", "\xE1", 0, 0); }, "",
		 0},
		{"unreachable, full stop", [] { return Image().entry(0, 0, "A.B", "C", 0, 0); },
		 "entry 0 (user 0, A.B.C): note unreachable: imgferry cannot copy it out: a full stop ends the name of "
		 "an "
		 "argument\n",
		 0},
		{"full stop in the type", [] { return Image().entry(0, 0, "A", "B.C", 0, 0); }, "", 0},
		{"unreachable, NUL", [] { return Image().entry(0, 0, "A\0B"s, "", 0, 0); },
		 "entry 0 (user 0, A\\x00B): note unreachable: imgferry cannot copy it out: no argument can hold its "
		 "NUL "
		 "byte\n",
		 0},
		{"unreachable, slash", [] { return Image().entry(0, 0, "A", "/B", 0, 0); },
		 "entry 0 (user 0, A./B): note unreachable: imgferry cannot copy it out: its / would need a host "
		 "folder\n",
		 0},
		{"unreachable, empty", [] { return Image().entry(0, 0, "", "", 0, 0); },
		 "entry 0 (user 0, ): note unreachable: imgferry cannot copy it out: no host file has an empty name\n",
		 0},
		{"unreachable, the parent folder", [] { return Image().entry(0, 0, "", ".", 0, 0); },
		 "entry 0 (user 0, ..): note unreachable: imgferry cannot copy it out: its host name .. is the parent "
		 "folder\n",
		 0},
		{"unreachable, newline", [] { return Image().entry(0, 0, "A\nB", "", 0, 0); },
		 "entry 0 (user 0, A\\x0AB): note unreachable: a line of -1 cannot hold its newline byte\n", 0},
		{"erased entries are nothing",
		 [] {
			 return Image().entry(0, 0xE5, "a", "", 9, 200, {1, 1, 250});
		 },
		 "", 0},
	};
	for (const Kind& k : cases) {
		SCOPED_TRACE(k.what);
		Sandbox sb;
		const Result r = checked(sb, k.image());
		EXPECT_EQ(findingsof(r.out), k.findings);
		EXPECT_EQ(r.status, k.status);
		EXPECT_EQ(r.err, "");
	}
}

// Findings of one entry come slot by slot, after those of its user and
// count; the entry's file is listed all the same.
TEST(Imgcheck, SeveralFindingsOfOneEntry)
{
	Sandbox sb;
	Image im;
	im.entry(0, 0, "X", "", 0, 9, {2, 3})
		.entry(1, 40, "D", "AMN", 0, 200, {0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 99});
	set(im, 32 + 13, 4);
	const Result r = checked(sb, im);
	EXPECT_EQ(r.out,
		  header + "   0  X              1152        9        1       2\n"
			   "  40  D.AMN         16384      128        1       2\n"
			   "2 files, 3 blocks used, 238 free (243712 bytes), 62 entries free\n"
			   "entry 1 (user 40, D.AMN): problem bad-user: user 40 is not a CP/M 2.2 user number\n"
			   "entry 1 (user 40, D.AMN): problem bad-count: record count 200 is above 128\n"
			   "entry 1 (user 40, D.AMN): note s1-s2: bytes 13 and 14 hold 4 and 0, not 0\n"
			   "entry 1 (user 40, D.AMN): note hole: slot 0 holds no block: imgferry reads its records as "
			   "zeros\n"
			   "entry 1 (user 40, D.AMN): problem shared-block: block 2 is also in entry 0\n"
			   "entry 1 (user 40, D.AMN): problem bad-block: slot 2 holds block 1, which is the directory\n"
			   "entry 1 (user 40, D.AMN): note hole: slot 3 holds no block: imgferry reads its records as "
			   "zeros\n"
			   "entry 1 (user 40, D.AMN): note hole: slot 4 holds no block: imgferry reads its records as "
			   "zeros\n"
			   "entry 1 (user 40, D.AMN): note hole: slot 5 holds no block: imgferry reads its records as "
			   "zeros\n"
			   "entry 1 (user 40, D.AMN): note hole: slot 6 holds no block: imgferry reads its records as "
			   "zeros\n"
			   "entry 1 (user 40, D.AMN): note hole: slot 7 holds no block: imgferry reads its records as "
			   "zeros\n"
			   "entry 1 (user 40, D.AMN): note hole: slot 8 holds no block: imgferry reads its records as "
			   "zeros\n"
			   "entry 1 (user 40, D.AMN): note hole: slot 9 holds no block: imgferry reads its records as "
			   "zeros\n"
			   "entry 1 (user 40, D.AMN): note hole: slot 10 holds no block: imgferry reads its records as "
			   "zeros\n"
			   "entry 1 (user 40, D.AMN): note hole: slot 11 holds no block: imgferry reads its records as "
			   "zeros\n"
			   "entry 1 (user 40, D.AMN): note hole: slot 12 holds no block: imgferry reads its records as "
			   "zeros\n"
			   "entry 1 (user 40, D.AMN): note hole: slot 13 holds no block: imgferry reads its records as "
			   "zeros\n"
			   "entry 1 (user 40, D.AMN): note hole: slot 14 holds no block: imgferry reads its records as "
			   "zeros\n"
			   "entry 1 (user 40, D.AMN): problem past-end: record 120 lies in block 99, beyond the end of "
			   "the image\n");
	EXPECT_EQ(r.status, 1);
}

// Files of every layout: their sizes, counts, blocks and attributes, in the
// order of their first entries, and the free room.
TEST(Imgcheck, CleanImageFigures)
{
	Image im(54 * 1024);
	im.entry(0, 0, "EMPTY", "BIN", 0, 0)
		.entry(1, 0, "FULL", "DAT", 1, 0)  // the trailing entry of count 0, first in the directory
		.entry(2, 0, "FULL", "DAT", 0, 128, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17})
		.entry(3, 15, "BIG", "", 0, 128, {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33})
		.entry(4, 15, "BIG", "", 1, 128, {34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49})
		.entry(5, 15, "BIG", "", 2, 3, {50})
		.entry(6, 0, "RUN", "\xC3\xD5\xCE", 0, 1, {51})  // C, U and N with bit 7: every attribute
		.entry(7, 0, "SYS", "T\xD9S", 0, 9, {52, 53})
		.entry(9, 0, "NAME\x7F\x7F\x7F\x7F", "", 0, 0)
		.entry(10, 0, "FULL", "DAT", 0, 0)
		.entry(10, 0xE5, "FULL", "DAT", 0, 0);  // erased again
	Sandbox sb;
	const Result r = checked(sb, im);
	EXPECT_EQ(r.out, header + "   0  EMPTY.BIN         0        0        1       0\n"
				  "   0  FULL.DAT      16384      128        2      16\n"
				  "  15  BIG           33152      259        3      33\n"
				  "   0  RUN.CUN         128        1        1       1  read-only system archive\n"
				  "   0  SYS.TYS        1152        9        1       2  system\n"
				  "   0  NAME\\x7F\\x7F\\x7F\\x7F      0        0        1       0\n"
				  "6 files, 52 blocks used, 189 free (193536 bytes), 55 entries free\n");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 0);
}

int freefigure(const std::string& out, const char* after)
{
	const size_t at = out.find(after);
	return at == std::string::npos ? -1 : std::stoi(out.substr(at + std::string(after).size()));
}

// What imgcheck calls free is what imgferry can fill: every slot of an
// in-use entry holds its block, past the count and out of range included,
// and an erased entry's blocks are free.
TEST(Imgcheck, FreeBlocksAgreeWithImgferry)
{
	Image im;
	im.entry(0, 0, "A", "", 0, 64, {2, 3, 4, 5, 6, 7, 8, 9})
		.entry(1, 0, "B", "", 0, 0, {0, 100})
		.entry(2, 3, "C", "", 0, 0, {0, 250})
		.entry(3, 0xE5, "D", "", 0, 128, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25});
	Sandbox sb;
	const Result r = checked(sb, im);
	EXPECT_NE(r.out.find("3 files, 9 blocks used, 232 free (237568 bytes), 61 entries free\n"), std::string::npos)
		<< r.out;
	const int n = freefigure(r.out, "blocks used, ");
	ASSERT_EQ(n, 232);
	sb.put("FITS.BIN", repeat(0x55, size_t(n) * 1024));
	sb.put("OVER.BIN", repeat(0x55, size_t(n) * 1024 + 1));
	sb.put("DRIVEH", im);
	Result f = sb.ferry({"-b", "-w", "OVER.BIN"});
	EXPECT_EQ(f.status, 1);
	EXPECT_EQ(f.err, "disk is full\n");
	sb.put("DRIVEH", im);
	f = sb.ferry({"-b", "-w", "FITS.BIN"});
	EXPECT_EQ(f.status, 0);
	EXPECT_EQ(f.err, "");
	const Result after = sb.check({});
	EXPECT_NE(after.out.find("4 files, 241 blocks used, 0 free (0 bytes), 46 entries free\n"), std::string::npos)
		<< after.out;
}

// Free entries as imgferry's insertion takes them: one per extent, and one
// more of count 0 after a last extent that is full.
TEST(Imgcheck, FreeEntriesAgreeWithImgferry)
{
	Image im;
	im.fulldir();
	set(set(im, 10 * 32, 0xE5), 40 * 32, 0xE5);
	Sandbox sb;
	const Result r = checked(sb, im);
	EXPECT_NE(r.out.find("62 files, 0 blocks used, 241 free (246784 bytes), 2 entries free\n"), std::string::npos)
		<< r.out;
	const int e = freefigure(r.out, "bytes), ");
	ASSERT_EQ(e, 2);
	sb.put("FITS.BIN", repeat(0x55, size_t(e) * 16384 - 128));
	sb.put("OVER.BIN", repeat(0x55, size_t(e) * 16384 - 127));
	Result f = sb.ferry({"-b", "-w", "OVER.BIN"});
	EXPECT_EQ(f.status, 1);
	EXPECT_EQ(f.err, "directory full on OVER.BIN\n");
	sb.put("DRIVEH", im);
	f = sb.ferry({"-b", "-w", "FITS.BIN"});
	EXPECT_EQ(f.status, 0);
	EXPECT_EQ(f.err, "");
	EXPECT_NE(sb.check({}).out.find(" 0 entries free\n"), std::string::npos);
}

// -1's names, handed to imgferry as they stand, extract every file of the
// user that imgferry can address, and only those.
TEST(Imgcheck, NamesForImgferry)
{
	Image im(64 * 1024);
	struct File {
		std::string name, type, arg;
		int user;
		bool reachable;
	};
	const std::vector<File> files = {
		// Bit 7 of a name byte is no part of the argument, as CP/M
		// matches names; but where its low bits are NUL.
		{"\xC1"
		 "BC",
		 "1$#", "ABC.1$#", 0, true},
		{"-DASH", "", "-DASH", 0, true},  // not first: imgferry takes it as a file
		{"A+B=C", "!~", "A+B=C.!~", 0, true},
		{"MY FILE", "TXT", "MY FILE.TXT", 0, true},
		{"RUN", "\xC3\xCFM", "RUN.COM", 0, true},  // read-only and system
		{"", "ONL", ".ONL", 0, true},
		{"\xFF\x80", "9", "\xFF\x80.9", 0, true},
		{"12345678", "90.", "12345678.90.", 0, true},
		{"lower", "", "", 0, false},
		{"A/B", "", "", 0, false},
		{"", "", "", 0, false},
		{"THREE", "", "THREE", 3, true},
	};
	for (size_t k = 0; k < files.size(); k++) {
		const int b = 2 + int(k);
		im.entry(int(k), files[k].user, files[k].name, files[k].type, 0, 1, {b});
		im.record(b, 0, bytes("file " + std::to_string(k)));
	}
	// A file of two extents, the second standing first.
	im.entry(20, 0, "TWO", "", 1, 1, {30});
	im.entry(21, 0, "TWO", "", 0, 128, {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29});
	for (int b = 14; b <= 30; b++)
		for (int rec = 0; rec < 8; rec++)
			im.record(b, rec, repeat(static_cast<unsigned char>(b * 8 + rec), 128));
	Sandbox sb;
	const Result r = checked(sb, im, {"-1"});
	const std::string want =
		"ABC.1$#\n-DASH\nA+B=C.!~\nMY FILE.TXT\nRUN.COM\n.ONL\n\xFF\x80.9\n12345678.90.\nTWO\n";
	EXPECT_EQ(r.out, want);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 0);

	std::vector<std::string> args{"-b"};
	for (const std::string& l : lines(r.out))
		args.push_back(l);
	const Result f = sb.ferry(args);
	EXPECT_EQ(f.status, 0);
	EXPECT_EQ(f.err, "");
	for (size_t k = 0; k < files.size(); k++) {
		if (files[k].user != 0 || !files[k].reachable)
			continue;
		SCOPED_TRACE(files[k].arg);
		EXPECT_EQ(hexdump(sb.get(files[k].arg)), hexdump(im.recordbytes(2 + int(k), 0)));
	}
	Bytes two;
	for (int b = 14; b <= 30; b++)
		for (int rec = 0; rec < (b == 30 ? 1 : 8); rec++)
			two = two + im.recordbytes(b, rec);
	EXPECT_EQ(hexdump(sb.get("TWO")), hexdump(two));
	EXPECT_FALSE(sb.exists("THREE"));
	EXPECT_FALSE(sb.exists("LOWER"));

	// -u as imgferry reads it: leading digits, low 8 bits.
	for (const char* u : {"3", "259", "-253", "3x", " 3"})
		EXPECT_EQ(sb.check({"-1", "-u", u}).out, "THREE\n") << u;
	for (const char* u : {"0", "x", "", "256"})
		EXPECT_EQ(sb.check({"-1u", u}).out, want) << u;
	EXPECT_EQ(sb.check({"-u3", "-1"}).out, "THREE\n");
	EXPECT_EQ(sb.check({"-u", "4", "-1"}).out, "");
	// -u alone changes nothing of the report.
	EXPECT_EQ(sb.check({"-u", "3"}).out, sb.check({}).out);
}

// -1's status still says whether the image is damaged.
TEST(Imgcheck, NamesKeepTheStatus)
{
	Sandbox sb;
	const Result r = checked(sb, Image().entry(0, 0, "A", "", 0, 8, {1}).entry(1, 0, "B", "", 0, 0), {"-1"});
	EXPECT_EQ(r.out, "A\nB\n");
	EXPECT_EQ(r.status, 1);
	sb.put("a.img", Image().entry(0, 0, "C", "", 0, 0));
	const Result two = sb.check({"-1", "DRIVEH", "a.img"});
	EXPECT_EQ(two.out, "A\nB\nC\n");
	EXPECT_EQ(two.status, 1);
}

TEST(Imgcheck, UsageErrors)
{
	for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
		     {"-x"}, {"-u"}, {"-1u"}, {"-1", "-?"}, {"--bad"}, {"-1x", "DRIVEH"}, {"-f"}}) {
		SCOPED_TRACE(args[0]);
		Sandbox sb;
		const Result r = checked(sb, Image(), args);
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, checkusage);
	}
	// A slice that is none says what a slice is.
	const std::string badslice = "slice must be a number from 0 to 255\n";
	for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
		     {{"-s", "0"}, "format data has no slices\n"},
		     {{"-f", "kaypro2", "-s", "0"}, "format kaypro2 has no slices\n"},
		     {{"-f", "hd1k", "-s", "256"}, badslice},
		     {{"-f", "hd1k", "-s", "x"}, badslice},
		     {{"-f", "auto", "-s", "-1"}, badslice}}) {
		SCOPED_TRACE(joined(args));
		Sandbox sb;
		const Result r = checked(sb, Image(), args);
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, err);
	}
	const Result r = runcheck({}, 0);
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, checkusage);
	Sandbox sb;
	const Result unknown = checked(sb, Image(), {"-f", "nosuch"});
	EXPECT_EQ(unknown.status, 2);
	EXPECT_EQ(unknown.out, "");
	EXPECT_EQ(unknown.err, unknownformat("nosuch"));
}

// The options end at "--" or at the first image.
TEST(Imgcheck, OptionsEndAtTheFirstImage)
{
	Sandbox sb;
	sb.put("a.img", Image());
	const std::string blank = header + "0 files, 0 blocks used, 241 free (246784 bytes), 64 entries free\n";
	Result r = sb.check({"--", "-1"});
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "cannot open disk file -1 for input\n");
	r = sb.check({"a.img", "-1"});
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.out, "a.img:\n" + blank);
	EXPECT_EQ(r.err, "cannot open disk file -1 for input\n");
	r = sb.check({"a.img"});
	EXPECT_EQ(r.out, blank);  // one image named: no heading
	EXPECT_EQ(r.status, 0);
}

TEST(Imgcheck, DefaultImage)
{
	Sandbox sb;
	Result r = sb.check({});
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "cannot open disk file DRIVEH for input\n");
	r = checked(sb, Image().entry(0, 0, "A", "", 0, 0));
	EXPECT_EQ(r.out, header + "   0  A                 0        0        1       0\n"
				  "1 files, 0 blocks used, 241 free (246784 bytes), 63 entries free\n");
	EXPECT_EQ(r.status, 0);
}

// Each image in turn, headed by its name, a blank line between reports; an
// image that cannot be read is said on standard error and the next one is
// still checked; the status is the worst of them.
TEST(Imgcheck, SeveralImages)
{
	Sandbox sb;
	sb.put("good.img", Image().entry(0, 0, "A", "", 0, 0));
	sb.put("bad.img", Image(2048).entry(1, 0, "B", "", 0, 1, {2}));
	sb.put("short.img", Image(2047));
	sb.put("empty.img", Bytes{});
	std::filesystem::create_directory(sb.path("folder"));
	sb.put("t\tab", Image());
	const std::string good = "good.img:\n" + header +
				 "   0  A                 0        0        1       0\n"
				 "1 files, 0 blocks used, 241 free (246784 bytes), 63 entries free\n";
	const std::string bad =
		"bad.img:\n" + header +
		"   0  B               128        1        1       1\n"
		"1 files, 1 blocks used, 240 free (245760 bytes), 63 entries free\n"
		"entry 1 (user 0, B): problem past-end: record 0 lies in block 2, beyond the end of the image\n";
	Result r = sb.check({"good.img", "bad.img", "good.img"});
	EXPECT_EQ(r.out, good + "\n" + bad + "\n" + good);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 1);

	r = sb.check({"good.img", "missing", "short.img", "bad.img", "empty.img", "folder", "t\tab"});
	EXPECT_EQ(r.out, good + "\n" + bad + "\nt\\x09ab:\n" + header +
				 "0 files, 0 blocks used, 241 free (246784 bytes), 64 entries free\n");
	EXPECT_EQ(r.err, "cannot open disk file missing for input\n"
			 "disk file short.img is too short for a directory\n"
			 "disk file empty.img is too short for a directory\n"
			 "disk read error on directory of folder\n");
	EXPECT_EQ(r.status, 2);

	r = sb.check({"short.img", "good.img"});
	EXPECT_EQ(r.out, good);
	EXPECT_EQ(r.status, 2);
}

TEST(Imgcheck, OutputThatCannotBeWritten)
{
	Sandbox sb;
	sb.put("a.img", Image());
	FILE* full = std::fopen("/dev/full", "w");
	ASSERT_NE(full, nullptr);
	const Result r = runcheck({"imgcheck", sb.path("a.img").string()}, 0, full);
	std::fclose(full);
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, "cannot write to standard output\n");
}

// A standard output that is one of the images would take the report into
// it: refused before anything is written, the images unchanged.
TEST(Imgcheck, OutputThatIsAnImage)
{
	for (const char* args : {"a.img b.img 1<>b.img", "-1 a.img 1<>a.img"}) {
		SCOPED_TRACE(args);
		Sandbox sb;
		const Image im = Image().entry(0, 0, "A", "", 0, 1, {2}).record(2, 0, bytes("a"));
		sb.put("a.img", im);
		sb.put("b.img", im);
		const Result r = sb.run({"sh", "-c", std::string("exec " IMGCHECK " ") + args});
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.err, "cannot write to standard output\n");
		EXPECT_EQ(hexdump(sb.get("a.img")), hexdump(im.data));
		EXPECT_EQ(hexdump(sb.get("b.img")), hexdump(im.data));
	}
}

// An image read from a pipe is read to its end for its size: the report is
// the one of the file itself, no record past an end it does not have.
TEST(Imgcheck, APipeIsReadForItsSize)
{
	Sandbox sb;
	sb.put("DRIVEH", Image(40960).entry(0, 0, "A", "TXT", 0, 16, {2, 39}).record(39, 7, bytes("end")));
	const Result file = sb.check({"DRIVEH"});
	const Result pipe = sb.run({"/bin/sh", "-c", std::string("cat DRIVEH | ") + IMGCHECK + " /dev/stdin"});
	EXPECT_EQ(pipe.status, file.status);
	EXPECT_EQ(pipe.err, "");
	EXPECT_EQ(pipe.out, file.out);
	EXPECT_EQ(file.out.find("past-end"), std::string::npos) << file.out;
}

struct Damaged {
	const char* what;
	const char* format;
	std::function<Bytes()> file;  // the container's bytes
	std::string findings;
	int status;
};

// Each damage of a container's sectors, in the data tracks and the
// reserved ones, said sector by sector in the order of their IDs, or once
// for a track whose sectors all share it; the file's size, which holds
// headers, is no finding.
TEST(Imgcheck, ContainerSectors)
{
	const std::vector<Damaged> cases = {
		{"clean", "cpc-data", [] { return dsk::build(dsk::blank(0xC1)); }, "", 0},
		{"clean, standard form", "cpc-data", [] { return dsk::build(dsk::blank(0xC1, false)); }, "", 0},
		{"clean system disk", "cpc-system", [] { return dsk::build(dsk::blank(0x41)); }, "", 0},
		{"missing sector", "cpc-data",
		 [] {
			 dsk::Disk d = dsk::blank(0xC1);
			 return dsk::build(drop(d, 3, 0, 0xC4));
		 },
		 "image: problem bad-sector: track 3 sector C4: its track has no such sector\n", 1},
		// ST1's end of cylinder is on most sectors a real drive read.
		{"data error, short, other size in one track", "cpc-data",
		 [] {
			 dsk::Disk d = dsk::blank(0xC1);
			 d.sector(7, 0, 0xC2).st2 = 0x20;
			 d.sector(7, 0, 0xC3).st1 = 0x80;
			 d.sector(7, 0, 0xC5).data.resize(300);
			 d.sector(7, 0, 0xC9).n = 1;
			 d.sector(7, 0, 0xC9).data.resize(256);
			 return dsk::build(d);
		 },
		 "image: problem bad-sector: track 7 sector C2: it was read with a data error\n"
		 "image: problem bad-sector: track 7 sector C5: only 300 of its 512 bytes are stored\n"
		 "image: problem bad-sector: track 7 sector C9: it is of 256 bytes, not 512\n",
		 1},
		{"weak sector", "cpc-data",
		 [] {
			 dsk::Disk d = dsk::blank(0xC1);
			 d.sector(3, 0, 0xC4).data = repeat(0xE5, 3 * 512);
			 return dsk::build(d);
		 },
		 "image: note weak-sector: track 3 sector C4: it is stored in 3 copies: imgferry reads the first and "
		 "writes none of it\n",
		 0},
		{"sectors read but not written", "cpc-data",
		 [] {
			 dsk::Disk d = dsk::blank(0xC1);
			 d.track(4).sectors.push_back(d.sector(4, 0, 0xC2));
			 d.sector(4, 0, 0xC7).data.resize(600, 0xE5);
			 return dsk::build(d);
		 },
		 "image: note odd-sector: track 4 sector C2: its track lists it more than once: imgferry reads the "
		 "first and writes none of it\n"
		 "image: note odd-sector: track 4 sector C7: 600 bytes of it are stored, more than its 512: imgferry "
		 "reads the first and writes none of it\n",
		 0},
		{"whole tracks", "cpc-data",
		 [] {
			 dsk::Disk d = dsk::blank(0xC1);
			 d.track(5).formatted = false;
			 d.track(6).info = false;
			 d.track(8) = dsk::blank(0x41).track(8);
			 for (dsk::Sector& s : d.track(9).sectors)
				 s.st1 = 0x20;
			 for (dsk::Sector& s : d.track(10).sectors)
				 s.data.resize(511);
			 for (dsk::Sector& s : d.track(11).sectors) {
				 s.n = 1;
				 s.data.resize(256);
			 }
			 for (dsk::Sector& s : d.track(12).sectors)
				 s.data = repeat(0xE5, 2 * 512);
			 // Sectors of two numbers of copies are said one by one.
			 for (dsk::Sector& s : d.track(13).sectors)
				 s.data = repeat(0xE5, 2 * 512);
			 d.sector(13, 0, 0xC9).data = repeat(0xE5, 3 * 512);
			 return dsk::build(d);
		 },
		 "image: problem bad-track: track 5: it is unformatted\n"
		 "image: problem bad-track: track 6: it has no track information\n"
		 "image: problem bad-track: track 8: it has none of sectors C1 to C9\n"
		 "image: problem bad-track: track 9: every sector was read with a data error\n"
		 "image: problem bad-track: track 10: its sectors are stored short\n"
		 "image: problem bad-track: track 11: its sectors are of 256 bytes, not 512\n"
		 "image: note weak-track: track 12: every sector is stored in 2 copies: imgferry reads the first of "
		 "each and writes none\n"
		 "image: note weak-sector: track 13 sector C1: it is stored in 2 copies: imgferry reads the first and "
		 "writes none of it\n"
		 "image: note weak-sector: track 13 sector C2: it is stored in 2 copies: imgferry reads the first and "
		 "writes none of it\n"
		 "image: note weak-sector: track 13 sector C3: it is stored in 2 copies: imgferry reads the first and "
		 "writes none of it\n"
		 "image: note weak-sector: track 13 sector C4: it is stored in 2 copies: imgferry reads the first and "
		 "writes none of it\n"
		 "image: note weak-sector: track 13 sector C5: it is stored in 2 copies: imgferry reads the first and "
		 "writes none of it\n"
		 "image: note weak-sector: track 13 sector C6: it is stored in 2 copies: imgferry reads the first and "
		 "writes none of it\n"
		 "image: note weak-sector: track 13 sector C7: it is stored in 2 copies: imgferry reads the first and "
		 "writes none of it\n"
		 "image: note weak-sector: track 13 sector C8: it is stored in 2 copies: imgferry reads the first and "
		 "writes none of it\n"
		 "image: note weak-sector: track 13 sector C9: it is stored in 3 copies: imgferry reads the first and "
		 "writes none of it\n",
		 1},
		// The file ends inside track 38's sector C7, stored fourth: C1, C6
		// and C2 before it are whole.
		{"cut inside a sector", "cpc-data",
		 [] {
			 const dsk::Disk d = dsk::blank(0xC1);
			 return dsk::cut(dsk::build(d), dsk::offset(d, 38, 0, 0xC7) + 100);
		 },
		 "image: problem bad-sector: track 38 sector C3: the file ends inside it\n"
		 "image: problem bad-sector: track 38 sector C4: the file ends inside it\n"
		 "image: problem bad-sector: track 38 sector C5: the file ends inside it\n"
		 "image: problem bad-sector: track 38 sector C7: the file ends inside it\n"
		 "image: problem bad-sector: track 38 sector C8: the file ends inside it\n"
		 "image: problem bad-sector: track 38 sector C9: the file ends inside it\n"
		 "image: problem bad-track: track 39: the file ends before it\n",
		 1},
		{"cut inside a track's header", "cpc-data",
		 [] {
			 const dsk::Disk d = dsk::blank(0xC1);
			 return dsk::cut(dsk::build(d), dsk::offset(d, 38, 0, 0xC1) - 100);
		 },
		 "image: problem bad-track: track 38: the file ends inside it\n"
		 "image: problem bad-track: track 39: the file ends before it\n",
		 1},
		// The records of files in sectors that cannot be read, or on a
		// track the file does not hold, are said once, as the sectors'
		// damage. Block 2 is track 0's sectors C5 and C6, block 176 lies
		// in track 39.
		{"files in damaged sectors", "cpc-data",
		 [] {
			 dsk::Disk d = dsk::blank(0xC1);
			 dsk::lay(d, 0xC1, 0,
				  Image().entry(0, 0, "A", "", 0, 8, {2}).entry(1, 0, "B", "", 0, 8, {176}).dir());
			 d.sector(0, 0, 0xC6).data.resize(100);
			 d.tracks = 39;
			 return dsk::build(d);
		 },
		 "image: problem bad-sector: track 0 sector C6: only 100 of its 512 bytes are stored\n"
		 "image: problem bad-track: track 39: the file holds no such track\n",
		 1},
		{"reserved tracks", "cpc-system",
		 [] {
			 dsk::Disk d = dsk::blank(0x41);
			 d.sector(0, 0, 0x41).data = repeat(0xE5, 2 * 512);
			 d.sector(0, 0, 0x43).st2 = 0x20;
			 // Missing from the first track, it would make the disk no
			 // cpc-system disk.
			 d.sector(0, 0, 0x49).data.resize(300);
			 d.track(1).formatted = false;
			 // The reserved tracks push the last block into track 39.
			 drop(d, 39, 0, 0x45);
			 return dsk::build(d);
		 },
		 "image: note weak-sector: track 0 sector 41: it is stored in 2 copies: imgferry reads the first and "
		 "writes none of it\n"
		 "image: problem bad-sector: track 0 sector 43: it was read with a data error\n"
		 "image: problem bad-sector: track 0 sector 49: only 300 of its 512 bytes are stored\n"
		 "image: problem bad-track: track 1: it is unformatted\n"
		 "image: problem bad-sector: track 39 sector 45: its track has no such sector\n",
		 1},
		// A disk of one side on head 0 of a container of two: its places
		// are cylinders and heads, and head 1 is none of its business.
		{"two sides", "cpc-data",
		 [] {
			 dsk::Disk d = dsk::blank(0xC1, true, 2);
			 drop(d, 3, 0, 0xC9);
			 d.track(5).formatted = false;
			 d.track(4, 1).formatted = false;
			 d.track(6, 1).sectors.clear();
			 return dsk::build(d);
		 },
		 "image: problem bad-sector: cylinder 3 head 0 sector C9: its track has no such sector\n"
		 "image: problem bad-track: cylinder 5 head 0: it is unformatted\n",
		 1},
	};
	for (const Damaged& k : cases) {
		SCOPED_TRACE(k.what);
		Sandbox sb;
		const Result r = checked(sb, Image::of(k.file()), {"-f", k.format});
		EXPECT_EQ(findingsof(r.out), k.findings);
		EXPECT_EQ(r.status, k.status);
		EXPECT_EQ(r.err, "");
		// -1 prints no finding, but the damage still counts.
		EXPECT_EQ(sb.check({"-1", "-f", k.format}).status, k.status);
	}
}

// A sound container's whole report: its files and free room as its
// format's blocks have them, and no finding of the file's size.
TEST(Imgcheck, SoundContainer)
{
	dsk::Disk d = dsk::blank(0xC1);
	dsk::lay(d, 0xC1, 0, Image().entry(0, 0, "A", "TXT", 0, 9, {2, 3}).dir());
	Sandbox sb;
	const Result r = checked(sb, Image::of(dsk::build(d)), {"-f", "auto"});
	EXPECT_EQ(r.out, "format cpc-data\n" + header +
				 "   0  A.TXT          1152        9        1       2\n"
				 "1 files, 2 blocks used, 176 free (180224 bytes), 63 entries free\n");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
}

// A container whose directory lies partly in a sector that cannot be read
// is reported as that, and its sectors' damage with it; imgferry refuses
// it, so no file is listed.
TEST(Imgcheck, ContainerDirectoryUnreadable)
{
	dsk::Disk d = dsk::blank(0xC1);
	dsk::lay(d, 0xC1, 0, Image().entry(0, 0, "A", "TXT", 0, 9, {2, 3}).dir());
	d.sector(0, 0, 0xC3).st2 = 0x20;
	d.track(9).formatted = false;
	Sandbox sb;
	const std::string findings =
		"image: problem no-directory: the directory's sectors cannot all be read: imgferry reads and writes "
		"nothing of the disk\n"
		"image: problem bad-sector: track 0 sector C3: it was read with a data error\n"
		"image: problem bad-track: track 9: it is unformatted\n";
	const Result r = checked(sb, Image::of(dsk::build(d)), {"-f", "cpc-data"});
	EXPECT_EQ(r.out, findings);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "");
	const Result names = sb.check({"-1", "-f", "cpc-data"});
	EXPECT_EQ(names.out, "");
	EXPECT_EQ(names.status, 1);
}

}  // namespace
