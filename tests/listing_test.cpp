// End-to-end tests of imgferry's list mode: which directory entries get a
// line, in which order, and how their bytes are printed; and the lines that
// the listing and imgcheck's report are made of, set as printf sets them.
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include "common/lines.h"
#include "harness.h"

namespace {

// Lists `im` as DRIVEH and checks that the run says nothing else, leaves
// the image alone and creates no file.
void expectlisting(const Image& im, const std::vector<std::string>& args, const std::string& out)
{
	SCOPED_TRACE(joined(args));
	Sandbox sb;
	sb.put("DRIVEH", im);
	const Result r = sb.ferry(args);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, out);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(hexdump(sb.get("DRIVEH")), hexdump(im.data));
	for (const char* name : {"HELLO.TXT", "X", "-w"})
		EXPECT_FALSE(sb.exists(name)) << name;
}

TEST(Listing, BlankImagePrintsNothing)
{
	expectlisting(Image(), {"-l"}, "");
	expectlisting(Image(2048), {"-l"}, "");
	expectlisting(Image(2048).entry(63, 0, "LAST", "Z", 0, 0), {"-l"}, " 0: LAST    .Z  \n");
}

struct Case {
	std::vector<std::string> args;
	std::string out;
};

// Several users, three-digit ones among them, and an erased entry that
// still holds a name (its first byte, 0xE5, is 229).
TEST(Listing, UsersAndSelection)
{
	Image im;
	im.entry(0, 0, "HELLO", "TXT", 0, 1, {2})
		.entry(1, 0xE5, "GHOST", "TXT", 0, 1, {3})
		.entry(2, 3, "NOTES", "TXT", 0, 0)
		.entry(5, 44, "FORTY", "FOU", 0, 0)
		.entry(9, 100, "HUNDRED", "X", 0, 0)
		.entry(20, 200, "TWOHUND", "", 0, 0)
		.entry(63, 0, "LAST", "Z", 0, 0);
	const std::string hello = " 0: HELLO   .TXT\n", notes = " 3: NOTES   .TXT\n", forty = "44: FORTY   .FOU\n",
			  hundred = "100: HUNDRED .X  \n", twohund = "200: TWOHUND .   \n", last = " 0: LAST    .Z  \n";
	const std::string all = hello + notes + forty + hundred + twohund + last;
	const std::vector<Case> cases = {
		{{"-l"}, all},
		{{"-l", "-u", ""}, all},
		{{"-l", "-u", "3"}, notes},
		{{"-l", "-u3"}, notes},
		{{"-l", "-u", "+3"}, notes},
		{{"-l", "-u", " 3"}, notes},
		{{"-l", "-u", "3abc"}, notes},
		{{"-l", "-u", "x"}, hello + last},
		{{"-l", "-u", "0"}, hello + last},
		{{"-l", "-u", "44"}, forty},
		{{"-l", "-u", "300"}, ""},  // 300 is not 44, whatever its low bits
		{{"-l", "-u", "100"}, hundred},
		{{"-l", "-u", "200"}, twohund},
		{{"-l", "-u", "-56"}, ""},
		{{"-l", "-u", "229"}, ""},
		{{"-l", "-u", "3", "-u", "44"}, forty},
		{{"-l", "-u", "3", "-u", ""}, all},
		// File arguments change nothing, and none of them is echoed.
		{{"-l", "HELLO.TXT", "-u", "3"}, all},
		{{"-v", "-l", "X", "-w"}, all},
		{{"-b", "-l", "-u", "3", "HELLO.TXT"}, notes},
	};
	for (const Case& c : cases)
		expectlisting(im, c.args, c.out);
}

// One line per file, at its first entry in use, however its extents lie.
TEST(Listing, FilesOfSeveralExtents)
{
	Image im;
	im.entry(0, 0, "BIG", "DAT", 1, 10, {20})
		.entry(1, 5, "BIG", "DAT", 0, 0)
		.entry(2, 0, "BIG", "DAT", 0, 128, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19})
		.entry(3, 0, "BIG", "DAT", 2, 0)
		.entry(4, 0, "BIG", "DAX", 0, 0)
		.entry(6, 0, "ORPHAN", "TXT", 3, 5, {21})
		.entry(7, 0xE5, "LONE", "TXT", 0, 0)
		.entry(8, 0, "LONE", "TXT", 1, 0)
		.entry(9, 0, "LONE", "TXT", 1, 0)
		.entry(10, 5, "BIG", "DAT", 1, 0);
	expectlisting(im, {"-l"},
		      " 0: BIG     .DAT\n"
		      " 5: BIG     .DAT\n"
		      " 0: BIG     .DAX\n"
		      " 0: ORPHAN  .TXT\n"
		      " 0: LONE    .TXT\n");
	expectlisting(im, {"-l", "-u", "5"}, " 5: BIG     .DAT\n");
}

// Name and type bytes go out as stored; a zero byte ends a field early,
// and what stands before it is right-aligned.
TEST(Listing, BytesPrintedAsStored)
{
	Image im;
	im.entry(0, 0, "\xC8\xC5LLO", "T\xD8T", 0, 0)
		.entry(1, 0, std::string("AB\0DEFGH", 8), std::string("T\0X", 3), 0, 0)
		.entry(2, 0, std::string(8, '\0'), std::string(3, '\0'), 0, 0)
		.entry(3, 0, "lower", "txt", 0, 0)
		.entry(4, 0, "\x01\x7f\x80\xff\r\n\x1a.", "..\t", 0, 0)
		.entry(5, 0, "", "", 0, 0);
	expectlisting(im, {"-l"},
		      " 0: \xC8\xC5LLO   .T\xD8T\n"
		      " 0:       AB.  T\n"
		      " 0:         .   \n"
		      " 0: lower   .txt\n"
		      " 0: \x01\x7f\x80\xff\r\n\x1a....\t\n"
		      " 0:         .   \n");
}

// On a terminal a name's bytes outside 0x20 to 0x7E show as ?, so that a
// damaged or crafted directory cannot drive the terminal; into a file or a
// pipe they go as they are (the other tests here).
TEST(Listing, ATerminalGetsNoControlBytes)
{
	Terminal tty;
	ASSERT_FALSE(tty.slave.empty());
	Sandbox sb;
	// Bit 7 is no part of a name: its byte shows as its low 7 bits, a
	// control byte still as ?.
	sb.put("DRIVEH", Image().entry(0, 0, "A\x1B[2J", "T\x07\xD8", 0, 0)
				 .entry(1, 3, "PLAIN", "TXT", 0, 0)
				 .entry(2, 0, "\xC7\x9B\xFF\xA0", "\xC2\xC1\xD3", 0, 0));
	const pid_t pid = spawn(sb.dir, {IMGFERRY, "-l"}, tty.slave);
	EXPECT_EQ(reap(pid), 0);
	EXPECT_EQ(tty.drain(), " 0: A?[2J   .T?X\r\n 3: PLAIN   .TXT\r\n 0: G??     .BAS\r\n");
}

// The numbers and fields of a table, byte for byte what printf made of
// them: a value wider than its field widens it.
TEST(Lines, NumbersAndFieldsAsPrintfSetsThem)
{
	const struct {
		long long n;
		int width;
	} numbers[] = {{0, 2},       {7, 2},      {44, 2},      {255, 2},      {255, 4},       {0, 0},         {-7, 4},
		       {-123456, 3}, {999999, 6}, {1048576, 6}, {10000000, 7}, {LLONG_MAX, 7}, {LLONG_MIN, 24}};
	for (const auto& c : numbers) {
		char want[64], got[64];
		std::snprintf(want, sizeof want, "%*lld|", c.width, c.n);
		char* p = common::putnumber(got, c.n, c.width);
		*p++ = '|';
		*p = '\0';
		EXPECT_STREQ(got, want) << c.n << " in " << c.width;
	}
	for (const char* s : {"", "A.B", "TWELVE.BYTES", "NAME\\x7F\\x7F\\x7F\\x7F"}) {
		char want[64], got[64];
		std::snprintf(want, sizeof want, "%-12s|", s);
		char* p = common::putleft(got, s, 12);
		*p++ = '|';
		*p = '\0';
		EXPECT_STREQ(got, want) << s;
	}
}

// Lines go to the stream in order, over the buffer's end, and all of them
// before what the stream gets next.
TEST(Lines, HandedOnInOrder)
{
	FILE* out = std::tmpfile();
	ASSERT_NE(out, nullptr);
	std::string want;
	{
		common::Lines lines(out);
		for (int i = 0; i < 2000; i++) {
			const std::string s(size_t(i % 37), char('a' + i % 26));
			char* p = lines.line(int(s.size()) + 24);
			p = common::putnumber(p, i, 5);
			*p++ = ' ';
			p = common::putleft(p, s.c_str(), 8);
			*p++ = '\n';
			lines.end(p);
			char line[64];
			std::snprintf(line, sizeof line, "%5d %-8s\n", i, s.c_str());
			want += line;
		}
		lines.flush();
	}
	std::fputs("after\n", out);
	want += "after\n";
	std::rewind(out);
	std::string got;
	for (int ch; (ch = std::getc(out)) != EOF;)
		got += char(ch);
	std::fclose(out);
	EXPECT_GT(got.size(), 8192u);
	EXPECT_EQ(got, want);
}

}  // namespace
