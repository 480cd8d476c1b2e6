// The whole disk that emulators keep in one file: all 77 tracks of the
// standard 8-inch single-density CP/M 2.2 disk, 26 sectors of 128 bytes to
// a track in physical order, no header. CP/M reads the data area through
// the skew table, so an image's records lie scattered over each track.
#pragma once

#include <array>

#include "diskimage/diskimage.h"
#include "diskimage/format.h"

namespace disk {

// The whole disk is the ibm-3740 format, the image the data format.
inline constexpr const diskimage::Format& whole = diskimage::ibm3740;
inline constexpr int sectors = whole.spt;  // per track
inline constexpr int sectorsize = diskimage::recsize;  // 128
inline constexpr int tracksize = sectors * sectorsize;  // 3328
inline constexpr int disksize = int(whole.size);  // 256256
inline constexpr int tracks = disksize / tracksize;  // 77
inline constexpr int systracks = whole.off;  // boot loader and system
inline constexpr int dataoffset = systracks * tracksize;  // 6656
inline constexpr int imagesize = int(diskimage::dataformat.size);  // 248832: blocks 0 to 242
inline constexpr int minimage = (diskimage::dataformat.drm + 1) * diskimage::entrysize;  // 2048: the directory

// The data area holds 1950 logical sectors; blocks 0 to 242 use the first
// 1944, and the 6 past them belong to no block.
static_assert((tracks - systracks) * sectors * sectorsize - imagesize == 6 * sectorsize);

using Whole = std::array<unsigned char, disksize>;
using Trackbuf = std::array<unsigned char, tracksize>;

// Turn every data track of a whole disk between physical order and logical
// order, in place, through one track of scratch. In logical order the data
// area is the image from dataoffset, the 6 spare sectors after it.
void tological(Whole& buf, Trackbuf& scratch);
void tophysical(Whole& buf, Trackbuf& scratch);

}  // namespace disk
