// -s all: a card's partition table, then a report of every slice that its
// RomWBW partition (or the file, without a table) holds, each headed by
// its format and slice; the slices that hold no directory (a card's
// unused ones) are counted, not reported.
#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/messages.h"
#include "imgcheck/check.h"

namespace check {

using namespace diskimage;

namespace {

// The table's entries, in 512-byte sectors; the slices it gives the
// format, counted from 0 up to the first that is not there.
int slicecount(Check& c, const char* name)
{
	common::Wait wait = common::waitfor(c.lockwait);
	const int fd = common::openlocked(name, O_RDONLY, false, wait, c.err);
	if (fd == -2)
		return -1;
	struct stat st;
	if (fd < 0 || fstat(fd, &st) != 0) {
		if (fd >= 0)
			close(fd);
		common::fatal(c.err, common::diskin, name);
		return -1;
	}
	lookat(fd, st, c.file);
	const Partitions& t = partitions(c.file);
	close(fd);
	// An ImageDisk file or a DSK container is no card: no slice, and slice
	// 0's refusal says what it is.
	if (listssectors(c.file.medium))
		return 0;
	if (!t.table)
		std::fputs("no partition table\n", c.out);
	for (int k = 0; k < t.n; k++) {
		const Partition& p = t.list[k];
		std::fprintf(c.out, "partition %d: type 0x%02X, start %lld, length %lld\n", p.number, p.type,
			     p.start / lbasize, (p.end - p.start) / lbasize);
	}
	int n = 0;
	while (n <= maxslice && findslice(t, *c.format, n, c.file.size).slice == Slice::ok)
		n++;
	return n;
}

// Slice 0 checked alone, whose refusal says why the image has no slice of
// the format to report.
Status slicezero(Check& c, const char* name, bool& reported)
{
	c.allslices = false;
	c.slice = 0;
	const Status s = checkone(c, name, false, reported);
	c.allslices = true;
	return s;
}

}  // namespace

Status eachslice(Check& c, const char* name, bool header1, bool& reported)
{
	heading(c, name, header1, reported);
	const int n = slicecount(c, name);
	if (n < 0)
		return failed;
	if (n == 0)
		return slicezero(c, name, reported);
	Status worst = clean;
	int empty = 0;
	for (c.slice = 0; c.slice < n; c.slice++) {
		const Status s = checkone(c, name, false, reported);
		if (s == failed && c.nodirectory)
			empty++;
		else
			worst = std::max(worst, s);
	}
	std::fprintf(c.out, "\n%d slices, %d holding no directory\n", n, empty);
	if (empty < n)
		return worst;
	// Not one disk of the format.
	slicezero(c, name, reported);
	return failed;
}

}  // namespace check
