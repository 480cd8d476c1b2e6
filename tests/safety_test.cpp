// What a run must never do to the files it was not asked to change: a
// replacement that fails leaves the old version whole, closed standard
// descriptors are not the image, runs at once on one image take turns, and
// the image is never fed into itself.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fault.h"
#include "harness.h"
#include "imgferry/ferry.h"

namespace {

// Every file the image's listing shows, as a binary extraction gives it:
// its status, then its bytes.
using Files = std::map<std::string, std::string>;
Files extractall(Sandbox& sb, const std::string& image)
{
	Files files;
	const Result list = sb.ferry({"-d", image, "-l"});
	EXPECT_EQ(list.status, 0);
	size_t at = 0;
	while (at < list.out.size()) {
		const std::string line = list.out.substr(at, list.out.find('\n', at) - at);
		at += line.size() + 1;
		// "%2d: %8.8s.%3.3s": the user, then the name and type as stored.
		const std::string user = line.substr(0, line.find(':'));
		std::string name = line.substr(line.find(':') + 2, 8);
		std::string type = line.substr(line.find(':') + 11, 3);
		name.erase(name.find_last_not_of(' ') + 1);
		type.erase(type.find_last_not_of(' ') + 1);
		const std::string arg = type.empty() ? name : name + "." + type;
		const Result r = sb.ferry({"-d", image, "-b", "-u", user, "-o", "-", arg});
		files[user + ":" + arg] = std::to_string(r.status) + " " + hexdump(bytes(r.out));
	}
	return files;
}

// F.BIN (16 records in blocks 2 and 3) is the file replaced; G.TXT (block 4)
// stands beside it.
Image binandtext()
{
	Image im;
	im.entry(0, 0, "F", "BIN", 0, 16, {2, 3}).entry(1, 0, "G", "TXT", 0, 1, {4});
	for (int r = 0; r < 8; r++) {
		im.record(2, r, pattern(128, r));
		im.record(3, r, pattern(128, 8 + r));
	}
	im.record(4, 0, bytes("g\r\n"), 0x1A);
	return im;
}

// Blocks 5 to 241 given to H, so that only block 242 is free; the image
// grows to its full size, so that H can be read.
void fillblocks(Image& im)
{
	im.data.resize(243 * 1024, 0xE5);
	int b = 5;
	for (int x = 0; b <= 241; x++) {
		std::initializer_list<int> none;
		im.entry(2 + x, 0, "H", "", x, 0, none);
		unsigned char* e = &im.data[(2 + x) * 32];
		int s = 0;
		for (; s < 16 && b <= 241; s++)
			e[16 + s] = static_cast<unsigned char>(b++);
		e[15] = static_cast<unsigned char>(s * 8);
	}
}

// Every entry in use: F and G, then 62 others without blocks.
void filldir(Image& im)
{
	const Image keep = im;
	im.fulldir();
	std::copy_n(keep.data.begin(), 64, im.data.begin());
}

struct Fatal {
	const char* what;
	std::vector<std::string> args;
	const char* err;
	std::function<void(Sandbox&, Image&)> setup;
	std::optional<std::vector<std::string>> fault;  // call, when, result
};

// However a replacement ends, the old version stays whole until the
// directory that drops it is written: the new one is written beside it.
TEST(Safety, FailedReplacementLeavesEveryFileWhole)
{
	const auto host = [](size_t n) { return [n](Sandbox& sb, Image&) { sb.put("f.bin", pattern(n, 99)); }; };
	const std::vector<Fatal> cases = {
		{"disk full",
		 {"-w", "-e", "-b", "f.bin"},
		 "disk is full\n",
		 [&](Sandbox& sb, Image& im) { fillblocks(im), host(2048)(sb, im); },
		 {}},
		{"directory full",
		 {"-w", "-e", "-b", "f.bin"},
		 "directory full on f.bin\n",
		 [&](Sandbox& sb, Image& im) { filldir(im), host(16384)(sb, im); },
		 {}},
		{"host read error",
		 {"-w", "-e", "-b", "f.bin"},
		 "cannot read f.bin\n",
		 [](Sandbox& sb, Image&) { std::filesystem::create_directory(sb.path("f.bin")); },
		 {}},
		{"image seek error",
		 {"-w", "-e", "-b", "f.bin"},
		 "disk seek error in f.bin\n",
		 host(5000),
		 std::vector<std::string>{"write", "1", "espipe"}},
		{"image write error",
		 {"-w", "-e", "-b", "f.bin"},
		 "disk write error in f.bin\n",
		 host(5000),
		 std::vector<std::string>{"write", "1", "error"}},
		{"later argument",
		 {"-w", "-e", "-b", "f.bin", "missing"},
		 "cannot open missing for input\n",
		 host(5000),
		 {}},
	};
	for (const Fatal& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		Image im = binandtext();
		c.setup(sb, im);
		sb.put("DRIVEH", im);
		const auto before = extractall(sb, "DRIVEH");
		Result r;
		if (c.fault) {
			Fault fault("DRIVEH", (*c.fault)[0], std::stoi((*c.fault)[1]), (*c.fault)[2]);
			r = sb.ferry(c.args);
		} else {
			r = sb.ferry(c.args);
		}
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(hexdump(Image::of(sb.get("DRIVEH")).dir()), hexdump(im.dir()));
		EXPECT_EQ(extractall(sb, "DRIVEH"), before);
	}
}

// A run killed while it writes the new version has written none of it over
// the old: the host file is a pipe that the test feeds, then the run is
// killed once records have reached the image (a full run's, 64 KiB, which
// goes before the next record is filled).
TEST(Safety, KilledReplacementLeavesEveryFileWhole)
{
	Sandbox sb;
	const Image im = binandtext();
	sb.put("DRIVEH", im);
	const auto before = extractall(sb, "DRIVEH");
	ASSERT_EQ(mkfifo(sb.path("f.bin").c_str(), 0600), 0);
	const pid_t pid = spawn(sb.dir, {IMGFERRY, "-w", "-e", "-b", "f.bin"});
	const int pipe = open(sb.path("f.bin").c_str(), O_WRONLY);
	ASSERT_GE(pipe, 0);
	const Bytes data = pattern(70000, 5);
	ASSERT_EQ(write(pipe, data.data(), data.size()), ssize_t(data.size()));
	// Wait, at most ten seconds, until the image has changed.
	for (int i = 0; i < 1000 && sb.get("DRIVEH") == im.data; i++)
		usleep(10000);
	EXPECT_NE(sb.get("DRIVEH"), im.data) << "no record was written before the kill";
	kill(pid, SIGKILL);
	EXPECT_EQ(reap(pid), 128 + SIGKILL);
	close(pipe);
	EXPECT_EQ(hexdump(Image::of(sb.get("DRIVEH")).dir()), hexdump(im.dir()));
	EXPECT_EQ(extractall(sb, "DRIVEH"), before);
}

// A replacement that fits beside the old version succeeds, and the next
// run may use the old version's blocks again.
TEST(Safety, ErasedBlocksFreeOnlyInTheNextRun)
{
	Sandbox sb;
	Image im = binandtext();
	fillblocks(im);
	sb.put("DRIVEH", im);
	sb.put("f.bin", pattern(1024, 1));
	Result r = sb.ferry({"-w", "-e", "-b", "f.bin"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(Image::of(sb.get("DRIVEH")).entrybytes(0)[16], 242);
	sb.put("f.bin", pattern(2048, 2));
	r = sb.ferry({"-w", "-e", "-b", "f.bin"});
	EXPECT_EQ(r.status, 0) << r.err;
	const Bytes e = Image::of(sb.get("DRIVEH")).entrybytes(0);
	EXPECT_EQ(e[16], 2);
	EXPECT_EQ(e[17], 3);
	EXPECT_EQ(bytes(sb.ferry({"-b", "-o", "-", "f.bin"}).out), pattern(2048, 2));
}

// A cross-linked directory: F and G both name block 4. Replacing F must not
// hand block 4 to the new F, even in a later argument of the same run.
TEST(Safety, SharedBlockStaysWithTheOtherFile)
{
	Sandbox sb;
	Image im = binandtext();
	im.entry(0, 0, "F", "BIN", 0, 8, {4});
	im.entry(2, 0, "K", "", 0, 8, {2});
	im.entry(3, 0, "L", "", 0, 8, {3});
	sb.put("DRIVEH", im);
	sb.put("f.bin", pattern(1024, 3));
	const Result r = sb.ferry({"-w", "-e", "-b", "f.bin"});
	EXPECT_EQ(r.status, 0) << r.err;
	const Image got = Image::of(sb.get("DRIVEH"));
	EXPECT_EQ(got.entrybytes(0)[16], 5);
	EXPECT_EQ(hexdump(got.recordbytes(4, 0)), hexdump(im.recordbytes(4, 0)));
}

// The shell may start a program with 0, 1 or 2 closed; the image must not
// then be opened on one of them and receive what is meant for it.
TEST(Safety, ClosedStandardDescriptors)
{
	struct Case {
		const char* what;
		const char* program;
		std::vector<std::string> args;
		int status;
		int closedout = -1;  // the status with descriptor 1 closed, where it differs
	};
	// Output the user asked for on standard output that is not there is an
	// error, as for cat; a run that writes nothing there is unaffected.
	const Case cases[] = {
		{"missing host file", IMGFERRY, {"-w", "missing.txt"}, 1},
		{"echo and notice", IMGFERRY, {"-v", "-w", "notes.txt", "G.TXT"}, 0},
		{"extraction", IMGFERRY, {"-v", "G.TXT", "NONE"}, 0},
		{"listing", IMGFERRY, {"-l"}, 0, 1},
		{"extraction to standard output", IMGFERRY, {"-o", "-", "G.TXT"}, 0, 1},
		{"erasure", IMGFERRY, {"-v", "-e", "G.TXT"}, 0},
		{"blank images", IMGBLANK, {"DRIVEH", "no/such", "new.img"}, 1},
		{"report", IMGCHECK, {}, 0, 2},
		{"names", IMGCHECK, {"-1"}, 0, 2},
	};
	for (const Case& c : cases) {
		// 3: all three closed.
		for (int fd : {0, 1, 2, 3}) {
			SCOPED_TRACE(std::string(c.what) + ", descriptor " + std::to_string(fd) + " closed");
			const std::string close = fd == 3 ? "0>&- 1>&- 2>&-" : std::to_string(fd) + ">&-";
			std::map<std::string, Bytes> want, got;
			int wantstatus = -1;
			for (bool closed : {false, true}) {
				Sandbox sb;
				sb.put("DRIVEH", binandtext());
				sb.puttext("notes.txt", "notes\n");
				std::vector<std::string> argv{
					"sh", "-c", std::string("exec \"$0\" \"$@\" ") + (closed ? close : ""),
					c.program};
				argv.insert(argv.end(), c.args.begin(), c.args.end());
				const Result r = sb.run(argv);
				std::map<std::string, Bytes>& files = closed ? got : want;
				for (const auto& e : std::filesystem::directory_iterator(sb.dir))
					if (e.is_regular_file())
						files[e.path().filename().string()] =
							sb.get(e.path().filename().string());
				if (!closed)
					wantstatus = r.status;
				else if (fd == 3)
					EXPECT_EQ(r.status, c.closedout >= 0 ? c.closedout : wantstatus);
				else if (fd == 1 && c.closedout >= 0) {
					EXPECT_EQ(r.status, c.closedout);
					EXPECT_EQ(r.err, "cannot write to standard output\n");
				} else
					EXPECT_EQ(r.status, wantstatus);
			}
			EXPECT_EQ(wantstatus, c.status);
			EXPECT_EQ(got, want);
		}
	}
}

// Many runs at once on one image: insertions of distinct files, with
// replacements and listings among them. Each run takes its turn, so every
// insertion that reported success is there with its bytes.
TEST(Safety, RunsAtOnceTakeTurns)
{
	for (int round = 0; round < 5; round++) {
		SCOPED_TRACE("round " + std::to_string(round));
		Sandbox sb;
		sb.put("r.bin", pattern(3000, 100));
		sb.put("u.bin", pattern(2000, 101));
		sb.put("DRIVEH", Image());
		ASSERT_EQ(sb.ferry({"-w", "-b", "r.bin", "u.bin"}).status, 0);
		const Bytes u = bytes(sb.ferry({"-b", "-o", "-", "u.bin"}).out);

		std::vector<std::pair<pid_t, std::string>> runs;
		std::vector<Bytes> versions{bytes(sb.ferry({"-b", "-o", "-", "r.bin"}).out)};
		for (int i = 0; i < 8; i++) {
			const std::string name = "x" + std::to_string(i) + ".bin";
			sb.put(name, pattern(1000 + 700 * size_t(i), i));
			runs.push_back({spawn(sb.dir, {IMGFERRY, "-w", "-b", name}), name});
			if (i % 3 == 0) {
				const std::string rv = "v" + std::to_string(i);
				std::filesystem::create_directory(sb.path(rv));
				sb.put(rv + "/r.bin", pattern(500 + 100 * size_t(i), 200 + i));
				versions.push_back(pattern(500 + 100 * size_t(i), 200 + i));
				versions.back().resize((versions.back().size() + 127) / 128 * 128, 0);
				runs.push_back(
					{spawn(sb.path(rv), {IMGFERRY, "-d", "../DRIVEH", "-w", "-e", "-b", "r.bin"}),
					 ""});
			}
			if (i % 4 == 1)
				runs.push_back({spawn(sb.dir, {IMGFERRY, "-l"}), ""});
		}
		for (const auto& [pid, name] : runs) {
			const int status = reap(pid);
			if (name.empty()) {
				EXPECT_EQ(status, 0);
				continue;
			}
			ASSERT_EQ(status, 0) << name;
			Bytes want = sb.get(name);
			want.resize((want.size() + 127) / 128 * 128, 0);
			EXPECT_EQ(bytes(sb.ferry({"-b", "-o", "-", name}).out), want) << name;
		}
		EXPECT_EQ(bytes(sb.ferry({"-b", "-o", "-", "u.bin"}).out), u);
		const Bytes r = bytes(sb.ferry({"-b", "-o", "-", "r.bin"}).out);
		EXPECT_NE(std::find(versions.begin(), versions.end(), r), versions.end());
		EXPECT_EQ(extractall(sb, "DRIVEH").size(), 10u);
	}
}

// Where the host cannot lock the image at all, the run goes on as it would
// with the lock, and says once that it does.
TEST(Safety, UnlockableImageGoesOnUnlocked)
{
	Sandbox sb;
	sb.put("DRIVEH", binandtext());
	sb.puttext("new.txt", "new\n");
	Result r;
	{
		Fault fault("DRIVEH", "flock", 1, "error");
		r = sb.ferry({"-v", "-w", "new.txt"});
	}
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "disk file DRIVEH cannot be locked here; going on without the lock\nnew.txt\n");
	EXPECT_EQ(sb.ferry({"-o", "-", "new.txt"}).out, "new\n");
}

// What would feed the image into itself is refused before anything is
// erased or written.
TEST(Safety, ImageIsNeverItsOwnInputOrOutput)
{
	struct Case {
		const char* what;
		std::string command;  // run by sh in the sandbox, $F being imgferry
		std::string err;
	};
	const Case cases[] = {
		{"insertion of the image", "$F -w DRIVEH", "cannot open DRIVEH for input\n"},
		{"binary insertion through a hard link", "ln DRIVEH hard && $F -b -w hard",
		 "cannot open hard for input\n"},
		{"insertion through a symbolic link", "ln -s DRIVEH soft && $F -w soft",
		 "cannot open soft for input\n"},
		{"replacement by the image", "cp DRIVEH f.bin && $F -d f.bin -w -e f.bin",
		 "cannot open f.bin for input\n"},
		{"-o - onto the image", "$F -o - G.TXT 1<>DRIVEH", "cannot open - for output\n"},
		{"listing onto the image", "$F -l 1<>DRIVEH", "cannot write to standard output\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		const Image im = binandtext();
		sb.put("DRIVEH", im);
		const Result r = sb.run({"sh", "-c", "F=" IMGFERRY "; " + c.command});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(hexdump(sb.get("DRIVEH")), hexdump(im.data));
		if (sb.exists("f.bin")) {
			EXPECT_EQ(hexdump(sb.get("f.bin")), hexdump(im.data));
		}
	}
}

// The image's close after the write-back is where some file systems report
// a lost write; a file renamed into the image's place between its two opens
// is the image from then on, and the one the run reads and writes.
TEST(Safety, WriteBackCloseAndReopenChecked)
{
	const Image im = binandtext();
	{
		Sandbox sb;
		sb.put("DRIVEH", im);
		Result r;
		{
			Fault fault("DRIVEH", "close", 1, "error");
			r = sb.ferry({"-e", "G.TXT"});
		}
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, "disk write error on directory\n");
	}
	{
		Sandbox sb;
		sb.put("DRIVEH", im);
		const Image other = Image().entry(0, 0, "OTHER", "", 0, 0);
		sb.put("other", other);
		sb.puttext("new.txt", "new\n");
		// The file renamed into the image's place just before the run
		// opens it for writing is the image: the run opens the name again
		// and writes there, never into the old file.
		Result r;
		{
			Fault fault("DRIVEH", "open", 2, sb.path("other").string());
			r = sb.ferry({"-w", "new.txt"});
		}
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(sb.ferry({"-l"}).out, " 0: OTHER   .   \n 0: NEW     .TXT\n");
	}
}

}  // namespace
