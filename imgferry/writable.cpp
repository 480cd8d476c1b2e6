// Before a container or an ImageDisk file is written: every sector the run
// could write must be able to take the write, or the run writes nothing at
// all; one stored compressed, where the file can be written anew, makes the
// run write it so. Those are the directory's, and for a run that inserts,
// those of every block free when it starts: the blocks of the files it
// erases stay taken until it ends.
#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

bool writable(Ferry& f)
{
	const Layout& l = f.lay;
	const Format& fmt = *l.format;
	const int dirrecs = l.dirbytes / recsize;
	const bool inserts = f.mode == Mode::insert || f.mode == Mode::replace;
	for (long b = 0; b <= fmt.dsm; b++) {
		if (b >= l.dirblocks && (!inserts || f.block[size_t(b)] != 0))
			continue;
		// A sector at a time: its records share its damage.
		for (int r = 0; r < l.blockrecs && (b >= l.dirblocks || b * l.blockrecs + r < dirrecs);
		     r += insector(l, f.file.medium, unsigned(b), r)) {
			const Sectorat s = sectorof(l, f.file.medium, diskrecord(l, b, r));
			if (s.damage == Damage::none)
				continue;
			if (s.damage == Damage::compressed && rewritable(f.file.medium)) {
				f.marks[size_t(s.slot)] = short(s.fill + 1);
				f.anew = true;
				continue;
			}
			unwritable(f.file.medium, fmt, s, f.disk, f.why);
			return common::fatal(f.err, "%s", f.why.data());
		}
	}
	return true;
}

}  // namespace ferry
