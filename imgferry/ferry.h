// The state of one imgferry run and the operations that share it.
// Everything lives in fixed arrays inside one object: the program has no
// heap of its own, and a test or a fuzzer can run it again on a fresh object.
// Every member starts as zero, so that the object lies in memory the program
// never loads from its file; run() sets the starting values that are not.
#pragma once

#include <array>
#include <cstdio>

#include <sys/stat.h>

#include "common/imagelock.h"
#include "common/messages.h"
#include "common/replace.h"
#include "diskimage/cpm3.h"
#include "diskimage/directory.h"
#include "diskimage/files.h"
#include "diskimage/fit.h"
#include "diskimage/format.h"
#include "diskimage/header.h"
#include "diskimage/layout.h"

namespace ferry {

using Record = std::array<unsigned char, diskimage::recsize>;

enum class Mode { extract, list, insert, erase, replace, attributes, rename };

// What a replacement keeps of the file it replaces: its read-only and
// system bits, and its stamp field where it has one.
struct Kept {
	unsigned char attrs = 0;  // bit k: bit 7 of type byte k
	bool hasfield = false;
	std::array<unsigned char, diskimage::fieldsize> field{};
};

// The records runbuf holds: those moved in one transfer at most.
inline constexpr int runrecs = 512;

struct Ferry {
	// Settings from the command line.
	bool binary = false;
	bool erase = false;
	bool headless = false;  // -H
	bool list = false;
	bool verbose = false;
	bool write = false;
	const char* disk = nullptr;  // "DRIVEH" without -d
	const char* outname = nullptr;  // the -o value, if given
	const char* usertext = nullptr;  // "" without -u
	const char* formatname = nullptr;  // the -f value, if given: data without it
	const char* slicetext = nullptr;  // the -s value, if given
	const char* attrtext = nullptr;  // the -a value, if given
	const char* newname = nullptr;  // the -n value, if given
	const char* newfile = nullptr;  // its name, after the user number and colon
	long newuser = 0;  // its user number, or -u's
	unsigned char attrset = 0, attrclear = 0;  // its bits, bit k for type byte k
	const char* headtext = nullptr;  // the -A value, if given
	diskimage::Headrequest head{};  // and what it asks for
	long user = 0;
	int slice = 0;
	Mode mode = Mode::extract;  // 0

	// Streams and descriptors.
	FILE* out = nullptr;  // standard output: the listing, and -o -
	FILE* err = nullptr;  // standard error: every message
	FILE* ofp = nullptr;  // the -o output, standard output included
	FILE* host = nullptr;  // the host file of the current argument
	int fd = 0;  // the image: its records, written or read (-1: none)
	int lockfd = 0;  // where the image is written: the read-only descriptor
		// the directory was read through, kept open to the end
		// for the lock it may hold
	struct stat image {};  // what the image is, for telling it from other files
	int lockwait = 0;  // seconds to wait for another run: main gives common::lockwait
	const char* arg = nullptr;  // the current file argument, for messages
	bool incomplete = false;  // a file was left out: the run ends with status 1

	// The run's state. Its buffers and tables follow it, those every run
	// touches first and those few runs touch (the sectors marked for an
	// image written anew, other formats' directories, the image's
	// replacement) last, so that the pages a run touches are few: each
	// costs more than a request of the host.
	diskimage::Layout lay{};  // the disk's format, and where in the file its records lie
	// What kind of directory dirbuf is, once it is read: its label 0 until
	// then, not none's -1, so that the object starts as zero.
	diskimage::Cpm3 cpm3{false, false, 0, 0};
	diskimage::Stamp now{};  // the stamp of a new or replaced file
	Kept kept{};
	long lowfree = 0;  // no block below it is free
	Record recbuf{};  // a record set aside while its run goes out
	Record headrec{};  // the header an insertion puts first
	bool headnext = false;  // it is the next record to fill
	diskimage::Key namekey{};
	// The files a wildcard matches, each a chain of its entries in
	// directory order (nextentry, lastentry below); chained is the first
	// entry, plus one, of the chained file being extracted; 0 while it is
	// a plain name's.
	diskimage::Key pattern{};
	int chained = 0;
	size_t hostpos = 0, hostlen = 0;  // the bytes of hostbuf not yet taken
	// A change that could write a sector stored compressed writes the image
	// anew (diskimage::copyanew, anew.cpp): the sectors it could write,
	// marked in marks below; the copy it writes, as fd, while heldfd keeps
	// the image's write-only descriptor and the lock; the replacement the
	// copy becomes, rewrite below.
	bool anew = false;
	int heldfd = 0;

	common::Replacement output{};  // the host file written through ofp or host:
		// where it is, and its temporary file
	// The disk's format, and what the file is, for judging whether it is a
	// disk of that format.
	diskimage::Formatdef def{};
	diskimage::Imagefile file{};
	diskimage::Line why{};  // a refusal of the format
	diskimage::Dir dirbuf{};
	diskimage::Dir ondisk{};  // the directory as read: writedir writes what differs
	std::array<unsigned char, runrecs * diskimage::recsize> runbuf{};  // records moved in one transfer
	std::array<unsigned char, diskimage::maxbetween> gapbuf{};  // what lies between a run's sectors: read, not used
	diskimage::Filetable files{};  // the listing's files by key
	diskimage::Extentmap extents{};  // the extracted file's entries by extent
	// nextentry[i] is the entry after i of a wildcard's file, lastentry[i]
	// the last so far of the file whose first entry is i (each plus one,
	// 0: none).
	std::array<short, diskimage::maxentries> nextentry{}, lastentry{};
	// The buffer of the one open host file: an output's stream buffer, or
	// the bytes of an inserted file.
	std::array<char, 32768> hostbuf{};
	diskimage::Blockmap block{};
	std::array<short, diskimage::sectorslots> marks{};
	diskimage::Dir scratch{};  // other formats' directories, weighed against the file
	common::Replacement rewrite{};
};

// Messages, word for word as users and their scripts see them; those that
// other programs say too are in common/messages.h.
namespace msg {
inline constexpr char usage[] = "usage: imgferry [-webvlH][-a attrs][-A header][-d disk][-f format][-n new]"
				"[-s slice][-u user][-o file] filename ...\n";
inline constexpr char exclusive[] = "-w, -e, -l and -o are excluseve (except -w and -e)\n";
inline constexpr char attrexclusive[] = "-a excludes -w, -e, -l and -o\n";
inline constexpr char renameexclusive[] = "-n excludes -w, -e, -l, -o and -a\n";
inline constexpr char wildname[] = "new name %s holds a wildcard\n";
inline constexpr char nohostname[] = "CP/M file %s cannot name a host file\n";
inline constexpr char baduser[] = "invalid user number %s\n";
inline constexpr char baduserof[] = "invalid user number %.*s\n";  // the digits of a longer text
inline constexpr char openout[] = "cannot open %s for output\n";
inline constexpr char openin[] = "cannot open %s for input\n";
inline constexpr char diskout[] = "cannot open disk file %s for output\n";
inline constexpr char dirread[] = "disk read error on directory\n";
inline constexpr char dirseek[] = "disk seek error on directory\n";
inline constexpr char dirwrite[] = "disk write error on directory\n";
inline constexpr char exist[] = "CP/M file %s exist\n";
inline constexpr char notexist[] = "CP/M file %s not exist\n";
inline constexpr char recseek[] = "disk seek error in %s\n";
inline constexpr char recread[] = "disk read error in %s\n";
inline constexpr char recwrite[] = "disk write error in %s\n";
inline constexpr char dirfull[] = "directory full on %s\n";
inline constexpr char toolong[] = "%s is too long for a CP/M file\n";
inline constexpr char diskfull[] = "disk is full\n";
inline constexpr char hostread[] = "cannot read %s\n";
inline constexpr char badhead[] = "invalid header %s\n";
inline constexpr char headfile[] = "%s is no regular file: -A needs its length\n";
inline constexpr char headlong[] = "%s is too long for its %s header\n";
// --help's lines, one an option.
inline constexpr const char* options[] = {
	"  -a attrs   set (+) or clear (-) read-only (r), system (s) and archive (a)",
	"  -A header  with -w: put an AMSDOS or +3DOS header before each file (see imgferry(1))",
	"  -b         binary: copy bytes unchanged, whole 128-byte records",
	"  -d disk    the image to work on (DRIVEH without it)",
	"  -e         erase the named files; with -w, replace them",
	"  -f format  the disk's format (data without it); see imgformats(5)",
	"  -H         copy a file with an AMSDOS or +3DOS header out without it, at its length",
	"  -l         list the directory",
	"  -n new     rename the one named file to new; U:NAME moves it to user U",
	"  -o file    copy the named files out into one file; - for standard output",
	"  -s slice   the slice of a format with slices (0 without it)",
	"  -u user    the user number (0 without it)",
	"  -v         echo each file argument on standard error",
	"  -w         copy host files in; with -e, replace them",
	nullptr,
};
}  // namespace msg

int run(Ferry& f, int argc, char* argv[], FILE* out, FILE* err);
bool usage(Ferry& f);  // the usage message, fatal

// The image as a file: opened read-only under the lock, its directory read,
// and reopened write-only in the modes that change it; closed, checked.
bool openimage(Ferry& f);
bool closeimage(Ferry& f);
bool isimage(const Ferry& f, int fd);  // an open host file
bool isimagefile(const Ferry& f, const struct stat& st);  // a host file about to be replaced

// Directory operations, in memory but for writedir; makekey and
// markblocks are the format library's (diskimage/directory.h).
bool findname(const Ferry& f, const diskimage::Key& key);
// Erases the file's entries and clears their stamp fields, so that no later
// file takes its dates or its password mode.
void erasefile(Ferry& f, const diskimage::Key& key);
void eraseentry(Ferry& f, int i);
// Erases the file's password entries, as CP/M 3's own erasure does.
void erasepasswords(Ferry& f, const diskimage::Key& key);
int newentry(Ferry& f, long first);  // entry index, or -1 after fatal; first: its first logical extent
int freeentry(const Ferry& f, long first);  // the entry newentry would give, or -1
long allocblock(Ferry& f);  // block number, or 0 after fatal
long freeblock(Ferry& f);  // the block allocblock would give, or 0
bool writedir(Ferry& f);
// Whether every sector of a container that the run could write takes a
// write; false after the message of the first that does not. A sector
// stored compressed takes one where the whole file can be written anew:
// it is marked, and anew set.
bool writable(Ferry& f);
// The image written anew: the copy of it that takes the run's writes made
// and read as the image; and at the end put in the image's place, every
// marked sector not written stored as it was. false after the message.
bool startanew(Ferry& f);
bool settle(Ferry& f);

// Where record q of entry e lies in the image: 0 for a hole (a slot of 0,
// which would point into the directory), -1 past the end of the slice.
long long recordof(const Ferry& f, const unsigned char* e, int q);
// Reads records q to q + max - 1 of entry e, or the first of them and those
// that lie right after it, into runbuf after the `held` records there: how
// many it read whole. Where a record of the run could not be read, err is
// why (an errno; 0 when all were), for badrun to say: a text that ends
// before it never needed it.
int getrun(Ferry& f, const unsigned char* e, int q, int max, int held, int& err);
// The fatal message of the record getrun could not read; false.
bool badrun(Ferry& f, int err);
// The bytes a run written goes on over: one before record first[k] of the
// run, byte[k], which the image holds there already.
constexpr int maxgaps = 64;
struct Gaps {
	int n = 0;
	std::array<int, maxgaps> first{};
	std::array<unsigned char, maxgaps> byte{};
};
// Writes the first n records of runbuf from the image's byte at on, over
// the gaps between them, in one request.
bool putrun(Ferry& f, long long at, int n, const Gaps& gaps);

// Stamps and attributes (stamps.cpp, attributes.cpp): the host clock as a
// stamp; what a replacement keeps of the old file, taken before it is
// erased and given to the new one once written; -a's value and its work.
diskimage::Stamp clock();
void keepold(Ferry& f, const diskimage::Key& key);
void givekept(Ferry& f, const diskimage::Key& key);
bool parseattributes(Ferry& f);
void setattributes(Ferry& f, const diskimage::Key& key);
void giveattributes(const Ferry& f, unsigned char* e);

// Wildcards (wildcard.cpp): whether an argument holds one, and the work
// of extraction, erasure or -a on every file f.arg matches.
bool wild(const char* arg);
bool handlematches(Ferry& f);
// -n (rename.cpp): its value's user number and name, once -u's is known
// (false after the message), then the work on the file of namekey.
bool parsenewname(Ferry& f);
bool renamefile(Ferry& f, bool found);

void listdir(Ferry& f, bool byuser, long user);
bool extractfile(Ferry& f, FILE* out);
// The file of namekey out to the -o output, or without one to the host
// file `host`; false after a fatal message.
bool extractto(Ferry& f, const char* host);
bool insertfile(Ferry& f, FILE* in);

// AMSDOS and +3DOS headers (diskimage/header.h). An extraction under -H
// skips the header and stops at the length it gives: Cut says how much of
// the file's bytes is left of each, left -1 for a file with no header.
struct Cut {
	long long skip = 0;
	long long left = -1;
};
bool cutof(Ferry& f, Cut& cut);  // false after the fatal message of a read
bool emitcut(Cut& cut, const unsigned char* p, long n, FILE* out);  // true once the cut is whole
// Before an insertion under -A: the header to put first, unless the host
// file already begins with one that counts; false after the message.
bool sethead(Ferry& f, FILE* in);

}  // namespace ferry
