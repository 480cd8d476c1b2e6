// The attribute bits, end to end: a name is matched as CP/M matches it,
// bit 7 of its name and type bytes ignored; a replacement keeps read-only
// and system and clears archive; -a sets and clears the three bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

// GAME.BAS read-only, system and archive in two extents, and NOTE.TXT with
// bit 7 of its first name byte (a user's attribute) set.
Image fixture()
{
	Image im;
	im.entry(0, 0, "GAME", "\xC2\xC1\xD3", 0, 128);
	setslots(im, 0, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
	im.entry(1, 0, "GAME", "\xC2\xC1\xD3", 1, 1, {18});
	im.entry(2, 0, "\xCEOTE", "TXT", 0, 1, {19});
	im.record(2, 0, bytes("game\r\n"), 0x1A);
	im.record(19, 0, bytes("note\r\n"), 0x1A);
	return im;
}

Image typed(Image im, const std::vector<int>& entries, const std::string& type)
{
	for (int i : entries)
		for (int k = 0; k < 3; k++)
			im.data[size_t(i) * 32 + 9 + size_t(k)] = static_cast<unsigned char>(type[size_t(k)]);
	return im;
}

TEST(Attributes, BitSevenIsNoPartOfTheName)
{
	const Image im = fixture();
	Image erased = im;
	erased.data[0] = erased.data[32] = 0xE5;
	// Replaced: the first free entry and block, read-only and system kept,
	// archive cleared, the user's bit of the name gone with the old name.
	Image replaced = erased;
	replaced.entry(0, 0, "GAME", "\xC2\xC1S", 0, 1, {20}).record(20, 0, bytes("new\r\n"), 0x1A);
	Image note = im;
	note.entry(2, 0, "NOTE", "TXT", 0, 1, {20}).record(20, 0, bytes("new\r\n"), 0x1A);
	const struct {
		std::vector<std::string> args;
		std::string out, err;
		Image after;
	} cases[] = {
		{{"-o", "-", "GAME.BAS"}, "game\n", "", im},
		{{"-o", "-", "note.txt"}, "note\n", "", im},
		{{"-e", "game.bas"}, "", "", erased},
		{{"-w", "GAME.BAS"}, "", "CP/M file GAME.BAS exist\n", im},
		{{"-w", "-e", "game.bas"}, "", "", replaced},
		{{"-w", "-e", "note.txt"}, "", "", note},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(joined(c.args));
		Sandbox sb;
		sb.put("IMG", im);
		sb.puttext("game.bas", "new\n");
		sb.puttext("GAME.BAS", "new\n");
		sb.puttext("note.txt", "new\n");
		const Result r = sb.ferry(concat({"-d", "IMG"}, c.args));
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(firstdiff(sb.get("IMG"), c.after.data), "");
	}
}

TEST(Attributes, SetAndClearedOnEveryEntry)
{
	const struct {
		std::string attrs, type;
	} cases[] = {
		{"+r", "\xC2\x41S"},      {"-r", "BAS"},
		{"-r+s", "B\xC1S"},       {"+rs", "\xC2\xC1S"},
		{"+rsa", "\xC2\xC1\xD3"}, {"-a", "\xC2\x41S"},
		{"+a-r", "BA\xD3"},       {"+s-s", "\xC2\x41S"},  // the later group wins
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.attrs);
		const Image im = typed(fixture(), {0, 1}, "\xC2\x41S");
		Sandbox sb;
		sb.put("IMG", im);
		const Result r = sb.ferry({"-d", "IMG", "-a", c.attrs, "game.bas", "nosuch.txt"});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, "CP/M file nosuch.txt not exist\n");
		EXPECT_EQ(firstdiff(sb.get("IMG"), typed(im, {0, 1}, c.type).data), "");
	}
}

// Nothing is changed by an -a value outside the grammar, nor beside another mode;
// the same run with a sound value and alone sets the bit.
TEST(Attributes, RefusedValuesAndModes)
{
	const std::string exclusive = "-a excludes -w, -e, -l and -o\n";
	const struct {
		std::vector<std::string> args;
		std::string err;
	} cases[] = {
		{{"-a", "", "game.bas"}, ferryusage},
		{{"-a", "r", "game.bas"}, ferryusage},
		{{"-a", "+", "game.bas"}, ferryusage},
		{{"-a", "+r-", "game.bas"}, ferryusage},
		{{"-a", "++r", "game.bas"}, ferryusage},
		{{"-a", "+x", "game.bas"}, ferryusage},
		{{"-a", "+R", "game.bas"}, ferryusage},
		{{"-a", "=r", "game.bas"}, ferryusage},
		{{"-a", "+r,s", "game.bas"}, ferryusage},
		{{"-a", "+r"}, ferryusage},
		{{"-a"}, ferryusage},
		{{"-a", "+r", "-w", "game.bas"}, exclusive},
		{{"-a", "+r", "-e", "game.bas"}, exclusive},
		{{"-l", "-a", "+r"}, exclusive},
		{{"-a", "+r", "-o", "out", "game.bas"}, exclusive},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(joined(c.args));
		Sandbox sb;
		sb.put("IMG", fixture());
		const Result r = sb.ferry(concat({"-d", "IMG"}, c.args));
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(sb.get("IMG"), fixture().data);
		EXPECT_FALSE(sb.exists("out"));
	}
	Sandbox sb;
	sb.put("IMG", fixture());
	expectok(sb.ferry({"-d", "IMG", "-a", "-r", "game.bas"}));
	EXPECT_EQ(firstdiff(sb.get("IMG"), typed(fixture(), {0, 1}, "B\xC1\xD3").data), "");
}

}  // namespace
