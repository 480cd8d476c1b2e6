// --help and --version: answered only as a program's one argument, on
// standard output with status 0; anywhere else they are what each
// program's own rules make of them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

struct Program {
	const char* name;
	const char* path;
	std::string usage;
	std::string letters;  // the options, each on a line of its own
};

const std::vector<Program> programs = {
	{"imgferry", IMGFERRY, ferryusage, "aAbdefHlnosuvw"},
	{"imgcheck", IMGCHECK, checkusage, "1fsu"},
	{"imgdisk", IMGDISK, diskusage, "w"},
	{"imgblank", IMGBLANK, blankusage, "fs"},
};

TEST(Help, HelpAndVersionAlone)
{
	for (const Program& p : programs) {
		SCOPED_TRACE(p.name);
		Sandbox sb;
		Result r = sb.program(p.path, {"--help"});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		std::istringstream lines(r.out);
		std::string line;
		std::getline(lines, line);
		EXPECT_EQ(line + "\n", p.usage);
		std::string seen;
		while (std::getline(lines, line)) {
			ASSERT_GE(line.size(), 4u) << line;
			EXPECT_EQ(line.substr(0, 3), "  -") << line;
			seen += line[3];
		}
		EXPECT_EQ(seen, p.letters);

		r = sb.program(p.path, {"--version"});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, std::string(p.name) + " " + FAMILY_VERSION + "\n");
		EXPECT_EQ(r.err, "");
		EXPECT_TRUE(std::filesystem::is_empty(sb.dir)) << "no file made";
	}
}

// Beside other arguments they are not options of their own.
TEST(Help, NotAloneTheyAreWhatTheyWere)
{
	Sandbox sb;
	Result r = sb.ferry({"--help", "-l"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, ferryusage);
	r = sb.check({"--version", "DRIVEH"});
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, checkusage);
	r = sb.disk({"--help", "a", "b"});
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, diskusage);
	r = sb.blank({"--help", "x"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_TRUE(sb.exists("--help") && sb.exists("x"));
	r = sb.blank({"--", "--version"});
	EXPECT_EQ(r.status, 0);
	EXPECT_TRUE(sb.exists("--") && sb.exists("--version"));
}

}  // namespace
