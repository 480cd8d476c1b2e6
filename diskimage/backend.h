// The back-ends' side of the medium (medium.h): what each back-end gives
// the medium's table (medium.cpp), and what they share in reading their
// headers and moving their sectors' data. No program includes it.
#pragma once

#include <array>

#include <sys/uio.h>

#include "diskimage/medium.h"

namespace diskimage {

// A back-end: whether the first n bytes of a file (up to probesize) are of
// its kind, and its track table read from the file (nullptr both for the
// raw back-end, which no file is probed for); the sectors' data read
// from a place of its medium (what Stored::at gives), and written there
// (writesectors). A write goes where a read of the same place comes from,
// and only to a sector stored whole.
struct Backend {
	const char* kind;  // how a message names a file of it: "a DSK container"
	bool rawformats;  // it holds disks of the raw formats whose sectors are known
	bool (*probe)(const unsigned char* head, long n);
	void (*open)(int fd, const unsigned char* head, Medium& m);
	long (*read)(const Medium& m, int fd, const iovec* v, int k, long long at);
	long (*write)(const Medium& m, int fd, const iovec* v, int k, long long at, bool once);
	// The file written anew (copyanew), or nullptr for a back-end whose
	// every sector a write takes where it lies.
	bool (*copy)(const Medium& m, const short* marks, int from, int to, bool settle);
	// The byte that lies between the data of the sector listed before
	// `slot` in its track and its own, where one byte alone does and a
	// write may put it again as it is, so that a run of records goes on
	// over it; -1 otherwise, or nullptr.
	int (*gap)(const Medium& m, int slot);
};
// The file's bytes from `at` on, a window's worth at a time, for a
// back-end's headers: one request brings in every header the window spans
// (four track information blocks of a CPC disk). A larger window makes
// fewer requests but costs more in the pages it touches than they save.
struct Window {
	int fd = -1;
	long long filesize = 0;
	long long at = 0;
	long n = 0;  // the bytes held, from at on
	std::array<unsigned char, 16384> buf;
};
// The n bytes (at most the window's) at `at`, or nullptr where the file
// ends before them or cannot be read.
const unsigned char* windowat(Window& w, long long at, long n);

extern const Backend rawmedium;  // raw.cpp
extern const Backend dskmedium;  // dsk.cpp
extern const Backend imagediskmedium;  // imagedisk.cpp

// The read and write of a back-end whose places of sectors stored whole
// are the bytes of the file their data start at (raw.cpp): the raw and DSK
// back-ends', and ImageDisk's for its sectors stored whole.
long readplaces(const Medium& m, int fd, const iovec* v, int k, long long at);
long writeplaces(const Medium& m, int fd, const iovec* v, int k, long long at, bool once);

}  // namespace diskimage
