// Directory operations: lookups, erasure, and handing out entries and
// blocks. All work on dirbuf in memory; only writedir touches the image,
// with the signals that end a run held until it is done.
// Every walk goes in directory order and the first match wins.
#include <algorithm>

#include "common/signals.h"
#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

bool findname(const Ferry& f, const Key& key)
{
	for (int i = 0; i < f.lay.nentries; i++)
		if (samekey(entry(f.dirbuf, i), key.data()))
			return true;
	return false;
}

// The blocks stay taken in the block map until the run ends: the directory
// on disk gives them to the file until the write-back, and a record written
// into one before then would spoil the file that a failed run leaves there.
// So too a block that another entry still names, in a damaged directory.
void erasefile(Ferry& f, const Key& key)
{
	for (int i = 0; i < f.lay.nentries; i++)
		if (samekey(entry(f.dirbuf, i), key.data()))
			eraseentry(f, i);
}

void eraseentry(Ferry& f, int i)
{
	entry(f.dirbuf, i)[e_user] = erased;
	if (unsigned char* field = fieldof(f.cpm3, f.dirbuf, i))
		std::fill_n(field, fieldsize, 0);
}

void erasepasswords(Ferry& f, const Key& key)
{
	for (int i; (i = passwordof(f.cpm3, f.lay, f.dirbuf, key.data())) >= 0;)
		entry(f.dirbuf, i)[e_user] = erased;
}

int freeentry(const Ferry& f, long first)
{
	// Past the last extent a reader can find, the file could not be read back.
	if (first > maxextent(f.lay))
		return -1;
	for (int i = 0; i < f.lay.nentries; i++)
		if (!inuse(entry(f.dirbuf, i)))
			return i;
	return -1;
}

int newentry(Ferry& f, long first)
{
	const int i = freeentry(f, first);
	if (i < 0) {
		common::fatal(f.err, first > maxextent(f.lay) ? msg::toolong : msg::dirfull, f.arg);
		return -1;
	}
	unsigned char* e = entry(f.dirbuf, i);
	std::fill_n(e, entrysize, 0);
	std::copy_n(f.namekey.begin(), filekeylen, e);
	setextent(f.lay, e, first, 0);
	// The stamps are the first entry's; another's field stays clear.
	if (unsigned char* field = fieldof(f.cpm3, f.dirbuf, i)) {
		std::fill_n(field, fieldsize, 0);
		if (first == 0)
			newfield(f.cpm3, f.now, field);
	}
	return i;
}

// No block is freed before the run ends, so the lowest free block only
// rises: the search goes on from where the last one ended.
long freeblock(Ferry& f)
{
	long b = std::max<long>(f.lay.dirblocks, f.lowfree);
	while (b <= f.lay.format->dsm && f.block[size_t(b)] != 0)
		b++;
	f.lowfree = b;
	return b <= f.lay.format->dsm ? b : 0;
}

long allocblock(Ferry& f)
{
	const long b = freeblock(f);
	if (b == 0) {
		common::fatal(f.err, msg::diskfull);
		return 0;
	}
	f.block[size_t(b)] = 1;
	return b;
}

bool writedir(Ferry& f)
{
	Dirwrite w = Dirwrite::ok;
	{
		// A change of several records is a whole only once all are out:
		// a stop between two of them would leave a file's first extent
		// new and its next one missing, or two files in one block.
		const common::Hold hold;
		w = putdir(f.fd, f.lay, f.file.medium, f.dirbuf.data(), f.ondisk.data());
	}
	switch (w) {
	case Dirwrite::seek: return common::fatal(f.err, msg::dirseek);
	case Dirwrite::write: return common::fatal(f.err, msg::dirwrite);
	case Dirwrite::ok: break;
	}
	return true;
}

}  // namespace ferry
