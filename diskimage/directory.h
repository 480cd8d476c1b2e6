// The directory's rules, for every format: entries and their slots of
// either width, the logical extents an entry holds, the lookups that
// extraction makes, the block map, the key a file argument makes, and the
// text of an entry's name.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "diskimage/diskimage.h"
#include "diskimage/layout.h"

namespace diskimage {

using Dir = std::array<unsigned char, maxentries * entrysize>;
using Blockmap = std::array<unsigned char, maxblocks>;  // indexed by any slot value
using Key = std::array<unsigned char, keylen>;

inline unsigned char* entry(Dir& dir, int i)
{
	return &dir[size_t(i) * entrysize];
}

inline const unsigned char* entry(const Dir& dir, int i)
{
	return &dir[size_t(i) * entrysize];
}

inline bool inuse(const unsigned char* e)
{
	return e[e_user] != erased;
}

// User, name and type: whether entry e belongs to the file of key, as
// CP/M matches a name: the user byte exactly, the eleven name and type
// bytes with bit 7 ignored (there CP/M keeps a file's attributes). Every
// lookup of a file goes through it.
inline bool samekey(const unsigned char* e, const unsigned char* key)
{
	// The twelve bytes as two words, bit 7 of the name and type masked out,
	// and inline: every lookup and every grouping of entries into files
	// goes through here, so it costs no more than a compare of the bytes.
	static constexpr unsigned char bits[filekeylen] = {0xFF, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
							   0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F};
	std::uint64_t a, b, m;
	std::memcpy(&a, e, 8);
	std::memcpy(&b, key, 8);
	std::memcpy(&m, bits, 8);
	if (((a ^ b) & m) != 0)
		return false;
	std::uint32_t c, d, n;
	std::memcpy(&c, e + 8, 4);
	std::memcpy(&d, key + 8, 4);
	std::memcpy(&n, bits + 8, 4);
	return ((c ^ d) & n) == 0;
}

unsigned slot(const Layout& l, const unsigned char* e, int k);
void setslot(const Layout& l, unsigned char* e, int k, unsigned b);

// The highest logical extent the entry holds, as a reader takes it: on
// disks of at most 512 KB byte 12 alone, above it byte 12 modulo 32 and
// byte 14 (without the BDOS's write flag) times 32.
long lastextent(const Layout& l, const unsigned char* e);
// Whether the entry holds logical extent L: the same group of exm + 1.
bool holds(const Layout& l, const unsigned char* e, long L);
// The highest logical extent an entry can name so that a reader finds it:
// byte 12 alone on disks of at most 512 KB, 31 + 127 * 32 above.
long maxextent(const Layout& l);
// Bytes 12, 14 and 15 of an entry holding n records from logical extent
// `first` on (n 0 to entryrecs).
void setextent(const Layout& l, unsigned char* e, long first, int n);
// The records an entry holds, as its extent bytes tell them.
long entryrecords(const Layout& l, const unsigned char* e);

// The first in-use entry of the file that holds logical extent L, or -1.
int findextent(const Layout& l, const Dir& dir, const unsigned char* key, long L);

// Logical extent L of a file as extraction reads it from entry i, the one
// findextent gives (-1: none): its entry (-1 when the file has ended
// before it) and its records, 128 for every extent below the entry's last,
// the count of that last one (above 128 read as 128).
struct Extent {
	int entry = -1;
	int records = 0;
	int first = 0;  // the entry's record where the extent starts
};
Extent extentof(const Layout& l, const Dir& dir, int i, long L);

// Where extraction of the file stops: it reads logical extents 0, 1, 2, ...
// while each is there and full (stopof, files.h).
struct Stop {
	long extent;  // the first extent it does not read past, missing or short
	int records;  // that extent's records when short; -1 when missing
};

// The blocks that the files' entries name, every slot counted whatever the
// record counts say: block[b] is 1 for each. The housekeeping entries of a
// CP/M 3 directory (cpm3.h) name none.
void markblocks(const Layout& l, const Dir& dir, Blockmap& block);
// Whether block b may be given to a file: past the directory's, up to dsm.
inline bool fileblock(const Layout& l, long b)
{
	return b >= l.dirblocks && b <= l.format->dsm;
}

// The key of a file argument: user, then the first 8 characters up to a
// full stop as the name and 3 after it as the type, a to z upper-cased.
// Bytes 0 to 11; byte 12 is the caller's.
void makekey(Key& key, const char* arg, long user);

// The text of entry e's name as a host file or an argument would hold it:
// the name and the type, each without its trailing blanks, joined by a
// full stop where there is a type, and ended by a NUL; with `clear`, every
// byte's bit 7 cleared first, as a lookup ignores it. How long the name's
// part of it is, and the whole.
using Nametext = std::array<char, namelen + 1 + typelen + 1>;
struct Textlength {
	int name = 0;
	int whole = 0;
};
Textlength nametext(const unsigned char* e, bool clear, Nametext& to);

// A control byte once bit 7 is cleared: no host file's name holds one.
inline bool controlbyte(unsigned char c)
{
	const unsigned char low = c & 0x7F;
	return low < 0x20 || low == 0x7F;
}

}  // namespace diskimage
