// A directory's entries sorted into files by key (user, name and type) in
// one walk, and a file's entries by the logical extents they hold, so that
// listing, extraction and the check each look an entry up at once rather
// than by a walk of the directory per entry. Fixed memory throughout.
#pragma once

#include <array>

#include "diskimage/directory.h"

namespace diskimage {

// The in-use entries seen so far by the key they hold: an open-addressed
// table of twice as many slots as the directory's entries, each the first
// entry of a key plus one (0: empty). Every pair of keys that samekey
// matches hashes alike.
struct Filetable {
	int mask = 0;  // slots - 1, a power of two less one
	std::array<short, 2 * maxentries> slot{};
};
// Empties the table for a directory of l's entries.
void cleartable(Filetable& t, const Layout& l);
// The first entry of in-use entry i's key among those the table holds, or
// i itself, taken in, where none is: entries taken in directory order.
int firstof(Filetable& t, const Dir& dir, int i);
// The first entry of key's file among those the table holds, or -1.
int findfile(const Filetable& t, const Dir& dir, const unsigned char* key);

// One file's entries by the group of logical extents each holds (its last
// extent without the bits of exm), the first in directory order for each,
// plus one (0: none). All zero between files: fill, use, then empty it.
struct Extentmap {
	std::array<short, 4096> entry{};  // a group below maxextent's 4095
};
// Takes in in-use entry i of the file, after those before it; empties
// the group again.
void takeextent(Extentmap& m, const Layout& l, const Dir& dir, int i);
void dropextent(Extentmap& m, const Layout& l, const Dir& dir, int i);
// The first entry of the file that holds logical extent L, or -1: as
// findextent tells it, without the walk.
int extententry(const Extentmap& m, const Layout& l, long L);
// Where extraction of the file whose entries m holds stops.
Stop stopof(const Extentmap& m, const Layout& l, const Dir& dir);
// The bytes a file's records hold, as extraction reads them: up to stop s.
long long storedbytes(const Stop& s);
// Of the file whose entries m holds, its first extent, whose first record
// a header would be, and the bytes its records hold after it.
struct Opening {
	Extent first;
	long long stored = 0;
};
Opening openingof(const Extentmap& m, const Layout& l, const Dir& dir);

}  // namespace diskimage
