// Extraction: copies one CP/M file out of the image, extent by extent and
// record by record, as bytes (-b) or as host text.
#include <algorithm>

#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

namespace {

// Reads record r of the extent whose entry is e into recbuf. A slot of 0
// would point into the directory: such a hole reads as zeros.
bool readrecord(Ferry& f, const unsigned char* e, int r)
{
	const unsigned b = e[e_map + (r >> 3)];
	if (b == 0) {
		f.recbuf.fill(0);
		return true;
	}
	return getrecord(f, b, r);
}

}  // namespace

// Returns false after a fatal message; a file ends without one by a missing
// extent, a record count below 128, or in text mode its first 0x1A.
bool extractfile(Ferry& f, FILE* out)
{
	for (int x = 0;; x++) {
		f.namekey[e_extent] = static_cast<unsigned char>(x);
		const int i = findextent(f.dirbuf, f.namekey);
		if (i < 0)
			return true;
		const unsigned char* e = &f.dirbuf[i * entrysize];
		// A damaged count above 128 reads only what the 16 slots address.
		const int n = std::min<int>(e[e_rc], extentrecs);
		for (int r = 0; r < n; r++) {
			if (!readrecord(f, e, r))
				return false;
			// One thread only: the unlocked forms spare a lock per byte.
			for (const unsigned char c : f.recbuf) {
				if (f.binary)
					putc_unlocked(c, out);
				else if (c == textend)
					return true;
				else if (c != '\r')
					putc_unlocked(c, out);
			}
		}
		if (e[e_rc] < extentrecs)
			return true;
	}
}

}  // namespace ferry
