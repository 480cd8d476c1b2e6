// Wildcards end to end, against the CCP's rules: * fills the rest of the
// name or of the type with ?, ? matches any byte, bit 7 ignored. Each file
// matched is handled once, in the order of its first entry; extraction
// names each host file by its CP/M name, where it can be one.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// Read-only BIG.COM of two extents with A.TXT between them, files of
// names no host file can have, a lower-case one, D.COM with its system
// bit, a file without a type, and C.COM of user 1.
Image fixture()
{
	Image im;
	im.entry(0, 0, "BIG", "\xC3OM", 0, 128);
	setslots(im, 0, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
	im.entry(1, 0, "A", "TXT", 0, 1, {18});
	im.entry(2, 1, "C", "COM", 0, 1, {19});
	im.entry(3, 0, "BIG", "\xC3OM", 1, 1, {20});
	im.entry(4, 0, "lower", "com", 0, 1, {21});
	im.entry(5, 0, "X/Y", "TXT", 0, 1, {22});
	im.entry(6, 0, "..", "", 0, 1, {23});
	im.entry(7, 0, "D", "C\xCFM", 0, 1, {24});
	im.entry(8, 0, "NOTYPE", "", 0, 1, {25});
	im.entry(9, 0, "E\x01", "TXT", 0, 1, {26});
	im.entry(10, 0, "AB", "TXT", 0, 1, {27});
	for (int b = 2; b <= 27; b++)
		for (int r = 0; r < 8; r++)
			im.record(b, r, pattern(128, b * 8 + r));
	return im;
}

// The records of block b from the first, n of them.
Bytes records(const Image& im, int b, int n)
{
	Bytes out;
	for (int r = 0; r < n; r++)
		out = out + im.recordbytes(b + r / 8, r % 8);
	return out;
}

Bytes file(const std::string& name)
{
	const Image im = fixture();
	static const std::map<std::string, std::pair<int, int>> where = {
		{"BIG.COM", {2, 128}}, {"A.TXT", {18, 1}},  {"C.COM", {19, 1}}, {"lower.com", {21, 1}},
		{"X/Y.TXT", {22, 1}},  {"..", {23, 1}},     {"D.COM", {24, 1}}, {"NOTYPE", {25, 1}},
		{"E.TXT", {26, 1}},    {"AB.TXT", {27, 1}},
	};
	const auto [b, n] = where.at(name);
	Bytes out = records(im, b, n);
	if (name == "BIG.COM")
		out = out + im.recordbytes(20, 0);
	return out;
}

const std::string nohost = " cannot name a host file\n";

TEST(Wildcard, ExtractedToHostFilesOfTheirNames)
{
	const struct {
		std::vector<std::string> args;
		std::vector<std::string> made;
		std::string err;
		int status;
	} cases[] = {
		{{"*.*"},
		 {"A.TXT", "AB.TXT", "BIG.COM", "D.COM", "NOTYPE", "lower.com"},
		 "CP/M file X/Y.TXT" + nohost + "CP/M file .." + nohost + "CP/M file E\\x01.TXT" + nohost,
		 1},
		{{"*.COM"}, {"BIG.COM", "D.COM"}, "", 0},
		{{"*.c?m"}, {"BIG.COM", "D.COM"}, "", 0},
		{{"?.TXT"}, {"A.TXT"}, "", 0},
		{{"a*.txt"}, {"A.TXT", "AB.TXT"}, "", 0},
		{{"A*B.TXT"}, {"A.TXT", "AB.TXT"}, "", 0},
		{{"??.TXT"}, {"A.TXT", "AB.TXT"}, "CP/M file E\\x01.TXT" + nohost, 1},
		{{"*"}, {"NOTYPE"}, "CP/M file .." + nohost, 1},
		{{"-u", "1", "*.*"}, {"C.COM"}, "", 0},
		{{"*.BAS", "?.TXT"}, {"A.TXT"}, "CP/M file *.BAS not exist\n", 0},
		{{"-v", "*.COM"}, {"BIG.COM", "D.COM"}, "*.COM\n", 0},
		{{"big.com"}, {"big.com"}, "", 0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(joined(c.args));
		Sandbox sb;
		sb.put("IMG", fixture());
		const Result r = sb.ferry(concat({"-b", "-d", "IMG"}, c.args));
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		std::vector<std::string> want = c.made;
		want.push_back("IMG");
		std::sort(want.begin(), want.end());
		EXPECT_EQ(sb.files(), want);
		for (const std::string& name : c.made)
			EXPECT_EQ(firstdiff(sb.get(name), file(name == "big.com" ? "BIG.COM" : name)), "") << name;
		EXPECT_EQ(firstdiff(sb.get("IMG"), fixture().data), "");
	}
}

// A full stop stored in a name makes the host name of another file:
// FOO.TXT stored as a name alone would come out as the file named FOO of
// type TXT, one over the other. Such a file has no host name of its own;
// the controls, FOO of type TXT and A of type .B (the first full stop of
// a host name ends the name), come out whole.
TEST(Wildcard, FullStopInAFieldNamesNoHostFile)
{
	Image im;
	im.entry(0, 0, "FOO.TXT", "", 0, 1, {2});
	im.entry(1, 0, "FOO", "TXT", 0, 1, {3});
	im.entry(2, 0, "A", ".B", 0, 1, {4});
	im.record(2, 0, pattern(128, 1)).record(3, 0, pattern(128, 2)).record(4, 0, pattern(128, 3));
	Sandbox sb;
	sb.put("IMG", im.data);
	const Result r = sb.ferry({"-b", "-d", "IMG", "*.*"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "CP/M file FOO.TXT" + nohost);
	EXPECT_EQ(sb.files(), (std::vector<std::string>{"A..B", "FOO.TXT", "IMG"}));
	EXPECT_EQ(firstdiff(sb.get("FOO.TXT"), im.recordbytes(3, 0)), "");
	EXPECT_EQ(firstdiff(sb.get("A..B"), im.recordbytes(4, 0)), "");
	EXPECT_EQ(firstdiff(sb.get("IMG"), im.data), "");
}

// With -o every match goes into the one output, whatever its name, in the
// order of its first entry: BIG.COM's two extents before A.TXT.
TEST(Wildcard, IntoOneOutputInDirectoryOrder)
{
	const struct {
		std::string arg;
		std::vector<std::string> files;
	} cases[] = {
		{"*.*", {"BIG.COM", "A.TXT", "lower.com", "X/Y.TXT", "..", "D.COM", "NOTYPE", "E.TXT", "AB.TXT"}},
		{"*.COM", {"BIG.COM", "D.COM"}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.arg);
		Bytes want;
		for (const std::string& name : c.files)
			want = want + file(name);
		Sandbox sb;
		sb.put("IMG", fixture());
		Result r = sb.ferry({"-b", "-d", "IMG", "-o", "out", c.arg});
		expectok(r);
		EXPECT_EQ(firstdiff(sb.get("out"), want), "");
		r = sb.ferry({"-b", "-d", "IMG", "-o", "-", c.arg});
		expectok(r, std::string(want.begin(), want.end()));
	}
}

// Erasure (read-only files too) and -a on every entry of every file
// matched, the others as they were.
TEST(Wildcard, ErasedAndSetOnEveryMatch)
{
	const auto erased = [](std::vector<int> entries) {
		Image im = fixture();
		for (int i : entries)
			im.data[size_t(i) * 32] = 0xE5;
		return im;
	};
	const auto archived = [](std::vector<int> entries) {
		Image im = fixture();
		for (int i : entries)
			im.data[size_t(i) * 32 + 11] |= 0x80;
		return im;
	};
	const struct {
		std::vector<std::string> args;
		Image after;
		std::string err;
	} cases[] = {
		{{"-e", "*.COM"}, erased({0, 3, 7}), ""},
		{{"-e", "*.*"}, erased({0, 1, 3, 4, 5, 6, 7, 8, 9, 10}), ""},
		{{"-e", "-u", "1", "*"}, fixture(), "CP/M file * not exist\n"},
		{{"-e", "-u", "1", "?.*"}, erased({2}), ""},
		{{"-e", "A*.TXT", "b?g.com"}, erased({0, 1, 3, 10}), ""},
		{{"-a", "+a", "*.TXT"}, archived({1, 5, 9, 10}), ""},
		{{"-a", "+a", "*.??X"}, fixture(), "CP/M file *.??X not exist\n"},
		{{"-a", "+a", "*.?"}, archived({6, 8}), ""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(joined(c.args));
		Sandbox sb;
		sb.put("IMG", fixture());
		const Result r = sb.ferry(concat({"-d", "IMG"}, c.args));
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(firstdiff(sb.get("IMG"), c.after.data), "");
		EXPECT_EQ(sb.files(), std::vector<std::string>{"IMG"});
	}
}

// On a CP/M 3 directory a file's password entry goes with it; one that
// guards no file matched, the label and the stamps stay.
TEST(Wildcard, PasswordsGoWithTheirFiles)
{
	const auto disk = [] {
		Image im;
		im.stamps().label(0, "LBL", 0xB0);
		im.entry(1, 0, "A", "COM", 0, 1, {2}).entry(2, 0, "B", "COM", 0, 1, {3});
		im.password(4, 0, "A", "COM", 0x80).password(5, 0, "Z", "COM", 0x80);
		im.password(6, 1, "B", "COM", 0x80).entry(8, 0, "C", "TXT", 0, 1, {4});
		im.field(1, stamp(17000, 12, 34), stamp(17000, 12, 34), 0x80);
		im.field(2, stamp(17000, 12, 34), stamp(17000, 12, 34));
		return im;
	};
	Image after = disk();
	after.field(1, zeros(4), zeros(4)).field(2, zeros(4), zeros(4));
	for (int i : {1, 2, 4})
		after.data[size_t(i) * 32] = 0xE5;
	Sandbox sb;
	sb.put("IMG", disk());
	expectok(sb.ferry({"-d", "IMG", "-e", "*.COM"}));
	EXPECT_EQ(firstdiff(sb.get("IMG"), after.data), "");
}

}  // namespace
