// What the four programs do alike: a run waits for the lock that another
// run holds on an image, then gives up on it and changes nothing; a new
// file's permissions are what the creation mask leaves of 0666.
#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace {

const std::string busy = "disk file held.img is in use\n";

// The image that the test holds: G.TXT in block 2.
Image held()
{
	return Image().entry(0, 0, "G", "TXT", 0, 1, {2}).record(2, 0, bytes("g\r\n"), 0x1A);
}

struct Busy {
	const char* name;
	int hold;  // the lock the test holds on held.img
	std::vector<std::string> argv;  // the program's name first
	int wait;  // the run's lockwait, in seconds
	bool release;  // the test lets go 0.3 s into the run
	int status;
	std::string err;
	std::string out;
	std::map<std::string, Bytes> changed;  // what becomes of these files; no other changes
};

// A lock taken in this process keeps an in-process run out as it keeps out
// another program: the run opens the image anew.
Result runprogram(const std::vector<std::string>& argv, int wait)
{
	const std::string& program = argv.at(0);
	if (program == "imgferry")
		return runferry(argv, wait);
	if (program == "imgcheck")
		return runcheck(argv, wait);
	if (program == "imgdisk")
		return rundisk(argv, wait);
	return runblank(argv, wait);
}

void PrintTo(const Busy& c, std::ostream* os)
{
	*os << c.name;
}

class ImageInUse : public testing::TestWithParam<Busy> {};

// A run that changes an image needs it alone, one that reads it shares it
// with readers. Held the whole wait, the image is given up with the message
// and left as it was (imgcheck and imgblank go on to the next name, and a
// device that cannot be locked is made all the same); let go while the run
// waits, the run goes on.
TEST_P(ImageInUse, WaitedForThenRefused)
{
	const Busy& c = GetParam();
	SCOPED_TRACE(joined(c.argv));
	Sandbox sb;
	sb.put("held.img", held());
	sb.put("other.img", Image().entry(0, 0, "B", "", 0, 0));
	sb.put("disk.dsk", repeat(0xE5, 256256));
	sb.puttext("new.txt", "new\n");
	const WorkingDir here(sb.dir);
	auto before = sb.snapshot();

	const int holder = open("held.img", O_RDONLY | O_CLOEXEC);
	ASSERT_GE(holder, 0);
	ASSERT_EQ(flock(holder, c.hold), 0);
	std::thread release;
	if (c.release)
		release = std::thread([holder] {
			std::this_thread::sleep_for(std::chrono::milliseconds(300));
			close(holder);
		});
	const auto start = std::chrono::steady_clock::now();
	const Result r = runprogram(c.argv, c.wait);
	const auto waited = std::chrono::steady_clock::now() - start;
	if (c.release)
		release.join();
	else
		close(holder);

	EXPECT_EQ(r.status, c.status);
	EXPECT_EQ(r.err, c.err);
	EXPECT_EQ(r.out, c.out);
	if (c.release) {
		EXPECT_GE(waited, std::chrono::milliseconds(300));
	} else if (c.err.find(busy) != std::string::npos) {
		EXPECT_GE(waited, std::chrono::seconds(c.wait));
	}
	auto after = sb.snapshot();
	for (const auto& [name, want] : c.changed) {
		EXPECT_EQ(hexdump(sb.get(name)), hexdump(want)) << name;
		before.erase(name);
		after.erase(name);
	}
	EXPECT_EQ(after, before);
}

const Busy busycases[] = {
	{"ferry_insert_exclusive", LOCK_EX, {"imgferry", "-d", "held.img", "-w", "new.txt"}, 1, false, 1, busy, "", {}},
	{"ferry_erase_exclusive", LOCK_EX, {"imgferry", "-d", "held.img", "-e", "G.TXT"}, 1, false, 1, busy, "", {}},
	{"ferry_list_exclusive", LOCK_EX, {"imgferry", "-d", "held.img", "-l"}, 1, false, 1, busy, "", {}},
	{"ferry_extract_exclusive",
	 LOCK_EX,
	 {"imgferry", "-d", "held.img", "-o", "-", "G.TXT"},
	 1,
	 false,
	 1,
	 busy,
	 "",
	 {}},
	{"ferry_replace_shared",
	 LOCK_SH,
	 {"imgferry", "-d", "held.img", "-w", "-e", "G.TXT"},
	 1,
	 false,
	 1,
	 busy,
	 "",
	 {}},
	{"ferry_list_shared", LOCK_SH, {"imgferry", "-d", "held.img", "-l"}, 1, false, 0, "", " 0: G       .TXT\n", {}},
	{"ferry_extract_shared",
	 LOCK_SH,
	 {"imgferry", "-d", "held.img", "-o", "-", "G.TXT"},
	 1,
	 false,
	 0,
	 "",
	 "g\n",
	 {}},
	{"ferry_insert_released",
	 LOCK_EX,
	 {"imgferry", "-d", "held.img", "-w", "new.txt"},
	 30,
	 true,
	 0,
	 "",
	 "",
	 {{"held.img", held().entry(1, 0, "NEW", "TXT", 0, 1, {3}).record(3, 0, bytes("new\r\n"), 0x1A).data}}},
	{"check_exclusive",
	 LOCK_EX,
	 {"imgcheck", "held.img", "other.img"},
	 1,
	 false,
	 2,
	 busy,
	 "other.img:\n" + header +
		 "   0  B                 0        0        1       0\n"
		 "1 files, 0 blocks used, 241 free (246784 bytes), 63 entries free\n",
	 {}},
	{"check_shared",
	 LOCK_SH,
	 {"imgcheck", "held.img"},
	 0,
	 false,
	 0,
	 "",
	 header + "   0  G.TXT           128        1        1       1\n"
		  "1 files, 1 blocks used, 240 free (245760 bytes), 63 entries free\n",
	 {}},
	{"disk_read_while_changed", LOCK_EX, {"imgdisk", "-w", "disk.dsk", "held.img"}, 1, false, 1, busy, "", {}},
	{"disk_replaced_while_changed", LOCK_EX, {"imgdisk", "disk.dsk", "held.img"}, 1, false, 1, busy, "", {}},
	{"disk_replaced_while_read", LOCK_SH, {"imgdisk", "disk.dsk", "held.img"}, 1, false, 1, busy, "", {}},
	{"blank_shared",
	 LOCK_SH,
	 {"imgblank", "held.img", "free", "/dev/null"},
	 1,
	 false,
	 1,
	 busy,
	 "",
	 {{"free", repeat(0xE5, 32768)}}},
};

// Each case a test of its own, named for ctest by what PrintTo() says.
INSTANTIATE_TEST_SUITE_P(Family, ImageInUse, testing::ValuesIn(busycases));

// A new file's permissions are 0666 less the creation mask, whichever
// program makes it.
TEST(Family, NewFileMode)
{
	struct Maker {
		const char* what;
		std::string command;  // run by sh in the sandbox
		std::map<std::string, Bytes> made;
	};
	const Maker makers[] = {
		{"imgblank", "'" IMGBLANK "' img", {{"img", repeat(0xE5, 32768)}}},
		{"imgdisk",
		 "'" IMGDISK "' -w new.dsk work.img && '" IMGDISK "' new.dsk new.img",
		 {{"new.dsk", repeat(0xE5, 256256)}, {"new.img", repeat(0xE5, 248832)}}},
		{"imgferry", "'" IMGFERRY "' -d hello.img hello.txt", {{"hello.txt", bytes("hi\n")}}},
	};
	const std::pair<std::string, unsigned> masks[] = {
		{"000", 0666}, {"022", 0644}, {"027", 0640}, {"077", 0600}, {"246", 0420},
	};
	for (const Maker& m : makers) {
		for (const auto& [mask, mode] : masks) {
			SCOPED_TRACE(std::string(m.what) + ", umask " + mask);
			Sandbox sb;
			sb.put("work.img", Image());
			sb.put("hello.img",
			       Image().entry(0, 0, "HELLO", "TXT", 0, 1, {2}).record(2, 0, bytes("hi\r\n"), 0x1A));
			const Result r = sb.run({"/bin/sh", "-c", "umask " + mask + " && " + m.command});
			EXPECT_EQ(r.status, 0);
			EXPECT_EQ(r.err, "");
			for (const auto& [name, content] : m.made) {
				struct stat st {};
				ASSERT_EQ(stat(sb.path(name).c_str(), &st), 0) << name;
				EXPECT_EQ(st.st_mode & 07777, mode) << name;
				EXPECT_EQ(firstdiff(sb.get(name), content), "") << name;
			}
		}
	}
}

}  // namespace
