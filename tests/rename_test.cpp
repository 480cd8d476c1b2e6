// -n end to end: every entry of the file takes the new user, name and
// type, each attribute bit at its place; a CP/M 3 file's password entry
// and stamps go with it; an existing new name, a missing old one and the
// refused command lines change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

// GAME.COM of two extents, bit 7 set in name byte 2 and type bytes 1 and
// 3, OTHER.TXT, and TAKEN.COM of user 3.
Image fixture()
{
	Image im;
	im.entry(0, 0, "G\xC1ME", "\xC3O\xCD", 0, 128);
	setslots(im, 0, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
	im.entry(1, 0, "OTHER", "TXT", 0, 1, {18});
	im.entry(2, 0, "G\xC1ME", "\xC3O\xCD", 1, 1, {19});
	im.entry(3, 3, "TAKEN", "COM", 0, 1, {20});
	im.record(19, 0, bytes("the end"));
	return im;
}

// The fixture with GAME.COM's entries as user, name and type.
Image renamed(int user, const std::string& name, const std::string& type)
{
	Image im = fixture();
	im.entry(0, user, name, type, 0, 128);
	setslots(im, 0, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
	im.entry(2, user, name, type, 1, 1, {19});
	return im;
}

const std::string exclusive = "-n excludes -w, -e, -l, -o and -a\n";

TEST(Rename, EveryEntryItsAttributesKept)
{
	const struct {
		std::vector<std::string> args;
		Image after;
	} cases[] = {
		{{"-n", "play.bin", "game.com"},
		 renamed(0,
			 "P\xCC"
			 "AY",
			 "\xC2I\xCE")},
		{{"-n", "3:GAME.COM", "game.com"}, renamed(3, "G\xC1ME", "\xC3O\xCD")},
		{{"-n", "12:G.C", "GAME.COM"}, renamed(12, "G\xA0", "\xC3 \xA0")},
		{{"-n", "LONGNAMES.TXT", "game.com"}, renamed(0, "L\xCFNGNAME", "\xD4X\xD4")},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(joined(c.args));
		Sandbox sb;
		sb.put("IMG", fixture());
		expectok(sb.ferry(concat({"-d", "IMG"}, c.args)));
		EXPECT_EQ(firstdiff(sb.get("IMG"), c.after.data), "");
	}
	// The file renamed is the file it was.
	Sandbox sb;
	sb.put("IMG", fixture());
	expectok(sb.ferry({"-d", "IMG", "-n", "7:x.y", "game.com"}));
	const Result r = sb.ferry({"-d", "IMG", "-u", "7", "-b", "-o", "-", "x.y"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out.size(), 129u * 128);
	EXPECT_EQ(r.out.substr(128 * 128, 7), "the end");
	// And back from user 7, -u naming the old one's.
	expectok(sb.ferry({"-d", "IMG", "-u", "7", "-n", "0:GAME.COM", "x.y"}));
	EXPECT_EQ(firstdiff(sb.get("IMG"), fixture().data), "");
}

TEST(Rename, RefusedChangesNothing)
{
	const struct {
		std::vector<std::string> args;
		std::string err;
		int status;
	} cases[] = {
		{{"-n", "other.txt", "game.com"}, "CP/M file other.txt exist\n", 0},
		{{"-n", "3:taken.com", "game.com"}, "CP/M file 3:taken.com exist\n", 0},
		{{"-n", "game.com", "GAME.COM"}, "CP/M file game.com exist\n", 0},
		{{"-n", "x.y", "missing.com"}, "CP/M file missing.com not exist\n", 0},
		{{"-n", "x.y", "-u", "3", "game.com"}, "CP/M file game.com not exist\n", 0},
		{{"-n", "229:x.y", "game.com"}, "invalid user number 229\n", 1},
		{{"-u", "229", "-n", "x.y", "game.com"}, "invalid user number 229\n", 1},
		{{"-n", "3:", "-d", "none", "game.com"}, ferryusage, 1},
		{{"-n", "x?", "-d", "none", "game.com"}, "new name x? holds a wildcard\n", 1},
		{{"-n", "x*.y", "game.com"}, "new name x*.y holds a wildcard\n", 1},
		{{"-n", "3:", "game.com"}, ferryusage, 1},
		{{"-n", "x.y"}, ferryusage, 1},
		{{"-n", "x.y", "game.com", "other.txt"}, ferryusage, 1},
		{{"-n"}, ferryusage, 1},
		{{"-n", "x.y", "-e", "game.com"}, exclusive, 1},
		{{"-n", "x.y", "-w", "game.com"}, exclusive, 1},
		{{"-n", "x.y", "-l"}, exclusive, 1},
		{{"-n", "x.y", "-o", "out", "game.com"}, exclusive, 1},
		{{"-n", "x.y", "-a", "+r", "game.com"}, exclusive, 1},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(joined(c.args));
		Sandbox sb;
		sb.put("IMG", fixture());
		const Result r = sb.ferry(concat({"-d", "IMG"}, c.args));
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(firstdiff(sb.get("IMG"), fixture().data), "");
		EXPECT_EQ(sb.files(), std::vector<std::string>{"IMG"});
	}
}

// On a CP/M 3 directory the password entry moves with its file and the
// stamps stay in the entry's slot; users 16 to 33 hold no files there, and
// a file with a password stays among users 0 to 15, where its password
// entry can follow. A CP/M 2.2 directory takes user 17.
TEST(Rename, Cpm3PasswordAndStampsGoWithIt)
{
	const auto disk = [](int user, const std::string& name) {
		Image im;
		im.stamps().label(0, "LBL", 0xB0);
		im.entry(1, user, name, "COM", 0, 1, {2}).password(2, user, name, "COM", 0x80);
		im.field(1, stamp(17000, 12, 34), stamp(17001, 8, 0), 0x80);
		im.entry(4, 0, "PLAIN", "TXT", 0, 1, {3});
		return im;
	};
	const struct {
		std::vector<std::string> args;
		Image after;
		std::string err;
	} cases[] = {
		{{"-n", "2:B.COM", "a.com"}, disk(2, "B"), ""},
		{{"-n", "17:B.COM", "a.com"}, disk(0, "A"), "invalid user number 17\n"},
		{{"-n", "33:B.COM", "a.com"}, disk(0, "A"), "invalid user number 33\n"},
		{{"-n", "40:B.COM", "a.com"}, disk(0, "A"), "invalid user number 40\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(joined(c.args));
		Sandbox sb;
		sb.put("IMG", disk(0, "A"));
		const Result r = sb.ferry(concat({"-d", "IMG"}, c.args));
		EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(firstdiff(sb.get("IMG"), c.after.data), "");
	}
	Sandbox sb;
	Image plain = fixture();
	sb.put("IMG", plain);
	expectok(sb.ferry({"-d", "IMG", "-n", "17:GAME.COM", "game.com"}));
	EXPECT_EQ(firstdiff(sb.get("IMG"), renamed(17, "G\xC1ME", "\xC3O\xCD").data), "");
}

}  // namespace
