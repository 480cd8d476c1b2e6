// CP/M 3 directories, end to end: the label, the date-stamp entries in
// every fourth slot and the password entries are no files and hold no
// blocks; each operation keeps them as CP/M 3 does; imgcheck shows them.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "diskimage/cpm3.h"
#include "harness.h"

namespace {

// The clock of every run here: 2027-01-04 06:30 UTC, day 17901.
const char* const epoch = "1799044200";
const Bytes now = stamp(17901, 6, 30);
const Bytes none = zeros(4);

// As CP/M 3 leaves a disk: a label (passwords, create and update stamps
// unless flags say other), stamps in every fourth entry, HELLO.TXT guarded
// for reading by its password entry, BIG.DAT of two extents, each stamped,
// and the stamps of an erased OLD.DAT still in entry 6's field.
Image cpm3disk(int flags = 0xB0)
{
	Image im;
	im.stamps().label(0, "TESTLBL", flags);
	im.entry(1, 0, "HELLO", "TXT", 0, 1, {2}).password(2, 0, "HELLO", "TXT", 0x80);
	im.entry(4, 0, "BIG", "DAT", 0, 128);
	setslots(im, 4, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
	im.entry(5, 0, "BIG", "DAT", 1, 8, {19}).entry(6, 0xE5, "OLD", "DAT", 0, 1, {20});
	im.field(1, stamp(17000, 12, 34), stamp(17000, 12, 34), 0x80);
	im.field(4, stamp(16000, 8, 0), stamp(17000, 9, 15));
	im.field(6, stamp(17000, 12, 34), stamp(17000, 12, 34));
	im.record(2, 0, bytes("hello\r\n"), 0x1A);
	return im;
}

// The same files as CP/M 2.2 holds them.
Image plaindisk()
{
	Image im;
	im.entry(1, 0, "HELLO", "TXT", 0, 1, {2}).entry(4, 0, "BIG", "DAT", 0, 128);
	setslots(im, 4, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
	im.entry(5, 0, "BIG", "DAT", 1, 8, {19});
	im.record(2, 0, bytes("hello\r\n"), 0x1A);
	return im;
}

// The stamps' calendar, both ways: leap days, the turns of century, the
// first and the last day two bytes hold, and the days outside them.
TEST(Cpm3, StampEncoding)
{
	const struct {
		int y, m, d, hour, minute;
		int day;  // 0: no stamp
		const char* text;
	} cases[] = {
		{1978, 1, 1, 0, 0, 1, "1978-01-01 00:00"},
		{2000, 2, 29, 23, 59, 8095, "2000-02-29 23:59"},
		{2024, 7, 17, 12, 34, 17000, "2024-07-17 12:34"},
		{2100, 3, 1, 9, 5, 44620, "2100-03-01 09:05"},
		{2157, 6, 5, 1, 2, 65535, "2157-06-05 01:02"},
		{2157, 6, 6, 1, 2, 0, nullptr},
		{1977, 12, 31, 23, 59, 0, nullptr},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.day);
		std::tm t{};
		t.tm_year = c.y - 1900;
		t.tm_mon = c.m - 1;
		t.tm_mday = c.d;
		t.tm_hour = c.hour;
		t.tm_min = c.minute;
		const diskimage::Stamp s = diskimage::stampof(t);
		EXPECT_EQ(Bytes(s.begin(), s.end()), c.day == 0 ? none : stamp(c.day, c.hour, c.minute));
		if (c.text == nullptr)
			continue;
		diskimage::Stamptext text;
		diskimage::stamptext(s.data(), text);
		EXPECT_STREQ(text.data(), c.text);
	}
}

const std::string summary = "2 files, 18 blocks used, 223 free (228352 bytes), 43 entries free\n";

TEST(Cpm3, HousekeepingIsNoFile)
{
	Sandbox sb;
	sb.put("IMG", cpm3disk());
	expectok(sb.ferry({"-d", "IMG", "-l"}), " 0: HELLO   .TXT\n 0: BIG     .DAT\n");
	for (const char* user : {"16", "32", "33"})
		expectok(sb.ferry({"-d", "IMG", "-l", "-u", user}));
	expectok(sb.ferry({"-d", "IMG", "-o", "-", "hello.txt"}), "hello\n");
	// What CP/M 3's SHOW [SPACE] and SHOW [DIR] say: 223 blocks, 43 entries.
	expectok(sb.check({"IMG"}),
		 "label TESTLBL: passwords on, create and update stamps\n" + header +
			 "   0  HELLO.TXT       128        1        1       1  created 2024-07-17 12:34  updated "
			 "2024-07-17 12:34  protected read\n"
			 "   0  BIG.DAT       17408      136        2      17  created 2021-10-21 08:00  updated "
			 "2024-07-17 09:15\n" +
			 summary);
	// A file of every free block fits, and leaves every stamp slot a stamp's.
	sb.put("big", pattern(228352, 1));
	expectok(sb.ferry({"-b", "-w", "-d", "IMG", "big"}));
	const Bytes img = sb.get("IMG");
	for (int i = 3; i < 64; i += 4)
		EXPECT_EQ(img[size_t(i) * 32], 0x21) << i;
	const Result r = sb.check({"IMG"});
	EXPECT_EQ(r.status, 0);
	EXPECT_NE(r.out.find("3 files, 241 blocks used, 0 free (0 bytes), 29 entries free\n"), std::string::npos);

	// The same files on a CP/M 2.2 directory: as they always were.
	Sandbox plain;
	plain.put("IMG", plaindisk());
	expectok(plain.ferry({"-d", "IMG", "-l"}), " 0: HELLO   .TXT\n 0: BIG     .DAT\n");
	expectok(plain.check({"IMG"}), header + "   0  HELLO.TXT       128        1        1       1\n"
						"   0  BIG.DAT       17408      136        2      17\n"
						"2 files, 18 blocks used, 223 free (228352 bytes), 61 entries free\n");
}

// Each flag of the label: what imgcheck says of it, and the stamps a new
// file gets (in entry 6, whose field OLD.DAT left behind).
TEST(Cpm3, StampsAsTheLabelAsks)
{
	Env tz("TZ", "UTC");
	Env clock("SOURCE_DATE_EPOCH", epoch);
	const struct {
		int flags;
		std::string label;
		Bytes first, update;
	} cases[] = {
		{0x00, "label TESTLBL: passwords off, no stamps\n", none, none},
		{0x80, "label TESTLBL: passwords on, no stamps\n", none, none},
		{0x10, "label TESTLBL: passwords off, create stamps\n", now, none},
		{0x40, "label TESTLBL: passwords off, access stamps\n", now, none},
		{0x20, "label TESTLBL: passwords off, update stamps\n", none, now},
		{0xB0, "label TESTLBL: passwords on, create and update stamps\n", now, now},
		{0x60, "label TESTLBL: passwords off, access and update stamps\n", now, now},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.flags);
		Sandbox sb;
		sb.put("IMG", cpm3disk(c.flags));
		const Result r = sb.check({"IMG"});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out.substr(0, c.label.size()), c.label);
		const char* first =
			(c.flags & 0x40) != 0 ? "  accessed 2021-10-21 08:00" : "  created 2021-10-21 08:00";
		EXPECT_NE(r.out.find(first), std::string::npos);
		sb.puttext("n.txt", "new\n");
		expectok(sb.ferry({"-w", "-d", "IMG", "n.txt"}));
		Image want = cpm3disk(c.flags);
		want.entry(6, 0, "N", "TXT", 0, 1, {20})
			.field(6, c.first, c.update)
			.record(20, 0, bytes("new\r\n"), 0x1A);
		EXPECT_EQ(firstdiff(sb.get("IMG"), want.data), "");
	}
	// Stamps without a label: none asked for.
	Image bare = cpm3disk();
	bare.data[0] = 0xE5;
	Sandbox sb;
	sb.put("IMG", bare);
	const Result r = sb.check({"IMG"});
	EXPECT_EQ(r.status, 0);
	const std::string line = "no label, stamp entries in every fourth entry\n";
	EXPECT_EQ(r.out.substr(0, line.size()), line);
	sb.puttext("n.txt", "new\n");
	expectok(sb.ferry({"-w", "-d", "IMG", "n.txt"}));
	// Entry 0, the label's, is the first free; its field is in entry 3 too.
	bare.entry(0, 0, "N", "TXT", 0, 1, {20}).field(0, none, none).record(20, 0, bytes("new\r\n"), 0x1A);
	EXPECT_EQ(firstdiff(sb.get("IMG"), bare.data), "");
}

// Erasure takes the password entry and clears the stamp field: the next
// file of the name gets neither. Replacement keeps both, the first stamp
// and the attributes but archive, and stamps the update. -a stamps nothing.
TEST(Cpm3, EachOperationKeepsWhatCpm3Keeps)
{
	Env tz("TZ", "UTC");
	Env clock("SOURCE_DATE_EPOCH", epoch);
	Image disk = cpm3disk();
	disk.data[32 + 9] = 0xD4;  // HELLO.TXT read-only, archived
	disk.data[32 + 11] = 0xD4;
	Image erased = disk;
	erased.data[32] = erased.data[64] = 0xE5;
	erased.field(1, none, none);
	Image remade = erased;
	remade.entry(1, 0, "HELLO", "TXT", 0, 1, {2}).field(1, now, now).record(2, 0, bytes("new\r\n"), 0x1A);
	Image replaced = disk;
	replaced.entry(1, 0, "HELLO", "\xD4XT", 0, 1, {20}).record(20, 0, bytes("new\r\n"), 0x1A);
	replaced.field(1, stamp(17000, 12, 34), now, 0x80);
	Image marked = disk;
	marked.data[4 * 32 + 10] = marked.data[5 * 32 + 10] = 'A' | 0x80;
	const struct {
		std::vector<std::vector<std::string>> runs;
		Image after;
	} cases[] = {
		{{{"-e", "hello.txt"}}, erased},
		{{{"-e", "hello.txt"}, {"-w", "hello.txt"}}, remade},
		{{{"-w", "-e", "hello.txt"}}, replaced},
		{{{"-a", "+s", "big.dat"}}, marked},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(joined(c.runs.back()));
		Sandbox sb;
		sb.put("IMG", disk);
		sb.puttext("hello.txt", "new\n");
		for (const auto& run : c.runs)
			expectok(sb.ferry(concat({"-d", "IMG"}, run)));
		EXPECT_EQ(firstdiff(sb.get("IMG"), c.after.data), "");
	}
}

// What CP/M 3 would read wrongly is a problem; the sound disk has none
// (HousekeepingIsNoFile).
TEST(Cpm3, Findings)
{
	const struct {
		const char* name;
		Image im;
		std::string finding;
	} cases[] = {
		{"second label", cpm3disk().label(8, "SECOND", 0),
		 "entry 8 (user 32, SECOND): problem second-label: entry 0 is the disk's label\n"},
		{"stamps out of their slot", cpm3disk().entry(8, 33, "", "", 0, 0),
		 "entry 8 (user 33, ): problem stamp-slot: stamps lie only in every fourth entry: CP/M 3 reads none "
		 "from it\n"},
		{"password of no file", cpm3disk().password(8, 0, "GONE", "TXT", 0x40),
		 "entry 8 (user 16, GONE.TXT): problem lost-password: a password of no file: CP/M 3 would ask it for "
		 "the next file of user 0 named so\n"},
		{"password of another user's name", cpm3disk().password(8, 1, "HELLO", "TXT", 0x20),
		 "entry 8 (user 17, HELLO.TXT): problem lost-password: a password of no file: CP/M 3 would ask it for "
		 "the next file of user 1 named so\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Sandbox sb;
		sb.put("IMG", c.im);
		const Result r = sb.check({"IMG"});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, "");
		const size_t end = r.out.find("entries free\n");
		ASSERT_NE(end, std::string::npos) << r.out;
		EXPECT_EQ(r.out.substr(end + 13), c.finding);
	}
}

// On a CP/M 3 directory users 16 to 33 hold its housekeeping, no files;
// on CP/M 2.2's they are files like any other.
TEST(Cpm3, HousekeepingUsersHoldNoFile)
{
	for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
		     {"-u", "16", "-o", "-", "hello.txt"},
		     {"-u", "16", "-e", "hello.txt"},
		     {"-u", "33", "-w", "hello.txt"},
		     {"-u", "288", "-a", "+r", "hello.txt"},
	     }) {
		SCOPED_TRACE(joined(args));
		Sandbox sb;
		sb.put("IMG", cpm3disk());
		sb.puttext("hello.txt", "new\n");
		const Result r = sb.ferry(concat({"-d", "IMG"}, args));
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, "invalid user number " + args[1] + "\n");
		EXPECT_EQ(sb.get("IMG"), cpm3disk().data);
	}
	Sandbox sb;
	Image im = plaindisk();
	im.data[32] = 16;
	sb.put("IMG", im);
	expectok(sb.ferry({"-d", "IMG", "-u", "16", "-o", "-", "hello.txt"}), "hello\n");
}

}  // namespace
