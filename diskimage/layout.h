// Where a format's records lie in the host file: the geometry that follows
// from the format, the slice a file system starts at, the record-to-offset
// mapping, and the directory read and written in as few requests as the
// mapping allows.
#pragma once

#include "diskimage/medium.h"
#include "diskimage/diskimage.h"
#include "diskimage/format.h"

namespace diskimage {

// All zero until layout() makes it, so that a program's state holding one
// starts as zero. It follows from the format and the slice's base alone:
// where a record lies in a file that lists its sectors is the medium's to
// say, so each mapping below takes the image file's medium too.
struct Layout {
	const Format* format = nullptr;
	long long base = 0;  // where the slice starts in the file
	long long end = 0;  // and where it ends; 0 for a format without slices
	int blockrecs = 0;  // records per block
	int blocksize = 0;
	int nentries = 0;
	int dirbytes = 0;
	int dirblocks = 0;  // blocks 0 to dirblocks - 1 are the directory's
	int nslots = 0;  // 16 one-byte block numbers, or 8 two-byte ones
	bool wide = false;
	bool big = false;  // above 512 KB: byte 14 takes part in the extent
	int entryrecs = 0;  // the records an entry holds: (exm + 1) * 128
};

Layout layout(const Format& f, long long base = 0);

// The record R that record r of block b is, counted from the start of the
// first track: block 0 starts past the reserved tracks, and the blocks
// follow one another.
inline long long diskrecord(const Layout& l, long long b, long long r)
{
	return (long long)l.format->off * l.format->spt + b * l.blockrecs + r;
}
// The place of medium m where record R lies, R counted from the start of
// the first track; -1 where m lists its sectors and that sector cannot be
// read.
long long recordat(const Layout& l, const Medium& m, long long R);
// The place where record r (0 to blockrecs - 1) of block b lies.
long long blockrecord(const Layout& l, const Medium& m, unsigned b, int r);
// The sector of m (one that lists its sectors) that record R lies in.
Sectorat sectorof(const Layout& l, const Medium& m, long long R);
// How many records from record r of block b on lie one after another in
// the file because one sector of a medium that lists its sectors holds
// them: up to the end of the sector or of the block, 1 in a raw file or
// under a skew.
int insector(const Layout& l, const Medium& m, unsigned b, int r);
// Where record r of block b starts a sector stored right after the one
// before it in its track but for one byte that a write may put again as it
// is: that byte, so that a run of records written goes on over it; -1 for
// any other record.
int gapbefore(const Layout& l, const Medium& m, unsigned b, int r);
// Whether a block's records lie one after another in the file, in their
// order, whatever block it is: so they do where no skew scatters them
// (blocks start at a record, and a track's records are in order) and the
// file is no medium that lists its sectors, which stores a track's in an
// order of its own.
inline bool blocksinorder(const Layout& l, const Medium& m)
{
	return l.format->skew == nullptr && !listssectors(m);
}

// The highest slice -s names.
inline constexpr int maxslice = 255;

// The slice that the text of -s names: decimal digits, 0 to 255; -1 for
// anything else.
int slicenumber(const char* text);

// "; it has the size of format X" (or "formats X, Y") for the built-in
// formats whose whole disk is `size` bytes; empty when there are none.
void sizenames(long long size, char* buf, int n);
// Adds a name to the list in buf (n bytes) that starts at from, ", "
// between names; at is where the list ends so far, and a list that no
// longer fits stops growing.
void joinname(char* buf, int n, int from, int& at, const char* name);

// The directory: dirbytes bytes into dir, read through fd, which stands at
// offset 0 of the file, or `positioned`, by position, where it stands
// anywhere. The bytes read (fewer when the file ends first), or -1 after
// an error.
long getdir(int fd, const Layout& l, const Medium& m, unsigned char* dir, bool positioned = false);
// Writes the directory dir back over was, the directory as read: only the
// records that differ, in their order, one request for each run of them
// that lie one after another in the file. The failing step, if any: seek
// where the image cannot be positioned (a pipe).
enum class Dirwrite { ok, seek, write };
Dirwrite putdir(int fd, const Layout& l, const Medium& m, const unsigned char* dir, const unsigned char* was);

}  // namespace diskimage
