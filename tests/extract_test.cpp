// Extraction end to end: text and binary conversion, how a file's extents
// are followed, the shared -o output, and the ways a run ends early.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// Record k of a file made by fullextent: 128 times one letter.
Bytes letterrecords(int from, int n)
{
	Bytes b;
	// The letter depends on the record's number in the whole file, so pieces join up: records 0 to
	// 127 followed by 128 to 167 equal letterrecords(0, 168). Record 128 is 'y', as 128 % 26 is
	// 24.
	for (int k = from; k < from + n; k++)
		b = b + repeat(static_cast<unsigned char>('a' + k % 26), 128);
	return b;
}

// F.TXT extent x at entry i with record count rc, in the 16 blocks from
// `first` on, each record filled by letterrecords() from record x * 128.
Image& fullextent(Image& im, int i, int user, int x, int first, int rc = 128)
{
	im.entry(i, user, "F", "TXT", x, rc);
	// The 16 blocks are filled whatever rc says. With rc 40 the records from 40 on hold letters
	// too, so reading past the count would show in the output.
	for (int k = 0; k < 16; k++) {
		// An entry is 32 bytes and its block slots are the last 16, one byte each, so first + 15
		// must not exceed 255.
		im.data[i * 32 + 16 + k] = static_cast<unsigned char>(first + k);
		for (int r = 0; r < 8; r++)
			im.record(first + k, r, letterrecords(x * 128 + k * 8 + r, 1));
	}
	return im;
}

// F.TXT as one extent of one record in block 2.
Image onerecord(const Bytes& content, unsigned char fill = 0x1A)
{
	Image im;
	im.entry(0, 0, "F", "TXT", 0, 1, {2});
	im.record(2, 0, content, fill);
	return im;
}

// Each row builds an image, extracts f.txt from it and compares the host file byte for byte. Odd
// directories such as a missing extent are no errors here: the run must end with status 0 and
// print nothing.
TEST(Extract, OneFile)
{
	const Bytes abcd = bytes("ab\r\ncd\r\n");
	const struct {
		const char* what;
		// A function, so that a row's image is built when its turn comes, inside its trace.
		std::function<Image()> image;
		bool binary;
		Bytes want;
	} cases[] = {
		{"text drops CRs, stops at 0x1A", [&] { return onerecord(abcd); }, false, bytes("ab\ncd\n")},
		{"binary gives the whole record", [&] { return onerecord(abcd); }, true, abcd + repeat(0x1A, 120)},
		{"lone CR, lone LF, CR CR LF", [] { return onerecord(bytes("a\rb\nc\r\r\nd")); }, false,
		 bytes("ab\nc\nd")},
		{"high-bit bytes and 0x00 pass in text mode",
		 [] {
			 // 0x8D, 0x8A and 0x9A are CR, LF and the end mark with the high bit set: a conversion
			 // that masked that bit would drop or stop at them. The 'z' behind the real 0x1A must
			 // not appear.
			 return onerecord(Bytes{'x', 0x8D, 0x9A, 0x8A, 0x00, 'y', 0x1A, 'z'}, 0x00);
		 },
		 false, Bytes{'x', 0x8D, 0x9A, 0x8A, 0x00, 'y'}},
		{"0x1A first: later records, beyond the image, not read",
		 [] {
			 Image im;
			 // Blocks are 1024 bytes, so 200 and 201 lie far past the image's end. Reading either
			 // would fail the run, which shows that the mark stops the extent and the lookup of
			 // the next one.
			 im.entry(0, 0, "F", "TXT", 0, 128,
				  {2, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200});
			 im.entry(1, 0, "F", "TXT", 1, 128, {201});
			 im.record(2, 0, Bytes{0x1A} + bytes("hidden"), 'x');
			 return im;
		 },
		 false,
		 {}},
		{"record count 0 reads nothing",
		 [] {
			 Image im = onerecord(bytes("never"));
			 // Byte 15 of the entry is its record count; slot 0 still names block 2, where "never"
			 // lies.
			 im.data[15] = 0;
			 return im;
		 },
		 true,
		 {}},
		{"a short extent ends the file",
		 [] {
			 Image im = onerecord(bytes("short"), 0);
			 // Extent 1 is there and readable, but a count of 1 in extent 0 already marks the end
			 // of the file.
			 im.entry(1, 0, "F", "TXT", 1, 1, {3});
			 im.record(3, 0, bytes("extent 1"));
			 return im;
		 },
		 true, bytes("short") + repeat(0, 123)},
		{"no extent 0",
		 [] {
			 Image im;
			 // The name is in the directory, so this is not reported as missing; the result is an
			 // empty host file.
			 im.entry(0, 0, "F", "TXT", 1, 1, {2});
			 im.record(2, 0, bytes("extent 1"));
			 return im;
		 },
		 true,
		 {}},
		{"extent 0 full, extent 1 missing",
		 [] {
			 Image im;
			 // A count of 128 makes the run look for extent 1, and not finding it is a normal end
			 // of the file.
			 return fullextent(im, 0, 0, 0, 2);
		 },
		 true, letterrecords(0, 128)},
		{"extent 0 full, extent 1 count 0",
		 [] {
			 Image im;
			 im.entry(1, 0, "F", "TXT", 1, 0);
			 return fullextent(im, 0, 0, 0, 2);
		 },
		 true, letterrecords(0, 128)},
		{"extent 1 before extent 0, binary",
		 [] {
			 Image im;
			 // The directory lists the tail first, so output in directory order would put it
			 // before the 16384 bytes of extent 0.
			 im.entry(0, 0, "F", "TXT", 1, 1, {20});
			 im.record(20, 0, bytes("tail\r\n"), 0x1A);
			 return fullextent(im, 1, 0, 0, 2);
		 },
		 true, letterrecords(0, 128) + bytes("tail\r\n") + repeat(0x1A, 122)},
		{"extent 1 before extent 0, text",
		 [] {
			 Image im;
			 im.entry(0, 0, "F", "TXT", 1, 1, {20});
			 im.record(20, 0, bytes("tail\r\n"), 0x1A);
			 return fullextent(im, 1, 0, 0, 2);
		 },
		 false, letterrecords(0, 128) + bytes("tail\n")},
		{"another user's extents never read",
		 [] {
			 Image im;
			 // User 1's entries come first and include an extent 1, which user 0 lacks: a lookup
			 // by name and extent alone would take the wrong one both times.
			 im.entry(0, 1, "F", "TXT", 0, 1, {20});
			 im.entry(1, 1, "F", "TXT", 1, 1, {21});
			 im.record(20, 0, bytes("user 1, extent 0"));
			 im.record(21, 0, bytes("user 1, extent 1"));
			 return fullextent(im, 2, 0, 0, 2);
		 },
		 true, letterrecords(0, 128)},
		// A damaged record count: the 16 slots give 128 records, then the
		// next extent is looked up as after any full one.
		{"record count 129",
		 [] {
			 Image im;
			 im.entry(1, 0, "F", "TXT", 1, 1, {20});
			 im.record(20, 0, bytes("next"));
			 return fullextent(im, 0, 0, 0, 2, 129);
		 },
		 true, letterrecords(0, 128) + bytes("next") + repeat(0, 124)},
		{"record count 255",
		 [] {
			 Image im;
			 im.entry(1, 0, "F", "TXT", 1, 1, {20});
			 im.record(20, 0, bytes("next\x1a"));
			 return fullextent(im, 0, 0, 0, 2, 255);
		 },
		 false, letterrecords(0, 128) + bytes("next")},
		// A hole reads as zeros, not as the directory in block 0.
		{"slot 0 inside the record count, binary",
		 [] {
			 Image im;
			 // Nine records: eight from the hole and one from block 3, so 1024 + 14 + 114 = 1152
			 // bytes.
			 im.entry(0, 0, "F", "TXT", 0, 9, {0, 3});
			 im.record(3, 0, bytes("after the hole"), 0x1A);
			 return im;
		 },
		 true, repeat(0, 1024) + bytes("after the hole") + repeat(0x1A, 114)},
		{"slot 0 inside the record count, text",
		 [] {
			 Image im;
			 im.entry(0, 0, "F", "TXT", 0, 16, {3, 0});
			 im.record(3, 0, bytes("before"), 'b');
			 // The rest of block 3 is filled with 'b' so that no 0x1A ends the text before the
			 // hole; the hole's zeros are then kept, as text mode does not drop them.
			 for (int r = 1; r < 8; r++)
				 im.record(3, r, {}, 'b');
			 return im;
		 },
		 false, bytes("before") + repeat('b', 1018) + repeat(0, 1024)},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox s;
		const Image im = c.image();
		s.put("IMG", im);
		std::vector<std::string> args = {"-d", "IMG"};
		if (c.binary)
			args.push_back("-b");
		args.push_back("f.txt");
		const Result r = s.ferry(args);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, "");
		// Rows that want no bytes still need the file to exist, and get() below needs it too.
		ASSERT_TRUE(s.exists("f.txt"));
		EXPECT_EQ(hexdump(s.get("f.txt")), hexdump(c.want));
		EXPECT_EQ(s.get("IMG"), im.data) << "extraction changed the image";
	}
}

TEST(Extract, BinaryFileStoredByInsertionComesBackWholeRecord)
{
	Sandbox s;
	s.put("IMG", Image());
	Bytes data;
	// The 100 values all differ, as 37 is odd, and include LF at k = 21 and CR at k = 28, so a
	// text conversion in either direction would show.
	for (int k = 0; k < 100; k++)
		data.push_back(static_cast<unsigned char>(k * 37 + 1));
	s.put("f.bin", data);
	ASSERT_EQ(s.ferry({"-w", "-b", "-d", "IMG", "f.bin"}).status, 0);
	// Removed so that the file compared below can only come from the extraction.
	fs::remove(s.path("f.bin"));

	const Result r = s.ferry({"-b", "-d", "IMG", "f.bin"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	// The directory counts records, not bytes: 100 bytes take one record of 128, and the 28 bytes
	// of padding come back with them.
	EXPECT_EQ(hexdump(s.get("f.bin")), hexdump(data + repeat(0, 28)));
}

// A.TXT holds "one" and B.TXT "two", one record each; B's entry comes first.
Image oneandtwo()
{
	Image im;
	// With B's entry first, "one" before "two" in the output shows that the order is that of the
	// arguments.
	im.entry(0, 0, "B", "TXT", 0, 1, {3});
	im.entry(1, 0, "A", "TXT", 0, 1, {2});
	im.record(2, 0, bytes("one\r\n"), 0x1A);
	im.record(3, 0, bytes("two\r\n"), 0x1A);
	return im;
}

TEST(Extract, OneOutputForAllFiles)
{
	const Bytes a = bytes("one\r\n") + repeat(0x1A, 123), b = bytes("two\r\n") + repeat(0x1A, 123);
	const struct {
		std::vector<std::string> opts;
		bool tostdout;
		Bytes want;
	} cases[] = {
		{{"-o", "out"}, false, bytes("one\ntwo\n")},
		{{"-b", "-o", "out"}, false, a + b},
		{{"-o", "-"}, true, bytes("one\ntwo\n")},
		{{"-b", "-o-"}, true, a + b},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.opts));
		Sandbox s;
		s.put("IMG", oneandtwo());
		std::vector<std::string> args = {"-d", "IMG"};
		args.insert(args.end(), c.opts.begin(), c.opts.end());
		// The missing name stands in the middle, to show that it is reported and the shared output
		// goes on with b.txt.
		args.insert(args.end(), {"a.txt", "missing.txt", "b.txt"});
		const Result r = s.ferry(args);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "CP/M file missing.txt not exist\n");
		if (c.tostdout) {
			EXPECT_EQ(hexdump(bytes(r.out)), hexdump(c.want));
			// With - as the output, no host file may appear, neither one named after an argument
			// nor one named "-".
			EXPECT_EQ(s.files(), std::vector<std::string>{"IMG"});
		} else {
			EXPECT_EQ(r.out, "");
			EXPECT_EQ(hexdump(s.get("out")), hexdump(c.want));
			EXPECT_EQ(s.files(), (std::vector<std::string>{"IMG", "out"}));
		}
	}
}

// Every kind of output a binary extraction can have (a host file,
// standard output on a file, a pipe, a file opened to append) gets the
// same bytes in the same order, after what it held.
TEST(Extract, EveryKindOfOutputGetsTheSameBytes)
{
	Image im;
	fullextent(im, 0, 0, 0, 2);
	// The second extent has 40 records, so f.txt is 128 + 40 = 168 records, in two separate runs
	// of blocks.
	fullextent(im, 1, 0, 1, 18, 40);
	im.entry(2, 0, "B", "TXT", 0, 1, {40});
	im.record(40, 0, bytes("two\r\n"), 0x1A);
	const Bytes want = letterrecords(0, 168) + bytes("two\r\n") + repeat(0x1A, 123);
	const std::string ferry = IMGFERRY " -b -d IMG ";
	const struct {
		const char* what;
		std::string command;
		Bytes before;  // what the output holds first
	} cases[] = {
		{"a host file", ferry + "-o out f.txt b.txt", {}},
		{"standard output, a file", ferry + "-o - f.txt b.txt >out", {}},
		{"a pipe", ferry + "-o - f.txt b.txt | cat >out", {}},
		{"a file opened to append", ferry + "-o - f.txt b.txt >>out", bytes("held")},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sb.put("IMG", im);
		if (!c.before.empty())
			sb.put("out", c.before);
		// In the pipe row the status is that of cat, the last command, so a failure of imgferry
		// shows there in the messages or the bytes.
		const Result r = sb.run({"/bin/sh", "-c", c.command});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(hexdump(sb.get("out")), hexdump(c.before + want));
		EXPECT_EQ(hexdump(sb.get("IMG")), hexdump(im.data));
	}
}

TEST(Extract, NameNotFound)
{
	Sandbox s;
	s.put("IMG", oneandtwo());
	// A.TXT2 finds A.TXT because its type is cut to three characters, but the host file keeps the
	// name as it was typed.
	const Result r = s.ferry({"-d", "IMG", "c.txt", "a.txt", "A.TXT2"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "CP/M file c.txt not exist\n");
	EXPECT_EQ(s.files(), (std::vector<std::string>{"A.TXT2", "IMG", "a.txt"}));
	EXPECT_EQ(s.gettext("a.txt"), "one\n");
	EXPECT_EQ(s.gettext("A.TXT2"), "one\n");
}

TEST(Extract, RecordBeyondTheImageIsFatal)
{
	// Eight readable records in block 2, then record 8 in block 40 (beyond
	// a 32768-byte image) or in block 32 of an image that ends inside it.
	const struct {
		const char* what;
		size_t size;
		int slot;
	} cases[] = {
		{"whole record beyond the end", 32768, 40},
		{"record cut by the end", 32768 + 64, 32},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox s;
		Image im(c.size);
		// Block 40 starts at 40960, past the end at 32768. Block 32 starts right at 32768, where
		// the second image has 64 of the record's 128 bytes.
		im.entry(0, 0, "F", "BIN", 0, 10, {2, c.slot});
		for (int r = 0; r < 8; r++)
			im.record(2, r, {}, static_cast<unsigned char>('0' + r));
		im.data.resize(c.size);
		// g.bin could be read without trouble, so its absence afterwards shows that the run
		// stopped at f.bin.
		im.entry(1, 0, "G", "BIN", 0, 1, {2});
		s.put("IMG", im);
		const Result r = s.ferry({"-b", "-d", "IMG", "f.bin", "g.bin"});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, "disk read error in f.bin\n");
		EXPECT_FALSE(s.exists("f.bin")) << "a failed extraction left its host file";
		EXPECT_FALSE(s.exists("g.bin")) << "an argument after the fatal error was handled";
	}
}

// A text ends at its first 0x1A: a record past it that cannot be read is
// none of the file's, though it lies in the run read with the mark. F.TXT
// has 16 records, block 31 (the image's last) of 'x' but for the mark's
// record, "end" and 0x1A, then block 32 past the image's end.
TEST(Extract, RecordPastTheTextsEndIsNeverAFailure)
{
	const struct {
		const char* what;
		bool binary;
		int mark;  // the mark's record in block 31; -1: none
		int status;
		const char* err;
	} cases[] = {
		{"the mark in the first record", false, 0, 0, ""},
		{"the mark in the last record read", false, 7, 0, ""},
		{"binary reads every record", true, 0, 1, "disk read error in f.txt\n"},
		{"no mark", false, -1, 1, "disk read error in f.txt\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox s;
		Image im;
		// Block 32 would start at 32768, which is where the image ends, so records 8 to 15 cannot
		// be read.
		im.entry(0, 0, "F", "TXT", 0, 16, {31, 32});
		for (int r = 0; r < 8; r++)
			im.record(31, r, r == c.mark ? bytes("end\x1a") : Bytes{}, 'x');
		s.put("IMG", im);
		std::vector<std::string> args = {"-d", "IMG", "f.txt"};
		if (c.binary)
			args.insert(args.begin(), "-b");
		const Result r = s.ferry(args);
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		// With the mark in record 7, the text is 7 * 128 = 896 times 'x' and then "end".
		if (c.status == 0)
			EXPECT_EQ(s.gettext("f.txt"), std::string(size_t(c.mark) * 128, 'x') + "end");
		else
			EXPECT_FALSE(s.exists("f.txt"));
	}
}

TEST(Extract, FailedWriteToTheOutputIsFatal)
{
	Image im = onerecord(bytes("data\r\n"));
	// The argument /dev/full, cut to eight characters, finds this entry, while the host file
	// opened is still /dev/full. That lets the last row reach the device without -o. The device
	// can be opened, but writes to it fail for lack of space.
	im.entry(1, 0, "/DEV/FUL", "", 0, 1, {2});
	const struct {
		std::vector<std::string> args;
		const char* err;
	} cases[] = {
		{{"-o", "/dev/full", "f.txt"}, "cannot write to /dev/full\n"},
		{{"-b", "-o", "/dev/full", "f.txt"}, "cannot write to /dev/full\n"},
		{{"/dev/full", "f.txt"}, "cannot write to /dev/full\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.args));
		Sandbox s;
		s.put("IMG", im);
		std::vector<std::string> args = {"-d", "IMG"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		const Result r = s.ferry(args);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(s.files(), std::vector<std::string>{"IMG"});
	}
}

TEST(Extract, FailedWriteToStandardOutputIsFatal)
{
	Sandbox s;
	s.put("IMG", onerecord(bytes("data\r\n")));
	FILE* out = std::fopen("/dev/full", "w");
	ASSERT_NE(out, nullptr);
	// Run directly with its own output stream instead of through the Sandbox, so the image is
	// given by its full path.
	const Result r = runferry({"imgferry", "-d", s.path("IMG").string(), "-o", "-", "f.txt"}, 0, out);
	std::fclose(out);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "cannot write to standard output\n");
}

TEST(Extract, OutputThatIsTheImageIsRefused)
{
	Image im = oneandtwo();
	// IMG and LINK.TXT exist in the image too, so the rows without -o get past the name lookup and
	// are refused for their output.
	im.entry(2, 0, "IMG", "", 0, 1, {2});
	im.entry(3, 0, "LINK", "TXT", 0, 1, {2});
	const struct {
		std::vector<std::string> args;
		const char* err;
	} cases[] = {
		{{"-o", "IMG", "a.txt"}, "cannot open IMG for output\n"},
		{{"-b", "-o", "./IMG", "a.txt"}, "cannot open ./IMG for output\n"},
		{{"-o", "link.txt", "a.txt"}, "cannot open link.txt for output\n"},
		{{"IMG", "a.txt"}, "cannot open IMG for output\n"},
		{{"-b", "b.txt", "link.txt", "a.txt"}, "cannot open link.txt for output\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.args));
		Sandbox s;
		s.put("IMG", im);
		// A second name for the same file: comparing path names would not reveal that link.txt is
		// the image.
		fs::create_hard_link(s.path("IMG"), s.path("link.txt"));
		std::vector<std::string> args = {"-d", "IMG"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		const Result r = s.ferry(args);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		// Opening the image for output with truncation would already have emptied it, so the
		// refusal has to come before that.
		EXPECT_EQ(hexdump(s.get("IMG")), hexdump(im.data));
		EXPECT_FALSE(s.exists("a.txt"));
	}
}

}  // namespace
