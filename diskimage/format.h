// Disk formats: CP/M 2.2's disk parameter block, plus where the records lie
// in the host file. The built-in table, and the formats that a definition
// file adds (formatfile.cpp).
#pragma once

#include <array>
#include <climits>
#include <cstdio>

#include "diskimage/line.h"

namespace diskimage {

// The largest format a definition may ask for; the programs' fixed arrays
// are sized by these.
inline constexpr int maxentries = 2048;  // drm 2047
inline constexpr int maxblocks = 65536;  // dsm 65535
inline constexpr int maxspt = 65535;
inline constexpr int maxsecsize = 8192;  // a sector's bytes

// What a file's partition table means to a format (slice.h).
enum class Bootrecord {
	refuses,  // a file with a table is no disk of the format
	holds,  // the slices lie in the table's RomWBW partition (type 0x2E)
};

// Where a format's parameters come from: the table, or the geometry record
// the disk keeps in its first sector (geometry.h).
enum class Params {
	table,
	disk,
};

struct Format {
	const char* name;
	int spt;  // 128-byte records per track
	int bsh;  // a block is 128 << bsh bytes
	int exm;  // an entry holds exm + 1 logical extents
	int dsm;  // the last block number
	int drm;  // the last directory entry
	int al0, al1;  // the directory's blocks, from bit 7 of al0 (block 0) on
	int off;  // reserved tracks before block 0
	const unsigned short* skew;  // spt positions within a track, or nullptr
	long long size;  // the bytes of a whole disk
	long long blank;  // what a new blank disk is: size, or less for one that grows
	long long slice;  // the bytes of one slice; 0 for a disk of one file system
	Bootrecord boot = Bootrecord::refuses;
	// The physical sector, which only a medium's sector lists show
	// (medium.h); all 0 for a format of raw files alone, whose records lie
	// where the arithmetic puts them, whatever the sector. 0, not
	// 128: a Format{} is zero bytes, so that a program's state holding
	// one lies in memory the program never loads from its file.
	int secsize = 0;  // its bytes
	int first = 0;  // the ID of a track's first sector
	int sides = 0;  // 1, or 2: the tracks alternate between the sides
	Params params = Params::table;
	// Its disks are raw files too, and ImageDisk files of its sectors: a
	// DSK container holds none of them.
	bool rawtoo = false;
};

// Whether a format's sectors are known: a medium that lists its sectors
// (an ImageDisk file) can hold its disks.
inline bool sectorformat(const Format& f)
{
	return f.secsize != 0;
}
// A format of DSK containers: one whose sectors are found by their IDs,
// and whose disks are no raw files.
inline bool containerformat(const Format& f)
{
	return f.secsize != 0 && !f.rawtoo;
}

// The 8-inch single-density disk's skew of 6, from logical to physical
// record within a track.
inline constexpr unsigned short ibm3740skew[26] = {
	0, 6, 12, 18, 24, 4, 10, 16, 22, 2, 8, 14, 20, 1, 7, 13, 19, 25, 5, 11, 17, 23, 3, 9, 15, 21,
};

// The Osborne 1 skews pairs of records: 256-byte sectors, skew 2.
inline constexpr unsigned short osborne1skew[20] = {
	0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 2, 3, 6, 7, 10, 11, 14, 15, 18, 19,
};

// The built-in formats, as the machines' own BIOS listings give them.
// name spt bsh exm dsm drm al0 al1 off skew size blank slice boot secsize first sides params rawtoo;
// the raw formats of no known sector leave it at 0.
inline constexpr int nbuiltins = 10;
inline constexpr std::array<Format, nbuiltins> builtins = {{
	// The data area of the 8-inch disk: blocks from offset 0, no system
	// tracks. A blank one holds only 32 blocks and grows as files are written.
	{"data", 26, 3, 0, 242, 63, 0xC0, 0x00, 0, nullptr, 248832, 32768, 0},
	{"ibm-3740", 26, 3, 0, 242, 63, 0xC0, 0x00, 2, ibm3740skew, 256256, 256256, 0, Bootrecord::refuses, 128, 1, 1,
	 Params::table, true},
	{"hd1k", 64, 5, 1, 2043, 1023, 0xFF, 0x00, 2, nullptr, 8388608, 8388608, 8388608, Bootrecord::holds},
	{"hd512", 64, 5, 1, 2047, 511, 0xF0, 0x00, 16, nullptr, 8519680, 8519680, 8519680},
	{"z80pack-hd", 128, 4, 0, 2039, 1023, 0xFF, 0xFF, 0, nullptr, 4177920, 4177920, 0},
	{"kaypro2", 40, 3, 0, 194, 63, 0xF0, 0x00, 1, nullptr, 204800, 204800, 0, Bootrecord::refuses, 512, 0, 1,
	 Params::table, true},
	{"osborne1", 20, 4, 1, 45, 63, 0x80, 0x00, 3, osborne1skew, 102400, 102400, 0, Bootrecord::refuses, 256, 1, 1,
	 Params::table, true},
	// Amstrad's 3-inch disks, kept in DSK containers: 40 tracks of nine
	// 512-byte sectors, told apart by their sector IDs. size is the bytes
	// of the disk's sectors.
	{"cpc-data", 36, 3, 0, 179, 63, 0xC0, 0x00, 0, nullptr, 184320, 184320, 0, Bootrecord::refuses, 512, 0xC1, 1},
	{"cpc-system", 36, 3, 0, 170, 63, 0xC0, 0x00, 2, nullptr, 184320, 184320, 0, Bootrecord::refuses, 512, 0x41, 1},
	// The PCW's and the Spectrum +3's disk says its own parameters; these
	// are those of one that says none (the 173K disk).
	{"pcw", 36, 3, 0, 174, 63, 0xC0, 0x00, 1, nullptr, 184320, 184320, 0, Bootrecord::refuses, 512, 0x01, 1,
	 Params::disk},
}};
inline constexpr const Format& dataformat = builtins[0];  // the default
inline constexpr const Format& ibm3740 = builtins[1];  // the emulators' whole 8-inch disk

const Format* builtin(const char* name);

// "a" or "an", as the format's name is said: "an osborne1 disk", "an hd1k
// disk" (its letters spelt out), "a kaypro2 disk".
const char* article(const char* name);

// The storage of a format read from a definition file, and where the
// notices of reading one go (a line that is passed over): to the program,
// which says each through its own warn, as it does the refusals the
// library hands it. The library never prints.
struct Formatdef {
	Format format{};
	std::array<unsigned short, maxspt> skew{};
	std::array<char, PATH_MAX> path{};  // the file being read
	std::array<char, 64> name{};  // the name -f auto found it by
	void (*notice)(void* ctx, const char* line) = nullptr;
	void* noticectx = nullptr;
};

// The format named `name`, built in or defined; nullptr after the refusal
// in why ("unknown format NAME", or what is wrong with its definition).
const Format* findformat(const char* name, Formatdef& def, Line& why);

// Every format the definition files define, each name's first definition,
// built-in names passed over: visit(format, ctx) for each, the format in
// def's storage until the next. false after the refusal of a faulty one
// in why.
bool eachdefined(Formatdef& def, Line& why, void (*visit)(const Format&, void*), void* ctx);

// The bytes of the reserved tracks and blocks 0 to dsm: what a disk of the
// format must hold at least.
long long span(const Format& f);
// Where the last of those records lies in the file, through the skew, plus
// one: a disk of the format reaches that far.
long long reach(const Format& f);

// The most a definition may ask for: what CP/M 2.2 addresses with 16-bit
// block numbers (65536 blocks of 16384 bytes), and reserved tracks of as
// much again.
inline constexpr long long maxdata = 65536LL * 16384;

}  // namespace diskimage
