// What -v says under -f auto: the format the image was taken to hold,
// before anything else, in the words that head imgcheck's report of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

TEST(Verbose, AutoSaysTheFormatFirst)
{
	const struct {
		const char* what;
		std::vector<std::string> blank;  // imgblank's arguments for img
		std::vector<std::string> args;  // imgferry's, after -d img
		std::string err;
	} cases[] = {
		{"a data image", {"img"}, {"-v", "-f", "auto", "-l"}, "format data\n"},
		{"a card", {"-f", "hd1k", "img"}, {"-v", "-f", "auto", "-l"}, "format hd1k slice 0\n"},
		{"its slice 2",
		 {"-f", "hd1k", "-s", "2", "img"},
		 {"-v", "-f", "auto", "-s", "2", "-l"},
		 "format hd1k slice 2\n"},
		{"a CPC disk, then the file",
		 {"-f", "cpc-data", "img"},
		 {"-v", "-f", "auto", "-w", "notes.txt"},
		 "format cpc-data\nnotes.txt\n"},
		// Only -v and -f auto together say it.
		{"-f auto alone", {"-f", "cpc-data", "img"}, {"-f", "auto", "-w", "notes.txt"}, ""},
		{"-v with the format named",
		 {"-f", "cpc-data", "img"},
		 {"-v", "-f", "cpc-data", "-w", "notes.txt"},
		 "notes.txt\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sb.puttext("notes.txt", "hello\n");
		expectok(sb.blank(c.blank));
		// A card of three slices, each holding a file (an empty directory
		// would be one of hd512 as well).
		const bool card = c.blank.size() > 1 && c.blank[1] == "hd1k";
		if (card)
			for (const char* n : {"0", "2"}) {
				expectok(sb.blank({"-f", "hd1k", "-s", n, "img"}));
				expectok(sb.ferry({"-d", "img", "-f", "hd1k", "-s", n, "-w", "notes.txt"}));
			}
		const Result r = sb.ferry(concat({"-d", "img"}, c.args));
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, card && c.args.back() == "-l" ? " 0: NOTES   .TXT\n" : "");
		EXPECT_EQ(r.err, c.err);
	}
}

}  // namespace
