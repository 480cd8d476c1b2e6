// The medium's one table of back-ends, the file probed against it, reads
// and writes of its places, and what its track table says of a sector.
#include "diskimage/backend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/io.h"

namespace diskimage {

namespace {

// The back-ends a file is probed against, in turn: a file of none of
// their kinds is raw (raw.cpp).
constexpr const Backend* backends[] = {&dskmedium, &imagediskmedium};

// Turns the null backend of a raw file into rawmedium, so that the functions below call through
// one table row whatever the medium is, with no case of their own for raw files.
const Backend& backendof(const Medium& m)
{
	return m.backend != nullptr ? *m.backend : rawmedium;
}

}  // namespace

// Gives a pointer to n bytes of the file from offset at, served from the buffer where it already
// holds all of them and read in otherwise. The pointer leads into w.buf, so it holds only until a
// later call refills the window. nullptr where the range passes the file's end, is larger than the
// buffer, or cannot be read whole.
const unsigned char* windowat(Window& w, long long at, long n)
{
	if (at >= w.at && at + n <= w.at + w.n)
		return w.buf.data() + (at - w.at);
	if (at + n > w.filesize || n > long(w.buf.size()))
		return nullptr;
	// Reads as much as the buffer takes, not just n, so that the requests that follow nearby need
	// no read; near the file's end only what is left is asked for.
	const long want = long(std::min<long long>((long long)w.buf.size(), w.filesize - at));
	w.at = at;
	// An error's -1 becomes 0, which leaves the window empty: the buffer's contents no longer
	// count, and no later request for a byte or more is served from them.
	w.n = std::max(0L, common::preadfull(w.fd, w.buf.data(), want, off_t(at)));
	return w.n >= n ? w.buf.data() : nullptr;
}

long probe(int fd, const struct stat& st, Medium& c)
{
	// A Medium used before goes back to raw first. Its track array is not cleared, so it is the
	// zero tracks and sides that keep findsector from old entries when no back-end claims the
	// file.
	c.backend = nullptr;
	c.tracks = c.sides = 0;
	c.filesize = st.st_size;
	// The first bytes alone: most files are raw, and for them a window
	// would be read for nothing.
	std::array<unsigned char, probesize> first{};
	const long n = S_ISREG(st.st_mode) ? common::preadfull(fd, first.data(), probesize, 0) : 0;
	for (const Backend* b : backends)
		if (n > 0 && b->probe(first.data(), n)) {
			c.backend = b;
			// The back-end's open gets c with its backend and filesize already set, and the first
			// bytes read above, so that they need no second read.
			b->open(fd, first.data(), c);
			break;
		}
	return n;
}

// Goes through the same table in the same order as probe, so that both settle on the same kind for
// the same bytes.
const char* probekind(const unsigned char* p, long n)
{
	for (const Backend* b : backends)
		if (b->probe(p, n))
			return b->kind;
	return nullptr;
}

const char* kindname(const Medium& m)
{
	return backendof(m).kind;
}

bool keepsformat(const Medium& m, const Format& f)
{
	return containerformat(f) || (sectorformat(f) && keepsrawformats(m));
}

bool keepsrawformats(const Medium& m)
{
	return backendof(m).rawformats;
}

// A back-end without a gap function answers -1 for every slot.
int gapbyte(const Medium& m, int slot)
{
	return backendof(m).gap != nullptr ? backendof(m).gap(m, slot) : -1;
}

bool rewritable(const Medium& m)
{
	return backendof(m).copy != nullptr;
}

// Calls copy without a test for null: ask rewritable first.
bool copyanew(const Medium& m, const short* marks, int from, int to, bool settle)
{
	return backendof(m).copy(m, marks, from, to, settle);
}

bool expanded(const Medium& m, const short* marks)
{
	// Slot k is taken apart as findsector puts it together: with 29 places to a track block, slot
	// 64 is block 2, place 6. marks must have sectorslots entries.
	for (int k = 0; k < sectorslots; k++)
		if (marks[k] != 0 && m.track[size_t(k / maxsectors)].sector[size_t(k % maxsectors)].compressed)
			return false;
	return true;
}

long readsectors(const Medium& m, int fd, const iovec* v, int k, long long at)
{
	return backendof(m).read(m, fd, v, k, at);
}

long writesectors(const Medium& m, int fd, const iovec* v, int k, long long at, bool once)
{
	return backendof(m).write(m, fd, v, k, at, once);
}

// Goes from the track's place to its state, then to the ID in its list, and stops at the first
// damage met. Among the tests of a listed sector, those that make it unreadable come before
// copies, overlong, twice and compressed, so one with a data error that is also listed twice
// counts as unreadable.
Sectorat findsector(const Medium& c, const Format& f, long long t, int index)
{
	Sectorat s;
	s.id = f.first + index;
	s.cylinder = cylinderof(f, t);
	s.head = headof(f, t);
	// The block follows the file's sides, the cylinder and head the format's: track 7 of a format
	// of one side is block 7 in a file of one side, but block 14 in a file of two.
	const int k = trackblock(c, s.cylinder, s.head);
	if (s.cylinder >= c.tracks || s.head >= c.sides || k >= maxtrackblocks) {
		s.damage = Damage::absent;
		return s;
	}
	const Track& tr = c.track[size_t(k)];
	switch (tr.state) {
	case Trackstate::ok: break;
	case Trackstate::absent: s.damage = Damage::absent; return s;
	case Trackstate::unformatted: s.damage = Damage::unformatted; return s;
	case Trackstate::noheader: s.damage = Damage::noheader; return s;
	case Trackstate::cut: s.damage = Damage::pastend; return s;
	}
	// The first sector of the ID: copy-protection schemes list more, and
	// sectors of IDs the format does not use are passed over.
	const auto same = [&](const Stored& x) { return x.id == s.id; };
	const Stored* end = tr.sector.begin() + tr.count;
	const Stored* p = std::find_if(tr.sector.begin(), end, same);
	if (p == end) {
		s.damage = Damage::missing;
		return s;
	}
	// Set before the damage is judged, so that messages can give the size and length of a damaged
	// sector too. With sectors of 512 bytes, a length of 1536 makes three copies, and 1300 is
	// overlong.
	s.size = int(p->size);
	s.fill = p->compressed ? p->fill : -1;
	s.slot = int(k * maxsectors + (p - tr.sector.begin()));
	s.length = p->length;
	// Only the data-error bits mean anything to an image: ST1's 0x80, the
	// end of the cylinder, is on most sectors a real drive read.
	if (p->unavailable)
		s.damage = Damage::unavailable;
	else if (s.size != f.secsize)
		s.damage = Damage::othersize;
	else if (p->length < f.secsize)
		s.damage = Damage::isshort;
	else if (!p->compressed && p->at + f.secsize > c.filesize)
		s.damage = Damage::pastend;
	else if ((p->st1 | p->st2) & 0x20)
		s.damage = Damage::dataerror;
	else if (p->length > f.secsize)
		s.damage = p->length % f.secsize == 0 ? Damage::copies : Damage::overlong;
	else if (std::any_of(p + 1, end, same))
		s.damage = Damage::twice;
	else if (p->compressed)
		s.damage = Damage::compressed;
	// For any other damage at stays -1, so that no caller gets a place to read from.
	if (readable(s.damage))
		s.at = p->at;
	return s;
}

// Looks at track block 0 alone. A medium without tracks or sides, or a first track that lists
// nothing, gives the format's first ID.
int unlisted(const Medium& c, const Format& f)
{
	const Track& t = c.track[0];
	for (int id = f.first; id < f.first + sectorspertrack(f); id++)
		if (c.tracks == 0 || c.sides == 0 ||
		    std::none_of(t.sector.begin(), t.sector.begin() + t.count,
				 [&](const Stored& x) { return x.id == id; }))
			return id;
	return -1;
}

void trackname(const Medium& c, const Sectorat& s, char* buf, int n)
{
	if (c.sides == 2)
		std::snprintf(buf, size_t(n), "cylinder %d head %d", s.cylinder, s.head);
	else
		std::snprintf(buf, size_t(n), "track %d", s.cylinder);
}

void sectorname(const Medium& c, const Sectorat& s, char* buf, int n)
{
	trackname(c, s, buf, n);
	const size_t at = std::strlen(buf);
	// Adds the sector only where the name left room for at least one character before the closing
	// zero.
	if (at + 1 < size_t(n))
		std::snprintf(buf + at, size_t(n) - at, " sector %02X", s.id);
}

// The wording speaks of the sector as "it" and ends without a newline, since callers put it after
// a name or add to it.
void damagetext(const Format& f, const Sectorat& s, char* buf, int n)
{
	const size_t m = size_t(n);
	switch (s.damage) {
	case Damage::none: std::snprintf(buf, m, "it is whole"); break;
	case Damage::copies: std::snprintf(buf, m, "it is stored in %ld copies", copies(f, s)); break;
	case Damage::twice: std::snprintf(buf, m, "its track lists it more than once"); break;
	case Damage::overlong:
		std::snprintf(buf, m, "%ld bytes of it are stored, more than its %d", s.length, f.secsize);
		break;
	case Damage::absent: std::snprintf(buf, m, "its track is not in the file"); break;
	case Damage::unformatted: std::snprintf(buf, m, "its track is unformatted"); break;
	case Damage::noheader: std::snprintf(buf, m, "its track has no track information"); break;
	case Damage::missing: std::snprintf(buf, m, "its track has no such sector"); break;
	case Damage::othersize:
		// Size 0 stands for a size code no controller has, so it gets words of its own instead of
		// "0 bytes".
		if (s.size == 0)
			std::snprintf(buf, m, "its size code is none a controller has");
		else
			std::snprintf(buf, m, "it is of %d bytes, not %d", s.size, f.secsize);
		break;
	case Damage::isshort: std::snprintf(buf, m, "only %ld of its %d bytes are stored", s.length, f.secsize); break;
	case Damage::pastend: std::snprintf(buf, m, "the file ends inside it"); break;
	case Damage::dataerror: std::snprintf(buf, m, "it was read with a data error"); break;
	case Damage::unavailable: std::snprintf(buf, m, "its data are unavailable"); break;
	case Damage::compressed: std::snprintf(buf, m, "it is stored compressed"); break;
	}
}

// Here "it" is the track. The text is empty for damage that a whole track needs no message about:
// none and compressed.
void trackdamagetext(const Format& f, const Sectorat& s, bool ended, char* buf, int n)
{
	const size_t m = size_t(n);
	switch (s.damage) {
	case Damage::none: buf[0] = '\0'; break;
	case Damage::copies:
		std::snprintf(buf, m,
			      "every sector is stored in %ld copies: imgferry reads the first of each and "
			      "writes none",
			      copies(f, s));
		break;
	case Damage::twice:
		std::snprintf(buf, m,
			      "it lists every sector more than once: imgferry reads the first of each and writes "
			      "none");
		break;
	case Damage::overlong:
		std::snprintf(buf, m,
			      "every sector is stored overlong: imgferry reads the first %d bytes of each and "
			      "writes none",
			      f.secsize);
		break;
	case Damage::absent: std::snprintf(buf, m, "the file holds no such track"); break;
	case Damage::unformatted: std::snprintf(buf, m, "it is unformatted"); break;
	case Damage::noheader: std::snprintf(buf, m, "it has no track information"); break;
	case Damage::missing:
		std::snprintf(buf, m, "it has none of sectors %02X to %02X", f.first, f.first + sectorspertrack(f) - 1);
		break;
	case Damage::othersize: std::snprintf(buf, m, "its sectors are of %d bytes, not %d", s.size, f.secsize); break;
	case Damage::isshort: std::snprintf(buf, m, "its sectors are stored short"); break;
	case Damage::pastend:
		std::snprintf(buf, m, "%s", ended ? "the file ends before it" : "the file ends inside it");
		break;
	case Damage::dataerror: std::snprintf(buf, m, "every sector was read with a data error"); break;
	case Damage::unavailable: std::snprintf(buf, m, "the data of every sector are unavailable"); break;
	case Damage::compressed: buf[0] = '\0'; break;
	}
}

void sectordamagetext(const Format& f, const Sectorat& s, char* buf, int n)
{
	damagetext(f, s, buf, n);
	// A compressed sector is not among these, though it too is read and not written in place: it
	// can still be written by making the file anew.
	if (s.damage != Damage::copies && s.damage != Damage::twice && s.damage != Damage::overlong)
		return;
	const size_t at = std::strlen(buf);
	if (at + 1 < size_t(n))
		std::snprintf(buf + at, size_t(n) - at, ": imgferry reads the first and writes none of it");
}

// Beyond the kind of damage, only the numbers that trackdamagetext prints from the sector are
// compared. Sectors stored short are alike whatever their lengths, as its text for them gives
// none.
bool alike(const Format& f, const Sectorat& a, const Sectorat& b)
{
	if (a.damage != b.damage)
		return false;
	if (a.damage == Damage::copies)
		return copies(f, a) == copies(f, b);
	if (a.damage == Damage::othersize)
		return a.size == b.size;
	if (a.damage == Damage::overlong)
		return a.length == b.length;
	return true;
}

void unwritable(const Medium& c, const Format& f, const Sectorat& s, const char* file, Line& line)
{
	std::array<char, 64> where, why;
	sectorname(c, s, where.data(), int(where.size()));
	damagetext(f, s, why.data(), int(why.size()));
	refused(line, "disk file %s: %s cannot be written: %s\n", file, where.data(), why.data());
}

bool samegeometry(const Medium& c, const Format& f)
{
	const long long tracks = formattracks(f);
	if (!listssectors(c) || c.sides != f.sides || c.tracks != tracks / f.sides)
		return false;
	const int n = sectorspertrack(f);
	// With the sides equal, block k is the format's track k, so one index serves both. The bound
	// keeps k inside the track array.
	for (long long k = 0; k < std::min<long long>(tracks, maxtrackblocks); k++) {
		const Track& t = c.track[size_t(k)];
		if (t.state != Trackstate::ok)
			continue;
		if (t.count != n)
			return false;
		// The count is n already, so n IDs within the range and none seen twice must be every ID
		// of the format once.
		std::array<bool, maxsectors> seen{};
		for (int j = 0; j < n; j++) {
			const Stored& s = t.sector[size_t(j)];
			const int i = s.id - f.first;
			if (s.size != f.secsize || i < 0 || i >= n || seen[size_t(i)])
				return false;
			seen[size_t(i)] = true;
		}
	}
	return true;
}

// Needs a medium that samegeometry has accepted: neither a track's state nor its sectors' sizes
// are looked at again here.
bool eachrun(const Medium& m, const Format& f, bool (*visit)(long long at, long long n, void* ctx), void* ctx)
{
	// Each track's list, the format's track of its number, holds just the
	// format's sectors, each once and whole: their data in the order the
	// list gives are the runs.
	long long from = 0, to = 0;  // the run so far
	for (long long t = 0; t < formattracks(f); t++) {
		const Track& tr = m.track[size_t(t)];
		for (int k = 0; k < tr.count; k++) {
			const Stored& s = tr.sector[size_t(k)];
			// A sector that does not start where the last one ended closes the run. Sectors of 512
			// bytes at 512, 1024 and 2048 give visit(512, 1024) when the third is met, and
			// visit(2048, 512) at the return below. Before the first sector from equals to, so no
			// empty run is handed out.
			if (s.at != to) {
				if (to > from && !visit(from, to - from, ctx))
					return false;
				from = s.at;
			}
			to = s.at + f.secsize;
		}
	}
	// The last run has no sector after it to close it, so it is visited here; with no sectors at
	// all the answer is true without a visit.
	return to <= from || visit(from, to - from, ctx);
}

}  // namespace diskimage
