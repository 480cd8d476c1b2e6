// The writers' lock where flock is lent from record locks: an exclusive
// lock only on a descriptor open for writing. And where the host cannot
// lock at all, each program that writes says so once and goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "fault.h"
#include "harness.h"

namespace {

// The test holds the image for 1 s: a writer that takes its lock on a
// writable descriptor waits for it; one that tried a read-only descriptor
// would be refused the lock (EBADF), go on unlocked and finish at once.
TEST(WriterLock, TakenOnAWritableDescriptor)
{
	struct Case {
		const char* what;
		const char* program;
		std::vector<std::string> args;
	};
	const Case cases[] = {
		{"insertion", IMGFERRY, {"-w", "new.txt"}},
		{"erasure", IMGFERRY, {"-e", "old.txt"}},
		{"replacement", IMGFERRY, {"-w", "-e", "new.txt"}},
		{"blank", IMGBLANK, {"DRIVEH"}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sb.put("DRIVEH", Image().entry(0, 0, "OLD", "TXT", 0, 1, {2}).record(2, 0, bytes("old\r\n"), 0x1A));
		sb.puttext("new.txt", "new\n");
		// Not inherited by the program: its copy would hold the lock too.
		const int holder = open(sb.path("DRIVEH").c_str(), O_RDONLY | O_CLOEXEC);
		ASSERT_EQ(flock(holder, LOCK_EX), 0);
		std::thread release([holder] {
			std::this_thread::sleep_for(std::chrono::seconds(1));
			close(holder);
		});
		const auto start = std::chrono::steady_clock::now();
		Result r;
		{
			Fault fault("DRIVEH", "flock", 1, "readonly");
			r = sb.program(c.program, c.args);
		}
		const auto waited = std::chrono::steady_clock::now() - start;
		release.join();
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		EXPECT_GE(waited, std::chrono::milliseconds(900));
	}
}

// A run that waits for the lock while another file is renamed into the
// image's place (what an editor's save or imgdisk's output does) works on
// the file the name names once it has the lock: the renamed one. The old
// file, still reachable through a link the test keeps, is never written.
TEST(WriterLock, FileRenamedInWhileWaitingIsTheImage)
{
	struct Case {
		const char* what;
		const char* program;
		std::vector<std::string> args;
		std::string out;  // what the run prints
		std::string after;  // the listing of the image afterwards
	};
	const std::string both = " 0: SWAPPED .   \n 0: NEW     .TXT\n";
	const Case cases[] = {
		{"insertion", IMGFERRY, {"-w", "new.txt"}, "", both},
		{"erasure", IMGFERRY, {"-e", "swapped"}, "", ""},
		{"listing", IMGFERRY, {"-l"}, " 0: SWAPPED .   \n", " 0: SWAPPED .   \n"},
		{"imgcheck", IMGCHECK, {"-1"}, "SWAPPED\n", " 0: SWAPPED .   \n"},
		{"blank", IMGBLANK, {"DRIVEH"}, "", ""},
		{"imgdisk", IMGDISK, {"d.dsk", "DRIVEH"}, "", ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		const Image old = Image().entry(0, 0, "OLD", "TXT", 0, 1, {2}).record(2, 0, bytes("old\r\n"), 0x1A);
		sb.put("DRIVEH", old);
		sb.put("swapped.img", Image().entry(0, 0, "SWAPPED", "", 0, 0));
		sb.put("d.dsk", repeat(0xE5, 256256));
		sb.puttext("new.txt", "new\n");
		std::filesystem::create_hard_link(sb.path("DRIVEH"), sb.path("old.link"));
		const int holder = open(sb.path("DRIVEH").c_str(), O_RDWR | O_CLOEXEC);
		ASSERT_EQ(flock(holder, LOCK_EX), 0);
		std::vector<std::string> argv{c.program};
		argv.insert(argv.end(), c.args.begin(), c.args.end());
		const pid_t pid = spawn(sb.dir, argv, sb.top / "out", sb.top / "err");
		std::this_thread::sleep_for(std::chrono::milliseconds(300));
		std::filesystem::rename(sb.path("swapped.img"), sb.path("DRIVEH"));
		close(holder);
		EXPECT_EQ(reap(pid), 0);
		std::ifstream out(sb.top / "out"), err(sb.top / "err");
		EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), {}), c.out);
		EXPECT_EQ(std::string(std::istreambuf_iterator<char>(err), {}), "");
		EXPECT_EQ(firstdiff(sb.get("old.link"), old.data), "");
		EXPECT_EQ(sb.ferry({"-l"}).out, c.after);
	}
}

// A wait for the lock says so once, after a second, where standard error
// is a terminal; elsewhere it is silent (every other test here).
TEST(WriterLock, AWaitOnATerminalIsSaid)
{
	Terminal tty;
	ASSERT_FALSE(tty.slave.empty());
	Sandbox sb;
	sb.put("DRIVEH", Image());
	const int holder = open(sb.path("DRIVEH").c_str(), O_RDWR | O_CLOEXEC);
	ASSERT_EQ(flock(holder, LOCK_EX), 0);
	const pid_t pid = spawn(sb.dir, {IMGFERRY, "-l"}, "/dev/null", tty.slave);
	std::this_thread::sleep_for(std::chrono::milliseconds(1600));
	close(holder);
	EXPECT_EQ(reap(pid), 0);
	EXPECT_EQ(tty.drain(), "disk file DRIVEH is in use; waiting up to 30 s\r\n");
}

// A writer on a host that cannot lock the file warns once; readers do not.
TEST(WriterLock, UnlockableHostIsSaidByWriters)
{
	struct Case {
		const char* what;
		const char* program;
		std::vector<std::string> args;
		const char* locked;  // the file whose first flock fails
		std::string err;
	};
	const Case cases[] = {
		{"imgferry -w",
		 IMGFERRY,
		 {"-w", "new.txt"},
		 "DRIVEH",
		 "disk file DRIVEH cannot be locked here; going on without the lock\n"},
		{"imgferry -l", IMGFERRY, {"-l"}, "DRIVEH", ""},
		{"imgcheck", IMGCHECK, {"-1"}, "DRIVEH", ""},
		{"imgblank",
		 IMGBLANK,
		 {"b.img"},
		 "b.img",
		 "disk file b.img cannot be locked here; going on without the lock\n"},
		{"imgdisk",
		 IMGDISK,
		 {"-w", "d.dsk", "DRIVEH"},
		 "d.dsk",
		 "disk file d.dsk cannot be locked here; going on without the lock\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sb.put("DRIVEH", Image());
		sb.put("b.img", bytes("x"));
		sb.put("d.dsk", repeat(0xE5, 256256));
		sb.puttext("new.txt", "new\n");
		Result r;
		{
			Fault fault(c.locked, "flock", 1, "error");
			r = sb.program(c.program, c.args);
		}
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, c.err);
	}
}

}  // namespace
