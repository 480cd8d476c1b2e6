// Extraction: copies one CP/M file out of the image, logical extent by
// logical extent and run of records by run, as bytes (-b) or as host text.
#include <cstring>

#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

namespace {

// Hands n bytes of records to the host file, as text without the CRs and
// up to the first 0x1A; true once the text has ended. One thread only: the
// unlocked forms spare a lock per call.
bool emit(Ferry& f, const unsigned char* p, long n, FILE* out)
{
	if (f.binary) {
		fwrite_unlocked(p, 1, size_t(n), out);
		return false;
	}
	const auto* mark = static_cast<const unsigned char*>(std::memchr(p, textend, size_t(n)));
	const unsigned char* end = mark != nullptr ? mark : p + n;
	while (p < end) {
		const auto* cr = static_cast<const unsigned char*>(std::memchr(p, '\r', size_t(end - p)));
		const unsigned char* stop = cr != nullptr ? cr : end;
		fwrite_unlocked(p, 1, size_t(stop - p), out);
		p = stop + (cr != nullptr);
	}
	return mark != nullptr;
}

}  // namespace

// Returns false after a fatal message; a file ends without one by a missing
// extent, one of fewer than 128 records, in text mode its first 0x1A, or
// under -H the length its header gives.
// A run that fails part-way hands on the records read before the failing
// one: what the host file holds then is what a record at a time gave.
bool extractfile(Ferry& f, FILE* out)
{
	Cut cut;
	if (f.headless && !cutof(f, cut))
		return false;
	for (long L = 0;; L++) {
		const Extent x = extentof(f.lay, f.dirbuf, f.namekey.data(), L);
		if (x.entry < 0)
			return true;
		const unsigned char* e = entry(f.dirbuf, x.entry);
		for (int r = 0; r < x.records;) {
			bool ok = true;
			const int n = getrun(f, e, x.first + r, x.records - r, ok);
			const long bytes = long(n) * recsize;
			if (cut.left >= 0 ? emitcut(cut, f.runbuf.data(), bytes, out)
					  : emit(f, f.runbuf.data(), bytes, out))
				return true;
			if (!ok)
				return false;
			r += n;
		}
		if (x.records < extentrecs)
			return true;
	}
}

}  // namespace ferry
