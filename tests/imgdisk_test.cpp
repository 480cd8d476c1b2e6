// End-to-end tests of imgdisk: where each logical sector of the data area
// lies in a whole disk, both directions and round trips, imgferry working on
// what it extracts, every error leaving the files as they were, and how the
// output is replaced: links followed, modes kept, devices written in place,
// the rename only over a regular file, the temporary file closed to others.
#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "dsk.h"
#include "fault.h"
#include "harness.h"
#include "imd.h"
#include "imgdisk/skew.h"

namespace fs = std::filesystem;

namespace {

// While set, every file that the code linked into this test creates through
// open(), and the mode it asks for.
std::vector<std::pair<std::string, mode_t>>* created = nullptr;

int createdfile(int (*real)(const char*, int, ...), const char* path, int flags, va_list ap)
{
	mode_t mode = 0;
	if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
		mode = mode_t(va_arg(ap, int));
		if (created != nullptr)
			created->emplace_back(path, mode);
	}
	return real(path, flags, mode);
}

}  // namespace

// The linker hands this test's calls of open() here (-Wl,--wrap=open), and
// the originals are the __real_ ones.
extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);

int __wrap_open(const char* path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	const int fd = createdfile(__real_open, path, flags, ap);
	va_end(ap);
	return fd;
}

int __wrap_open64(const char* path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	const int fd = createdfile(__real_open64, path, flags, ap);
	va_end(ap);
	return fd;
}
}

namespace {

constexpr size_t disksize = 256256;
constexpr size_t imagesize = 248832;

// The standard skew-6 table, written out here rather than taken from the
// program: logical sector s of a track lies in physical sector xlt[s].
const int xlt[26] = {1, 7, 13, 19, 25, 5, 11, 17, 23, 3, 9, 15, 21, 2, 8, 14, 20, 26, 6, 12, 18, 24, 4, 10, 16, 22};

// Byte offset in the whole disk of logical sector l of the data area.
size_t place(int l)
{
	return size_t(((2 + l / 26) * 26 + xlt[l % 26] - 1) * 128);
}

Bytes slice(const Bytes& b, size_t at, size_t n = 128)
{
	return Bytes(b.begin() + long(at), b.begin() + long(at + n));
}

void append(Bytes& b, const Bytes& part)
{
	b.insert(b.end(), part.begin(), part.end());
}

// 128 bytes that say what they are, so that a misplaced one is plain.
Bytes label(const char* fmt, int a, int b = 0)
{
	char s[40];
	const int n = std::snprintf(s, sizeof s, fmt, a, b);
	Bytes r;
	while (r.size() < 128)
		r.push_back(static_cast<unsigned char>(s[r.size() % size_t(n)]));
	return r;
}

// A whole disk whose every physical sector names its track and sector.
const Bytes& labelleddisk()
{
	static const Bytes d = [] {
		Bytes b;
		for (int t = 0; t < 77; t++)
			for (int p = 1; p <= 26; p++)
				append(b, label("track %02d sector %02d|", t, p));
		return b;
	}();
	return d;
}

// An image of n bytes whose every record names its number.
Bytes labelledimage(size_t n)
{
	Bytes im;
	for (int r = 0; im.size() < n; r++)
		append(im, label("record %04d|", r));
	im.resize(n);
	return im;
}

// The data-area image as the formula reads it out of a whole disk.
Bytes gather(const Bytes& disk)
{
	Bytes im;
	for (int l = 0; l < 1944; l++)
		append(im, slice(disk, place(l)));
	return im;
}

// The whole disk with the image's records put where the formula says, and
// 0xE5 for the blocks past a short image.
Bytes scatter(Bytes disk, const Bytes& image)
{
	const Bytes full = image + repeat(0xE5, imagesize - image.size());
	for (int l = 0; l < 1944; l++)
		putat(disk, place(l), slice(full, size_t(l) * 128));
	return disk;
}

unsigned modeof(const Sandbox& sb, const std::string& name)
{
	struct stat st {};
	EXPECT_EQ(stat(sb.path(name).c_str(), &st), 0) << name;
	return st.st_mode & 07777;
}

// The skew as the program runs it: tological() brings every data track's
// sectors into logical order, the spare ones of the last tracks included,
// and tophysical() puts them back; the system tracks stay as they are. Four
// offsets worked out by hand, then every sector by the table above.
TEST(DiskSkew, LogicalOrderAndBack)
{
	const std::pair<int, size_t> cases[] = {{0, 6656}, {1, 7424}, {13, 6784}, {26, 9984}};
	for (const auto& [l, at] : cases)
		EXPECT_EQ(place(l), at) << "logical sector " << l;
	const Bytes& physical = labelleddisk();
	const auto buf = std::make_unique<disk::Whole>();
	const auto scratch = std::make_unique<disk::Trackbuf>();
	std::copy(physical.begin(), physical.end(), buf->begin());
	disk::tological(*buf, *scratch);
	const Bytes logical(buf->begin(), buf->end());
	for (const auto& [l, at] : cases)
		EXPECT_EQ(hexdump(slice(logical, 6656 + size_t(l) * 128)), hexdump(slice(physical, at)))
			<< "logical sector " << l;
	Bytes want = slice(physical, 0, 6656);
	for (int l = 0; l < 1950; l++)
		append(want, slice(physical, place(l)));
	EXPECT_EQ(firstdiff(logical, want), "");
	disk::tophysical(*buf, *scratch);
	EXPECT_EQ(firstdiff(Bytes(buf->begin(), buf->end()), physical), "");
}

TEST(DiskOut, EachRecordFromItsSector)
{
	Sandbox sb;
	const Bytes d = labelleddisk();
	sb.put("disk.dsk", d);
	const Result r = sb.disk({"disk.dsk", "work.img"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "");
	const Bytes im = sb.get("work.img");
	ASSERT_EQ(im.size(), imagesize);
	const std::pair<int, size_t> cases[] = {{0, 6656}, {1, 7424}, {13, 6784}, {26, 9984}};
	for (const auto& [l, at] : cases)
		EXPECT_EQ(hexdump(slice(im, size_t(l) * 128)), hexdump(slice(d, at))) << "record " << l;
	EXPECT_EQ(hexdump(slice(im, 0)), hexdump(label("track %02d sector %02d|", 2, 1)));
	EXPECT_EQ(hexdump(slice(im, 1943 * 128)), hexdump(label("track %02d sector %02d|", 76, 12)));
	EXPECT_EQ(firstdiff(im, gather(d)), "");
	EXPECT_EQ(firstdiff(sb.get("disk.dsk"), d), "");
}

TEST(DiskIn, EachSectorFromItsRecord)
{
	Sandbox sb;
	const Bytes im = labelledimage(imagesize);
	sb.put("work.img", im);
	const Result r = sb.disk({"-w", "new.dsk", "work.img"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "");
	const Bytes d = sb.get("new.dsk");
	ASSERT_EQ(d.size(), disksize);
	const std::pair<int, size_t> cases[] = {{0, 6656}, {1, 7424}, {13, 6784}, {26, 9984}};
	for (const auto& [l, at] : cases)
		EXPECT_EQ(hexdump(slice(d, at)), hexdump(label("record %04d|", l))) << "record " << l;
	// A new disk: system tracks and the 6 spare sectors are 0xE5.
	EXPECT_EQ(firstdiff(d, scatter(repeat(0xE5, disksize), im)), "");
	EXPECT_EQ(firstdiff(sb.get("work.img"), im), "");
}

// An existing disk keeps its system tracks and spare sectors; blocks past
// the end of a short image become 0xE5 whatever the disk held there.
TEST(DiskIn, KeepsSystemTracksAndSpareSectors)
{
	for (size_t n : {size_t(2048), size_t(32768), size_t(5000), imagesize}) {
		SCOPED_TRACE("image of " + std::to_string(n) + " bytes");
		Sandbox sb;
		const Bytes d = labelleddisk();
		const Bytes im = labelledimage(n);
		sb.put("disk.dsk", d);
		sb.put("work.img", im);
		const Result r = sb.disk({"-w", "disk.dsk", "work.img"});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		const Bytes got = sb.get("disk.dsk");
		EXPECT_EQ(firstdiff(got, scatter(d, im)), "");
		EXPECT_EQ(firstdiff(slice(got, 0, 6656), slice(d, 0, 6656)), "");
		for (int l = 1944; l < 1950; l++)
			EXPECT_EQ(hexdump(slice(got, place(l))), hexdump(slice(d, place(l))));
	}
}

// What comes down a pipe is known by its first bytes: a DSK container or an
// ImageDisk file is copied into no disk, and the disk is left as it was; a
// data image's bytes are copied as ever.
TEST(DiskIn, ForeignImagesFromAPipeAreRefused)
{
	Sandbox sb;
	const Bytes d = labelleddisk();
	sb.put("disk.dsk", d);
	sb.put("c.dsk", dsk::build(dsk::blank(0xC1)));
	sb.put("s.imd", imd::noisefile(6441));
	const Bytes im = labelledimage(5000);
	sb.put("work.img", im);
	const auto piped = [&](const std::string& image) {
		return sb.run({"/bin/sh", "-c", "cat " + image + " | '" IMGDISK "' -w disk.dsk /dev/stdin"});
	};
	for (const auto& [image, err] : std::vector<std::pair<std::string, std::string>>{
		     {"c.dsk", "disk file /dev/stdin is a DSK container, not a data image\n"},
		     {"s.imd", "disk file /dev/stdin is an ImageDisk file, not a data image\n"}}) {
		SCOPED_TRACE(image);
		const Result r = piped(image);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, err);
		EXPECT_EQ(firstdiff(sb.get("disk.dsk"), d), "");
	}
	const Result r = piped("work.img");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(firstdiff(sb.get("disk.dsk"), scatter(d, im)), "");
}

TEST(DiskRoundTrip, DiskToImageToDisk)
{
	Sandbox sb;
	const Bytes d = noise(disksize, 77);
	sb.put("drivea.dsk", d);
	EXPECT_EQ(sb.disk({"drivea.dsk", "work.img"}).status, 0);
	EXPECT_EQ(sb.get("work.img").size(), imagesize);
	const Result r = sb.disk({"-w", "drivea.dsk", "work.img"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(firstdiff(sb.get("drivea.dsk"), d), "");
}

TEST(DiskRoundTrip, ImageToNewDiskToImage)
{
	for (size_t n : {size_t(2048), size_t(32768), size_t(100001), imagesize}) {
		SCOPED_TRACE("image of " + std::to_string(n) + " bytes");
		Sandbox sb;
		const Bytes im = noise(n, unsigned(n));
		sb.put("work.img", im);
		EXPECT_EQ(sb.disk({"-w", "new.dsk", "work.img"}).status, 0);
		const Result r = sb.disk({"new.dsk", "back.img"});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(firstdiff(sb.get("back.img"), im + repeat(0xE5, imagesize - n)), "");
	}
}

// imgferry reads a file that the test put into the whole disk through the
// skew, and a file it inserts lands in the sectors the formula names.
// A whole disk whose HELLO.TXT holds `text` in blocks 2 to 5.
Bytes hellodisk(const std::string& text)
{
	std::string cpm;
	for (char c : text)
		cpm += c == '\n' ? std::string("\r\n") : std::string(1, c);
	const size_t records = (cpm.size() + 1 + 127) / 128;
	Image im;
	im.entry(0, 0, "HELLO", "TXT", 0, int(records), {2, 3, 4, 5});
	for (size_t k = 0; k < records; k++) {
		const std::string part = cpm.substr(std::min(cpm.size(), k * 128), 128);
		im.record(int(2 + k / 8), int(k % 8), bytes(part), 0x1A);
	}
	return scatter(labelleddisk(), im.data);
}

std::string hellotext()
{
	std::string text;
	for (int i = 0; text.size() < 3500; i++)
		text += "line " + std::to_string(i) + " of a file put in through the skew\n";
	return text;
}

// The disk after NOTES.TXT ("a note") went into hellodisk(): HELLO.TXT
// has blocks 2 to 5, so NOTES.TXT gets block 6: logical sector 48, the
// 23rd of track 3, in its physical sector 4.
Bytes withnotes(const Bytes& d)
{
	Bytes want = d;
	Image dir = Image::of(slice(d, place(0)));
	dir.data.resize(128);
	dir.entry(1, 0, "NOTES", "TXT", 0, 1, {6});
	putat(want, place(0), dir.data);
	EXPECT_EQ(place(48), size_t((3 * 26 + 3) * 128));
	putat(want, place(48), bytes("a note\r\n") + repeat(0x1A, 120));
	return want;
}

TEST(DiskFerry, FilesThroughTheSkew)
{
	Sandbox sb;
	const std::string text = hellotext();
	const Bytes d = hellodisk(text);
	sb.put("drivea.dsk", d);

	Result r = sb.disk({"drivea.dsk", "work.img"});
	EXPECT_EQ(r.status, 0);
	r = sb.ferry({"-d", "work.img", "-l"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, " 0: HELLO   .TXT\n");
	EXPECT_EQ(r.err, "");
	r = sb.ferry({"-d", "work.img", "hello.txt"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(sb.gettext("hello.txt"), text);

	sb.puttext("notes.txt", "a note\n");
	r = sb.ferry({"-d", "work.img", "-w", "notes.txt"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	r = sb.disk({"-w", "drivea.dsk", "work.img"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(firstdiff(sb.get("drivea.dsk"), withnotes(d)), "");
}

// imgferry -f ibm-3740 on the whole disk does what the way through imgdisk
// does, byte for byte; without the format it refuses to write there.
TEST(DiskFerry, WholeDiskDirectly)
{
	Sandbox sb;
	const std::string text = hellotext();
	const Bytes d = hellodisk(text);
	sb.put("drivea.dsk", d);
	sb.puttext("notes.txt", "a note\n");

	Result r = sb.ferry({"-d", "drivea.dsk", "-w", "notes.txt"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "disk file drivea.dsk is not a data disk: 256256 bytes, more than 248832; "
			 "it has the size of format ibm-3740\n");
	EXPECT_EQ(firstdiff(sb.get("drivea.dsk"), d), "");

	r = sb.ferry({"-f", "ibm-3740", "-d", "drivea.dsk", "-l"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, " 0: HELLO   .TXT\n");
	EXPECT_EQ(r.err, "");
	r = sb.ferry({"-f", "ibm-3740", "-d", "drivea.dsk", "hello.txt"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(sb.gettext("hello.txt"), text);
	r = sb.ferry({"-f", "ibm-3740", "-d", "drivea.dsk", "-w", "notes.txt"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(firstdiff(sb.get("drivea.dsk"), withnotes(d)), "");
}

struct ErrorCase {
	std::vector<std::string> args;
	int status;
	std::string err;
};

// Every error leaves every file as it was, and no file behind.
TEST(DiskErrors, NothingChanges)
{
	const std::vector<ErrorCase> cases = {
		{{}, 2, diskusage},
		{{"disk.dsk"}, 2, diskusage},
		{{"-w", "disk.dsk"}, 2, diskusage},
		{{"disk.dsk", "out.img", "x"}, 2, diskusage},
		{{"-x", "disk.dsk", "out.img"}, 2, diskusage},
		{{"-wx", "disk.dsk", "work.img"}, 2, diskusage},
		{{"disk.dsk", "work.img", "-w"}, 2, diskusage},
		{{"short.dsk", "out.img"}, 1, "short.dsk is not a whole 8-inch disk: 256255 bytes, not 256256\n"},
		{{"long.dsk", "out.img"}, 1, "long.dsk is not a whole 8-inch disk: 256257 bytes, not 256256\n"},
		{{"work.img", "out.img"}, 1, "work.img is not a whole 8-inch disk: 32768 bytes, not 256256\n"},
		{{"empty", "out.img"}, 1, "empty is not a whole 8-inch disk: 0 bytes, not 256256\n"},
		{{"/dev/null", "out.img"}, 1, "/dev/null is not a whole 8-inch disk: 0 bytes, not 256256\n"},
		{{"/dev/zero", "out.img"}, 1, "/dev/zero is not a whole 8-inch disk: longer than 256256 bytes\n"},
		{{"-w", "short.dsk", "work.img"},
		 1,
		 "short.dsk is not a whole 8-inch disk: 256255 bytes, not 256256\n"},
		{{"-w", "work.img", "disk.dsk"}, 1, "work.img is not a whole 8-inch disk: 32768 bytes, not 256256\n"},
		{{"-w", "disk.dsk", "tiny.img"}, 1, "tiny.img is not a disk image: 2047 bytes, not 2048 to 248832\n"},
		{{"-w", "disk.dsk", "huge.img"}, 1, "huge.img is not a disk image: 248833 bytes, not 2048 to 248832\n"},
		{{"-w", "disk.dsk", "empty"}, 1, "empty is not a disk image: 0 bytes, not 2048 to 248832\n"},
		{{"-w", "new.dsk", "huge.img"}, 1, "huge.img is not a disk image: 248833 bytes, not 2048 to 248832\n"},
		{{"-w", "disk.dsk", "/dev/zero"}, 1, "/dev/zero is not a disk image: longer than 248832 bytes\n"},
		{{"-w", "disk.dsk", "/dev/null"}, 1, "/dev/null is not a disk image: 0 bytes, not 2048 to 248832\n"},
		{{"nodisk.dsk", "out.img"}, 1, "cannot open nodisk.dsk\n"},
		{{"-w", "disk.dsk", "no.img"}, 1, "cannot open no.img\n"},
		{{"-w", "new.dsk", "no.img"}, 1, "cannot open no.img\n"},
		{{"disk.dsk", "nodir/out.img"}, 1, "cannot open nodir/out.img\n"},
		{{"-w", "nodir/new.dsk", "work.img"}, 1, "cannot open nodir/new.dsk\n"},
		{{"disk.dsk", "loop.img"}, 1, "cannot open loop.img\n"},
		{{"sub", "out.img"}, 1, "cannot read sub\n"},
		{{"-w", "disk.dsk", "sub"}, 1, "cannot read sub\n"},
		{{"disk.dsk", "sub"}, 1, "cannot open sub\n"},
		{{"-w", "sub", "work.img"}, 1, "cannot open sub\n"},
		{{"disk.dsk", "disk.dsk"}, 1, "disk.dsk and disk.dsk are the same file\n"},
		{{"-w", "disk.dsk", "disk.dsk"}, 1, "disk.dsk and disk.dsk are the same file\n"},
		{{"disk.dsk", "./disk.dsk"}, 1, "disk.dsk and ./disk.dsk are the same file\n"},
		{{"disk.dsk", "link.dsk"}, 1, "disk.dsk and link.dsk are the same file\n"},
		{{"-w", "link.dsk", "disk.dsk"}, 1, "link.dsk and disk.dsk are the same file\n"},
		{{"-w", "hard.dsk", "disk.dsk"}, 1, "hard.dsk and disk.dsk are the same file\n"},
		// What the format library judges no data image, and no whole disk.
		{{"-w", "disk.dsk", "c.dsk"}, 1, "disk file c.dsk is a DSK container, not a data image\n"},
		{{"-w", "disk.dsk", "k.img"},
		 1,
		 "disk file k.img is not a data disk; it looks like a kaypro2 disk (give -f kaypro2)\n"},
		{{"-w", "disk.dsk", "s.imd"}, 1, "disk file s.imd is an ImageDisk file, not a data image\n"},
		{{"-w", "new.dsk", "s.imd"}, 1, "disk file s.imd is an ImageDisk file, not a data image\n"},
		{{"whole.imd", "out.img"}, 1, "disk file whole.imd is an ImageDisk file\n"},
		{{"-w", "whole.imd", "work.img"}, 1, "disk file whole.imd is an ImageDisk file\n"},
		{{"card.dsk", "out.img"}, 1, "disk file card.dsk has a partition table, which no ibm-3740 disk has\n"},
		{{"-w", "card.dsk", "work.img"},
		 1,
		 "disk file card.dsk has a partition table, which no ibm-3740 disk has\n"},
	};
	for (const ErrorCase& c : cases) {
		std::string trace;
		for (const std::string& a : c.args)
			trace += " '" + a + "'";
		SCOPED_TRACE(trace);
		Sandbox sb;
		sb.put("disk.dsk", labelleddisk());
		sb.put("short.dsk", repeat(0xE5, disksize - 1));
		sb.put("long.dsk", repeat(0xE5, disksize + 1));
		sb.put("work.img", Image().entry(0, 0, "A", "", 0, 1, {2}).record(2, 0, bytes("a")));
		sb.put("tiny.img", repeat(0xE5, 2047));
		sb.put("huge.img", repeat(0xE5, imagesize + 1));
		sb.put("empty", Bytes{});
		fs::create_directory(sb.path("sub"));
		fs::create_symlink("disk.dsk", sb.path("link.dsk"));
		fs::create_symlink("loop.img", sb.path("loop.img"));
		fs::create_hard_link(sb.path("disk.dsk"), sb.path("hard.dsk"));
		sb.put("c.dsk", dsk::build(dsk::blank(0xC1)));
		// A kaypro2 disk: a boot loader, then its directory with a file.
		sb.put("k.img", noise(5120, 5) + Image(2048).entry(0, 0, "A", "TXT", 0, 1, {4}).data +
					repeat(0xE5, 204800 - 7168));
		sb.put("s.imd", imd::noisefile(6441));
		sb.put("whole.imd", imd::noisefile(disksize));
		sb.put("card.dsk", bootrecord({{0, 0x0C, 1, 400}}) + repeat(0xE5, disksize - 512));
		const auto before = sb.snapshot();
		const Result r = sb.disk(c.args);
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(sb.snapshot(), before);
	}
}

// A regular output is replaced whole: a longer old file leaves nothing
// behind, and the old permission bits (and owner, for root) stay.
TEST(DiskOutput, ReplacesAndKeepsMode)
{
	Sandbox sb;
	const Bytes d = labelleddisk();
	sb.put("disk.dsk", d);
	sb.put("out.img", repeat('x', 300000));
	fs::permissions(sb.path("out.img"), fs::perms(0604));
	fs::permissions(sb.path("disk.dsk"), fs::perms(0640));
	const bool root = geteuid() == 0;
	if (root) {
		ASSERT_EQ(chown(sb.path("disk.dsk").c_str(), 1234, 5678), 0);
	}
	Result r = sb.disk({"disk.dsk", "out.img"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(firstdiff(sb.get("out.img"), gather(d)), "");
	EXPECT_EQ(modeof(sb, "out.img"), 0604u);

	r = sb.disk({"-w", "disk.dsk", "out.img"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(firstdiff(sb.get("disk.dsk"), d), "");
	EXPECT_EQ(modeof(sb, "disk.dsk"), 0640u);
	if (root) {
		struct stat st {};
		ASSERT_EQ(stat(sb.path("disk.dsk").c_str(), &st), 0);
		EXPECT_EQ(st.st_uid, 1234u);
		EXPECT_EQ(st.st_gid, 5678u);
	}
	EXPECT_EQ(sb.snapshot().size(), 2u);
}

// A link stays a link, and the file it names is replaced, wherever the
// link's folder puts it or, for an absolute path, wherever that is; a
// dangling link gets its file made.
TEST(DiskOutput, FollowsLinks)
{
	Sandbox sb;
	const Bytes d = labelleddisk();
	sb.put("disk.dsk", d);
	fs::create_directory(sb.path("sub"));
	fs::create_directory(sb.path("real"));
	sb.put("real/work.img", repeat('x', 100));
	fs::create_symlink("sub/hop.img", sb.path("a.img"));
	fs::create_symlink("../real/work.img", sb.path("sub/hop.img"));
	fs::create_symlink("made.img", sb.path("dangling.img"));
	fs::create_symlink("disk.dsk", sb.path("drivea.dsk"));

	Result r = sb.disk({"disk.dsk", "a.img"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(firstdiff(sb.get("real/work.img"), gather(d)), "");
	EXPECT_EQ(fs::read_symlink(sb.path("a.img")), "sub/hop.img");
	EXPECT_EQ(fs::read_symlink(sb.path("sub/hop.img")), "../real/work.img");

	// In a folder of its own, so that the path taken as relative to it
	// leads nowhere.
	sb.put("real/abs.img", repeat('y', 100));
	fs::create_symlink(sb.path("real/abs.img"), sb.path("sub/abs.img"));
	r = sb.disk({"disk.dsk", "sub/abs.img"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(firstdiff(sb.get("real/abs.img"), gather(d)), "");
	EXPECT_EQ(fs::read_symlink(sb.path("sub/abs.img")), sb.path("real/abs.img"));

	r = sb.disk({"disk.dsk", "dangling.img"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(firstdiff(sb.get("made.img"), gather(d)), "");
	EXPECT_TRUE(fs::is_symlink(sb.path("dangling.img")));

	const Bytes im = labelledimage(32768);
	sb.put("new.img", im);
	r = sb.disk({"-w", "drivea.dsk", "new.img"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(fs::is_symlink(sb.path("drivea.dsk")));
	EXPECT_EQ(firstdiff(sb.get("disk.dsk"), scatter(d, im)), "");

	// Nothing else appeared: no temporary file in any of the folders.
	EXPECT_EQ(sb.snapshot().size(), 12u);
}

// Pipes in and out, and a device written in place: renaming over it
// would replace the node itself. The links stdin and stdout are made as
// /dev/stdin and /dev/stdout are, here in the sandbox, so that a fault of
// the program can never replace the system's own.
TEST(DiskOutput, PipesAndDevices)
{
	Sandbox sb;
	const Bytes d = labelleddisk();
	const Bytes im = labelledimage(40000);
	sb.put("disk.dsk", d);
	sb.put("work.img", im);
	fs::create_symlink("/proc/self/fd/0", sb.path("stdin"));
	fs::create_symlink("/proc/self/fd/1", sb.path("stdout"));
	const std::string prog = "'" IMGDISK "'";
	Result r = sb.run({"/bin/sh", "-c", "cat disk.dsk | " + prog + " stdin stdout | cat > piped.img"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(firstdiff(sb.get("piped.img"), gather(d)), "");

	r = sb.run({"/bin/sh", "-c", "cat work.img | " + prog + " -w stdout stdin | cat > piped.dsk"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(firstdiff(sb.get("piped.dsk"), scatter(repeat(0xE5, disksize), im)), "");

	r = sb.run({"/bin/sh", "-c", "head -c 1000 disk.dsk | " + prog + " stdin out.img"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "stdin is not a whole 8-inch disk: 1000 bytes, not 256256\n");
	EXPECT_FALSE(sb.exists("out.img"));
	EXPECT_TRUE(fs::is_symlink(sb.path("stdin")));
	EXPECT_TRUE(fs::is_symlink(sb.path("stdout")));

	if (mknod(sb.path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
		GTEST_SKIP() << "cannot make a full device here";
	const auto before = sb.snapshot();
	for (const std::vector<std::string>& args :
	     {std::vector<std::string>{"disk.dsk", "full"}, {"-w", "full", "work.img"}}) {
		r = sb.disk(args);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, "cannot write to full\n");
		EXPECT_TRUE(fs::is_character_file(sb.path("full")));
		EXPECT_EQ(sb.snapshot(), before);
	}
}

// An output that may not be written is refused, as opening it for writing
// would be, although its folder would let the rename replace it.
TEST(DiskOutput, UnwritableOutputRefused)
{
	Sandbox sb;
	sb.put("disk.dsk", labelleddisk());
	const Image work = Image().entry(0, 0, "A", "", 0, 1, {2}).record(2, 0, bytes("a"));
	sb.put("work.img", work);
	fs::permissions(sb.path("work.img"), fs::perms(0444));
	fs::permissions(sb.path("disk.dsk"), fs::perms(0644));
	const std::vector<std::string> argv = sb.unprivileged({IMGDISK, "disk.dsk", "work.img"});
	if (argv.empty())
		GTEST_SKIP() << "imgdisk cannot be run as user 65534";
	const Result r = sb.run(argv);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "cannot open work.img\n");
	EXPECT_EQ(hexdump(sb.get("work.img")), hexdump(work.data));
}

// Whatever the output was when the run looked at it, the rename goes only
// over a regular file: a FIFO or a link that another program put in its
// place meanwhile (here just before the run opens it for its lock) stays,
// and so does what the link names, and the run fails.
TEST(DiskOutput, OutputReplacedMeanwhileIsLeft)
{
	for (const bool fifo : {true, false}) {
		SCOPED_TRACE(fifo ? "a FIFO" : "a link");
		Sandbox sb;
		sb.put("disk.dsk", labelleddisk());
		sb.put("out.img", repeat('x', 100));
		sb.put("other.img", repeat('y', 100));
		// Held open for reading, the FIFO lets the run open it for writing
		// without waiting.
		int reader = -1;
		if (fifo) {
			ASSERT_EQ(mkfifo(sb.path("swap").c_str(), 0600), 0);
			reader = open(sb.path("swap").c_str(), O_RDWR | O_CLOEXEC);
			ASSERT_GE(reader, 0);
		} else {
			fs::create_symlink("other.img", sb.path("swap"));
		}
		Result r;
		{
			Fault fault("out.img", "open", 1, sb.path("swap").string());
			r = sb.disk({"disk.dsk", "out.img"});
		}
		if (reader >= 0)
			close(reader);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, "cannot write to out.img\n");
		if (fifo) {
			EXPECT_TRUE(fs::is_fifo(fs::symlink_status(sb.path("out.img"))));
		} else {
			EXPECT_EQ(fs::read_symlink(sb.path("out.img")), "other.img");
		}
		EXPECT_EQ(hexdump(sb.get("other.img")), hexdump(repeat('y', 100)));
		EXPECT_EQ(sb.files(), (std::vector<std::string>{"disk.dsk", "other.img", "out.img"}));
	}
}

// The temporary file that is to replace an existing output is made 0600: no
// other user can open it before it has the old file's mode. One for a new
// output is made 0666, for the umask to narrow. Seen in the program's open
// calls, which the linker hands to createdfile() (-Wl,--wrap=open).
TEST(DiskOutput, TemporaryFileMode)
{
	Sandbox sb;
	sb.put("disk.dsk", labelleddisk());
	sb.put("old.img", repeat('x', 100));
	fs::permissions(sb.path("old.img"), fs::perms(0644));
	const WorkingDir here(sb.dir);
	for (const auto& [out, mode] : {std::pair<std::string, mode_t>{"old.img", 0600}, {"new.img", 0666}}) {
		SCOPED_TRACE(out);
		std::vector<std::pair<std::string, mode_t>> made;
		created = &made;
		const Result r = rundisk({"imgdisk", "disk.dsk", out}, 0);
		created = nullptr;
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		ASSERT_EQ(made.size(), 1u);
		EXPECT_EQ(made[0].first.rfind(".imgdisk.", 0), 0u) << made[0].first;
		EXPECT_EQ(made[0].second, mode) << std::oct << made[0].second;
	}
	EXPECT_EQ(sb.files(), (std::vector<std::string>{"disk.dsk", "new.img", "old.img"}));
}

}  // namespace
