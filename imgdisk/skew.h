// The whole disk that emulators keep in one file: all 77 tracks of the
// standard 8-inch single-density CP/M 2.2 disk, 26 sectors of 128 bytes to
// a track in physical order, no header. CP/M reads the data area through
// the skew table, so an image's records lie scattered over each track.
#pragma once

#include <array>

#include "diskimage/diskimage.h"

namespace disk {

inline constexpr int tracks = 77;
inline constexpr int sectors = 26;                           // per track
inline constexpr int sectorsize = diskimage::recsize;         // 128
inline constexpr int systracks = 2;                          // boot loader and system
inline constexpr int tracksize = sectors * sectorsize;       // 3328
inline constexpr int disksize = tracks * tracksize;          // 256256
inline constexpr int dataoffset = systracks * tracksize;     // 6656
inline constexpr int imagesize = diskimage::nblocks * diskimage::blocksize;   // 248832
inline constexpr int minimage = diskimage::dirsize;          // 2048: the directory

// Logical sector s of a track lies in physical sector xlt[s] (from 1): the
// standard skew of 6.
inline constexpr std::array<unsigned char, sectors> xlt = {
	1, 7, 13, 19, 25, 5, 11, 17, 23, 3, 9, 15, 21,
	2, 8, 14, 20, 26, 6, 12, 18, 24, 4, 10, 16, 22,
};

// The data area holds 1950 logical sectors; blocks 0 to 242 use the first
// 1944, and the 6 past them belong to no block.
static_assert((tracks - systracks) * sectors * sectorsize - imagesize == 6 * sectorsize);

using Whole = std::array<unsigned char, disksize>;
using Track = std::array<unsigned char, tracksize>;

// The byte of the whole disk where logical sector l (0 to 1949) starts.
long offset(int l);

// Turn every data track of a whole disk between physical order and logical
// order, in place, through one track of scratch. In logical order the data
// area is the image from dataoffset, the 6 spare sectors after it.
void tological(Whole& buf, Track& scratch);
void tophysical(Whole& buf, Track& scratch);

}  // namespace disk
