// Extraction: copies one CP/M file out of the image, logical extent by
// logical extent and record by record, as bytes (-b) or as host text.
#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

namespace {

// Reads record q of the entry e into recbuf. A slot of 0 would point into
// the directory: such a hole reads as zeros.
bool readrecord(Ferry& f, const unsigned char* e, int q)
{
	const unsigned b = slot(f.lay, e, q >> f.lay.format->bsh);
	if (b == 0) {
		f.recbuf.fill(0);
		return true;
	}
	return getrecord(f, b, q & (f.lay.blockrecs - 1));
}

}  // namespace

// Returns false after a fatal message; a file ends without one by a missing
// extent, one of fewer than 128 records, or in text mode its first 0x1A.
bool extractfile(Ferry& f, FILE* out)
{
	for (long L = 0;; L++) {
		const Extent x = extentof(f.lay, f.dirbuf, f.namekey.data(), L);
		if (x.entry < 0)
			return true;
		const unsigned char* e = entry(f.dirbuf, x.entry);
		for (int r = 0; r < x.records; r++) {
			if (!readrecord(f, e, x.first + r))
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
		if (x.records < extentrecs)
			return true;
	}
}

}  // namespace ferry
