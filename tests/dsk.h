// DSK and Extended DSK container fixtures, built byte by byte from a
// description of their tracks and sectors, and the arithmetic that finds a
// CP/M record in them: 36 records a track, 4 to a 512-byte sector, found by
// the sector's ID. Needs nothing but image.h and the standard library.
#pragma once

#include <cstddef>
#include <vector>

#include "image.h"

namespace dsk {

// One sector as its track lists it, in the order the data are stored.
struct Sector {
	int id;
	int n = 2;  // size code: 128 << n bytes
	int st1 = 0, st2 = 0;
	// The bytes stored: their count is the stored length of the extended
	// form (a multiple of the size: that many copies); the standard form
	// stores 128 << the track's n of them, cut or filled up with 0xE5.
	Bytes data;
};

struct Track {
	std::vector<Sector> sectors;
	int n = 2;  // the track's size code
	bool formatted = true;  // extended: false gives size 0, no block
	bool info = true;  // false: the block does not start "Track-Info\r\n"
	int spare = 0;  // extended: 256-byte units of noise after the data
};

struct Disk {
	bool extended = true;
	int tracks = 40, sides = 1;  // as the disk information block says
	std::vector<Track> blocks;  // track 0 side 0, track 0 side 1, track 1 side 0, ...

	Track& track(int cyl, int head = 0);
	// The first sector with that ID on the track.
	Sector& sector(int cyl, int head, int id);
};

// Takes the first sector of that ID out of the track's list.
Disk& drop(Disk& d, int cyl, int head, int id);

// The container's bytes.
Bytes build(const Disk& d);
// Where in build(d) the data of the first sector with that ID on the track start.
size_t offset(const Disk& d, int cyl, int head, int id);

// The IDs of a track from first, in the interleaved order they are stored:
// first, first+5, first+1, first+6, ... first+4.
std::vector<int> interleaved(int first);
// A disk of 40 cylinders on each side, each track 9 sectors of 512 bytes
// of 0xE5 in interleaved order: cpc-data (first 0xC1), cpc-system (0x41)
// or pcw (0x01).
Disk blank(int first, bool extended = true, int sides = 1);

// Where record r (counted from the first record of track 0) lies: track t
// = r / 36, sector first + (r % 36) / 4, byte (r % 4) * 128; on a disk whose
// tracks alternate between two sides, cylinder t / 2, head t % 2.
struct Place {
	int cyl, head, id;
	size_t byte;
};
Place place(int r, int first, int sides = 1);

// Lays raw (whole records) into d's sectors from record r0 on: a raw
// image's data area put into a container.
void lay(Disk& d, int first, int r0, const Bytes& raw, int sides = 1);
// The n records from r0 of a container built from d, as a raw image holds them.
Bytes gather(const Bytes& file, const Disk& d, int first, int r0, int n, int sides = 1);

// The file's first n bytes.
Bytes cut(Bytes file, size_t n);

}  // namespace dsk
