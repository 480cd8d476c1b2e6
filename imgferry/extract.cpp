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

// The file's extents, read in order from the entries that hold them. In
// binary a run goes on into the next extent where its records lie right
// after the run's in the file, so that a file whose blocks follow each
// other is read a runbuf at a time; a text goes out run by run, as its end
// mark may come before records that cannot be read.
bool extractextents(Ferry& f, FILE* out, Cut& cut)
{
	int held = 0;  // records in runbuf not yet handed on
	long long end = 0;  // the byte after the last of them in the file; 0: none to follow
	const auto handon = [&] {
		const long bytes = long(held) * recsize;
		const bool ended = cut.left >= 0 ? emitcut(cut, f.runbuf.data(), bytes, out)
						 : emit(f, f.runbuf.data(), bytes, out);
		held = 0;
		return ended;
	};
	for (long L = 0;; L++) {
		const Extent x = extentof(f.lay, f.dirbuf, extententry(f.extents, f.lay, L), L);
		if (x.entry < 0) {
			handon();
			return true;
		}
		const unsigned char* e = entry(f.dirbuf, x.entry);
		for (int r = 0; r < x.records;) {
			const long long at = recordof(f, e, x.first + r);
			if (held > 0 && (at != end || held == runrecs) && handon())
				return true;
			int err = 0;
			const int n = getrun(f, e, x.first + r, x.records - r, held, err);
			held += n;
			end = f.binary && err == 0 && at > 0 ? recordof(f, e, x.first + r + n - 1) + recsize : 0;
			// A record past the text's end mark is none of the file's,
			// so one that could not be read is no failure.
			if (end == 0 && handon())
				return true;
			if (err != 0)
				return badrun(f, err);
			r += n;
		}
		if (x.records < extentrecs) {
			handon();
			return true;
		}
	}
}

}  // namespace

// Returns false after a fatal message; a file ends without one by a missing
// extent, one of fewer than 128 records, in text mode its first 0x1A, or
// under -H the length its header gives.
// A run that fails part-way hands on the records read before the failing
// one: what the host file holds then is what a record at a time gave. The
// file's entries go into the map of extents in one walk of the directory,
// and out of it again after; a wildcard's file has them chained already.
bool extractfile(Ferry& f, FILE* out)
{
	const auto ours = [&](int i) {
		const unsigned char* e = entry(f.dirbuf, i);
		return inuse(e) && samekey(e, f.namekey.data());
	};
	const auto each = [&](auto take) {
		if (f.chained != 0)
			for (int i = f.chained - 1; i >= 0; i = f.nextentry[size_t(i)] - 1)
				take(i);
		else
			for (int i = 0; i < f.lay.nentries; i++)
				if (ours(i))
					take(i);
	};
	each([&](int i) { takeextent(f.extents, f.lay, f.dirbuf, i); });
	Cut cut;
	const bool ok = (!f.headless || cutof(f, cut)) && extractextents(f, out, cut);
	each([&](int i) { dropextent(f.extents, f.lay, f.dirbuf, i); });
	return ok;
}

}  // namespace ferry
