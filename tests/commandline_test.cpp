// End-to-end tests of imgferry's command line and run sequence: option
// parsing, the order of the checks, which image and outputs a run opens, and
// the fatal errors that stop a run before any file argument is handled.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

const std::string badslice = "slice must be a number from 0 to 255\n";
const std::string exclusive = "-w, -e, -l and -o are excluseve (except -w and -e)\n";

// The names and sizes of what the working directory holds, as
// "DRIVEH:32768 out:3 " (a folder as "sub/ "), so that a test sees any
// file a run created, emptied or grew.
std::string namesandsizes(const Sandbox& sb)
{
	std::string s;
	for (const std::string& n : sb.files())
		s += n + (fs::is_directory(sb.path(n)) ? "/" : ":" + std::to_string(fs::file_size(sb.path(n)))) + " ";
	return s;
}

// User 0's HELLO.TXT: one record holding "hi" and a line end.
Image hello()
{
	Image im;
	im.entry(0, 0, "HELLO", "TXT", 0, 1, {2}).record(2, 0, bytes("hi\r\n"), 0x1A);
	return im;
}

struct Refusal {
	std::vector<std::string> args;
	std::string err;
};

// Every run here ends with status 1 before any file argument is handled:
// nothing on standard output, no file created or changed.
TEST(CommandLine, RefusedRuns)
{
	const std::string badimage = "cannot open disk file NOIMG for input\n";
	const std::vector<Refusal> cases = {
		{{}, ferryusage},
		{{"-"}, ferryusage},
		{{"-", "HELLO.TXT"}, ferryusage},
		{{"-x", "HELLO.TXT"}, ferryusage},
		{{"-W", "NEW.TXT"}, ferryusage},
		{{"-L"}, ferryusage},
		{{"-l", "-d"}, ferryusage},
		{{"-o"}, ferryusage},
		{{"-l", "-u"}, ferryusage},
		{{"-w", "-l", "-x"}, ferryusage},  // a parse error comes before exclusivity
		{{"-w", "-l"}, exclusive},  // exclusivity before the missing file argument
		{{"-e", "-l", "HELLO.TXT"}, exclusive},
		{{"-w", "-e", "-l", "NEW.TXT"}, exclusive},
		{{"-o", "out", "-w", "NEW.TXT"}, exclusive},
		{{"-o-", "-e", "HELLO.TXT"}, exclusive},
		{{"-l", "-o", "out"}, exclusive},
		{{"-u", "229", "-w", "-l"}, exclusive},
		{{"-w"}, ferryusage},
		{{"-e"}, ferryusage},
		{{"-w", "-e"}, ferryusage},
		{{"-b", "-v"}, ferryusage},
		{{"-o", "out"}, ferryusage},
		{{"-d", "-l"}, ferryusage},  // -l is the image's name, not list mode
		{{"-u", "229"}, ferryusage},  // the missing file argument before the user number
		{{"-u", "229", "HELLO.TXT"}, "invalid user number 229\n"},
		{{"-u485", "-w", "NEW.TXT"}, "invalid user number 485\n"},
		{{"-u", "-27", "-e", "HELLO.TXT"}, "invalid user number -27\n"},
		{{"-u", " 229", "-w", "-e", "NEW.TXT"}, "invalid user number  229\n"},
		{{"-u", "741x", "-o", "out", "HELLO.TXT"}, "invalid user number 741x\n"},
		{{"-u", "229", "-o", "nodir/out", "HELLO.TXT"}, "invalid user number 229\n"},
		{{"-u", "229", "-d", "NOIMG", "HELLO.TXT"}, "invalid user number 229\n"},
		{{"-o", "nodir/out", "-d", "NOIMG", "HELLO.TXT"}, "cannot open nodir/out for output\n"},
		{{"-o", "", "HELLO.TXT"}, "cannot open  for output\n"},
		{{"-o", "DRIVEH", "HELLO.TXT"}, "cannot open DRIVEH for output\n"},
		{{"-o./DRIVEH", "HELLO.TXT"}, "cannot open ./DRIVEH for output\n"},
		{{"-o", "LINK", "HELLO.TXT"}, "cannot open LINK for output\n"},
		{{"-b", "-o", "SYMLINK", "HELLO.TXT"}, "cannot open SYMLINK for output\n"},
		{{"-d", "LINK", "-o", "DRIVEH", "HELLO.TXT"}, "cannot open DRIVEH for output\n"},
		{{"DRIVEH"}, "cannot open DRIVEH for output\n"},  // a CP/M file named like the image
		{{"-d", "NOIMG", "HELLO.TXT"}, badimage},
		{{"-dNOIMG", "-l"}, badimage},
		{{"-d", "NOIMG", "-w", "NEW.TXT"}, badimage},
		// The format comes before any file is opened, -s after it.
		{{"-f"}, ferryusage},
		{{"-l", "-s"}, ferryusage},
		{{"-f", "nosuch", "-o", "nodir/out", "HELLO.TXT"}, unknownformat("nosuch")},
		{{"-fnosuch", "-d", "NOIMG", "-l"}, unknownformat("nosuch")},
		{{"-f", "", "-l"}, unknownformat("")},
		{{"-f", "DATA", "-l"}, unknownformat("DATA")},
		{{"-s", "0", "-l"}, "format data has no slices\n"},  // the default
		{{"-f", "kaypro2", "-s0", "-l"}, "format kaypro2 has no slices\n"},
		{{"-f", "hd1k", "-s", "256", "-l"}, badslice},
		{{"-f", "hd1k", "-s", "-1", "-l"}, badslice},
		{{"-f", "hd1k", "-s", "+1", "-l"}, badslice},
		{{"-f", "hd1k", "-s", "1x", "-l"}, badslice},
		{{"-f", "hd1k", "-s", "0x2", "-l"}, badslice},
		{{"-f", "hd1k", "-s", "", "-l"}, badslice},
		{{"-f", "auto", "-s", "256", "-l"}, badslice},
		{{"-s", "0", "-f", "nosuch", "-l"}, unknownformat("nosuch")},
		{{"-f", "hd1k", "-s", "1", "-o", "nodir/out", "-d", "NOIMG", "HELLO.TXT"},
		 "cannot open nodir/out for output\n"},
		{{"-f", "hd1k", "-s", "1", "-l"}, "disk file DRIVEH has no slice 1\n"},
		{{"-f", "hd512", "-s", "255", "-w", "NEW.TXT"}, "disk file DRIVEH has no slice 255\n"},
	};
	Image im = hello();
	im.entry(1, 0, "DRIVEH", "", 0, 0);
	for (const Refusal& c : cases) {
		SCOPED_TRACE(joined(c.args));
		Sandbox sb;
		sb.put("DRIVEH", im);
		sb.puttext("NEW.TXT", "new\n");
		fs::create_hard_link(sb.path("DRIVEH"), sb.path("LINK"));
		fs::create_symlink("DRIVEH", sb.path("SYMLINK"));
		const auto before = sb.snapshot();
		const Result r = sb.ferry(c.args);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(sb.snapshot(), before);
		EXPECT_EQ(hexdump(sb.get("DRIVEH")), hexdump(im.data));
	}
}

struct Notice {
	std::vector<std::string> args;
	std::string err;
	bool extracts;  // whether the run writes the host file HELLO.TXT
};

// Runs that complete: notices go to standard error, the status stays 0, and
// the -v echo of an argument comes before anything said about it.
TEST(CommandLine, NoticesAndEcho)
{
	const std::vector<Notice> cases = {
		{{"MISSING.TXT", "HELLO.TXT"}, "CP/M file MISSING.TXT not exist\n", true},
		{{"-v", "HELLO.TXT", "MISSING.TXT"}, "HELLO.TXT\nMISSING.TXT\nCP/M file MISSING.TXT not exist\n", true},
		{{"-v", "-w", "HELLO.TXT"}, "HELLO.TXT\nCP/M file HELLO.TXT exist\n", false},
		{{"-v", "-e", "GONE"}, "GONE\nCP/M file GONE not exist\n", false},
		{{"-vw", "HELLO.TXT"}, "HELLO.TXT\n", true},
		// After the first file argument nothing is an option any more.
		{{"HELLO.TXT", "-w"}, "CP/M file -w not exist\n", true},
		{{"-v", "HELLO.TXT", "-w", "-l"},
		 "HELLO.TXT\n-w\nCP/M file -w not exist\n-l\nCP/M file -l not exist\n",
		 true},
		{{"-u", "", "HELLO.TXT"}, "", true},
		{{"-u", "230", "HELLO.TXT"}, "CP/M file HELLO.TXT not exist\n", false},
		{{"-u", "3", "-u", "", "HELLO.TXT"}, "", true},
		// List mode takes any user number, 0xE5 in its low bits included.
		{{"-l", "-u", "229"}, "", false},
		{{"-l", "-u", "485", "HELLO.TXT"}, "", false},
	};
	for (const Notice& c : cases) {
		SCOPED_TRACE(joined(c.args));
		Sandbox sb;
		sb.put("DRIVEH", hello());
		sb.puttext("HELLO.TXT", "hi\n");
		// A run that should not touch the host file finds it there already.
		if (c.extracts)
			fs::remove(sb.path("HELLO.TXT"));
		const Result r = sb.ferry(c.args);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(hexdump(sb.get("DRIVEH")), hexdump(hello().data));
		EXPECT_EQ(namesandsizes(sb), "DRIVEH:32768 HELLO.TXT:3 ");
		EXPECT_EQ(sb.gettext("HELLO.TXT"), "hi\n");
	}
}

struct Listed {
	std::vector<std::string> args;
	std::string out;
};

// Which image a run works on: -d attached or detached, the last -d winning,
// and "DRIVEH" without one.
TEST(CommandLine, ImageChoice)
{
	const std::string dflt = " 0: DEFAULT .IMG\n", img = " 0: IMG     .IMG\n", dash = " 0: DASHL   .IMG\n";
	const std::vector<Listed> cases = {
		{{"-l"}, dflt},
		{{"-lxyz"}, dflt},
		{{"-dIMG", "-l"}, img},
		{{"-d", "IMG", "-l"}, img},
		{{"-l", "-d", "IMG"}, img},
		{{"-d", "NOIMG", "-dIMG", "-l"}, img},
		{{"-d", "-l", "-l"}, dash},
		{{"-l", "HELLO", "-dIMG"}, dflt},
	};
	for (const Listed& c : cases) {
		SCOPED_TRACE(joined(c.args));
		Sandbox sb;
		sb.put("DRIVEH", Image().entry(0, 0, "DEFAULT", "IMG", 0, 0));
		sb.put("IMG", Image().entry(0, 0, "IMG", "IMG", 0, 0));
		sb.put("-l", Image().entry(0, 0, "DASHL", "IMG", 0, 0));
		const Result r = sb.ferry(c.args);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.err, "");
	}
}

struct Output {
	std::vector<std::string> args;
	std::string out;  // standard output
	std::string outfile;  // the file "out", or "" when it must not exist
};

// -o: attached or detached, "-" for standard output in its own mode, the
// last value winning, and every extracted file appended in argument order.
TEST(CommandLine, OutputChoice)
{
	const std::string raw = "hi\r\n" + std::string(124, '\x1a');
	const std::vector<Output> cases = {
		{{"-o-", "HELLO.TXT"}, "hi\n", ""},
		{{"-o", "-", "HELLO.TXT"}, "hi\n", ""},
		{{"-b", "-o", "-", "HELLO.TXT"}, raw, ""},
		{{"-oout", "HELLO.TXT"}, "", "hi\n"},
		{{"-o", "out", "HELLO.TXT", "HELLO.TXT"}, "", "hi\nhi\n"},
		{{"-b", "-o", "out", "HELLO.TXT"}, "", raw},
		{{"-o", "nope", "-o", "out", "HELLO.TXT"}, "", "hi\n"},
		{{"-o", "out", "-o-", "HELLO.TXT"}, "hi\n", ""},
	};
	for (const Output& c : cases) {
		SCOPED_TRACE(joined(c.args));
		Sandbox sb;
		sb.put("DRIVEH", hello());
		const Result r = sb.ferry(c.args);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.err, "");
		if (c.outfile.empty()) {
			EXPECT_EQ(namesandsizes(sb), "DRIVEH:32768 ");
		} else {
			EXPECT_EQ(namesandsizes(sb), "DRIVEH:32768 out:" + std::to_string(c.outfile.size()) + " ");
			EXPECT_EQ(sb.gettext("out"), c.outfile);
		}
	}
}

struct Spelling {
	std::vector<std::string> args;
	std::string err;
	Image image;  // the image afterwards
};

// Only an option's second character counts: -we is insertion, -wb is
// insertion in text mode, -ew erasure, -bw extraction.
TEST(CommandLine, FlagSpellings)
{
	Image erased = hello();
	erased.data[0] = 0xE5;
	const std::vector<Spelling> cases = {
		{{"-we", "HELLO.TXT"}, "CP/M file HELLO.TXT exist\n", hello()},
		{{"-w", "-e", "HELLO.TXT"},
		 "",
		 hello().entry(0, 0, "HELLO", "TXT", 0, 1, {3}).record(3, 0, bytes("new\r\n"), 0x1A)},
		{{"-ew", "HELLO.TXT"}, "", erased},
		{{"-wb", "NEW.TXT"},
		 "",
		 hello().entry(1, 0, "NEW", "TXT", 0, 1, {3}).record(3, 0, bytes("a\r\n"), 0x1A)},
		{{"-w", "-b", "NEW.TXT"},
		 "",
		 hello().entry(1, 0, "NEW", "TXT", 0, 1, {3}).record(3, 0, bytes("a\n"), 0)},
		{{"-bw", "NEW.TXT"}, "CP/M file NEW.TXT not exist\n", hello()},
	};
	for (const Spelling& c : cases) {
		SCOPED_TRACE(joined(c.args));
		Sandbox sb;
		sb.put("DRIVEH", hello());
		sb.puttext("HELLO.TXT", "new\n");
		sb.puttext("NEW.TXT", "a\n");
		const Result r = sb.ferry(c.args);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(hexdump(sb.get("DRIVEH")), hexdump(c.image.data));
		EXPECT_EQ(namesandsizes(sb), "DRIVEH:32768 HELLO.TXT:4 NEW.TXT:2 ");
	}
}

struct Missing {
	std::vector<std::string> args;
	std::string err;
	std::string outfile;  // left behind by the run: never the -o file
};

TEST(CommandLine, MissingImage)
{
	const std::string drive = "cannot open disk file DRIVEH for input\n";
	const std::vector<Missing> cases = {
		{{"-l"}, drive, ""},
		{{"HELLO.TXT"}, drive, ""},
		{{"-w", "NEW.TXT"}, drive, ""},
		{{"-o", "out", "-d", "NOIMG", "HELLO.TXT"}, "cannot open disk file NOIMG for input\n", ""},
		{{"-b", "-oout", "HELLO.TXT"}, drive, ""},
	};
	for (const Missing& c : cases) {
		SCOPED_TRACE(joined(c.args));
		Sandbox sb;
		sb.puttext("NEW.TXT", "a\n");
		const Result r = sb.ferry(c.args);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(namesandsizes(sb), c.outfile.empty() ? "NEW.TXT:2 " : "NEW.TXT:2 " + c.outfile + ":0 ");
	}
}

struct Short {
	size_t size;
	std::vector<std::string> args;
};

// A directory needs 2048 bytes read at once; a directory of the host
// cannot even give those.
TEST(CommandLine, ShortDirectory)
{
	const std::vector<Short> cases = {
		{2047, {"-l"}},
		{2047, {"HELLO.TXT"}},
		{2047, {"-w", "NEW.TXT"}},
		{2047, {"-e", "HELLO.TXT"}},
		{2047, {"-w", "-e", "NEW.TXT"}},
		{0, {"-l"}},
		{2047, {"-d", "sub", "-l"}},
		{2047, {"-d", "sub", "-w", "NEW.TXT"}},
	};
	for (const Short& c : cases) {
		SCOPED_TRACE(std::to_string(c.size) + " " + joined(c.args));
		Sandbox sb;
		const Bytes full = hello().data;
		const Bytes img(full.begin(), full.begin() + long(c.size));
		sb.put("DRIVEH", img);
		sb.puttext("NEW.TXT", "a\n");
		fs::create_directory(sb.path("sub"));
		const auto before = sb.snapshot();
		const Result r = sb.ferry(c.args);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, "disk read error on directory\n");
		EXPECT_EQ(hexdump(sb.get("DRIVEH")), hexdump(img));
		EXPECT_EQ(sb.snapshot(), before);
	}
}

struct Readonly {
	std::vector<std::string> args;
	int status;
	std::string out, err;
	bool extracted;
};

// An image the host lets be read but not written. Root writes through any
// permission bits, so as root the runs are made as the unprivileged user
// 65534 instead.
TEST(CommandLine, ReadOnlyImage)
{
	const std::string cannot = "cannot open disk file DRIVEH for output\n";
	const std::vector<Readonly> cases = {
		{{"-l"}, 0, " 0: HELLO   .TXT\n", "", false},    {{"HELLO.TXT"}, 0, "", "", true},
		{{"-w", "NEW.TXT"}, 1, "", cannot, false},       {{"-e", "HELLO.TXT"}, 1, "", cannot, false},
		{{"-w", "-e", "NEW.TXT"}, 1, "", cannot, false},
	};
	for (const Readonly& c : cases) {
		SCOPED_TRACE(joined(c.args));
		Sandbox sb;
		sb.put("DRIVEH", hello());
		sb.puttext("NEW.TXT", "a\n");
		fs::permissions(sb.path("DRIVEH"), fs::perms(0444));
		std::vector<std::string> argv{IMGFERRY};
		argv.insert(argv.end(), c.args.begin(), c.args.end());
		argv = sb.unprivileged(argv);
		if (argv.empty())
			GTEST_SKIP() << "running as root, and imgferry cannot be run as user 65534: "
					"an unwritable image cannot be made";
		const Result r = sb.run(argv);
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(hexdump(sb.get("DRIVEH")), hexdump(hello().data));
		EXPECT_EQ(sb.exists("HELLO.TXT"), c.extracted);
		if (c.extracted) {
			EXPECT_EQ(sb.gettext("HELLO.TXT"), "hi\n");
		}
	}
}

struct Full {
	std::string command;  // what follows the program's name in the shell
	std::string err;
};

// Output that the host refuses to take is an error, whether it is the
// listing, standard output under -o -, or an -o file.
TEST(CommandLine, UnwritableOutput)
{
	const std::string stdoutmsg = "cannot write to standard output\n";
	const std::vector<Full> cases = {
		{"-l > /dev/full", stdoutmsg},
		{"-o - HELLO.TXT > /dev/full", stdoutmsg},
		{"-b -o- HELLO.TXT HELLO.TXT > /dev/full", stdoutmsg},
		{"-o /dev/full HELLO.TXT", "cannot write to /dev/full\n"},
		{"-b -o/dev/full HELLO.TXT", "cannot write to /dev/full\n"},
	};
	for (const Full& c : cases) {
		SCOPED_TRACE(c.command);
		Sandbox sb;
		sb.put("DRIVEH", hello());
		const Result r = sb.run({"/bin/sh", "-c", "exec '" IMGFERRY "' " + c.command});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(hexdump(sb.get("DRIVEH")), hexdump(hello().data));
		EXPECT_EQ(namesandsizes(sb), "DRIVEH:32768 ");
	}
}

}  // namespace

// A caller may hand run() no arguments at all, not even the program's name.
TEST(CommandLine, EmptyArgumentVectorIsUsage)
{
	const Result r = runferry({}, 0);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, ferryusage);
}
