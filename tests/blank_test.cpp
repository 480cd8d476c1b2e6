// End-to-end tests of imgblank: what it creates, what it overwrites, how it
// goes on after a failed name, and that imgferry reads the result as an
// empty image; for the formats of DSK containers, the new container byte
// for byte, a container blanked in its sectors' data alone, and the
// containers it leaves as they are.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsk.h"
#include "fault.h"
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
	EXPECT_EQ(r.err, blankusage);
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
		// Only a leading -f or -s with a value, attached or the next
		// argument, is an option; one given twice is a usage error.
		{{"-f", "data", "img"}, 0, "", {"img"}},
		{{"-f"}, 0, "", {"-f"}},
		{{"-fdata", "img"}, 0, "", {"img"}},
		{{"-F", "data", "img"}, 0, "", {"-F", "data", "img"}},
		{{"-fdata", "-s1"}, 2, blankusage, {}},
		{{"-f", "data", "-fdata", "img"}, 2, blankusage, {}},
		{{"-f", "hd1k", "-s", "0", "-s1", "img"}, 2, blankusage, {}},
		{{"-fhd1k", "-s1", "-s", "1", "img"}, 2, blankusage, {}},
		{{"img", "-f", "data"}, 0, "", {"img", "-f", "data"}},
		{{"-f", "data"}, 2, blankusage, {}},
		{{"-s", "1", "img"}, 2, "format data has no slices\n", {}},
		{{"-f", "cpc-data", "-s", "0", "img"}, 2, "format cpc-data has no slices\n", {}},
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

// A container as imgblank makes one of a format: each track of `count`
// sectors of size code n, from ID first in order, every data byte 0xE5.
dsk::Disk fresh(int first, int count = 9, int sides = 1, int tracks = 40, int n = 2)
{
	dsk::Disk d;
	d.tracks = tracks;
	d.sides = sides;
	for (int i = 0; i < tracks * sides; i++) {
		dsk::Track t;
		t.n = n;
		for (int k = 0; k < count; k++)
			t.sectors.push_back({first + k, n, 0, 0, repeat(0xE5, size_t(128) << n)});
		d.blocks.push_back(t);
	}
	return d;
}

// Its bytes, the disk information naming imgblank as their creator.
Bytes made(const dsk::Disk& d)
{
	Bytes b = dsk::build(d);
	putat(b, 34, zeros(14));
	putat(b, 34, bytes("imgblank"));
	return b;
}

// d with every sector's data of bytes other than 0xE5, each sector's its own.
dsk::Disk written(dsk::Disk d)
{
	int seed = 0;
	for (dsk::Track& t : d.blocks)
		for (dsk::Sector& s : t.sectors)
			s.data = pattern(s.data.size(), ++seed);
	return d;
}

// Formats of containers that only a definition gives: two sides of 40
// cylinders, ten 512-byte sectors from ID 0 (a track block of 5376 bytes);
// and 10 tracks of seven 8192-byte sectors, a track block longer than a
// request of imgblank's.
const std::string definitions =
	"twoside spt=40 bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=1 size=409600 secsize=512 sides=2 first=0\n"
	"big spt=448 bsh=7 exm=15 dsm=34 drm=63 al0=0x80 al1=0 off=0 size=573440 secsize=8192\n";

struct NewCase {
	std::string format;
	dsk::Disk want;
	size_t size;
};

// A new container: each track formatted with the format's sectors in the
// order of their IDs, every data byte 0xE5. It replaces a raw file no
// longer than itself, and leaves a longer one as it was.
TEST(Blank, MakesDskContainers)
{
	const std::vector<NewCase> cases = {
		{"cpc-data", fresh(0xC1), 194816},
		{"cpc-system", fresh(0x41), 194816},
		{"pcw", fresh(0x01), 194816},
		{"twoside", fresh(0, 10, 2), 256 + 80 * 5376},
		{"big", fresh(1, 7, 1, 10, 6), 256 + 10 * 57600},
	};
	for (const NewCase& c : cases) {
		SCOPED_TRACE(c.format);
		Sandbox sb;
		sb.puttext("formats", definitions);
		const Env env("IMGFERRY_FORMATS", sb.path("formats").c_str());
		sb.put("old", repeat('x', c.size));
		sb.put("long", repeat('x', c.size + 1));
		const Result r = sb.blank({"-f", c.format, "new", "long", "old"});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, "long is " + std::to_string(c.size + 1) + " bytes, longer than " + an(c.format) +
					 " disk; imgblank blanks whole disks only\n");
		const Bytes want = made(c.want);
		ASSERT_EQ(want.size(), c.size);
		EXPECT_EQ(firstdiff(sb.get("new"), want), "");
		EXPECT_EQ(firstdiff(sb.get("old"), want), "");
		EXPECT_EQ(sb.get("long"), repeat('x', c.size + 1));
		EXPECT_EQ(sb.files(), (std::vector<std::string>{"formats", "long", "new", "old"}));
	}
	// And against numbers worked out by hand, not by the fixture: a
	// cpc-data track block is 256 + 9 * 512 bytes, 19 pages.
	Sandbox sb;
	expectok(sb.blank({"-f", "cpc-data", "new"}));
	const Bytes d = sb.get("new");
	EXPECT_EQ(hexdump(at(d, 0, 56)), hexdump(bytes("EXTENDED CPC DSK File\r\nDisk-Info\r\nimgblank") + zeros(6) +
						 Bytes{40, 1, 0, 0, 19, 19, 19, 19}));
	EXPECT_EQ(hexdump(at(d, 256 + 39 * 4864, 40)),
		  hexdump(bytes("Track-Info\r\n") + zeros(4) + Bytes{39, 0, 0, 0, 2, 9, 0x4E, 0xE5} +
			  Bytes{39, 0, 0xC1, 2, 0, 0, 0, 2, 39, 0, 0xC2, 2, 0, 0, 0, 2}));
	EXPECT_EQ(at(d, 256 + 39 * 4864 + 24 + 8 * 8 + 2, 1), Bytes{0xC9});
	EXPECT_EQ(at(d, 256 + 39 * 4864 + 256, 4608), repeat(0xE5, 4608));
}

struct InPlaceCase {
	std::string what, format;
	dsk::Disk disk;  // as it is once blank
	dsk::Disk fresh;  // a new one of the format
};

// A container of the format's geometry keeps everything but its sectors'
// data, in whatever order its tracks store them and whatever lies between
// them, and stays the file it was: another name for it sees the blank. A
// new container made before it in the run leaves nothing of its headers in
// the blank's bytes.
TEST(Blank, BlanksContainerSectorsWhereTheyLie)
{
	dsk::Disk extended = dsk::blank(0xC1);
	for (dsk::Sector& s : extended.track(0).sectors)
		s.st1 = 0x80;  // the end of the cylinder, as a drive reads a track's last sector
	extended.track(20).spare = 2;
	dsk::Disk sides = fresh(0, 10, 2);
	for (dsk::Track& t : sides.blocks)
		std::reverse(t.sectors.begin(), t.sectors.end());
	const std::vector<InPlaceCase> cases = {
		{"extended", "cpc-data", extended, fresh(0xC1)},
		{"standard", "cpc-data", dsk::blank(0xC1, false), fresh(0xC1)},
		{"two sides", "twoside", sides, fresh(0, 10, 2)},
	};
	for (const InPlaceCase& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sb.puttext("formats", definitions);
		const Env env("IMGFERRY_FORMATS", sb.path("formats").c_str());
		sb.put("disk.dsk", dsk::build(written(c.disk)));
		fs::create_hard_link(sb.path("disk.dsk"), sb.path("link"));
		expectok(sb.blank({"-f", c.format, "new", "disk.dsk"}));
		EXPECT_EQ(firstdiff(sb.get("link"), dsk::build(c.disk)), "");
		EXPECT_EQ(firstdiff(sb.get("new"), made(c.fresh)), "");
		EXPECT_EQ(sb.files(), (std::vector<std::string>{"disk.dsk", "formats", "link", "new"}));
	}
}

struct LeftCase {
	const char* what;
	std::vector<std::string> args;
	Bytes disk;
	std::string err;
};

// A cpc-data container as dsk::blank makes it, changed.
Bytes cpcdatadisk(const std::function<void(dsk::Disk&)>& change)
{
	dsk::Disk d = dsk::blank(0xC1);
	change(d);
	return dsk::build(d);
}

// A container that is no disk of the format's geometry, one with a sector
// that cannot take the write, and any container under a format of raw
// files are left as they were; the other names are still made.
TEST(Blank, LeavesOtherContainersAsTheyWere)
{
	const std::string geometry = "disk.dsk is a DSK container of another geometry than a cpc-data disk\n";
	const std::string cannot = "disk file disk.dsk: ";
	const Bytes cpc = dsk::build(dsk::blank(0xC1));
	dsk::Disk sides = fresh(0, 10, 2);
	sides.sector(1, 1, 4).st2 = 0x20;
	const std::vector<LeftCase> cases = {
		{"42 cylinders",
		 {"-f", "cpc-data"},
		 cpcdatadisk([](dsk::Disk& d) {
			 d.tracks = 42;
			 d.blocks.resize(42, d.blocks[0]);
		 }),
		 geometry},
		{"two sides", {"-f", "cpc-data"}, dsk::build(dsk::blank(0xC1, true, 2)), geometry},
		{"eight sectors on a track",
		 {"-f", "cpc-data"},
		 cpcdatadisk([](dsk::Disk& d) { d.track(5).sectors.pop_back(); }),
		 geometry},
		{"a tenth sector",
		 {"-f", "cpc-data"},
		 cpcdatadisk([](dsk::Disk& d) {
			 d.track(5).sectors.push_back({0xCA, 2, 0, 0, repeat(0xE5, 512)});
		 }),
		 geometry},
		{"an ID twice",
		 {"-f", "cpc-data"},
		 cpcdatadisk([](dsk::Disk& d) { d.sector(5, 0, 0xC5).id = 0xC1; }),
		 geometry},
		{"a sector of 1024 bytes",
		 {"-f", "cpc-data"},
		 cpcdatadisk([](dsk::Disk& d) {
			 d.sector(5, 0, 0xC4) = {0xC4, 3, 0, 0, repeat(0xE5, 1024)};
		 }),
		 geometry},
		{"a cpc-system disk", {"-f", "cpc-data"}, dsk::build(dsk::blank(0x41)), geometry},
		{"a cpc-data disk",
		 {"-f", "pcw"},
		 cpc,
		 "disk.dsk is a DSK container of another geometry than a pcw disk\n"},
		{"a data error in ST2",
		 {"-f", "cpc-data"},
		 cpcdatadisk([](dsk::Disk& d) { d.sector(3, 0, 0xC4).st2 = 0x20; }),
		 cannot + "track 3 sector C4 cannot be written: it was read with a data error\n"},
		{"a data error in ST1",
		 {"-f", "cpc-data"},
		 cpcdatadisk([](dsk::Disk& d) { d.sector(3, 0, 0xC4).st1 = 0xA0; }),
		 cannot + "track 3 sector C4 cannot be written: it was read with a data error\n"},
		{"a weak sector's two copies",
		 {"-f", "cpc-data"},
		 cpcdatadisk([](dsk::Disk& d) { d.sector(0, 0, 0xC9).data = noise(1024, 9); }),
		 cannot + "track 0 sector C9 cannot be written: it is stored in 2 copies\n"},
		{"a sector stored short",
		 {"-f", "cpc-data"},
		 cpcdatadisk([](dsk::Disk& d) { d.sector(12, 0, 0xC1).data.resize(256); }),
		 cannot + "track 12 sector C1 cannot be written: only 256 of its 512 bytes are stored\n"},
		{"an unformatted track",
		 {"-f", "cpc-data"},
		 cpcdatadisk([](dsk::Disk& d) { d.track(39).formatted = false; }),
		 cannot + "track 39 sector C1 cannot be written: its track is unformatted\n"},
		{"a track without its header",
		 {"-f", "cpc-data"},
		 cpcdatadisk([](dsk::Disk& d) { d.track(7).info = false; }),
		 cannot + "track 7 sector C1 cannot be written: its track has no track information\n"},
		{"a file cut short",
		 {"-f", "cpc-data"},
		 dsk::cut(cpc, cpc.size() - 100),
		 cannot + "track 39 sector C5 cannot be written: the file ends inside it\n"},
		{"two sides, a data error",
		 {"-f", "twoside"},
		 dsk::build(sides),
		 cannot + "cylinder 1 head 1 sector 04 cannot be written: it was read with a data error\n"},
		{"data", {}, cpc, "disk.dsk is a DSK container\n"},
		{"ibm-3740", {"-f", "ibm-3740"}, dsk::build(dsk::blank(0xC1, false)), "disk.dsk is a DSK container\n"},
		{"a slice", {"-f", "hd1k", "-s", "0"}, cpc, "disk.dsk is a DSK container\n"},
	};
	for (const LeftCase& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sb.puttext("formats", definitions);
		const Env env("IMGFERRY_FORMATS", sb.path("formats").c_str());
		sb.put("disk.dsk", c.disk);
		const Result r = sb.blank(concat(c.args, {"disk.dsk", "new"}));
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(firstdiff(sb.get("disk.dsk"), c.disk), "");
		EXPECT_TRUE(sb.exists("new"));
	}
}

// A container is written in as few requests as imgblank's 32 KiB allow: a
// new cpc-data one in six, one blanked where it lies in one a track, its
// sectors' data lying one after another. A new one whose write fails is
// not made.
TEST(Blank, WritesContainersInFewRequests)
{
	for (const bool anew : {true, false}) {
		SCOPED_TRACE(anew ? "new" : "in place");
		const int requests = anew ? 6 : 40;
		for (const int failing : {requests, requests + 1}) {
			SCOPED_TRACE(failing);
			Sandbox sb;
			if (!anew)
				sb.put("disk.dsk", dsk::build(written(dsk::blank(0xC1))));
			Result r;
			{
				Fault fault(anew ? ".imgblank.*" : "disk.dsk", "write", failing);
				r = sb.blank({"-f", "cpc-data", "disk.dsk"});
			}
			if (failing > requests) {
				expectok(r);
				EXPECT_EQ(sb.get("disk.dsk"), anew ? made(fresh(0xC1)) : dsk::build(dsk::blank(0xC1)));
				continue;
			}
			EXPECT_EQ(r.status, 1);
			EXPECT_EQ(r.err, "cannot write to disk.dsk\n");
			if (anew) {
				EXPECT_EQ(sb.files(), std::vector<std::string>{});
			}
		}
	}
}

}  // namespace
