// The findings: damage (problems) and what is legal but worth knowing
// (notes), entry by entry in directory order, then those of the image as a
// whole. Each judges the directory as imgferry will read, extract and
// allocate from it.
#include <algorithm>
#include <cstdarg>

#include "imgcheck/check.h"

namespace check {

using namespace diskimage;

namespace {

enum Sort { note, problem };

// The place in the walk over the directory.
struct Walk {
	Check& c;
	bool print = true;
	int i = 0;                          // the entry at hand
	const unsigned char* e = nullptr;   // and its bytes; nullptr for the image
};

[[gnu::format(printf, 4, 5)]]
void say(Walk& w, Sort sort, const char* kind, const char* fmt, ...)
{
	if (sort == problem)
		w.c.problem = true;
	if (!w.print)
		return;
	std::va_list ap;
	va_start(ap, fmt);
	std::vsnprintf(w.c.why.data(), w.c.why.size(), fmt, ap);
	va_end(ap);
	const char* s = sort == problem ? "problem" : "note";
	if (w.e == nullptr) {
		std::fprintf(w.c.out, "image: %s %s: %s\n", s, kind, w.c.why.data());
		return;
	}
	Shown shown;
	shownname(w.e, shown);
	std::fprintf(w.c.out, "entry %d (user %d, %s): %s %s: %s\n", w.i, w.e[e_user], shown.data(), s,
		     kind, w.c.why.data());
}

// The first entry of the file with the given extent number, or -1.
int findextent(const Check& c, int f, int x)
{
	for (int i = c.first[f]; i < nentries; i++)
		if (c.fileof[i] == f && entry(c.dirbuf, i)[e_extent] == x)
			return i;
	return -1;
}

Stop stopof(const Check& c, int f)
{
	Stop s;
	for (; s.extent < 256; s.extent++) {
		const int i = findextent(c, f, s.extent);
		if (i < 0)
			return s;
		const int rc = entry(c.dirbuf, i)[e_rc];
		if (rc < extentrecs) {
			s.records = rc;
			return s;
		}
	}
	return s;
}

void user(Walk& w)
{
	const int u = w.e[e_user];
	if (u >= 16 && u <= 31)
		say(w, note, "high-user", "user %d is above 15, which CP/M 2.2 cannot reach", u);
	else if (u == 32)
		say(w, note, "later-cpm", "user 32 is the disk label of a later CP/M");
	else if (u == 33)
		say(w, note, "later-cpm", "user 33 holds the date stamps of a later CP/M");
	else if (u > 33)
		say(w, problem, "bad-user", "user %d is not a CP/M 2.2 user number", u);
}

// The 16 slots against the record count, the image's end and every slot
// seen before.
void slots(Walk& w, int records)
{
	const int need = (records + 7) / 8;
	for (int k = 0; k < nslots; k++) {
		const int b = w.e[e_map + k];
		if (b == 0) {
			if (k < need)
				say(w, note, "hole", "slot %d holds no block: imgferry reads its records as zeros", k);
			continue;
		}
		if (b < firstblock)
			say(w, problem, "bad-block", "slot %d holds block 1, which is the directory", k);
		else if (b > lastblock)
			say(w, problem, "bad-block", "slot %d holds block %d, beyond block %d", k, b, lastblock);
		else if (w.c.owner[b] == w.i)
			say(w, problem, "shared-block", "block %d is in this entry twice", b);
		else if (w.c.owner[b] >= 0)
			say(w, problem, "shared-block", "block %d is also in entry %d", b, w.c.owner[b]);
		else
			w.c.owner[b] = w.i;
		if (k >= need) {
			say(w, problem, "extra-slot", "slot %d holds block %d past the %d records of the count", k, b,
			    records);
			continue;
		}
		const int last = std::min(records, 8 * k + 8);
		for (int r = 8 * k; r < last; r++) {
			const long end = (long(b) << blockshift) + long((r & 7) << recshift) + recsize;
			if (end > w.c.size) {
				say(w, problem, "past-end", "record %d lies in block %d, beyond the end of the image", r, b);
				break;
			}
		}
	}
}

void extents(Walk& w, int f)
{
	const int x = w.e[e_extent];
	const int dup = findextent(w.c, f, x);
	if (dup != w.i)
		say(w, problem, "duplicate-extent", "extent %d is also in entry %d", x, dup);
	const Stop& s = w.c.stop[f];
	if (x <= s.extent)
		return;
	if (s.records >= 0)
		say(w, note, "extent-gap", "extent %d holds only %d records: imgferry extracts the file only up to its end",
		    s.extent, s.records);
	else if (s.extent == 0)
		say(w, note, "extent-gap", "the file has no extent 0: imgferry extracts nothing of it");
	else
		say(w, note, "extent-gap", "extent %d is missing: imgferry extracts the file only up to extent %d",
		    s.extent, s.extent - 1);
}

void check(Walk& w)
{
	const int f = w.c.fileof[w.i];
	user(w);
	// A later CP/M's label and date stamps hold no extent of a file.
	if (w.e[e_user] == 32 || w.e[e_user] == 33)
		return;
	const int rc = w.e[e_rc];
	if (rc > extentrecs)
		say(w, problem, "bad-count", "record count %d is above %d", rc, extentrecs);
	if (w.e[13] != 0 || w.e[14] != 0)
		say(w, note, "s1-s2", "bytes 13 and 14 hold %d and %d, not 0", w.e[13], w.e[14]);
	slots(w, std::min(rc, extentrecs));
	extents(w, f);
	if (w.c.first[f] == w.i) {
		if (const char* why = unreachable(w.e))
			say(w, note, "unreachable", "%s", why);
	}
}

}  // namespace

void findings(Check& c, bool print)
{
	Walk w{c, print};
	c.owner.fill(-1);
	for (int f = 0; f < c.nfiles; f++)
		c.stop[f] = stopof(c, f);
	for (w.i = 0; w.i < nentries; w.i++) {
		w.e = entry(c.dirbuf, w.i);
		if (c.fileof[w.i] >= 0)
			check(w);
	}
	w.e = nullptr;
	if (c.size == wholedisk)
		say(w, problem, "too-long",
		    "the file is %ld bytes, an emulator's whole 8-inch disk, not its data area: "
		    "imgdisk copies that out into an image",
		    c.size);
	else if (c.size > maximage)
		say(w, problem, "too-long", "the file is %ld bytes, longer than the %ld of an image", c.size,
		    maximage);
}

}  // namespace check
