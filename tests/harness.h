// Test harness: the image fixtures of image.h, the programs' run() in-process,
// a sandbox that runs the built programs in a fresh temporary directory, and
// the helpers that the test files share.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "common/imagelock.h"
#include "image.h"

struct Result {
	int status = -1;
	std::string out;
	std::string err;
};

// The programs' run() in this process, each on a fresh state, its messages
// captured: `lockwait` is the seconds to wait for another run's lock (0:
// none; each program's main gives common::lockwait), and imgferry's and
// imgcheck's standard output goes to `out` (a temporary file, captured,
// when null). An empty argv gives run() no arguments at all.
Result runferry(const std::vector<std::string>& argv, int lockwait, FILE* out = nullptr);
Result runcheck(const std::vector<std::string>& argv, int lockwait, FILE* out = nullptr);
Result rundisk(const std::vector<std::string>& argv, int lockwait);
Result runblank(const std::vector<std::string>& argv, int lockwait);

// Starts argv[0] (a path, or a name found on PATH) in dir with the rest as
// arguments, standard input from /dev/null, the outputs to the files named
// (a pipe's write end as /dev/fd/N), and the signals that end a run
// (SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXFSZ) at their defaults, whatever
// this process was started with; does not wait. reap() waits for it: its
// exit status, or 128 and the signal that ended it.
pid_t spawn(const std::filesystem::path& dir, const std::vector<std::string>& argv,
	    const std::filesystem::path& out = "/dev/null", const std::filesystem::path& err = "/dev/null");
int reap(pid_t pid);

// Sets, or with nullptr unsets, a variable of the environment the programs
// inherit, and puts back what it was: no other test may see it.
class Env {
public:
	Env(const char* name, const char* value);
	~Env();
	Env(const Env&) = delete;
	Env& operator=(const Env&) = delete;

private:
	const char* name_;
	std::optional<std::string> old_;
};

// While it lives, the test's working directory is dir; then it is again
// the one it was.
class WorkingDir {
public:
	explicit WorkingDir(const std::filesystem::path& dir);
	~WorkingDir();
	WorkingDir(const WorkingDir&) = delete;
	WorkingDir& operator=(const WorkingDir&) = delete;

private:
	std::filesystem::path old;
};

// A fresh temporary directory, removed when the sandbox goes. Programs run
// with it as their working directory.
struct Sandbox {
	std::filesystem::path top;  // holds the captured streams
	std::filesystem::path dir;  // the programs' working directory

	Sandbox();
	~Sandbox();
	Sandbox(const Sandbox&) = delete;
	Sandbox& operator=(const Sandbox&) = delete;

	// Runs argv[0] (a path) with the rest as arguments, standard input from
	// /dev/null, and waits for it.
	Result run(const std::vector<std::string>& argv);
	// Runs the program at path with args.
	Result program(const char* path, const std::vector<std::string>& args);
	// The built programs, at the paths IMGFERRY, IMGBLANK, IMGCHECK and IMGDISK.
	Result ferry(const std::vector<std::string>& args);  // the built imgferry
	Result blank(const std::vector<std::string>& args);  // the built imgblank
	Result check(const std::vector<std::string>& args);  // the built imgcheck
	Result disk(const std::vector<std::string>& args);  // the built imgdisk

	// The command line that runs argv where permission bits bind: argv
	// itself, or when the tests run as root, who writes through them all,
	// argv as the unprivileged user 65534 through setpriv, this sandbox
	// opened to that user. Empty where that user cannot run argv's program
	// (no setpriv, or a folder on its path closed to others).
	std::vector<std::string> unprivileged(const std::vector<std::string>& argv);

	std::filesystem::path path(const std::string& name) const;
	void put(const std::string& name, const Bytes& content);
	void put(const std::string& name, const Image& image);
	void puttext(const std::string& name, const std::string& content);
	Bytes get(const std::string& name) const;
	std::string gettext(const std::string& name) const;
	bool exists(const std::string& name) const;
	// Every name in the working directory, or in its folder `sub`, hidden
	// ones included, sorted.
	std::vector<std::string> files(const std::string& sub = "") const;
	// Every entry below the working directory, by its path there, and what
	// it is: a file's size and a hash of its bytes, a link's target, a
	// folder, or "other". A file changed or left behind shows here.
	std::map<std::string, std::string> snapshot() const;
};

// A file of `head`, then zeros up to `size` bytes: a sparse file, so that
// files and cards of many megabytes cost no writing.
void sparse(Sandbox& sb, const std::string& name, const Bytes& head, long long size);
// Writes b over the file's bytes from `at`, the rest kept.
void overwrite(const Sandbox& sb, const std::string& name, long long at, const Bytes& b);

// A refusal: the status, nothing on standard output, the message, and the
// file `name` byte for byte as it was.
void expectrefused(const Sandbox& sb, const Result& r, int status, const std::string& err, const Bytes& before,
		   const std::string& name);

// A run that succeeded: status 0, `out` on standard output, no message.
void expectok(const Result& r, const std::string& out = "");

// A pseudo-terminal, for a program to be given as an output: what it writes
// there comes out of master, its line ends as CR LF.
struct Terminal {
	int master = -1;
	std::string slave;  // the path to give the program

	Terminal();
	~Terminal();
	Terminal(const Terminal&) = delete;
	Terminal& operator=(const Terminal&) = delete;
	// What the program has written there so far.
	std::string drain();
};

// imgferry's usage message, word for word.
inline const std::string ferryusage =
	"usage: imgferry [-webvlH][-a attrs][-A header][-d disk][-f format][-n new][-s slice][-u user][-o file] "
	"filename ...\n";
// imgcheck's, imgblank's and imgdisk's.
inline const std::string checkusage = "usage: imgcheck [-1] [-f format] [-s slice] [-u user] [image ...]\n";
inline const std::string blankusage = "usage: imgblank [-f format [-s slice]] file ...\n";
inline const std::string diskusage = "usage: imgdisk [-w] disk image\n";

// imgcheck's heading over its table of files.
inline const std::string header = "user  name          bytes  records  extents  blocks  attributes\n";

// The message of a format that no definition file defines, with the files
// searched as this process's environment names them: the user's
// ($IMGFERRY_FORMATS, else $XDG_CONFIG_HOME/imgferry/formats, else
// $HOME/.config/imgferry/formats), then /etc/imgferry/formats; and the
// built-in names on a line of their own.
std::string unknownformat(const std::string& name);

// "an osborne1", "an hd1k", "a kaypro2": a built-in format's name with the
// article the messages give it, written out here apart from the library.
std::string an(const std::string& format);

// "'a' 'b c'": arguments as a trace shows them.
std::string joined(const std::vector<std::string>& args);

// The arguments of a, then those of b.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b);

// Sets the block slots of entry i, from its first, to these numbers.
void setslots(Image& im, int i, const std::vector<int>& slots);

// A 32-byte directory entry of user 0: name and type filled up with
// blanks, then bytes 12 to 15 (extent) and the raw bytes of the block map,
// zeros to the end.
Bytes direntry(const std::string& name, const std::string& type, const Bytes& extent, const Bytes& map = {});

// A blank image after one file went in: entries 0, 1, ... with these record
// counts, blocks handed out from 2 on, so the records lie one after another
// from block 2.
Image stored(int user, const std::string& name, const std::string& type, const std::vector<int>& counts,
	     const Bytes& records);

// n bytes that repeat only every 251, shifted by the seed: a record out of
// place, or one of another seed's file, shows.
Bytes pattern(size_t n, int seed);

// "" when got and want are equal; else their sizes and where they first
// differ, with the 128 bytes around it: a failure does not print megabytes.
std::string firstdiff(const Bytes& got, const Bytes& want);
