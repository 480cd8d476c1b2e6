// Which format a file holds, judged from evidence alone: the file's
// length, its partition table, the directory at each format's place, and
// the exact size of a whole disk. A run whose format the evidence says the
// file is not is refused before anything is read out of it or written to
// it; -f auto takes the format the evidence names.
#pragma once

#include <array>
#include <cstdio>

#include <sys/stat.h>

#include "diskimage/directory.h"
#include "diskimage/format.h"
#include "diskimage/layout.h"
#include "diskimage/partitions.h"
#include "diskimage/slice.h"

namespace diskimage {

// The file as the judgement sees it. Only a regular file is weighed
// against other formats: of a pipe or a device neither the length nor any
// place but the one being read is known. Its partition table is read when
// first asked for: a run that needs no evidence reads nothing for it.
struct Imagefile {
	int fd = 0;
	long long size = 0;
	bool regular = false;
	long probed = 0;  // the bytes of its start that probe read (0 but for a regular file); -1 after an error
	bool tableread = false;
	Partitions table{};
	Medium medium{};  // its storage, and the track table of one that has it
	Format own{};  // the format its disk's geometry record gives, if any
};
void lookat(int fd, const struct stat& st, Imagefile& im);
const Partitions& partitions(Imagefile& im);

// What a directory holds. An entry in use is foreign when its user byte
// is above 33, or a byte of its name or type, bit 7 cleared, is a control
// byte or above 0x7E (a later CP/M's date stamps, user 33, hold binary
// bytes there). It is not a directory when foreign entries are more than
// half of those in use; it holds files when entries of users 0 to 15 are
// in use. It is sound when every block that its files' entries of users 0 to 31
// name lies within the disk (up to dsm, and in a file of `size` bytes, 0
// where that is not known) and outside the directory's blocks, and no
// block is named twice: a directory that is not is at most damaged, never
// evidence against another format.
struct Census {
	int used = 0;  // entries in use
	int foreign = 0;
	int files = 0;  // in use, users 0 to 15, not foreign
	bool sound = true;
};
Census census(const Layout& l, const Medium& m, const Dir& dir, long long size);
inline bool notdirectory(const Census& c)
{
	return 2 * c.foreign > c.used;
}
inline bool holdsfiles(const Census& c)
{
	return c.files > 0 && !notdirectory(c);
}

// The bytes of every disk of the format: a slice, or a whole disk that
// does not grow; 0 for a format whose disks grow (data).
long long exactsize(const Format& f);
// The bytes of one disk of the format: a slice, a container's whole file,
// or a whole raw disk (size, of one that grows too).
long long onedisk(const Format& f);

// What the judgement says of a run.
enum class Refusal {
	none,
	nofile,  // its directory is empty where another format's holds files;
	// a blank's file holds another format's disk with files
	notdirectory,  // its directory is not one
	notdata,  // data, where the evidence says another format
	datasize,  // data's write on a blank disk of another format's size
	partitioned,  // data's write, or a whole blank's, on a file with a partition table
	container,  // a container or an ImageDisk file that came down a pipe: its
	// directory is its header; for a blank, a container of a kind that cannot
	// take it, or with a sector that cannot take its write
	tie,  // data's write without -f, where another format plainly fits too
	place,  // no format, or the file does not fit it (place, autoformat), or
	// a blank of it (longer than its disk, a container of another
	// geometry, its slice not where the file can have one)
	unreadable,  // its directory cannot be read
	shortdir,  // the file ends before its directory does
};

// What a run asks of the judgement, in one object.
struct Judging {
	const char* file = nullptr;  // the image's name, as messages give it
	const Format* format = nullptr;  // -f's; nullptr for -f auto
	int slice = 0;  // -s's, 0 without it
	bool sliced = false;  // -s given: -f auto weighs formats of slices alone
	bool named = false;  // -f given
	bool writes = false;  // the run writes the disk
	bool blanks = false;  // the run makes a blank of the format in the file (of slice, where sliced)
	bool directory = true;  // false: where the format lies alone, no directory read
	bool positioned = false;  // the directory read by position, not from where the file stands
	Formatdef* def = nullptr;  // the storage of a defined format
	Dir* scratch = nullptr;  // other formats' directories, weighed
	Dir* dir = nullptr;  // the format's own directory, read
	Line* why = nullptr;  // the refusal
};
// The judgement, once a run for each image, after lookat: the format (-f's,
// or the one -f auto's evidence names: the one whose directory plainly
// holds files, refused where two do; where none does, the one of the
// file's exact size whose place holds a directory, and under -s the one
// whose slices the file is a whole number of, no table on it, its slice n a
// directory), where it lies in the file (lay), its directory read into
// dir, and the evidence weighed against it. A file that is no disk of the
// format is refused before anything is read out of it or written to it:
// an ImageDisk file or a container under a format it cannot hold, a file
// too long for the format, whose partitions it does not fit, of another
// format's exact size where that format's place plainly holds files, or
// that holds a directory where the format's holds no file; `data` reads a
// file of any length and any table, as it always has, and without -f is
// refused its writes on a blank disk of another format's size and where
// another format's directory plainly holds files as data's does. none, or
// the refusal: said in why, but for unreadable and shortdir, which the
// program words as its own read errors. A blank's judgement (blanks) reads
// no directory of the format: it refuses a container that cannot take the
// blank in its sectors (of another kind or geometry, or with a sector of
// the format damaged or not there), a file longer than the format's disk
// or with a partition table (a slice's: one not where its table or the
// arithmetic puts it), and one whose directory plainly holds another
// format's files.
Refusal judgement(Imagefile& im, const Judging& j, Layout& lay);
// Whether the refusal is the directory's read failing.
inline bool unread(Refusal r)
{
	return r == Refusal::unreadable || r == Refusal::shortdir;
}

// The built-in formats other than f that plainly fit the file (a place
// that fits it, a clean directory that holds files), at slice n, as a list:
// "kaypro2", or "hd1k, hd512".
void plainfits(Imagefile& im, const Format& f, int n, Dir& scratch, char* list, int len);
// Whether format f plainly fits the file at slice n.
bool plainlyholds(Imagefile& im, const Format& f, int n, Dir& scratch);

// -f auto's name.
inline constexpr char autoname[] = "auto";
// What -f auto reads of a pipe or a character device, which it judges as a
// regular file holding those bytes: up to one byte past the largest
// built-in disk (at slice n, or with n -1 the largest disk of any), so that
// a longer stream is known to be longer.
long long streamlimit(int n);

}  // namespace diskimage
