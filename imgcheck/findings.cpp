// The findings: damage (problems) and what is legal but worth knowing
// (notes), entry by entry in directory order, then those of the image as a
// whole, and last, in a file that lists its sectors (a DSK container, an
// ImageDisk file), those of its sectors (sectors.cpp). Each judges the
// directory as imgferry will read, extract and allocate from it.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "imgcheck/check.h"

namespace check {

using namespace diskimage;

namespace {

// The place in the walk over the directory.
struct Walk {
	Check& c;
	bool print = true;
	int i = 0;  // the entry at hand
	const unsigned char* e = nullptr;  // and its bytes; nullptr for the image
};

// A finding of entry i, whose bytes are e, or of the image where e is
// nullptr.
[[gnu::format(printf, 7, 0)]] void say(Check& c, bool print, Sort sort, int i, const unsigned char* e, const char* kind,
				       const char* fmt, std::va_list ap)
{
	if (sort == problem)
		c.problem = true;
	if (!print)
		return;
	std::vsnprintf(c.why.data(), c.why.size(), fmt, ap);
	const char* s = sort == problem ? "problem" : "note";
	if (e == nullptr) {
		std::fprintf(c.out, "image: %s %s: %s\n", s, kind, c.why.data());
		return;
	}
	Shown shown;
	shownname(e, shown);
	std::fprintf(c.out, "entry %d (user %d, %s): %s %s: %s\n", i, e[e_user], shown.data(), s, kind, c.why.data());
}

[[gnu::format(printf, 4, 5)]] void finding(Walk& w, Sort sort, const char* kind, const char* fmt, ...)
{
	std::va_list ap;
	va_start(ap, fmt);
	say(w.c, w.print, sort, w.i, w.e, kind, fmt, ap);
	va_end(ap);
}

void user(Walk& w)
{
	const int u = w.e[e_user];
	if (u >= passworduser && u < passworduser + 16)
		finding(w, note, "high-user", "user %d is above 15, which CP/M 2.2 cannot reach", u);
	else if (u == stampuser)
		finding(w, note, "later-cpm", "user 33 holds the date stamps of a later CP/M");
	else if (u > stampuser)
		finding(w, problem, "bad-user", "user %d is not a CP/M 2.2 user number", u);
}

// The slots against the records, the image's end and every slot seen before.
void slots(Walk& w, long records)
{
	const Layout& l = w.c.lay;
	const long need = (records + l.blockrecs - 1) / l.blockrecs;
	for (int k = 0; k < l.nslots; k++) {
		const unsigned b = slot(l, w.e, k);
		if (b == 0) {
			if (k < need)
				finding(w, note, "hole", "slot %d holds no block: imgferry reads its records as zeros",
					k);
			continue;
		}
		if (b < unsigned(l.dirblocks))
			finding(w, problem, "bad-block", "slot %d holds block %u, which is the directory", k, b);
		else if (b > unsigned(l.format->dsm))
			finding(w, problem, "bad-block", "slot %d holds block %u, beyond block %d", k, b,
				l.format->dsm);
		else if (w.c.owner[b] == w.i)
			finding(w, problem, "shared-block", "block %u is in this entry twice", b);
		else if (w.c.owner[b] >= 0)
			finding(w, problem, "shared-block", "block %u is also in entry %d", b, w.c.owner[b]);
		else
			w.c.owner[b] = w.i;
		if (k >= need) {
			finding(w, problem, "extra-slot", "slot %d holds block %u past the %ld records of the count", k,
				b, records);
			continue;
		}
		// A file that lists its sectors (a DSK container, an ImageDisk
		// file) holds headers too: its size says nothing of where a record
		// ends, and a record in a sector that cannot be read is the
		// sectors' finding.
		if (listssectors(w.c.file.medium))
			continue;
		const long last = std::min<long>(records, long(k + 1) * l.blockrecs);
		// Without a skew the slot's last record lies furthest into the file.
		if (blocksinorder(l, w.c.file.medium) &&
		    blockrecord(l, w.c.file.medium, b, int((last - 1) % l.blockrecs)) + recsize <= w.c.size)
			continue;
		for (long r = long(k) * l.blockrecs; r < last; r++) {
			const long long end = blockrecord(l, w.c.file.medium, b, int(r % l.blockrecs)) + recsize;
			if (end > w.c.size) {
				finding(w, problem, "past-end",
					"record %ld lies in block %u, beyond the end of the image", r, b);
				break;
			}
		}
	}
}

void extents(Walk& w, int f)
{
	const long x = lastextent(w.c.lay, w.e);
	// The entry imgferry reads extent x from.
	const int dup = w.c.reads[w.i];
	if (dup != w.i)
		finding(w, problem, "duplicate-extent", "extent %ld is also in entry %d", x, dup);
	const Stop& s = w.c.stop[f];
	if (x <= s.extent)
		return;
	if (s.records >= 0)
		finding(w, note, "extent-gap",
			"extent %ld holds only %d records: imgferry extracts the file only up to its end", s.extent,
			s.records);
	else if (s.extent == 0)
		finding(w, note, "extent-gap", "the file has no extent 0: imgferry extracts nothing of it");
	else
		finding(w, note, "extent-gap",
			"extent %ld is missing: imgferry extracts the file only up to extent %ld", s.extent,
			s.extent - 1);
}

void checkentry(Walk& w)
{
	const int f = w.c.fileof[w.i];
	user(w);
	// A later CP/M's date stamps hold no extent of a file. (Its label makes
	// the directory CP/M 3's, whose label is no file.)
	if (w.e[e_user] == stampuser)
		return;
	const int rc = w.e[e_rc];
	if (rc > extentrecs)
		finding(w, problem, "bad-count", "record count %d is above %d", rc, extentrecs);
	// Above 512 KB byte 14 holds the high part of the extent.
	if (w.e[e_s1] != 0 || (!w.c.lay.big && w.e[e_s2] != 0))
		finding(w, note, "s1-s2", "bytes 13 and 14 hold %d and %d, not 0", w.e[e_s1], w.e[e_s2]);
	slots(w, entryrecords(w.c.lay, w.e));
	extents(w, f);
	if (w.c.first[f] == w.i) {
		if (const char* why = unreachable(w.e))
			finding(w, note, "unreachable", "%s", why);
	}
}

// A CP/M 3 directory's label, stamp and password entries hold no file and
// are no findings, but where CP/M 3 would read another's or none: a second
// label, stamps outside every fourth slot, a password no file owns (the
// next file of its name would take it).
void housekeeping(Walk& w)
{
	const Cpm3& d = w.c.cpm3;
	const unsigned char u = w.e[e_user];
	if (u == labeluser && w.i != d.label)
		finding(w, problem, "second-label", "entry %d is the disk's label", d.label);
	else if (u == stampuser && w.i % 4 != stampslot)
		finding(w, problem, "stamp-slot", "stamps lie only in every fourth entry: CP/M 3 reads none from it");
	if (!ispassword(d, w.e) || w.c.guards[w.i] >= 0)
		return;
	finding(w, problem, "lost-password",
		"a password of no file: CP/M 3 would ask it for the next file of user %d named so", u - passworduser);
}

// A file longer than its format's whole disk holds more than a disk of it;
// a file that lists its sectors (a DSK container, an ImageDisk file) holds
// its headers besides.
void longerthandisk(Walk& w)
{
	const Format& f = *w.c.lay.format;
	if (listssectors(w.c.file.medium) || f.slice != 0 || w.c.size <= f.size)
		return;
	std::array<char, 160> names;
	sizenames(w.c.size, names.data(), int(names.size()));
	finding(w, problem, "too-long", "the file is %lld bytes, longer than the %lld of %s %s disk%s", w.c.size,
		f.size, article(f.name), f.name, names.data());
}

}  // namespace

void findings(Check& c, bool print)
{
	Walk w{c, print};
	std::fill_n(c.owner.begin(), c.lay.format->dsm + 1, -1);
	for (w.i = 0; w.i < c.lay.nentries; w.i++) {
		w.e = entry(c.dirbuf, w.i);
		if (c.fileof[w.i] >= 0)
			checkentry(w);
		else if (c.cpm3.on && inuse(w.e))
			housekeeping(w);
	}
	w.e = nullptr;
	longerthandisk(w);
	if (listssectors(c.file.medium))
		sectors(c, print);
}

void imagefinding(Check& c, bool print, Sort sort, const char* kind, const char* fmt, ...)
{
	std::va_list ap;
	va_start(ap, fmt);
	say(c, print, sort, 0, nullptr, kind, fmt, ap);
	va_end(ap);
}

void otherformat(Check& c, bool print)
{
	Walk w{c, print};
	const char* fits = c.fits.data();
	if (std::strchr(fits, ',') == nullptr)
		finding(w, problem, "other-format", "it looks like %s %s disk, not a data disk: give -f %s",
			article(fits), fits, fits);
	else
		finding(w, problem, "other-format", "it looks like a disk of formats %s, not a data disk: give -f",
			fits);
}

}  // namespace check
