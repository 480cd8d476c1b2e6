// Slices, and the partition rule: only a format whose slices lie in a
// RomWBW partition fits a file with a partition table, and only where its
// slice overlaps neither the table's sector nor another partition.
#include "diskimage/slice.h"

#include <cstdio>

namespace diskimage {

namespace {

// The first refusal that applies wins: no RomWBW partition, an end past the partition, a start
// inside sector 0, then another partition in the way.
Place inpartition(const Partitions& t, const Format& f, int n)
{
	Place p;
	const Partition* r = romwbwpartition(t);
	if (r == nullptr) {
		p.slice = Slice::nopartition;
		return p;
	}
	// With a partition starting at byte 1048576 and slices of 8388608 bytes, slice 2 starts at
	// 17825792. The cast comes first so that the product is computed in long long.
	p.base = r->start + (long long)n * f.slice;
	const long long end = p.base + f.slice;
	// end is one past the last byte, so a slice that exactly reaches the partition's end fits.
	if (end > r->end)
		p.slice = Slice::partition;
	else if (p.base < lbasize)
		p.slice = Slice::bootrecord;
	else if (const Partition* o = overlapping(t, r, p.base, end)) {
		p.slice = Slice::overlap;
		p.partition = o->number;
	}
	return p;
}

}  // namespace

Place findslice(const Partitions& t, const Format& f, int n, long long filesize)
{
	Place p;
	if (t.table && f.boot == Bootrecord::holds)
		p = inpartition(t, f, n);
	else if (t.table)
		p.slice = romwbwpartition(t) != nullptr ? Slice::hd1kfile : Slice::partitioned;
	else
		p.base = (long long)n * f.slice;
	// A slice that starts inside the file but runs past its end stays ok. A format with f.slice 0
	// skips the test, so even an empty file passes.
	if (p.slice == Slice::ok && f.slice != 0 && p.base >= filesize)
		p.slice = Slice::outside;
	return p;
}

void slicemsg(const Place& p, const char* file, int n, const Format& f, Line& line)
{
	switch (p.slice) {
	case Slice::outside: refused(line, "disk file %s has no slice %d\n", file, n); return;
	case Slice::partition: refused(line, "disk file %s has no slice %d within its partition\n", file, n); return;
	case Slice::nopartition:
		refused(line, "disk file %s has a partition table without a RomWBW partition (type 0x2E)\n", file);
		return;
	case Slice::bootrecord:
		refused(line, "disk file %s: slice %d would overlap its partition table\n", file, n);
		return;
	case Slice::overlap:
		refused(line, "disk file %s: slice %d would overlap partition %d\n", file, n, p.partition);
		return;
	case Slice::hd1kfile: refused(line, "disk file %s holds hd1k slices, not %s\n", file, f.name); return;
	case Slice::partitioned:
		refused(line, "disk file %s has a partition table, which no %s disk has\n", file, f.name);
		return;
	case Slice::ok: break;
	}
	// An ok place leaves an empty string, so no earlier message survives in line.
	line[0] = '\0';
}

}  // namespace diskimage
