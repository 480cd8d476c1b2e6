// The disk image both programs work on: the data area of one CP/M 2.2
// single-density 8-inch disk, from offset 0 of a host file, with no header.
// The geometry is fixed; nothing of it is ever read from the image.
#pragma once

namespace diskimage {

inline constexpr int recsize = 128;        // the unit of file data
inline constexpr int blocksize = 1024;     // the unit of allocation
inline constexpr int recshift = 7;         // record offset within a block
inline constexpr int blockshift = 10;      // block offset within the image
inline constexpr int nblocks = 243;        // block numbers 0 to 242
inline constexpr int firstblock = 2;       // blocks 0 and 1 hold the directory
inline constexpr int lastblock = 242;
inline constexpr int nentries = 64;
inline constexpr int entrysize = 32;
inline constexpr int dirsize = nentries * entrysize;   // 2048: blocks 0 and 1
inline constexpr int nslots = 16;          // block numbers per entry
inline constexpr int extentrecs = 128;     // records one entry can address
inline constexpr int blanksize = 32768;    // the directory and blocks 2 to 31

inline constexpr unsigned char erased = 0xE5;   // first byte of a free entry
inline constexpr unsigned char textend = 0x1A;  // end of a CP/M text

// Directory entry layout: byte offsets within the 32 bytes.
inline constexpr int e_user = 0;
inline constexpr int e_name = 1;
inline constexpr int e_type = 9;
inline constexpr int e_extent = 12;
inline constexpr int e_rc = 15;
inline constexpr int e_map = 16;

inline constexpr int namelen = 8;
inline constexpr int typelen = 3;
inline constexpr int filekeylen = 12;      // user, name, type: one file
inline constexpr int keylen = 13;          // and the extent number: one extent

static_assert(dirsize == 2 * blocksize);
static_assert(extentrecs == nslots * blocksize / recsize);
static_assert(blanksize == dirsize + 30 * blocksize);

}  // namespace diskimage
