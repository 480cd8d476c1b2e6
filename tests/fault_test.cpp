// End-to-end tests of the fatal I/O failures that a healthy disk never
// produces: the image's seeks, reads and writes failing, coming up short or
// stopped by a signal, a new blank image's write or close failing, and
// imgdisk's reads and its temporary file's write, fsync or close failing. A
// preloaded library spoils one chosen call on the one file whose path it is
// given; every other file of the program, and the loader and stdio, go by
// untouched.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include "dsk.h"
#include "fault.h"
#include "harness.h"
#include "imd.h"

namespace {

Bytes text(const std::string& s, size_t n)
{
	Bytes b;
	while (b.size() < n)
		b.push_back(static_cast<unsigned char>(s[b.size() % s.size()]));
	return b;
}

// Files A (two records in block 2) and B (one record in block 3).
Image aandb()
{
	Image im;
	im.entry(0, 0, "A", "", 0, 2, {2}).entry(5, 0, "B", "", 0, 1, {3});
	im.record(2, 0, text("first record of A ", 128));
	im.record(2, 1, text("second record of A ", 128));
	im.record(3, 0, text("only record of B ", 128));
	return im;
}

// The image's read 1 looks for a container's header, 2 is the directory,
// 3 the run of a's two records.
struct ExtractCase {
	const char* call;
	const char* when;
	const char* result;
	const char* err;
};

// Extraction: the run ends at the failing record, host file a is never
// made (its temporary file goes), b is never looked at, and nothing is
// written to the image. A run of records that fails is read again a record
// at a time, so a bad record fails where it would alone.
TEST(ImageFault, ExtractionStopsAtFailingRecord)
{
	const ExtractCase cases[] = {
		{"read", "2", "error", "disk read error on directory\n"},
		// A run is one positioned read: one that cannot be positioned
		// (a pipe) is a seek error.
		{"read", "3", "espipe", "a\ndisk seek error in a\n"},
		{"read", "3+", "error", "a\ndisk read error in a\n"},
		{"read", "3+", "0", "a\ndisk read error in a\n"},
		{"read", "3+", "espipe", "a\ndisk seek error in a\n"},
	};
	const Image im = aandb();
	for (const ExtractCase& c : cases) {
		SCOPED_TRACE(std::string(c.call) + " " + c.when + " " + c.result);
		Sandbox sb;
		sb.put("disk.img", im);
		Result r;
		{
			Fault fault("disk.img", c.call, c.when, c.result);
			r = sb.ferry({"-b", "-v", "-d", "disk.img", "a", "b"});
		}
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		EXPECT_FALSE(sb.exists("a"));
		EXPECT_FALSE(sb.exists("b"));
		EXPECT_EQ(hexdump(sb.get("disk.img")), hexdump(im.data));
	}
}

// A short transfer is only a part, and an error that a second read does
// not repeat is passed: the rest follows and the run succeeds. An image
// that ends inside a run gives what lies before the end, as a record at a
// time gives it.
TEST(ImageFault, PassingFaultsAndImageEnds)
{
	const Image im = aandb();
	for (const auto& [when, result] : {std::pair{"3", "100"}, {"3", "error"}, {"4", "1"}}) {
		SCOPED_TRACE(std::string(when) + " " + result);
		Sandbox sb;
		sb.put("disk.img", im);
		Result r;
		{
			Fault fault("disk.img", "read", when, result);
			r = sb.ferry({"-b", "-d", "disk.img", "a", "b"});
		}
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(hexdump(sb.get("a")), hexdump(im.recordbytes(2, 0) + im.recordbytes(2, 1)));
		EXPECT_EQ(hexdump(sb.get("b")), hexdump(im.recordbytes(3, 0)));
	}
	Sandbox sb;
	sb.put("disk.img", Bytes(im.data.begin(), im.data.begin() + 2 * 1024 + 128 + 100));
	const Result r = sb.ferry({"-b", "-d", "disk.img", "-o", "-", "a"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "disk read error in a\n");
	EXPECT_EQ(hexdump(bytes(r.out)), hexdump(im.recordbytes(2, 0)));
}

// A container's run of records spans its tracks in one read, their headers
// read past between them: read 1 of the blank cpc-data container is its
// disk information block, 2 to 11 its track headers, four at a time, 12 the
// directory, 13 the run of all of a's 96 records over tracks 0 to 3. A read the host cuts short, or fails once, is read again
// track by track; one that keeps failing is the record's error, as alone.
TEST(ImageFault, ARunOverTracksFailsAsItsRecordsWould)
{
	const Bytes a = pattern(12288, 3);
	const struct {
		const char* when;
		const char* result;
		int status;
		const char* err;
	} cases[] = {
		{"14", "error", 0, ""},  // the control: past the run
		{"13", "error", 0, ""},
		{"13", "4000", 0, ""},
		{"13+", "600", 0, ""},
		{"13+", "error", 1, "disk read error in a\n"},
		{"13+", "0", 1, "disk read error in a\n"},
	};
	Sandbox sb;
	ASSERT_EQ(sb.blank({"-f", "cpc-data", "disk.dsk"}).status, 0);
	sb.put("a", a);
	ASSERT_EQ(sb.ferry({"-f", "cpc-data", "-b", "-w", "-d", "disk.dsk", "a"}).status, 0);
	for (const auto& c : cases) {
		SCOPED_TRACE(std::string(c.when) + " " + c.result);
		Result r;
		{
			Fault fault("disk.dsk", "read", c.when, c.result);
			r = sb.ferry({"-f", "cpc-data", "-b", "-d", "disk.dsk", "-o", "-", "a"});
		}
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(hexdump(bytes(r.out)), hexdump(c.status == 0 ? a : Bytes{}));
	}
}

// A file whose extents lie one after another is read in runs that go on
// from extent to extent; an image that ends in a later extent still gives
// every record before its end, as extent by extent, and the one error.
TEST(ImageFault, AnImageEndingInALaterExtent)
{
	Image im;
	im.entry(0, 0, "A", "", 0, 128, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17})
		.entry(1, 0, "A", "", 1, 3, {18});
	for (int b = 2; b < 19; b++)
		for (int r = 0; r < 8; r++)
			im.record(b, r, text("block " + std::to_string(b) + " record " + std::to_string(r) + " ", 128));
	Bytes want;
	for (int b = 2; b < 19; b++)
		for (int r = 0; r < 8 && want.size() < 130 * 128; r++)
			want = want + im.recordbytes(b, r);
	for (const bool whole : {true, false}) {
		SCOPED_TRACE(whole ? "whole" : "ending in record 130");
		Sandbox sb;
		sb.put("disk.img", whole ? im.data : Bytes(im.data.begin(), im.data.begin() + 2048 + 130 * 128 + 50));
		const Result r = sb.ferry({"-b", "-d", "disk.img", "-o", "-", "a"});
		EXPECT_EQ(r.status, whole ? 0 : 1);
		EXPECT_EQ(r.err, whole ? "" : "disk read error in a\n");
		EXPECT_EQ(hexdump(bytes(r.out)), hexdump(whole ? want + im.recordbytes(18, 2) : want));
	}
}

struct InsertCase {
	const char* call;
	int when;  // counted on the image opened for writing: 1 is a's run, 2 b's
	const char* result;
	const char* err;
	bool wrotea;  // a's records reached block 3
};

// Insertion: the run ends at the failing run of records, what reached the
// image stays in the new file's free blocks, and the directory on disk is
// the old one: neither a nor b is in it.
TEST(ImageFault, InsertionStopsAtFailingRecord)
{
	const InsertCase cases[] = {
		{"write", 1, "espipe", "a\ndisk seek error in a\n", false},
		{"write", 1, "error", "a\ndisk write error in a\n", false},
		{"write", 1, "0", "a\ndisk write error in a\n", false},
		{"write", 2, "espipe", "a\nb\ndisk seek error in b\n", true},
		{"write", 2, "error", "a\nb\ndisk write error in b\n", true},
	};
	Image im;
	im.entry(0, 0, "OLD", "", 0, 1, {2}).record(2, 0, text("old file ", 128));
	const Bytes a = text("new host file a ", 200);
	for (const InsertCase& c : cases) {
		SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.when) + " " + c.result);
		Sandbox sb;
		sb.put("disk.img", im);
		sb.put("a", a);
		sb.put("b", text("b", 10));
		Result r;
		{
			Fault fault("disk.img", c.call, c.when, c.result);
			r = sb.ferry({"-w", "-b", "-v", "-d", "disk.img", "a", "b"});
		}
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		Image want = im;
		if (c.wrotea)
			want.record(3, 0, Bytes(a.begin(), a.begin() + 128))
				.record(3, 1, Bytes(a.begin() + 128, a.end()));
		EXPECT_EQ(firstdiff(sb.get("disk.img"), want.data), "");
	}
}

// An ImageDisk file's run of sectors stored whole goes in one vectored
// write, their record types between them: a's 12,288 bytes go into a blank
// cpc-data file in four, track 0's sectors C5 to C9, tracks 1 and 2 whole
// and track 3's C1, then the directory's record. One that fails, or that
// the host cuts short, ends the insertion with the image keeping what
// reached it (a's bytes in the sectors' data, the types between them as
// they were) and the old directory; past the last write, it is whole.
TEST(ImageFault, AnImageDiskRunFailsAsOneWrite)
{
	const Bytes a = pattern(12288, 4);
	const Bytes blank = repeat(0xE5, 40 * 4608);
	// User 0, A, extent 0 of 96 records, blocks 2 to 13.
	Bytes entry = Bytes{0} + bytes("A          ") + Bytes{0, 0, 0, 0x60};
	for (int b = 2; b < 18; b++)
		entry.push_back(static_cast<unsigned char>(b < 14 ? b : 0));
	const struct {
		const char* when;
		const char* result;
		size_t wrote;  // of a's bytes, into the sectors' data
	} cases[] = {
		{"6", "error", 12288},  // the control: past every write
		{"1", "error", 0},     {"1", "600", 599},  // C5's data, C6's type as it was, 87 bytes of C6's data
		{"2", "error", 2560},  {"3", "0", 2560 + 4608}, {"5", "error", 12288},  // the directory's
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::string(c.when) + " " + c.result);
		Sandbox sb;
		sb.put("disk.imd", imd::build(imd::fromraw(blank, 512, 0xC1, 9)));
		sb.put("a", a);
		Result r;
		{
			Fault fault("disk.imd", "write", c.when, c.result);
			r = sb.ferry({"-f", "cpc-data", "-b", "-w", "-d", "disk.imd", "a"});
		}
		const bool whole = std::string(c.when) == "6";
		EXPECT_EQ(r.status, whole ? 0 : 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, whole                 ? ""
				 : c.wrote == a.size() ? "disk write error on directory\n"
						       : "disk write error in a\n");
		Bytes raw = blank;
		putat(raw, 2048, Bytes(a.begin(), a.begin() + long(c.wrote)));
		if (whole)
			putat(raw, 0, entry);
		EXPECT_EQ(firstdiff(sb.get("disk.imd"), imd::build(imd::fromraw(raw, 512, 0xC1, 9))), "");
	}
}

struct WritebackCase {
	const char* name;
	std::vector<std::string> args;
	const char* call;
	int when;  // counted on the image opened for writing
	const char* result;
	const char* err;
	std::function<void(Image&)> change;  // what reaches the image
};

// The write-back comes after every argument was handled; when it fails, the
// directory on disk keeps whatever part of it the host wrote, and records
// written before it stay.
TEST(ImageFault, DirectoryWritebackFails)
{
	const auto none = [](Image&) {};
	const WritebackCase cases[] = {
		// A positioned write on what has no positions, as a pipe.
		{"erase, seek fails",
		 {"-e", "-v", "-d", "disk.img", "a", "b"},
		 "write",
		 1,
		 "espipe",
		 "a\nb\ndisk seek error on directory\n",
		 none},
		{"erase, write fails",
		 {"-e", "-v", "-d", "disk.img", "a", "b"},
		 "write",
		 1,
		 "error",
		 "a\nb\ndisk write error on directory\n",
		 none},
		{"erase, write of nothing",
		 {"-e", "-v", "-d", "disk.img", "a", "b"},
		 "write",
		 1,
		 "0",
		 "a\nb\ndisk write error on directory\n",
		 none},
		// Entry 0's first byte lies in the part written; entry 5 does not.
		{"erase, short write",
		 {"-e", "-v", "-d", "disk.img", "a", "b"},
		 "write",
		 1,
		 "100",
		 "a\nb\ndisk write error on directory\n",
		 [](Image& im) { im.data[0] = 0xE5; }},
		// Only the records that change go back: entries 0 and 5 lie in
		// records 0 and 1, one request of 256 bytes.
		{"erase, write one short",
		 {"-e", "-d", "disk.img", "a", "b"},
		 "write",
		 1,
		 "255",
		 "disk write error on directory\n",
		 [](Image& im) { im.data[0] = im.data[5 * 32] = 0xE5; }},
		{"insertion, seek fails",
		 {"-w", "-b", "-v", "-d", "disk.img", "c"},
		 "write",
		 2,
		 "espipe",
		 "c\ndisk seek error on directory\n",
		 [](Image& im) { im.record(4, 0, bytes("hello"), 0); }},
		{"insertion, write fails",
		 {"-w", "-b", "-v", "-d", "disk.img", "c"},
		 "write",
		 2,
		 "error",
		 "c\ndisk write error on directory\n",
		 [](Image& im) { im.record(4, 0, bytes("hello"), 0); }},
	};
	const Image im = aandb();
	for (const WritebackCase& c : cases) {
		SCOPED_TRACE(c.name);
		Sandbox sb;
		sb.put("disk.img", im);
		sb.puttext("c", "hello");
		Result r;
		{
			Fault fault("disk.img", c.call, c.when, c.result);
			r = sb.ferry(c.args);
		}
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		Image want = im;
		c.change(want);
		EXPECT_EQ(hexdump(sb.get("disk.img")), hexdump(want.data));
	}
}

// The write-back is the records that change, one request for each run of
// them that lie one after another, and no record between: A, B and C lie
// in entries 0, 4 and 12, records 0, 1 and 3. Its second request failing
// shows where one ends, an erasure of A and B being one request.
TEST(ImageFault, WritebackWritesOnlyTheRecordsThatChange)
{
	Image im;
	im.entry(0, 0, "A", "", 0, 1, {2}).entry(4, 0, "B", "", 0, 1, {3}).entry(12, 0, "C", "", 0, 1, {4});
	const struct {
		std::vector<std::string> erase;
		int status;
		const char* err;
		std::vector<int> erased;
	} cases[] = {
		{{"a", "c"}, 1, "disk write error on directory\n", {0}},
		{{"a", "b"}, 0, "", {0, 4}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(joined(c.erase));
		Sandbox sb;
		sb.put("disk.img", im);
		Result r;
		{
			Fault fault("disk.img", "write", 2, "error");
			r = sb.ferry(concat({"-e", "-d", "disk.img"}, c.erase));
		}
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		Image want = im;
		for (const int i : c.erased)
			want.data[size_t(i) * 32] = 0xE5;
		EXPECT_EQ(hexdump(sb.get("disk.img")), hexdump(want.data));
	}
}

// A disk whose directory does not lie in one piece in the file, and files
// on it: A of 2,000 bytes in entry 0 and, in the rest of the directory's
// first piece, others. Replacing A by 20,000 bytes, two extents, changes
// entry 0 and the entry after the others: two pieces, two writes.
struct StopDisk {
	const char* format;
	std::function<Bytes()> blank;
	int others;
};

// A stop at any write of a replacement, whichever signal that can be
// caught it is, leaves every file old or new: one during the records
// leaves the old directory, one during the directory's writes waits for
// their end. The run still ends by the signal, as it would have.
TEST(ImageFault, StopDuringReplacementLeavesEveryFileOldOrNew)
{
	struct rlimit core {};
	getrlimit(RLIMIT_CORE, &core);
	core.rlim_cur = 0;  // SIGQUIT's core
	setrlimit(RLIMIT_CORE, &core);
	const StopDisk disks[] = {
		// The skew puts the directory's records in 16 places.
		{"ibm-3740", [] { return repeat(0xE5, 256256); }, 3},
		// The sectors of a track are stored C1, C6, C2, ...: 16 entries
		// a sector, four places.
		{"cpc-data", [] { return dsk::build(dsk::blank(0xC1)); }, 15},
	};
	for (const StopDisk& d : disks) {
		SCOPED_TRACE(d.format);
		Sandbox sb;
		sb.put("disk", d.blank());
		std::vector<std::string> write = {"-f", d.format, "-b", "-w", "-d", "disk", "a"};
		std::vector<std::string> read = {"-f", d.format, "-b", "-o", "-", "-d", "disk", "a"};
		sb.put("a", pattern(2000, 1));
		for (int i = 0; i < d.others; i++) {
			const std::string name = "o" + std::to_string(i);
			sb.put(name, pattern(100, i + 2));
			write.push_back(name);
			read.push_back(name);
		}
		ASSERT_EQ(sb.ferry(write).status, 0);
		const Bytes old = sb.get("disk");
		const std::string before = sb.ferry(read).out;
		sb.put("a", pattern(20000, 99));
		const std::vector<std::string> replace = {"-f", d.format, "-b", "-w", "-e", "-d", "disk", "a"};
		expectok(sb.ferry(replace));
		const std::string after = sb.ferry(read).out;
		ASSERT_NE(before, after);
		// Write `when` stopped by sig: the run's status, and whether A is
		// the new file.
		const auto stop = [&](int when, int sig) {
			sb.put("disk", old);
			Result r;
			{
				Fault fault("disk", "write", when, "signal " + std::to_string(sig));
				r = sb.ferry(replace);
			}
			EXPECT_EQ(r.err, "");
			const std::string now = sb.ferry(read).out;
			EXPECT_TRUE(now == before || now == after) << "stopped at write " << when;
			return std::pair{r.status, now == after};
		};
		int writes = 0;  // the run's, counted by the stops
		for (int when = 1; when < 1000; when++) {
			const int status = stop(when, SIGTERM).first;
			if (status == 0)
				break;
			EXPECT_EQ(status, 128 + SIGTERM) << "stopped at write " << when;
			writes = when;
		}
		// The last write is the directory's: held, the signal comes after it.
		for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) {
			SCOPED_TRACE(strsignal(sig));
			EXPECT_EQ(stop(writes, sig), std::pair(128 + sig, true));
		}
	}
}

struct BlankCase {
	const char* call;
	int when;  // on the temporary files: x's comes first, but only an old file is flushed
	const char* result;
	const char* err;
	bool blanked;  // y, an old image, became a blank one
};

// A failing write or close spoils only its own file: the blank goes into a
// temporary file that replaces y only once complete, so y stays as it was
// and no temporary file is left; the names before and after it are made in
// full, the status is 1. A short write is only a part: the rest follows.
TEST(BlankFault, FailureConcernsOneFile)
{
	const BlankCase cases[] = {
		{"write", 2, "1000", "", true},
		{"write", 2, "0", "cannot write to y\n", false},
		{"write", 2, "error", "cannot write to y\n", false},
		{"fsync", 1, "error", "cannot write to y\n", false},
		{"close", 2, "error", "cannot close y\n", false},
	};
	const Bytes old = text("an old image ", 40000);
	for (const BlankCase& c : cases) {
		SCOPED_TRACE(std::string(c.call) + " " + c.result);
		Sandbox sb;
		sb.put("y", old);
		Result r;
		{
			Fault fault(".imgblank.*", c.call, c.when, c.result);
			r = sb.blank({"x", "y", "z"});
		}
		EXPECT_EQ(r.status, c.blanked ? 0 : 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(hexdump(sb.get("x")), hexdump(repeat(0xE5, 32768)));
		EXPECT_EQ(firstdiff(sb.get("y"), c.blanked ? repeat(0xE5, 32768) : old), "");
		EXPECT_EQ(hexdump(sb.get("z")), hexdump(repeat(0xE5, 32768)));
		EXPECT_EQ(sb.files(), (std::vector<std::string>{"x", "y", "z"}));
	}
	// A new file that fails is not made at all.
	Sandbox sb;
	Result r;
	{
		Fault fault(".imgblank.*", "write", 1, "error");
		r = sb.blank({"new"});
	}
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "cannot write to new\n");
	EXPECT_EQ(sb.files(), std::vector<std::string>{});
}

// Under a file-size limit of 8192 bytes, its signal at its default: the
// write that crosses it is short and the next one fails, said as the write
// error it is, status 1, and cleaned up after as any failed write. Every
// file is as it was and no temporary file is left, but for the records
// that insertion wrote into free blocks before the limit.
TEST(FileSizeLimit, IsAWriteError)
{
	Image im;
	im.entry(0, 0, "BIG", "", 0, 128, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
	for (int b = 2; b < 18; b++)
		for (int r = 0; r < 8; r++)
			im.record(b, r, pattern(128, b * 8 + r));
	const struct {
		const char* what;
		const char* program;
		std::vector<std::string> args;
		const char* err;
		bool records;  // into the image's free blocks
	} cases[] = {
		{"a new blank", IMGBLANK, {"new"}, "cannot write to new\n", false},
		{"an old file blanked", IMGBLANK, {"old"}, "cannot write to old\n", false},
		{"insertion", IMGFERRY, {"-w", "-b", "-d", "disk.img", "host"}, "disk write error in host\n", true},
		{"extraction", IMGFERRY, {"-b", "-d", "disk.img", "big"}, "cannot write to big\n", false},
		{"extraction to -o",
		 IMGFERRY,
		 {"-b", "-o", "old", "-d", "disk.img", "big"},
		 "cannot write to old\n",
		 false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sb.put("disk.img", im);
		sb.put("old", pattern(100, 1));
		sb.put("host", pattern(20000, 2));
		auto before = sb.snapshot();
		const std::vector<std::string> limited = {"/bin/sh", "-c",
							  "ulimit -c 0; ulimit -f 16; exec \"$0\" \"$@\"", c.program};
		const Result r = sb.run(concat(limited, c.args));
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		auto after = sb.snapshot();
		if (c.records) {
			EXPECT_EQ(hexdump(at(sb.get("disk.img"), 0, 2048)), hexdump(im.dir()));
			before.erase("disk.img");
			after.erase("disk.img");
		}
		EXPECT_EQ(after, before);
	}
}

// A blank made in place, a slice or a container's sectors, is many
// writes: a stop at the second waits for the last, and the disk is blank
// whole, the run ended by the signal.
TEST(BlankFault, StopLeavesTheBlankInPlaceWhole)
{
	dsk::Disk files = dsk::blank(0xC1);
	dsk::lay(files, 0xC1, 0, pattern(8192, 5));
	const struct {
		const char* what;
		std::vector<std::string> args;
		std::function<void(Sandbox&)> put;
		Bytes blank;
	} cases[] = {
		{"a slice",
		 {"-f", "hd1k", "-s", "0", "disk"},
		 [](Sandbox& sb) { sparse(sb, "disk", pattern(65536, 3), hd1k); },
		 repeat(0xE5, hd1k)},
		{"a container",
		 {"-f", "cpc-data", "disk"},
		 [&](Sandbox& sb) { sb.put("disk", dsk::build(files)); },
		 dsk::build(dsk::blank(0xC1))},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		c.put(sb);
		Result r;
		{
			Fault fault("disk", "write", 2, "signal " + std::to_string(SIGTERM));
			r = sb.blank(c.args);
		}
		EXPECT_EQ(r.status, 128 + SIGTERM);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(firstdiff(sb.get("disk"), c.blank), "");
	}
}

struct DiskCase {
	std::vector<std::string> args;
	const char* path;  // the temporary file beside the output is ".imgdisk.*"
	const char* call;
	const char* result;
	int status;
	const char* err;
};

// A failing read or write of imgdisk changes nothing: the disk and the image
// stay as they were and the temporary file is gone. A short transfer is
// only a part: the rest follows and the run succeeds.
TEST(DiskFault, FailureChangesNothing)
{
	const std::vector<std::string> out{"disk.dsk", "work.img"};
	const std::vector<std::string> in{"-w", "disk.dsk", "work.img"};
	const DiskCase cases[] = {
		{out, "disk.dsk", "read", "error", 1, "cannot read disk.dsk\n"},
		{out, "disk.dsk", "read", "1000", 0, ""},
		{out, ".imgdisk.*", "write", "error", 1, "cannot write to work.img\n"},
		{out, ".imgdisk.*", "write", "0", 1, "cannot write to work.img\n"},
		{out, ".imgdisk.*", "write", "1000", 0, ""},
		{out, ".imgdisk.*", "fsync", "error", 1, "cannot write to work.img\n"},
		{out, ".imgdisk.*", "close", "error", 1, "cannot write to work.img\n"},
		{in, "disk.dsk", "read", "error", 1, "cannot read disk.dsk\n"},
		{in, "work.img", "read", "error", 1, "cannot read work.img\n"},
		{in, "work.img", "read", "100", 0, ""},
		{in, ".imgdisk.*", "write", "error", 1, "cannot write to disk.dsk\n"},
		{in, ".imgdisk.*", "write", "1000", 0, ""},
		{in, ".imgdisk.*", "fsync", "error", 1, "cannot write to disk.dsk\n"},
		{in, ".imgdisk.*", "close", "error", 1, "cannot write to disk.dsk\n"},
	};
	// A whole disk of 0xE5 holding one file, and a longer image of another.
	Bytes disk = repeat(0xE5, 256256);
	for (size_t i = 0; i < 6656; i++)
		disk[i] = static_cast<unsigned char>(i);
	const Bytes oldimage = text("an image before the run ", 40000);
	for (const DiskCase& c : cases) {
		SCOPED_TRACE(std::string(c.args[0]) + " " + c.path + " " + c.call + " " + c.result);
		Sandbox sb;
		sb.put("disk.dsk", disk);
		sb.put("work.img", oldimage);
		Result r;
		{
			Fault fault(c.path, c.call, 1, c.result);
			r = sb.disk(c.args);
		}
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		const Bytes gotdisk = sb.get("disk.dsk"), gotimage = sb.get("work.img");
		Bytes wantdisk = disk, wantimage = oldimage;
		if (c.status == 0 && c.args[0] == "-w") {
			// The image's records go to the data area through the skew:
			// its first record to logical sector 0, at 6656, the system
			// tracks before it kept.
			ASSERT_EQ(gotdisk.size(), disk.size());
			EXPECT_EQ(hexdump(Bytes(gotdisk.begin() + 6656, gotdisk.begin() + 6656 + 128)),
				  hexdump(Bytes(oldimage.begin(), oldimage.begin() + 128)));
			std::copy_n(gotdisk.begin() + 6656, 256256 - 6656, wantdisk.begin() + 6656);
		} else if (c.status == 0) {
			// The disk's data area is all 0xE5.
			wantimage = repeat(0xE5, 248832);
		}
		EXPECT_TRUE(gotdisk == wantdisk);
		EXPECT_TRUE(gotimage == wantimage);
		size_t files = 0;
		for (const auto& e : std::filesystem::directory_iterator(sb.dir))
			files += e.exists();
		EXPECT_EQ(files, 2u) << "a temporary file was left behind";
	}
}

}  // namespace
