// ImageDisk file fixtures, built byte by byte from the layout of the
// files: the header and comment, then per track its mode, cylinder, head
// and flags, sector count, size code, numbering map, the optional cylinder
// and head maps and size table, and a record per sector. Needs nothing but
// image.h and the standard library.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "image.h"

namespace imd {

// A sector's record: 00 unavailable, 01 data, 02 compressed, 03 deleted
// data, 04 deleted compressed, 05 to 08 the same four with a data error.
struct Sector {
	int id;
	int type = 1;
	// The bytes stored: all of them for 01, 03, 05 and 07; the first alone
	// (the fill) for the compressed types; none for 00.
	Bytes data;
	int size = 0;  // the size table's entry, where the track has one; 0: 128 << the track's code
	int cyl = -1, head = -1;  // the maps' entries; -1: the track's
	bool operator==(const Sector&) const = default;
};

struct Track {
	int mode = 5, cyl = 0, head = 0;
	int code = 2;  // 128 << code bytes; 0xFF: the size table gives each
	bool cylmap = false, headmap = false;
	std::vector<Sector> sectors;  // in the order the file stores them
	bool operator==(const Track&) const = default;
};

struct File {
	std::string stamp = "IMD 1.18: 04/01/2027 06:00:00";
	std::string comment = "\r\n";  // between the stamp and 0x1A
	std::vector<Track> tracks;

	Track& track(int cyl, int head = 0);
	Sector& sector(int cyl, int head, int id);
};

// Changes of a track that move none of its sectors' data: the cylinder and
// head maps written out (a sector's entries -1 give the track's own), and
// the size code given as a size table, each sector the size it had.
void maps(Track& t);
void sizetable(Track& t);

Bytes build(const File& f);
// The file b as build lays it out, read back: false where b is none, as a
// header without its 0x1A, a track or record cut short, a mode, head, size
// code or record type ImageDisk never writes, or bytes past the last track.
bool parse(const Bytes& b, File& f);
// Where in build(f) the data of the sector with that ID on the track start
// (after its record's type byte).
size_t offset(const File& f, int cyl, int head, int id);

enum class Order { inorder, interleaved, random };
// The file of a raw image's sectors: each track `spt` sectors of `size`
// bytes, IDs first on, stored in the order given; on two sides, raw track t
// is cylinder t / 2, head t % 2. With `compress`, a sector of one byte
// repeated is stored compressed (02).
File fromraw(const Bytes& raw, int size, int first, int spt, Order order = Order::inorder, bool compress = false,
	     int sides = 1);
// The raw image of f's sectors, as fromraw took them: the inverse of fromraw.
// Of a damaged file, as the medium reads it: the first copy of a track, the
// first sector of an ID; a place whose sector is missing, of another size
// or without data (00) is 0xE5.
Bytes toraw(const File& f, int size, int first, int spt, int sides = 1);

// An ImageDisk file of `size` bytes: its signature, "IMD 1.18: " and the
// date and time, a comment ended by 0x1A, then track records of noise.
Bytes noisefile(size_t size);

}  // namespace imd
