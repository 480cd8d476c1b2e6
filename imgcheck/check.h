// The state of one imgcheck run and the parts that share it. Everything
// lives in fixed arrays inside one object: the program has no heap of its
// own, and a test or a fuzzer can run it again on a fresh object. Every
// member starts as zero, so that the object lies in memory the program
// never loads from its file.
#pragma once

#include <array>
#include <cstdio>

#include "common/imagelock.h"
#include "diskimage/cpm3.h"
#include "diskimage/directory.h"
#include "diskimage/files.h"
#include "diskimage/fit.h"
#include "diskimage/format.h"
#include "diskimage/header.h"
#include "diskimage/layout.h"

namespace check {

using diskimage::Dir;
using diskimage::entry;
using diskimage::maxentries;
using diskimage::Stop;

// A shown name: 8 name bytes and 3 type bytes, each at most "\xHH", a full
// stop and the terminating NUL.
inline constexpr int shownmax = 4 * (diskimage::namelen + diskimage::typelen) + 2;
using Shown = std::array<char, shownmax>;
// The file argument that makes imgferry address a file, as stored.
using Argname = std::array<char, diskimage::namelen + 1 + diskimage::typelen + 1>;

struct Check {
	// Settings from the command line, and the lock's wait.
	bool names = false;  // -1
	unsigned char user = 0;  // -u, low 8 bits
	int slice = 0;  // -s
	bool sliced = false;  // -s was given
	bool named = false;  // -f was given
	bool allslices = false;  // -s all
	int lockwait = 0;  // main gives common::lockwait

	// The format of every image (nullptr: -f auto, each image's own), and
	// where the one at hand lies in its file; what that file is, for judging
	// whether it is a disk of the format.
	diskimage::Formatdef def{};
	const diskimage::Format* format = nullptr;
	diskimage::Layout lay{};
	diskimage::Imagefile file{};
	diskimage::Dir scratch{};  // other formats' directories, weighed against the file
	diskimage::Line refusal{};  // a refusal of the format
	// A file that lists its sectors (a DSK container, an ImageDisk file)
	// whose directory's sectors cannot be read.
	bool dirunreadable = false;
	// The slice holds no directory: its directory is refused as not one,
	// or the file ends before it does.
	bool nodirectory = false;
	bool otherformat = false;  // data, where the evidence says another format:
	std::array<char, 160> fits{};  // the formats that plainly fit, as a list

	FILE* out = nullptr;  // the report or the names
	FILE* err = nullptr;  // every message
	const char* image = nullptr;
	int fd = 0;

	// The image being checked.
	long long size = 0;
	Dir dirbuf{};
	// What kind of directory dirbuf is, once it is read: its label 0 until
	// then, not none's -1, so that the object starts as zero.
	diskimage::Cpm3 cpm3{false, false, 0, 0};
	bool problem = false;  // any finding of the problem sort

	// Files: fileof[i] is the file of entry i (-1 when free), first[f] the
	// entry where file f first appears, next[i] the file's entry after i
	// (-1 after its last), password[f] the password entry of file f on a
	// CP/M 3 directory (-1 for none) and guards[i] the file that password
	// entry i names (-1 for none, or no password entry); the files by key,
	// and while they are sorted out the last entry of each so far.
	int nfiles = 0;
	std::array<int, maxentries> fileof{};
	std::array<int, maxentries> first{};
	std::array<int, maxentries> next{};
	std::array<int, maxentries> password{};
	std::array<int, maxentries> guards{};
	diskimage::Filetable table{};
	std::array<int, maxentries> last{};
	std::array<diskimage::Filehead, maxentries> heads{};  // the header of file f, if any

	// Each file's entries by extent, as grouping works them out: where the
	// extraction of file f stops, the entry that holds its extent 0 (-1
	// for none), the entry imgferry reads each entry's last extent from,
	// and a file's entries by extent while that is worked out.
	std::array<Stop, maxentries> stop{};
	std::array<int, maxentries> zero{};
	std::array<int, maxentries> reads{};
	diskimage::Extentmap extents{};

	// For the findings: the first entry that names each block (-1 for
	// none yet).
	std::array<int, diskimage::maxblocks> owner{};
	diskimage::Blockmap seen{};  // a file's blocks, counted once each

	std::array<char, 160> why{};  // the explanation of the finding at hand
};

// Messages, word for word as users and their scripts see them; those that
// other programs say too are in common/messages.h.
namespace msg {
inline constexpr char usage[] = "usage: imgcheck [-1] [-f format] [-s slice] [-u user] [image ...]\n";
inline constexpr char dirread[] = "disk read error on directory of %s\n";
inline constexpr char dirshort[] = "disk file %s is too short for a directory\n";
// --help's lines, one an option.
inline constexpr const char* options[] = {
	"  -1         print only the names of the user's files, as imgferry takes them",
	"  -f format  the images' format (data without it); see imgformats(5)",
	"  -s slice   the slice of a format with slices (0 without it); all: every slice",
	"  -u user    the user whose names -1 prints (0 without it)",
	nullptr,
};
}  // namespace msg

// The status of a run: the worst of its images.
enum Status { clean = 0, damaged = 1, failed = 2 };

int run(Check& c, int argc, char* argv[], FILE* out, FILE* err);

// One image's report (the slice c.slice), or with -1 its names, headed by
// its name where header1; reported: a report came before. How it fares.
Status checkone(Check& c, const char* name, bool header1, bool& reported);
// What comes before an image's report: a blank line after a report
// (reported, which it sets), and where header1 the line "NAME:".
void heading(Check& c, const char* name, bool header1, bool& reported);
// -s all: the partition table and every slice's report, the slices
// without a directory counted (slices.cpp).
Status eachslice(Check& c, const char* name, bool header1, bool& reported);

// Names: what the report shows, what -1 prints, and why imgferry could not
// address a file (nullptr when it can).
void shownname(const unsigned char* e, Shown& s);
void argname(const unsigned char* e, Argname& a);
const char* unreachable(const unsigned char* e);

// Sorts the files' entries into files (a CP/M 3 directory's label, stamp
// and password entries are none).
void groupfiles(Check& c);

// The report: the files and the summary; and for -1 the names.
void report(Check& c);
void names(Check& c);

// The files' AMSDOS and +3DOS headers: read while the image is open (the
// files grouped), and their table.
void readheads(Check& c);
void headers(Check& c);

// -f auto's choice, as the report's first line.
void formatline(Check& c);
// The one finding of a data run on a disk of other formats (c.fits).
void otherformat(Check& c, bool print);

// Every finding, entry by entry and then of the image, printed or not;
// sets c.problem.
void findings(Check& c, bool print);

// A finding is damage (a problem) or what is legal but worth knowing.
enum Sort { note, problem };
// One finding of the image as a whole, "image: problem KIND: ..." when
// printed.
[[gnu::format(printf, 5, 6)]] void imagefinding(Check& c, bool print, Sort sort, const char* kind, const char* fmt,
						...);
// The findings of the sectors of a file that lists its sectors (a DSK
// container, an ImageDisk file: c.file.medium), track by track.
void sectors(Check& c, bool print);
// Those of such a file whose directory cannot be read: that, and its
// sectors.
void unreadable(Check& c, bool print);

}  // namespace check
