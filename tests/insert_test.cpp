// End-to-end tests of insertion (-w) and replacement (-w -e): how host files
// are laid out in the image, where their entries and blocks go, how a run
// fails, and that extraction gives back what was inserted.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

namespace {

const Bytes none;

// n bytes counting from 0 to 250 and round again: binary content whose
// records all differ, so a record out of place shows.
Bytes counting(size_t n)
{
	Bytes b(n);
	for (size_t i = 0; i < n; i++)
		b[i] = static_cast<unsigned char>(i % 251);
	return b;
}

// Text of one line without an end, a to z over and over.
Bytes alphabet(size_t n)
{
	Bytes b(n);
	for (size_t i = 0; i < n; i++)
		b[i] = static_cast<unsigned char>('a' + i % 26);
	return b;
}

Bytes fill(size_t n)
{
	return repeat(0x1A, n);
}

// Every block from 2 to 242 but the given ones in use by files of user 1.
// Returns the number of entries taken.
int used(Image& im, const std::set<int>& free)
{
	int i = 0;
	std::vector<int> slots;
	for (int b = 2; b <= 242; b++) {
		if (free.count(b))
			continue;
		slots.push_back(b);
		if (slots.size() == 16 || b == 242) {
			im.entry(i, 1, "USED" + std::to_string(i), "", 0, 128);
			setslots(im, i++, slots);
			slots.clear();
		}
	}
	if (!slots.empty()) {
		im.entry(i, 1, "USED" + std::to_string(i), "", 0, 128);
		setslots(im, i++, slots);
	}
	return i;
}

Image image(const Sandbox& sb)
{
	return Image::of(sb.get("DRIVEH"));
}

void expectinserted(Sandbox& sb, const std::vector<std::string>& args, const std::string& err = "")
{
	const Result r = sb.ferry(args);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, err);
}

// A fatal run: status 1, the one message, and the directory on disk as it
// was before the run. Returns the image afterwards.
Image expectfatal(Sandbox& sb, const std::vector<std::string>& args, const std::string& err)
{
	const Image before = image(sb);
	const Result r = sb.ferry(args);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, err);
	const Image after = image(sb);
	EXPECT_EQ(hexdump(after.dir()), hexdump(before.dir()));
	return after;
}

struct Layout {
	const char* what;
	bool binary;
	Bytes host;
	std::vector<int> counts;  // record count of each extent
	Bytes records;  // every record stored, in file order
};

const std::vector<Layout> layouts = {
	{"two lines", false, bytes("ab\ncd\n"), {1}, bytes("ab\r\ncd\r\n") + fill(120)},
	{"127 characters", false, alphabet(127), {1}, alphabet(127) + fill(1)},
	{"128 characters", false, alphabet(128), {2}, alphabet(128) + fill(128)},
	{"127 characters, line end",
	 false,
	 alphabet(127) + bytes("\n"),
	 {2},
	 alphabet(127) + bytes("\r\n") + fill(127)},
	{"line end across extents",
	 false,
	 alphabet(16383) + bytes("\n"),
	 {128, 1},
	 alphabet(16383) + bytes("\r\n") + fill(127)},
	{"text of 16257 fills extent 0",
	 false,
	 alphabet(16255) + bytes("\n"),
	 {128, 0},
	 alphabet(16255) + bytes("\r\n") + fill(127)},
	{"text of 16384", false, alphabet(16382) + bytes("\n"), {128, 1}, alphabet(16382) + bytes("\r\n") + fill(128)},
	{"empty text", false, none, {1}, fill(128)},
	{"CR and 0x1A kept",
	 false,
	 bytes("a\rb\x1A"
	       "c"),
	 {1},
	 bytes("a\rb\x1A"
	       "c") +
		 fill(123)},
	{"CR LF", false, bytes("a\r\nb"), {1}, bytes("a\r\r\nb") + fill(123)},

	{"1 byte", true, counting(1), {1}, counting(1) + zeros(127)},
	{"128 bytes", true, counting(128), {1}, counting(128)},
	{"129 bytes", true, counting(129), {2}, counting(129) + zeros(127)},
	{"16257 bytes", true, counting(16257), {128, 0}, counting(16257) + zeros(127)},
	{"16384 bytes", true, counting(16384), {128, 0}, counting(16384)},
	{"16385 bytes", true, counting(16385), {128, 1}, counting(16385) + zeros(127)},
	{"empty file", true, none, {0}, none},
	{"LF CR 0x1A kept", true, bytes("\n\r\x1A"), {1}, bytes("\n\r\x1A") + zeros(125)},
};

TEST(Insert, Layouts)
{
	for (const Layout& c : layouts) {
		SCOPED_TRACE(c.what);
		int total = 0;
		for (int n : c.counts)
			total += n;
		ASSERT_EQ(c.records.size(), size_t(total) * 128) << "fixture";

		Sandbox sb;
		sb.put("DRIVEH", Image());
		const std::string name = c.binary ? "f.bin" : "f.txt";
		sb.put(name, c.host);
		if (c.binary)
			expectinserted(sb, {"-w", "-b", name});
		else
			expectinserted(sb, {"-w", name});
		const Image want = stored(0, "F", c.binary ? "BIN" : "TXT", c.counts, c.records);
		EXPECT_EQ(hexdump(image(sb).data), hexdump(want.data));
	}
}

TEST(Insert, LowestFreeBlockFirst)
{
	// Only the blocks given free: each takes the next 8 records, lowest
	// first, however many of them one read of the host file brings in.
	const struct {
		std::vector<int> free;
		int records;
	} cases[] = {
		{{5, 9}, 9},
		{{5, 9}, 10},
		{{5, 9, 10, 20, 21, 22, 30}, 52},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.records);
		Sandbox sb;
		Image im;
		const int i = used(im, std::set<int>(c.free.begin(), c.free.end()));
		sb.put("DRIVEH", im);
		const Bytes host = counting(size_t(c.records) * 128);
		sb.put("f.bin", host);
		expectinserted(sb, {"-w", "-b", "f.bin"});

		Image want = im;
		const int blocks = (c.records + 7) / 8;
		want.entry(i, 0, "F", "BIN", 0, c.records);
		setslots(want, i, std::vector<int>(c.free.begin(), c.free.begin() + blocks));
		for (int r = 0; r < c.records; r++)
			want.record(c.free[size_t(r / 8)], r % 8,
				    Bytes(host.begin() + r * 128, host.begin() + r * 128 + 128));
		EXPECT_EQ(hexdump(image(sb).data), hexdump(want.data));
	}
}

// A host file that comes down a pipe a piece at a time, the pieces ending
// inside records and blocks, goes in as the same file read whole would.
TEST(Insert, HostFileInPieces)
{
	const Bytes host = counting(40 * 128 + 77);
	Sandbox sb;
	sb.put("DRIVEH", Image());
	sb.put("src", host);
	const Result r =
		sb.run({"/bin/sh", "-c",
			"mkfifo f.bin && { { head -c 200 src; sleep 0.2; head -c 1500 src | tail -c 1300; "
			"sleep 0.2; tail -c +1501 src; } >f.bin & } && " IMGFERRY " -w -b f.bin; s=$?; wait; exit $s"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	Sandbox whole;
	whole.put("DRIVEH", Image());
	whole.put("f.bin", host);
	expectinserted(whole, {"-w", "-b", "f.bin"});
	EXPECT_EQ(hexdump(image(sb).data), hexdump(image(whole).data));
}

TEST(Insert, ImageGrowsWithBlocksBeyondItsEnd)
{
	struct {
		int block;
		int records;
		size_t size;
	} cases[] = {
		{32, 1, 32 * 1024 + 128},
		{242, 8, 243 * 1024},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.block);
		Sandbox sb;
		Image im;
		const int i = used(im, {c.block});
		sb.put("DRIVEH", im);
		const Bytes host = counting(size_t(c.records) * 128 - 1);
		sb.put("f.bin", host);
		expectinserted(sb, {"-w", "-b", "f.bin"});

		const Image got = image(sb);
		ASSERT_EQ(got.data.size(), c.size);
		Image want = im;
		want.entry(i, 0, "F", "BIN", 0, c.records, {c.block});
		EXPECT_EQ(hexdump(got.dir()), hexdump(want.dir()));
		Bytes records;
		for (int r = 0; r < c.records; r++)
			records = records + got.recordbytes(c.block, r);
		EXPECT_EQ(hexdump(records), hexdump(host + zeros(1)));
	}
}

TEST(Insert, DirectoryFullAtTrailingEntry)
{
	// One erased entry: extent 0 of 16384 bytes is written in full, and only
	// the empty extent 1 finds no entry.
	Sandbox sb;
	Image im;
	im.fulldir();
	im.data[40 * 32] = 0xE5;
	sb.put("DRIVEH", im);
	sb.put("f.bin", counting(16384));
	const Image got = expectfatal(sb, {"-w", "-b", "f.bin"}, "directory full on f.bin\n");
	const Bytes written(got.data.begin() + 2048, got.data.begin() + 2048 + 16384);
	EXPECT_EQ(hexdump(written), hexdump(counting(16384)));
}

TEST(Insert, DirectoryFullBeforeAnyRecord)
{
	Sandbox sb;
	Image im;
	im.fulldir();
	sb.put("DRIVEH", im);
	sb.puttext("f.txt", "hi\n");
	const Image got = expectfatal(sb, {"-w", "f.txt"}, "directory full on f.txt\n");
	EXPECT_EQ(hexdump(got.data), hexdump(im.data));
}

TEST(Insert, DiskFull)
{
	// Blocks 30 and 31 free, a file of 17 records needs three.
	Sandbox sb;
	Image im;
	used(im, {30, 31});
	sb.put("DRIVEH", im);
	sb.put("f.bin", counting(17 * 128));
	expectfatal(sb, {"-w", "-b", "f.bin"}, "disk is full\n");
}

TEST(Insert, SameNameTwiceInOneRun)
{
	Sandbox sb;
	sb.put("DRIVEH", Image());
	sb.puttext("a.txt", "hi\n");
	expectinserted(sb, {"-w", "a.txt", "a.txt"}, "CP/M file a.txt exist\n");
	const Image want = stored(0, "A", "TXT", {1}, bytes("hi\r\n") + fill(124));
	EXPECT_EQ(hexdump(image(sb).data), hexdump(want.data));
}

TEST(Insert, ExistingNameIsLeftAlone)
{
	// No host file: an existing name opens nothing.
	Sandbox sb;
	Image im;
	im.entry(0, 0, "F", "TXT", 0, 1, {2}).record(2, 0, bytes("old\r\n"), 0x1A);
	sb.put("DRIVEH", im);
	expectinserted(sb, {"-w", "f.txt"}, "CP/M file f.txt exist\n");
	EXPECT_EQ(hexdump(image(sb).data), hexdump(im.data));
}

TEST(Insert, SecondFileFailsFirstIsNotListed)
{
	Sandbox sb;
	sb.put("DRIVEH", Image());
	sb.puttext("a.txt", "hi\n");
	expectfatal(sb, {"-w", "a.txt", "b.txt"}, "cannot open b.txt for input\n");
}

TEST(Insert, HostReadError)
{
	// A directory opens as a stream but cannot be read.
	for (bool binary : {false, true}) {
		SCOPED_TRACE(binary);
		Sandbox sb;
		sb.put("DRIVEH", Image());
		std::filesystem::create_directory(sb.path("d.txt"));
		std::vector<std::string> args{"-w", "d.txt"};
		if (binary)
			args.insert(args.begin(), "-b");
		expectfatal(sb, args, "cannot read d.txt\n");
	}
}

TEST(Insert, UserNumber)
{
	// F.TXT of user 0 is another file than F.TXT of the -u user.
	struct {
		const char* u;
		int user;
	} cases[] = {{"3", 3}, {"300", 44}, {"-1", 255}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.u);
		Sandbox sb;
		Image im;
		im.entry(0, 0, "F", "TXT", 0, 0);
		sb.put("DRIVEH", im);
		sb.puttext("f.txt", "hi\n");
		expectinserted(sb, {"-u", c.u, "-w", "f.txt"});
		Image want = im;
		want.entry(1, c.user, "F", "TXT", 0, 1, {2}).record(2, 0, bytes("hi\r\n"), 0x1A);
		EXPECT_EQ(hexdump(image(sb).data), hexdump(want.data));
	}
}

TEST(Insert, VerboseEchoComesFirst)
{
	Sandbox sb;
	Image im;
	im.entry(0, 0, "B", "TXT", 0, 0);
	sb.put("DRIVEH", im);
	sb.puttext("a.txt", "");
	expectinserted(sb, {"-v", "-w", "a.txt", "b.txt"}, "a.txt\nb.txt\nCP/M file b.txt exist\n");
}

// F.BIN in blocks 5 and 3 (extent 0) and 7 (extent 1), G.BIN in 2 and 4.
Image oldfile()
{
	Image im;
	im.entry(0, 0, "F", "BIN", 0, 16, {5, 3});
	im.entry(1, 0, "G", "BIN", 0, 16, {2, 4});
	im.entry(2, 0, "F", "BIN", 1, 1, {7});
	return im;
}

// The old version's blocks stay as they are until the directory is written
// back: the new one goes into the blocks free at the start, lowest first.
TEST(Replace, NewVersionGoesBesideTheOld)
{
	Sandbox sb;
	const Image im = oldfile();
	sb.put("DRIVEH", im);
	const Bytes host = counting(25 * 128);
	sb.put("f.bin", host);
	expectinserted(sb, {"-w", "-e", "-b", "f.bin"});

	// Both old extents erased; the new file takes entry 0 and blocks 6, 8, 9, 10.
	Image want = im;
	want.data[2 * 32] = 0xE5;
	want.entry(0, 0, "F", "BIN", 0, 25, {6, 8, 9, 10});
	const int blocks[] = {6, 8, 9, 10};
	for (int r = 0; r < 25; r++)
		want.record(blocks[r / 8], r % 8, Bytes(host.begin() + r * 128, host.begin() + r * 128 + 128));
	EXPECT_EQ(hexdump(image(sb).data), hexdump(want.data));
}

TEST(Replace, MissingHostFileErasesNothing)
{
	Sandbox sb;
	const Image im = oldfile();
	sb.put("DRIVEH", im);
	const Image got = expectfatal(sb, {"-w", "-e", "-b", "f.bin"}, "cannot open f.bin for input\n");
	EXPECT_EQ(hexdump(got.data), hexdump(im.data));
}

TEST(Insert, RoundTripThroughExtraction)
{
	Bytes lines;
	for (int i = 0; lines.size() < 40000; i++)
		lines = lines + alphabet(size_t(i % 90)) + bytes("\n");
	struct {
		const char* what;
		bool binary;
		Bytes host;
		Bytes back;
	} cases[] = {
		{"empty text", false, none, none},
		{"two lines", false, bytes("ab\ncd\n"), bytes("ab\ncd\n")},
		{"no line end", false, bytes("ab"), bytes("ab")},
		{"line end across extents", false, alphabet(16383) + bytes("\n"), alphabet(16383) + bytes("\n")},
		{"three extents of lines", false, lines, lines},
		{"empty binary", true, none, none},
		{"100 bytes", true, counting(100), counting(100) + zeros(28)},
		{"16384 bytes", true, counting(16384), counting(16384)},
		{"40000 bytes", true, counting(40000), counting(40000) + zeros(64)},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sb.put("DRIVEH", Image());
		sb.put("f.dat", c.host);
		const std::vector<std::string> mode =
			c.binary ? std::vector<std::string>{"-b"} : std::vector<std::string>{};
		std::vector<std::string> in = mode, out = mode;
		in.push_back("-w");
		in.push_back("f.dat");
		out.push_back("f.dat");
		expectinserted(sb, in);
		std::filesystem::remove(sb.path("f.dat"));
		expectinserted(sb, out);
		EXPECT_EQ(hexdump(sb.get("f.dat")), hexdump(c.back));
	}
}

}  // namespace
