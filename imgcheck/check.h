// The state of one imgcheck run and the parts that share it. Everything
// lives in fixed arrays inside one object: the program has no heap of its
// own, and a test or a fuzzer can run it again on a fresh object.
#pragma once

#include <array>
#include <cstdio>

#include "common/imagelock.h"
#include "diskimage/diskimage.h"

namespace check {

using Dir = std::array<unsigned char, diskimage::dirsize>;

// A shown name: 8 name bytes and 3 type bytes, each at most "\xHH", a full
// stop and the terminating NUL.
inline constexpr int shownmax = 4 * (diskimage::namelen + diskimage::typelen) + 2;
using Shown = std::array<char, shownmax>;
// The file argument that makes imgferry address a file, as stored.
using Argname = std::array<char, diskimage::namelen + 1 + diskimage::typelen + 1>;

inline constexpr long maximage = long(diskimage::nblocks) * diskimage::blocksize;   // 248832
inline constexpr long wholedisk = 77L * 26 * 128;   // an emulator's whole 8-inch disk

// Where imgferry's extraction of a file stops: it reads extents 0, 1, 2, ...
// while each is there and full.
struct Stop {
	int extent = 0;    // the first extent it does not read past, missing or short
	int records = -1;  // that extent's record count when short; -1 when missing
};

struct Check {
	// Settings from the command line, and the lock's wait.
	bool names = false;   // -1
	unsigned char user = 0;   // -u, low 8 bits
	int lockwait = common::lockwait;

	FILE* out = nullptr;   // the report or the names
	FILE* err = nullptr;   // every message
	const char* image = "";
	int fd = -1;

	// The image being checked.
	long size = 0;
	Dir dirbuf{};
	bool problem = false;   // any finding of the problem sort

	// Files: fileof[i] is the file of entry i (-1 when free), first[f] the
	// entry where file f first appears.
	int nfiles = 0;
	std::array<int, diskimage::nentries> fileof{};
	std::array<int, diskimage::nentries> first{};

	// For the findings: the first entry that names each block (-1 for
	// none yet), and where the extraction of each file stops.
	std::array<int, 256> owner{};
	std::array<Stop, diskimage::nentries> stop{};

	std::array<char, 160> why{};   // the explanation of the finding at hand
};

// Messages, word for word as users and their scripts see them.
namespace msg {
inline constexpr char usage[] = "usage: imgcheck [-1] [-u user] [image ...]\n";
inline constexpr char diskin[] = "cannot open disk file %s for input\n";
inline constexpr char busy[] = "disk file %s is in use\n";
inline constexpr char dirread[] = "disk read error on directory of %s\n";
inline constexpr char dirshort[] = "disk file %s is too short for a directory\n";
inline constexpr char stdoutwrite[] = "cannot write to standard output\n";
}  // namespace msg

// The status of a run: the worst of its images.
enum Status { clean = 0, damaged = 1, failed = 2 };

int run(Check& c, int argc, char* argv[], FILE* out, FILE* err);

inline const unsigned char* entry(const Dir& dir, int i)
{
	return &dir[i * diskimage::entrysize];
}

// Names: what the report shows, what -1 prints, and why imgferry could not
// address a file (nullptr when it can).
void shownname(const unsigned char* e, Shown& s);
void argname(const unsigned char* e, Argname& a);
const char* unreachable(const unsigned char* e);

// Sorts the in-use entries into files.
void groupfiles(Check& c);

// The report: the files and the summary; and for -1 the names.
void report(Check& c);
void names(Check& c);

// Every finding, entry by entry and then of the image, printed or not;
// sets c.problem.
void findings(Check& c, bool print);

}  // namespace check
