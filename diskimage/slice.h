// Where a format's file system starts in a file: slice n of a format of
// slices, in the RomWBW partition of a card's table where it has one; and
// what a partition table means to every other format.
#pragma once

#include <array>

#include "diskimage/format.h"
#include "diskimage/line.h"
#include "diskimage/partitions.h"

namespace diskimage {

enum class Slice {
	ok,
	outside,  // it would start at or past the end of the file
	partition,  // it would end past the end of its partition
	nopartition,  // a table without a RomWBW partition
	bootrecord,  // it would overlap the table's own sector
	overlap,  // it would overlap another partition
	hd1kfile,  // a format of no table, on a file with a RomWBW partition
	partitioned,  // a format of no table, on a file with a table
};

struct Place {
	Slice slice = Slice::ok;
	long long base = 0;  // where the file system starts
	int partition = 0;  // the number of the partition it would overlap
};

// Slice n of format f (n is 0 for a format without slices) in a file of
// filesize bytes with the table t.
Place findslice(const Partitions& t, const Format& f, int n, long long filesize);

// The refusal of a place that is not ok, naming the file and slice n.
void slicemsg(const Place& p, const char* file, int n, const Format& f, Line& line);

}  // namespace diskimage
