// AMSDOS and +3DOS file headers end to end: -H takes a file out without its
// header at the length it gives, -A puts one before a file copied in, and
// imgcheck shows each file's; a record that fails any of a header's tests
// is data. The fixtures' headers are laid out here byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsk.h"
#include "harness.h"

namespace {

void put16(Bytes& b, size_t at, unsigned v)
{
	b[at] = static_cast<unsigned char>(v);
	b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// An AMSDOS header: user, name and type (8 and 3 bytes), file type, load,
// entry and real length, and the 16-bit sum of bytes 0 to 66 at 67.
Bytes amsdos(int user, const std::string& name11, int type, unsigned load, unsigned entry, unsigned length)
{
	Bytes h = zeros(128);
	h[0] = static_cast<unsigned char>(user);
	putat(h, 1, bytes(name11));
	h[18] = static_cast<unsigned char>(type);
	put16(h, 21, load);
	put16(h, 24, length & 0xFFFF);
	put16(h, 26, entry);
	put16(h, 64, length & 0xFFFF);
	h[66] = static_cast<unsigned char>(length >> 16);
	unsigned sum = 0;
	for (int k = 0; k <= 66; k++)
		sum += h[k];
	put16(h, 67, sum);
	return h;
}

// A +3DOS header with its sum made again.
Bytes resummed(Bytes h)
{
	unsigned sum = 0;
	for (int k = 0; k < 127; k++)
		sum += h[k];
	h[127] = static_cast<unsigned char>(sum);
	return h;
}

// A +3DOS header: the signature, issue 1, version 0, the length with the
// header, the BASIC header (type, length, two parameters), and the sum of
// bytes 0 to 126 at 127.
Bytes plus3(int type, unsigned length, unsigned p1, unsigned p2)
{
	Bytes h = zeros(128);
	putat(h, 0, bytes("PLUS3DOS\x1A\x01"));
	put16(h, 11, (length + 128) & 0xFFFF);
	put16(h, 13, (length + 128) >> 16);
	h[15] = static_cast<unsigned char>(type);
	put16(h, 16, length);
	put16(h, 18, p1);
	put16(h, 20, p2);
	return resummed(h);
}

Bytes spoilt(Bytes h, size_t at)
{
	h[at] ^= 1;
	return h;
}

// GAME.BIN as it lies on a blank data image: its records from block 2 on.
Image holding(const Bytes& records)
{
	const int n = int(records.size() / 128);
	std::vector<int> counts;
	for (int left = n; left > 0 || counts.empty(); left -= 128)
		counts.push_back(std::min(left, 128));
	return stored(0, "GAME", "BIN", counts, records);
}

const Bytes payload = pattern(1000, 7);  // the bytes after a header

TEST(Header, ExtractionCutsToTheLength)
{
	const Bytes record2 = payload + zeros(1024 - payload.size());  // 8 records of data, zero-filled
	struct Case {
		const char* what;
		Bytes file;  // whole records
		Bytes want;  // -H -b's output; -b alone gives the file
	};
	// A record that fails a test: the file comes out whole under -H too.
	const auto data = [](const char* what, const Bytes& file) { return Case{what, file, file}; };
	const Case cases[] = {
		{"amsdos", amsdos(0, "GAME    BIN", 2, 0x4000, 0x4000, 1000) + record2, payload},
		{"plus3", plus3(3, 1000, 0x8000, 0x8000) + record2, payload},
		{"amsdos of length 0", amsdos(0, "GAME    BIN", 2, 0, 0, 0) + record2, {}},
		{"amsdos filling every byte stored", amsdos(0, "GAME    BIN", 2, 0, 0, 1024) + record2, record2},
		{"plus3 filling every byte stored", plus3(3, 1024, 0, 0x8000) + record2, record2},
		{"amsdos across two extents", amsdos(0, "GAME    BIN", 2, 0, 0, 16300) + pattern(16384, 3),
		 at(pattern(16384, 3), 0, 16300)},
		// Each of these fails one test, and is data.
		data("amsdos, a checksum byte spoilt", spoilt(amsdos(0, "GAME    BIN", 2, 0, 0, 1000), 67) + record2),
		data("amsdos, a byte of the sum spoilt", spoilt(amsdos(0, "GAME    BIN", 2, 0, 0, 1000), 30) + record2),
		data("amsdos, a name byte unprintable", amsdos(0, "GAME\x01   BIN", 2, 0, 0, 1000) + record2),
		data("amsdos, longer than what is stored", amsdos(0, "GAME    BIN", 2, 0, 0, 1025) + record2),
		data("plus3, the checksum spoilt", spoilt(plus3(3, 1000, 0, 0x8000), 127) + record2),
		data("plus3, issue 0", resummed(spoilt(plus3(3, 1000, 0, 0x8000), 9)) + record2),
		data("plus3, version 1", resummed(spoilt(plus3(3, 1000, 0, 0x8000), 10)) + record2),
		data("plus3, longer than what is stored", plus3(3, 1025, 0, 0x8000) + record2),
		data("a first record of zeros", zeros(128) + record2),
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sb.put("DRIVEH", holding(c.file));
		expectok(sb.ferry({"-H", "-b", "-o", "out", "GAME.BIN"}));
		EXPECT_EQ(firstdiff(sb.get("out"), c.want), "");
		// Without -H, the file as it is.
		expectok(sb.ferry({"-b", "-o", "out", "GAME.BIN"}));
		EXPECT_EQ(firstdiff(sb.get("out"), c.file), "");
	}
}

TEST(Header, ExtractionOfAFileWithoutOneIsAsWithoutH)
{
	Sandbox sb;
	Image im = holding(bytes("ab\r\ncd\r\n\x1A") + repeat(0x1A, 119));
	im.entry(1, 0, "PROG", "BIN", 0, 2, {3});
	im.record(3, 0, amsdos(0, "PROG    BIN", 2, 0, 0, 5));
	im.record(3, 1, bytes("12345"));
	sb.put("DRIVEH", im);
	// Text without -b: the CRs dropped, up to the 0x1A; a header's file cut.
	expectok(sb.ferry({"-H", "-o", "-", "GAME.BIN", "PROG.BIN"}), "ab\ncd\n12345");
	expectok(sb.ferry({"-H", "GAME.BIN", "PROG.BIN"}));
	EXPECT_EQ(sb.gettext("GAME.BIN"), "ab\ncd\n");
	EXPECT_EQ(sb.gettext("PROG.BIN"), "12345");
}

TEST(Header, InsertionPutsOneFirst)
{
	const Bytes host = pattern(300, 5);
	const struct {
		const char* what;
		std::vector<std::string> args;
		Bytes head;
	} cases[] = {
		{"amsdos bin, the entry the load",
		 {"-A", "amsdos,bin,0x4000"},
		 amsdos(0, "GAME    BIN", 2, 0x4000, 0x4000, 300)},
		{"amsdos, load and entry in & hex",
		 {"-A", "amsdos,&4000,&4010"},
		 amsdos(0, "GAME    BIN", 2, 0x4000, 0x4010, 300)},
		{"amsdos under user 3",
		 {"-u", "3", "-A", "amsdos,bin,16384,0X4010"},
		 amsdos(3, "GAME    BIN", 2, 0x4000, 0x4010, 300)},
		{"amsdos basic", {"-A", "amsdos,basic"}, amsdos(0, "GAME    BIN", 0, 0x0170, 0, 300)},
		{"plus3 alone: code at 0", {"-A", "plus3"}, plus3(3, 300, 0, 0x8000)},
		{"plus3 bin", {"-A", "plus3,bin,32768"}, plus3(3, 300, 32768, 0x8000)},
		{"plus3 basic, no autostart", {"-A", "plus3,basic"}, plus3(0, 300, 0x8000, 300)},
		{"plus3 basic from line 10", {"-A", "plus3,basic,10"}, plus3(0, 300, 10, 300)},
		{"a replacement", {"-e", "-A", "plus3,bin,&8000"}, plus3(3, 300, 0x8000, 0x8000)},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sb.put("DRIVEH", Image());
		sb.put("game.bin", host);
		expectok(sb.ferry(concat(concat({"-w"}, c.args), {"game.bin"})));
		Image want = holding(c.head + host + zeros(84));
		want.data[0] = c.head[0] == 3 ? 3 : 0;  // the user's entry
		EXPECT_EQ(hexdump(Image::of(sb.get("DRIVEH")).data), hexdump(want.data));
		// And -H gives the host file back.
		const std::string user = c.head[0] == 3 ? "3" : "0";
		expectok(sb.ferry({"-u", user, "-H", "-o", "out", "game.bin"}));
		EXPECT_EQ(firstdiff(sb.get("out"), host), "");
	}
}

TEST(Header, InsertionOfAFileWithOneStoresItAsItIs)
{
	const Bytes withone = amsdos(0, "OTHER   BIN", 2, 0x100, 0x100, 200) + pattern(200, 1);
	const struct {
		const char* what;
		Bytes host;
		Bytes stored;
	} cases[] = {
		{"a header that counts", withone, withone + zeros(56)},
		{"the length past the end", at(withone, 0, 327),
		 amsdos(0, "GAME    BIN", 2, 0x100, 0x100, 327) + at(withone, 0, 327) + zeros(57)},
		{"a spoilt sum", spoilt(withone, 67),
		 amsdos(0, "GAME    BIN", 2, 0x100, 0x100, 328) + spoilt(withone, 67) + zeros(56)},
		{"zeros", zeros(128), amsdos(0, "GAME    BIN", 2, 0x100, 0x100, 128) + zeros(128)},
		{"an empty file", {}, amsdos(0, "GAME    BIN", 2, 0x100, 0x100, 0)},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sb.put("DRIVEH", Image());
		sb.put("game.bin", c.host);
		expectok(sb.ferry({"-w", "-A", "amsdos,bin,0x100", "game.bin"}));
		EXPECT_EQ(hexdump(Image::of(sb.get("DRIVEH")).data), hexdump(holding(c.stored).data));
	}
}

TEST(Header, Refusals)
{
	const struct {
		const char* what;
		std::vector<std::string> args;
		std::string err;
	} cases[] = {
		{"an unknown kind", {"-w", "-A", "cpc", "game.bin"}, "invalid header cpc\n"},
		{"an unknown type", {"-w", "-A", "plus3,code", "game.bin"}, "invalid header plus3,code\n"},
		{"an address too high",
		 {"-w", "-A", "amsdos,bin,0x10000", "game.bin"},
		 "invalid header amsdos,bin,0x10000\n"},
		{"three amsdos numbers", {"-w", "-A", "amsdos,1,2,3", "game.bin"}, "invalid header amsdos,1,2,3\n"},
		{"an amsdos basic address",
		 {"-w", "-A", "amsdos,basic,10", "game.bin"},
		 "invalid header amsdos,basic,10\n"},
		{"two plus3 numbers", {"-w", "-A", "plus3,bin,1,2", "game.bin"}, "invalid header plus3,bin,1,2\n"},
		{"line 10000", {"-w", "-A", "plus3,basic,10000", "game.bin"}, "invalid header plus3,basic,10000\n"},
		{"no digits after &", {"-w", "-A", "amsdos,&", "game.bin"}, "invalid header amsdos,&\n"},
		{"a trailing comma", {"-w", "-A", "amsdos,", "game.bin"}, "invalid header amsdos,\n"},
		{"-A with an extraction", {"-A", "amsdos", "game.bin"}, ferryusage},
		{"-A with -o", {"-A", "amsdos", "-o", "-", "game.bin"}, ferryusage},
		{"-H with an insertion", {"-w", "-H", "game.bin"}, ferryusage},
		{"-H with -e", {"-e", "-H", "game.bin"}, ferryusage},
		{"a device", {"-w", "-A", "plus3", "/dev/null"}, "/dev/null is no regular file: -A needs its length\n"},
		{"64 KB for plus3", {"-w", "-A", "plus3", "big.bin"}, "big.bin is too long for its plus3 header\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sb.put("DRIVEH", Image());
		sb.put("game.bin", payload);
		sb.put("big.bin", pattern(65536, 2));
		const Result r = sb.ferry(c.args);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(hexdump(sb.get("DRIVEH")), hexdump(Image().data));
	}
	// The controls: a byte less for plus3, and 64 KB for amsdos, fit.
	Sandbox sb;
	sb.put("DRIVEH", Image());
	sb.put("big.bin", pattern(65535, 2));
	sb.put("huge.bin", pattern(65536, 2));
	expectok(sb.ferry({"-w", "-A", "plus3", "big.bin"}));
	expectok(sb.ferry({"-w", "-A", "amsdos", "huge.bin"}));
	expectok(sb.ferry({"-H", "-o", "out", "big.bin"}));
	EXPECT_EQ(sb.get("out"), pattern(65535, 2));
	expectok(sb.ferry({"-H", "-o", "out", "huge.bin"}));
	EXPECT_EQ(sb.get("out"), pattern(65536, 2));
}

// imgcheck tables the headers that count on the disks of the machines that
// write them, those of DSK containers' formats; on any other disk the
// files are listed without it, as no header is read there.
TEST(Header, CheckShowsThem)
{
	Image im;
	const struct {
		const char* name;
		Bytes head;
	} files[] = {
		{"GAME", amsdos(0, "GAME    BIN", 2, 0x4000, 0x4010, 100)},
		{"SHOW", amsdos(0, "SHOW    BAS", 0, 0x170, 0, 90)},
		{"LOADER", plus3(0, 80, 10, 80)},
		{"PLAIN", plus3(0, 70, 0x8000, 70)},
		{"SCREEN", plus3(3, 60, 16384, 0x8000)},
		{"ARRAY", plus3(1, 50, 0, 0x8000)},
		{"SPOILT", spoilt(plus3(3, 60, 16384, 0x8000), 127)},
	};
	int i = 0;
	for (const auto& f : files) {
		im.entry(i, 0, f.name, "BIN", 0, 2, {2 + i});
		im.record(2 + i, 0, f.head);
		i++;
	}
	const std::string table = "   0  GAME.BIN        256        2        1       1\n"
				  "   0  SHOW.BIN        256        2        1       1\n"
				  "   0  LOADER.BIN      256        2        1       1\n"
				  "   0  PLAIN.BIN       256        2        1       1\n"
				  "   0  SCREEN.BIN      256        2        1       1\n"
				  "   0  ARRAY.BIN       256        2        1       1\n"
				  "   0  SPOILT.BIN      256        2        1       1\n";
	Sandbox sb;
	dsk::Disk d = dsk::blank(0xC1);
	dsk::lay(d, 0xC1, 0, im.data);
	sb.put("game.dsk", dsk::build(d));
	const Result r = sb.check({"-f", "cpc-data", "game.dsk"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, header + table +
				 "7 files, 7 blocks used, 171 free (175104 bytes), 57 entries free\n"
				 "user  name          header\n"
				 "   0  GAME.BIN      amsdos bin, load &4000, entry &4010, length 100\n"
				 "   0  SHOW.BIN      amsdos basic, length 90\n"
				 "   0  LOADER.BIN    plus3 basic, line 10, length 80\n"
				 "   0  PLAIN.BIN     plus3 basic, length 70\n"
				 "   0  SCREEN.BIN    plus3 bin, load 16384, length 60\n"
				 "   0  ARRAY.BIN     plus3 type 1, length 50\n");
	// -1 is the names alone.
	expectok(sb.check({"-1", "-f", "cpc-data", "game.dsk"}),
		 "GAME.BIN\nSHOW.BIN\nLOADER.BIN\nPLAIN.BIN\nSCREEN.BIN\nARRAY.BIN\nSPOILT.BIN\n");
	// The same files on a data disk: no header is read.
	sb.put("DRIVEH", im);
	expectok(sb.check({}), header + table + "7 files, 7 blocks used, 234 free (239616 bytes), 57 entries free\n");
}

TEST(Header, RoundTripOnACpcDisk)
{
	Sandbox sb;
	expectok(sb.blank({"-f", "cpc-data", "game.dsk"}));
	sb.put("prog.bin", pattern(5000, 9));
	expectok(sb.ferry({"-f", "cpc-data", "-d", "game.dsk", "-w", "-A", "amsdos,bin,&1000", "prog.bin"}));
	const Result r = sb.check({"-f", "cpc-data", "game.dsk"});
	EXPECT_EQ(r.status, 0);
	EXPECT_NE(r.out.find("   0  PROG.BIN      amsdos bin, load &1000, entry &1000, length 5000\n"),
		  std::string::npos)
		<< r.out;
	expectok(sb.ferry({"-f", "cpc-data", "-d", "game.dsk", "-H", "prog.bin"}));
	EXPECT_EQ(sb.get("prog.bin"), pattern(5000, 9));
	expectok(sb.ferry({"-f", "cpc-data", "-d", "game.dsk", "-b", "-o", "all", "prog.bin"}));
	EXPECT_EQ(firstdiff(sb.get("all"),
			    amsdos(0, "PROG    BIN", 2, 0x1000, 0x1000, 5000) + pattern(5000, 9) + zeros(120)),
		  "");
}

}  // namespace
