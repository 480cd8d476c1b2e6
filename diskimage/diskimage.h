// What every CP/M 2.2 disk has alike, whatever its format: the 128-byte
// record, the 32-byte directory entry and its fields, the marks. What
// differs from disk to disk is a format (format.h).
#pragma once

namespace diskimage {

inline constexpr int recsize = 128;  // the unit of file data
inline constexpr int extentrecs = 128;  // the records of one logical extent
inline constexpr int entrysize = 32;

inline constexpr unsigned char erased = 0xE5;  // first byte of a free entry
inline constexpr unsigned char textend = 0x1A;  // end of a CP/M text

// Directory entry layout: byte offsets within the 32 bytes.
inline constexpr int e_user = 0;
inline constexpr int e_name = 1;
inline constexpr int e_type = 9;
inline constexpr int e_extent = 12;  // the entry's last logical extent, modulo 32
inline constexpr int e_s1 = 13;
inline constexpr int e_s2 = 14;  // on big disks, that extent divided by 32
inline constexpr int e_rc = 15;  // the records of that last extent
inline constexpr int e_map = 16;  // 16 one-byte or 8 two-byte block numbers
inline constexpr int mapsize = 16;

inline constexpr int namelen = 8;
inline constexpr int typelen = 3;
inline constexpr int filekeylen = 12;  // user, name, type: one file
inline constexpr int keylen = 13;  // and the extent byte

}  // namespace diskimage
