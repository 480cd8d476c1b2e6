// End-to-end tests of the built-in disk formats of -f: the blank each one
// makes, where its directory and records lie in the host file (tracks,
// reserved tracks, skew), how its entries count logical extents and name
// blocks of either width, that what imgcheck calls free is what insertion
// can take, and that a run without -f is a run with -f data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// The formats as the machines' BIOS listings give them, written out here
// apart from the library's table.
struct Fmt {
	const char* name;
	int spt, bsh, exm, dsm, drm, off;
	std::vector<int> skew;  // logical to physical record in a track; empty: none
	long long blank;  // the file imgblank makes
	int firstblock;  // the set bits of al0 and al1: the directory's blocks
};

const std::vector<int> ibmskew = {0, 6, 12, 18, 24, 4, 10, 16, 22, 2, 8, 14, 20,
				  1, 7, 13, 19, 25, 5, 11, 17, 23, 3, 9, 15, 21};
const std::vector<int> osborneskew = {0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 2, 3, 6, 7, 10, 11, 14, 15, 18, 19};

const std::vector<Fmt> formats = {
	{"data", 26, 3, 0, 242, 63, 0, {}, 32768, 2},  // al0 C0
	{"ibm-3740", 26, 3, 0, 242, 63, 2, ibmskew, 256256, 2},  // al0 C0
	{"hd1k", 64, 5, 1, 2043, 1023, 2, {}, 8388608, 8},  // al0 FF
	{"hd512", 64, 5, 1, 2047, 511, 16, {}, 8519680, 4},  // al0 F0
	{"z80pack-hd", 128, 4, 0, 2039, 1023, 0, {}, 4177920, 16},  // al0 FF al1 FF
	// al0 F0: 64 entries fill 2 blocks, yet 4 are the directory's.
	{"kaypro2", 40, 3, 0, 194, 63, 1, {}, 204800, 4},
	{"osborne1", 20, 4, 1, 45, 63, 3, osborneskew, 102400, 1},  // al0 80
};

const Fmt& format(const std::string& name)
{
	for (const Fmt& f : formats)
		if (name == f.name)
			return f;
	throw std::invalid_argument(name);
}

// Record R of the disk, counted from the first track, lies at
// (t * spt + p) * 128: t = R / spt, p = R % spt through the skew.
long long recordat(const Fmt& f, long long R)
{
	const long long t = R / f.spt;
	const int s = int(R % f.spt);
	const int p = f.skew.empty() ? s : f.skew[size_t(s)];
	return (t * f.spt + p) * 128;
}

long long blockat(const Fmt& f, long long b, int r)
{
	return recordat(f, (long long)f.off * f.spt + (b << f.bsh) + r);
}

// Four entries to a record from the start of block 0.
long long entryat(const Fmt& f, int i)
{
	return recordat(f, (long long)f.off * f.spt + i / 4) + i % 4 * 32;
}

// n bytes of binary content whose records all differ: each starts with
// its number, low byte first, so a record out of place shows.
Bytes numberedrecords(size_t n)
{
	Bytes b(n);
	for (size_t i = 0; i < n; i++) {
		const size_t r = i / 128, k = i % 128;
		b[i] = static_cast<unsigned char>(k == 0 ? r : k == 1 ? r >> 8 : i % 251);
	}
	return b;
}

// What binary extraction gives back: whole records, 0x00 after the data.
Bytes padded(const Bytes& b)
{
	return b + zeros((128 - b.size() % 128) % 128);
}

Bytes record(const Bytes& host, size_t r)
{
	return Bytes(host.begin() + long(r * 128), host.begin() + long(r * 128 + 128));
}

// Bytes 12, 14 and 15 of an entry, and the records it holds.
struct Ext {
	int b12, b14, b15;
	int records;
};

// A blank image after F.BIN went in: entries 0, 1, ... with the extent
// bytes of xs, blocks handed out lowest first from the first past the
// directory's, one after the other in file order.
Bytes afterinsert(const Fmt& f, const std::vector<Ext>& xs, const Bytes& host)
{
	Bytes img(size_t(f.blank), 0xE5);
	auto put = [&img](long long offset, const Bytes& b) {
		// The data format's image grows as its blocks are written.
		if (img.size() < size_t(offset) + b.size())
			img.resize(size_t(offset) + b.size(), 0x00);
		std::copy(b.begin(), b.end(), img.begin() + offset);
	};
	const Bytes data = padded(host);
	const int blockrecs = 1 << f.bsh;
	long next = f.firstblock;
	size_t r = 0;
	for (size_t i = 0; i < xs.size(); i++) {
		Bytes map;
		for (int k = 0; k * blockrecs < xs[i].records; k++) {
			const long b = next++;
			if (f.dsm > 255)
				map = map + Bytes{static_cast<unsigned char>(b), static_cast<unsigned char>(b >> 8)};
			else
				map = map + Bytes{static_cast<unsigned char>(b)};
			for (int q = 0; q < blockrecs && q < xs[i].records - k * blockrecs; q++)
				put(blockat(f, b, q), record(data, r++));
		}
		const Bytes extent{static_cast<unsigned char>(xs[i].b12), 0, static_cast<unsigned char>(xs[i].b14),
				   static_cast<unsigned char>(xs[i].b15)};
		put(entryat(f, int(i)), direntry("F", "BIN", extent, map));
	}
	EXPECT_EQ(r * 128, data.size()) << "fixture";
	return img;
}

void blank(Sandbox& sb, const Fmt& f)
{
	expectok(sb.blank({"-f", f.name, "DRIVEH"}));
	EXPECT_EQ(firstdiff(sb.get("DRIVEH"), repeat(0xE5, size_t(f.blank))), "");
}

// Extraction run from inside sub/, so the file comes out under its own
// name and apart from the host file that went in.
Result extractinsub(Sandbox& sb, const Fmt& f, const std::string& name)
{
	std::filesystem::create_directories(sb.path("sub"));
	return sb.run({"/bin/sh", "-c", "cd sub && exec \"$0\" \"$@\"", IMGFERRY, "-f", f.name, "-b", "-d", "../DRIVEH",
		       name});
}

// Inserts F.BIN, then checks its entries, the whole image and the round trip.
void roundtrip(Sandbox& sb, const Fmt& f, const Bytes& host, const std::vector<Ext>& xs)
{
	sb.put("f.bin", host);
	expectok(sb.ferry({"-f", f.name, "-b", "-w", "f.bin"}));
	const Bytes got = sb.get("DRIVEH");
	const Bytes want = afterinsert(f, xs, host);
	for (size_t i = 0; i <= xs.size(); i++) {
		SCOPED_TRACE("entry " + std::to_string(i));
		EXPECT_EQ(hexdump(at(got, entryat(f, int(i)), 32)), hexdump(at(want, entryat(f, int(i)), 32)));
	}
	EXPECT_EQ(firstdiff(got, want), "");

	expectok(extractinsub(sb, f, "f.bin"));
	ASSERT_TRUE(sb.exists("sub/f.bin"));
	EXPECT_EQ(firstdiff(sb.get("sub/f.bin"), padded(host)), "");
}

struct Size {
	const char* what;
	size_t bytes;
	std::vector<Ext> entries;
};

// Entries of one logical extent (exm 0) and of two (exm 1).
const std::vector<Size> exm0sizes = {
	{"empty", 0, {{0, 0, 0, 0}}},
	{"one record", 128, {{0, 0, 1, 1}}},
	// Filling an entry exactly takes the next one, count 0 and no block.
	{"one logical extent, one entry", 16384, {{0, 0, 0x80, 128}, {1, 0, 0, 0}}},
	{"one entry and a record", 16512, {{0, 0, 0x80, 128}, {1, 0, 1, 1}}},
};
const std::vector<Size> exm1sizes = {
	{"empty", 0, {{0, 0, 0, 0}}},
	{"one record", 128, {{0, 0, 1, 1}}},
	// A full logical extent that is not the entry's last stays its last.
	{"one logical extent", 16384, {{0, 0, 0x80, 128}}},
	{"one entry", 32768, {{1, 0, 0x80, 256}, {2, 0, 0, 0}}},
	{"one entry and a record", 32896, {{1, 0, 0x80, 256}, {2, 0, 1, 1}}},
};

TEST(Formats, EntriesAndRoundTripOfEveryFormat)
{
	for (const Fmt& f : formats) {
		SCOPED_TRACE(f.name);
		for (const Size& c : f.exm == 0 ? exm0sizes : exm1sizes) {
			SCOPED_TRACE(c.what);
			Sandbox sb;
			blank(sb, f);
			roundtrip(sb, f, numberedrecords(c.bytes), c.entries);
		}
	}
}

TEST(Formats, HardDiskLogicalExtentsFrom32)
{
	// 600000 bytes are 4688 records: logical extents 0 to 36, the last of
	// 80 records; from 32 on byte 14 counts the 32s.
	struct Probe {
		int entry;
		Bytes extent;  // bytes 12 to 15
	};
	struct {
		const char* format;
		int entries;
		std::vector<Probe> probes;
		Bytes lastmap;  // the last entry's 80 records: 3 blocks of 4 KB or 5 of 2 KB
	} cases[] = {
		{"hd1k",
		 19,
		 {{15, {31, 0, 0, 0x80}}, {16, {1, 0, 1, 0x80}}, {18, {4, 0, 1, 80}}},
		 {0x98, 0x00, 0x99, 0x00, 0x9A, 0x00}},
		{"hd512",
		 19,
		 {{15, {31, 0, 0, 0x80}}, {16, {1, 0, 1, 0x80}}, {18, {4, 0, 1, 80}}},
		 {0x94, 0x00, 0x95, 0x00, 0x96, 0x00}},
		// Blocks past 255: the high byte follows the low one.
		{"z80pack-hd",
		 37,
		 {{31, {31, 0, 0, 0x80}}, {32, {0, 0, 1, 0x80}}, {36, {4, 0, 1, 80}}},
		 {0x30, 0x01, 0x31, 0x01, 0x32, 0x01, 0x33, 0x01, 0x34, 0x01}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.format);
		const Fmt& f = format(c.format);
		Sandbox sb;
		blank(sb, f);

		// The whole directory from the rules: each entry holds exm + 1
		// logical extents and names its last as L mod 32 and L div 32.
		const int records = 4688, entryrecs = (f.exm + 1) * 128;
		std::vector<Ext> xs;
		for (int done = 0, first = 0; done < records; first += f.exm + 1) {
			const int n = std::min(records - done, entryrecs);
			const int last = first + (n - 1) / 128;
			xs.push_back({last % 32, last / 32, n - (last - first) * 128, n});
			done += n;
		}
		ASSERT_EQ(int(xs.size()), c.entries) << "fixture";
		roundtrip(sb, f, numberedrecords(600000), xs);

		const Bytes got = sb.get("DRIVEH");
		for (const Probe& p : c.probes) {
			SCOPED_TRACE("entry " + std::to_string(p.entry));
			EXPECT_EQ(hexdump(at(got, entryat(f, p.entry) + 12, 4)), hexdump(p.extent));
		}
		Bytes map = c.lastmap;
		map.resize(16, 0x00);
		EXPECT_EQ(hexdump(at(got, entryat(f, c.entries - 1) + 16, 16)), hexdump(map));
	}
}

TEST(Formats, RecordsLieWhereTheGeometrySays)
{
	// F.BIN first, then the empty files E1 to E8: E4 and E8 open directory
	// records 1 and 2. Offsets worked by hand from block 0 at record
	// off * spt, (t * spt + skew[R % spt]) * 128.
	struct Spot {
		const char* what;
		long long offset;
		Bytes want;
	};
	const Bytes e4 = direntry("E4", "", {0, 0, 0, 0}), e8 = direntry("E8", "", {0, 0, 0, 0});
	auto rec = [](size_t r) { return record(numberedrecords(8192), r); };
	struct {
		const char* format;
		size_t bytes;
		std::vector<Spot> spots;
	} cases[] = {
		{"data",
		 128,
		 {{"directory", 0, direntry("F", "BIN", {0, 0, 0, 1}, {2})},
		  {"directory record 1", 128, e4},
		  {"block 2", 2048, rec(0)}}},
		// Block 0 at R 52 is physical 0; R 53 is physical 6, R 54 physical 12.
		{"ibm-3740",
		 1536,
		 {{"directory", 6656, direntry("F", "BIN", {0, 0, 0, 12}, {2, 3})},
		  {"directory record 1", 7424, e4},
		  {"directory record 2", 8192, e8},
		  {"block 2 at R 68, physical 19", 9088, rec(0)},
		  {"R 69, physical 25", 9856, rec(1)},
		  {"R 77, last of the track, physical 21", 9344, rec(9)},
		  {"R 78, first of track 3", 9984, rec(10)}}},
		// Skew in pairs: R 61 is physical 1, R 62 physical 4.
		{"osborne1",
		 1024,
		 {{"directory", 7680, direntry("F", "BIN", {0, 0, 0, 8}, {1})},
		  {"directory record 1", 7808, e4},
		  {"directory record 2", 8192, e8},
		  {"block 1 at R 76, physical 14", 9472, rec(0)},
		  {"R 78, physical 18", 9984, rec(2)},
		  {"R 80, first of track 4", 10240, rec(4)},
		  {"R 82, physical 4", 10752, rec(6)}}},
		// al0 F0: files start at block 4, not 2.
		{"kaypro2",
		 1152,
		 {{"directory", 5120, direntry("F", "BIN", {0, 0, 0, 9}, {4, 5})},
		  {"directory record 1", 5248, e4},
		  {"block 4", 9216, rec(0)},
		  {"block 5, first of track 2", 10240, rec(8)}}},
		{"hd1k",
		 128,
		 {{"directory", 16384, direntry("F", "BIN", {0, 0, 0, 1}, {8, 0})},
		  {"directory record 2", 16640, e8},
		  {"block 8", 49152, rec(0)}}},
		{"hd512",
		 128,
		 {{"directory", 131072, direntry("F", "BIN", {0, 0, 0, 1}, {4, 0})},
		  {"directory record 1", 131200, e4},
		  {"block 4", 147456, rec(0)}}},
		{"z80pack-hd",
		 128,
		 {{"directory", 0, direntry("F", "BIN", {0, 0, 0, 1}, {16, 0})},
		  {"directory record 2", 256, e8},
		  {"block 16", 32768, rec(0)}}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.format);
		const Fmt& f = format(c.format);
		Sandbox sb;
		blank(sb, f);
		sb.put("f.bin", numberedrecords(c.bytes));
		std::vector<std::string> args{"-f", c.format, "-b", "-w", "f.bin"};
		for (int k = 1; k <= 8; k++) {
			const std::string name = "e" + std::to_string(k);
			sb.put(name, Bytes{});
			args.push_back(name);
		}
		expectok(sb.ferry(args));
		const Bytes got = sb.get("DRIVEH");
		for (const Spot& s : c.spots) {
			SCOPED_TRACE(s.what);
			EXPECT_EQ(hexdump(at(got, s.offset, s.want.size())), hexdump(s.want));
		}
	}
}

TEST(Formats, CheckSummaryOfBlankDisks)
{
	// Free: blocks 0 to dsm less the directory's.
	for (const Fmt& f : formats) {
		SCOPED_TRACE(f.name);
		Sandbox sb;
		blank(sb, f);
		const int nfree = f.dsm + 1 - f.firstblock;
		const std::string summary = "0 files, 0 blocks used, " + std::to_string(nfree) + " free (" +
					    std::to_string((long long)nfree * (128 << f.bsh)) + " bytes), " +
					    std::to_string(f.drm + 1) + " entries free\n";
		expectok(sb.check({"-f", f.name, "DRIVEH"}), header + summary);
	}
}

TEST(Formats, CheckFreeIsWhatInsertionTakes)
{
	struct {
		const char* format;
		std::string before;
		size_t bytes;  // the free blocks' bytes
		std::string after;
	} cases[] = {
		// The two blocks of al0 that no entry lies in are never free.
		{"kaypro2", "0 files, 0 blocks used, 191 free (195584 bytes), 64 entries free\n", 195584,
		 "   0  F.BIN        195584     1528       12     191\n"
		 "1 files, 191 blocks used, 0 free (0 bytes), 52 entries free\n"},
		{"osborne1", "0 files, 0 blocks used, 45 free (92160 bytes), 64 entries free\n", 92160,
		 "   0  F.BIN         92160      720        3      45\n"
		 "1 files, 45 blocks used, 0 free (0 bytes), 61 entries free\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.format);
		const Fmt& f = format(c.format);
		{
			Sandbox sb;
			blank(sb, f);
			expectok(sb.check({"-f", c.format, "DRIVEH"}), header + c.before);
			sb.put("f.bin", numberedrecords(c.bytes));
			expectok(sb.ferry({"-f", c.format, "-b", "-w", "f.bin"}));
			expectok(sb.check({"-f", c.format, "DRIVEH"}), header + c.after);
		}
		{
			Sandbox sb;
			blank(sb, f);
			sb.put("f.bin", numberedrecords(c.bytes + 1));
			const Result r = sb.ferry({"-f", c.format, "-b", "-w", "f.bin"});
			EXPECT_EQ(r.status, 1);
			EXPECT_EQ(r.out, "");
			EXPECT_EQ(r.err, "disk is full\n");
			const Bytes got = sb.get("DRIVEH");
			for (int i = 0; i <= f.drm; i++)
				ASSERT_EQ(hexdump(at(got, entryat(f, i), 32)), hexdump(repeat(0xE5, 32)))
					<< "entry " << i;
		}
	}
}

TEST(Formats, DefaultIsData)
{
	// One image made and written without -f, one with -f data: the same bytes.
	Sandbox sb;
	expectok(sb.blank({"A"}));
	expectok(sb.blank({"-f", "data", "B"}));
	EXPECT_EQ(firstdiff(sb.get("A"), repeat(0xE5, 32768)), "");
	EXPECT_EQ(firstdiff(sb.get("B"), repeat(0xE5, 32768)), "");
	sb.put("f.bin", numberedrecords(40000));
	sb.puttext("t.txt", "one\ntwo\n");
	expectok(sb.ferry({"-d", "A", "-w", "-b", "f.bin", "t.txt"}));
	expectok(sb.ferry({"-f", "data", "-d", "B", "-w", "-b", "f.bin", "t.txt"}));
	const Bytes a = sb.get("A");
	EXPECT_GT(a.size(), 32768u);
	EXPECT_EQ(firstdiff(a, sb.get("B")), "");
}

}  // namespace
