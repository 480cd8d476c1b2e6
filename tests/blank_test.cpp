// End-to-end tests of imgblank: what it creates, what it overwrites, how it
// goes on after a failed name, and that imgferry reads the result as an
// empty image.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

const std::string blank(32768, '\xE5');

bool isblank(const Sandbox& sb, const std::string& name)
{
	return sb.exists(name) && sb.gettext(name) == blank;
}

TEST(Blank, NoArgumentIsUsage)
{
	Sandbox sb;
	const Result r = sb.blank({});
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "usage: imgblank [-f format [-s slice]] file ...\n");
	EXPECT_TRUE(fs::is_empty(sb.dir));
}

struct Case {
	std::vector<std::string> args;
	int status;
	std::string err;
	std::vector<std::string> made;  // every file that ends up blank
};

// Each name is a file, whatever it looks like, and a failed one does not
// stop the others.
TEST(Blank, MakesEachName)
{
	const std::vector<Case> cases = {
		{{"img"}, 0, "", {"img"}},
		{{"-x"}, 0, "", {"-x"}},
		{{"-"}, 0, "", {"-"}},
		{{"a", "-x", "-"}, 0, "", {"a", "-x", "-"}},
		{{"img", "img"}, 0, "", {"img"}},
		{{"a", "nodir/b", "c"}, 1, "cannot open nodir/b\n", {"a", "c"}},
		{{"sub", "a"}, 1, "cannot open sub\n", {"a"}},
		{{"/dev/full", "a"}, 1, "cannot write to /dev/full\n", {"a"}},
		// Only a leading -f or -s followed by a value is an option.
		{{"-f", "data", "img"}, 0, "", {"img"}},
		{{"-f"}, 0, "", {"-f"}},
		{{"-fdata", "-s1"}, 0, "", {"-fdata", "-s1"}},
		{{"img", "-f", "data"}, 0, "", {"img", "-f", "data"}},
		{{"-f", "data"}, 2, "usage: imgblank [-f format [-s slice]] file ...\n", {}},
		{{"-s", "1", "img"}, 2, "-s needs -f with a format that has slices\n", {}},
		{{"-f", "hd1k", "-s", "256", "img"}, 2, "slice must be a number from 0 to 255\n", {}},
		{{"-f", "hd1k", "-s", "", "img"}, 2, "slice must be a number from 0 to 255\n", {}},
		{{"-f", "nosuch", "img"}, 2, unknownformat("nosuch"), {}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(joined(c.args));
		Sandbox sb;
		fs::create_directory(sb.path("sub"));
		const Result r = sb.blank(c.args);
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		size_t files = 0;
		for (const fs::directory_entry& e : fs::directory_iterator(sb.dir))
			files += e.is_regular_file();
		EXPECT_EQ(files, c.made.size());
		for (const std::string& name : c.made)
			EXPECT_TRUE(isblank(sb, name)) << name;
		EXPECT_TRUE(fs::is_empty(sb.path("sub")));
	}
}

// Whatever a file held before, longer or shorter, it ends up blank.
TEST(Blank, OverwritesExistingFiles)
{
	Sandbox sb;
	sb.put("long", repeat('x', 40000));
	sb.put("short", bytes("x"));
	sb.put("empty", Bytes{});
	sb.put("full", Image(243 * 1024).entry(0, 0, "HELLO", "TXT", 0, 1, {242}).record(242, 0, bytes("hi")));
	const Result r = sb.blank({"long", "short", "empty", "full"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "");
	for (const char* name : {"long", "short", "empty", "full"})
		EXPECT_TRUE(isblank(sb, name)) << name << " holds " << sb.get(name).size() << " bytes";
}

// A fresh image holds no file, and all of its blocks are free for one.
TEST(Blank, ImgferryReadsItAsEmpty)
{
	Sandbox sb;
	ASSERT_EQ(sb.blank({"DRIVEH"}).status, 0);
	Result r = sb.ferry({"-l"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(isblank(sb, "DRIVEH"));

	sb.puttext("NEW.TXT", "a\n");
	r = sb.ferry({"-w", "NEW.TXT"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	r = sb.ferry({"-l"});
	EXPECT_EQ(r.out, " 0: NEW     .TXT\n");
	const Image expected = Image().entry(0, 0, "NEW", "TXT", 0, 1, {2}).record(2, 0, bytes("a\r\n"), 0x1A);
	EXPECT_EQ(hexdump(sb.get("DRIVEH")), hexdump(expected.data));
}

}  // namespace
