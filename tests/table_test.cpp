// The built-in formats are written down in four places besides the
// library's table (diskimage::builtins): the names that the bash completion
// offers after -f (completion/imgferry), the three tables and the
// descriptions of imgformats(5), and the blank disks' bytes that imgblank(1)
// lists. Each is read here from the source tree and held to the library's
// table: every name in order, every number of the tables, and the skew
// lists and sector IDs that the descriptions print.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "diskimage/medium.h"
#include "diskimage/format.h"

namespace {

using diskimage::builtins;
using diskimage::containerformat;
using diskimage::Format;
using Row = std::vector<std::string>;

std::vector<std::string> lines(const std::string& relative)
{
	const std::string path = std::string(PROJECT_SOURCE_DIR) + "/" + relative;
	std::ifstream in(path);
	EXPECT_TRUE(in) << "cannot read " << path;
	std::vector<std::string> all;
	for (std::string line; std::getline(in, line);)
		all.push_back(line);
	return all;
}

std::vector<std::string> words(const std::string& text)
{
	std::istringstream in(text);
	return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

bool startswith(const std::string& s, const std::string& prefix)
{
	return s.compare(0, prefix.size(), prefix) == 0;
}

std::string hex(int byte)
{
	char buf[8];
	std::snprintf(buf, sizeof buf, "0x%02X", byte);
	return buf;
}

std::vector<std::string> names()
{
	std::vector<std::string> all;
	for (const Format& f : builtins)
		all.emplace_back(f.name);
	return all;
}

// The cells of an mdoc row ".It Cm data Ta 26 Ta ...", each without the
// macro (Em, Cm) that sets its font.
Row cells(const std::string& line)
{
	Row row;
	std::string rest = line.substr(4);
	for (;;) {
		const size_t ta = rest.find(" Ta ");
		std::string cell = rest.substr(0, ta);
		for (const char* font : {"Em ", "Cm "})
			if (startswith(cell, font))
				cell.erase(0, 3);
		row.push_back(cell);
		if (ta == std::string::npos)
			return row;
		rest.erase(0, ta + 4);
	}
}

// The rows below the header of the .Bl -column table whose header row is
// `header`, in the page of the source tree at `relative`; fails the test
// when the page has no such table.
std::vector<Row> table(const std::string& relative, const Row& header)
{
	const std::vector<std::string> page = lines(relative);
	for (size_t i = 0; i < page.size(); ++i) {
		if (!startswith(page[i], ".Bl -column") || i + 1 == page.size() || cells(page[i + 1]) != header)
			continue;
		std::vector<Row> rows;
		for (size_t j = i + 2; j < page.size() && page[j] != ".El"; ++j)
			if (startswith(page[j], ".It "))
				rows.push_back(cells(page[j]));
		return rows;
	}
	ADD_FAILURE() << relative << " has no table with the header " << testing::PrintToString(header);
	return {};
}

// The section "Built-in formats" of the page, up to the next section.
std::vector<std::string> builtinsection(const std::vector<std::string>& page)
{
	std::vector<std::string> section;
	bool in = false;
	for (const std::string& line : page) {
		if (startswith(line, ".Ss ") || startswith(line, ".Sh "))
			in = line == ".Ss Built-in formats";
		else if (in)
			section.push_back(line);
	}
	EXPECT_FALSE(section.empty()) << "man/imgformats.5 has no section Built-in formats";
	return section;
}

// Each format's description there: the lines of each ".It Cm name" of its
// tag list, by name in the page's order.
std::vector<std::pair<std::string, std::vector<std::string>>> descriptions(const std::vector<std::string>& section)
{
	std::vector<std::pair<std::string, std::vector<std::string>>> all;
	std::vector<bool> tag;  // the open lists, innermost last: whether a tag list
	for (const std::string& line : section) {
		if (startswith(line, ".Bl ")) {
			tag.push_back(startswith(line, ".Bl -tag"));
		} else if (line == ".El") {
			if (!tag.empty())
				tag.pop_back();
		} else if (tag.size() == 1 && tag.back() && startswith(line, ".It Cm ")) {
			all.push_back({line.substr(7), {}});
			continue;
		}
		if (!all.empty() && !tag.empty())
			all.back().second.push_back(line);
	}
	return all;
}

// The numbers of the description's first literal display.
std::vector<std::string> display(const std::vector<std::string>& description)
{
	std::string text;
	bool in = false;
	for (const std::string& line : description) {
		if (startswith(line, ".Bd -literal"))
			in = true;
		else if (line == ".Ed" && in)
			break;
		else if (in)
			text += line + "\n";
	}
	return words(text);
}

std::vector<std::string> skewof(const Format& f)
{
	std::vector<std::string> all;
	for (int s = 0; s < f.spt; ++s)
		all.push_back(std::to_string(f.skew[s]));
	return all;
}

// The skew of n as CP/M's DISKDEF lays it out: each record n positions on
// from the one before, around the track; where that comes back to the
// start of the round, the next round starts one position further on.
std::vector<int> diskdefskew(int spt, int n)
{
	std::vector<int> positions;
	int next = 0, base = 0;
	for (int s = 0; s < spt; ++s) {
		positions.push_back(next);
		next = (next + n) % spt;
		if (next == base)
			next = ++base;
	}
	return positions;
}

// The one line of completion/imgferry that lists the built-in names, in the
// library's order: the order in which the names are offered.
TEST(Table, CompletionOffersTheBuiltinNamesInOrder)
{
	std::vector<std::vector<std::string>> lists;
	for (const std::string& line : lines("completion/imgferry")) {
		const size_t in = line.find("for name in ");
		const size_t end = line.rfind("; do");
		if (in != std::string::npos && end != std::string::npos && end > in)
			lists.push_back(words(line.substr(in + 12, end - in - 12)));
	}
	ASSERT_EQ(lists.size(), 1U) << "completion/imgferry should list the built-in names on one line";
	EXPECT_EQ(lists[0], names());
}

// The first table: the disk parameter block of each format, al0 and al1 as
// two hexadecimal digits.
TEST(Table, ManParametersAreTheLibrarys)
{
	const std::vector<Row> rows =
		table("man/imgformats.5", {"name", "spt", "bsh", "exm", "dsm", "drm", "al0", "al1", "off"});
	ASSERT_EQ(rows.size(), builtins.size());
	for (size_t i = 0; i < builtins.size(); ++i) {
		const Format& f = builtins[i];
		const Row want = {f.name,
				  std::to_string(f.spt),
				  std::to_string(f.bsh),
				  std::to_string(f.exm),
				  std::to_string(f.dsm),
				  std::to_string(f.drm),
				  hex(f.al0),
				  hex(f.al1),
				  std::to_string(f.off)};
		EXPECT_EQ(rows[i], want) << "row " << i + 1;
	}
}

// The second table: the block size, the skew, the sizes; "none" for no
// slice. The skew column says "none", a number n, whose layout is
// DISKDEF's skew of n, or "pairs", which keeps each 256-byte sector's two
// records side by side.
TEST(Table, ManLayoutIsTheLibrarys)
{
	const std::vector<Row> rows = table("man/imgformats.5", {"name", "block", "skew", "size", "blank", "slice"});
	ASSERT_EQ(rows.size(), builtins.size());
	for (size_t i = 0; i < builtins.size(); ++i) {
		const Format& f = builtins[i];
		const Row& row = rows[i];
		ASSERT_EQ(row.size(), 6U) << "row " << i + 1;
		const Row want = {f.name,
				  std::to_string(128 << f.bsh),
				  row[2],
				  std::to_string(f.size),
				  std::to_string(f.blank),
				  f.slice ? std::to_string(f.slice) : "none"};
		EXPECT_EQ(row, want) << "row " << i + 1;

		const std::string& skew = row[2];
		EXPECT_EQ(skew != "none", f.skew != nullptr) << f.name << ": skew " << skew;
		if (f.skew == nullptr || skew == "none")
			continue;
		std::vector<int> positions(f.skew, f.skew + f.spt);
		if (skew == "pairs") {
			EXPECT_EQ(f.spt % 2, 0) << f.name;
			std::vector<int> seen(size_t(f.spt), 0);
			for (int s = 0; s < f.spt; ++s) {
				const int p = positions[size_t(s)];
				ASSERT_TRUE(p >= 0 && p < f.spt) << f.name << ": record " << s;
				EXPECT_EQ(++seen[size_t(p)], 1) << f.name << ": position " << p << " twice";
				if (s % 2) {
					EXPECT_EQ(p, positions[size_t(s - 1)] + 1) << f.name << ": record " << s;
				} else {
					EXPECT_EQ(p % 2, 0) << f.name << ": record " << s;
				}
			}
		} else if (skew.find_first_not_of("0123456789") == std::string::npos) {
			EXPECT_EQ(positions, diskdefskew(f.spt, std::stoi(skew))) << f.name << ": skew " << skew;
		} else {
			ADD_FAILURE() << f.name << ": the skew column says " << skew;
		}
	}
}

// The third table: the physical sector of each format of containers, and
// those alone, in the library's order: its bytes, the first sector's ID as
// two hexadecimal digits, the sides, the tracks of a whole disk and the
// bytes of the new container that imgblank makes. A format left out is one
// of raw files, so its sector is the default one.
TEST(Table, ManSectorsAreTheLibrarys)
{
	const std::vector<Row> rows =
		table("man/imgformats.5", {"name", "secsize", "first", "sides", "tracks", "file"});
	std::vector<Row> want;
	for (const Format& f : builtins)
		if (containerformat(f))
			want.push_back({f.name, std::to_string(f.secsize), hex(f.first), std::to_string(f.sides),
					std::to_string(diskimage::formattracks(f)),
					std::to_string(diskimage::containersize(f))});
	EXPECT_EQ(rows, want);
}

// imgblank(1) lists the bytes of each format's blank disk, after each
// number perhaps a word on it: a slice, or a new container, whose bytes are
// its headers' and its sectors'.
TEST(Table, BlankPageGivesEachBlanksBytes)
{
	const std::vector<Row> rows = table("man/imgblank.1", {"name", "bytes"});
	ASSERT_EQ(rows.size(), builtins.size());
	for (size_t i = 0; i < builtins.size(); ++i) {
		const Format& f = builtins[i];
		const long long bytes = containerformat(f) ? diskimage::containersize(f) : f.blank;
		ASSERT_EQ(rows[i].size(), 2U) << "row " << i + 1;
		EXPECT_EQ(rows[i][0], f.name) << "row " << i + 1;
		EXPECT_EQ(words(rows[i][1]).at(0), std::to_string(bytes)) << f.name;
	}
}

// Below the tables, each format has its own description, in the tables'
// order; a format with a skew prints its positions there, in the first
// literal display of its description, and a format of containers the IDs
// of a track's sectors, "0xC1 to 0xC9".
TEST(Table, ManDescribesEachFormatWithItsSkew)
{
	const auto all = descriptions(builtinsection(lines("man/imgformats.5")));
	std::vector<std::string> described;
	for (const auto& [name, text] : all)
		described.push_back(name);
	ASSERT_EQ(described, names());
	for (size_t i = 0; i < builtins.size(); ++i) {
		const Format& f = builtins[i];
		if (f.skew) {
			EXPECT_EQ(display(all[i].second), skewof(f)) << f.name;
		}
		if (containerformat(f)) {
			std::string text;
			for (const std::string& line : all[i].second)
				text += line + " ";
			const std::string ids =
				hex(f.first) + " to " + hex(f.first + diskimage::sectorspertrack(f) - 1);
			EXPECT_NE(text.find(ids), std::string::npos) << f.name << ": no " << ids;
		}
	}
}

}  // namespace
