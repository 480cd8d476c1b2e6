// Insertion: copies one host file into the image as a new CP/M file, one
// entry per exm + 1 logical extents, a block given to a slot when its first
// record is filled. Filled records gather in runbuf while they lie one
// after another in the image (but for a byte between two sectors, which
// the run writes again as it is), and each run goes in one transfer; where
// blocks lie in order a binary file's bytes are read straight into runbuf.
// Whatever stops the file, what was gathered is written first, so the
// image gets what a record at a time gave it, and the first failure is the
// one said.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "common/io.h"
#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

namespace {

// Where the host file stands: a text line end may be split over two
// records (its CR ends one, its LF starts the next).
enum Fillstate { reading, splitline, ended };

enum class Fill { ok, none, error };

// The host file is read a buffer at a time into hostbuf, through its
// descriptor (its stream has no buffer and is read no other way): what a
// pipe has so far is taken at once. hostpos to hostlen are the bytes not
// yet taken; false after a read error.
bool refill(Ferry& f, FILE* in)
{
	f.hostpos = f.hostlen = 0;
	const long n = common::readsome(fileno(in), f.hostbuf.data(), long(f.hostbuf.size()));
	if (n < 0)
		return false;
	f.hostlen = size_t(n);
	return true;
}

// Fills a record at rec from the host file: its bytes, LF as CR LF in
// text mode, then the fill byte once the file has ended. none: binary, and the file
// ended before the record (no record of fill alone is written); a text
// always ends in a record that holds 0x1A.
Fill fillrecord(Ferry& f, FILE* in, Fillstate& state, unsigned char* rec)
{
	int k = 0;
	if (f.headnext) {
		std::copy(f.headrec.begin(), f.headrec.end(), rec);
		f.headnext = false;
		return Fill::ok;
	}
	if (state == splitline) {
		rec[k++] = '\n';
		state = reading;
	}
	while (k < recsize && state == reading) {
		if (f.hostpos == f.hostlen) {
			if (!refill(f, in))
				return Fill::error;
			if (f.hostlen == 0) {
				state = ended;
				break;
			}
		}
		const unsigned char* p = reinterpret_cast<const unsigned char*>(f.hostbuf.data()) + f.hostpos;
		const size_t n = std::min(f.hostlen - f.hostpos, size_t(recsize - k));
		const void* lf = f.binary ? nullptr : std::memchr(p, '\n', n);
		const size_t take = lf != nullptr ? size_t(static_cast<const unsigned char*>(lf) - p) : n;
		std::memcpy(rec + k, p, take);
		k += int(take);
		f.hostpos += take;
		if (lf == nullptr)
			continue;
		f.hostpos++;
		rec[k++] = '\r';
		if (k < recsize)
			rec[k++] = '\n';
		else
			state = splitline;
	}
	if (k == 0 && f.binary)
		return Fill::none;
	std::fill(rec + k, rec + recsize, f.binary ? 0x00 : textend);
	return Fill::ok;
}

// The records gathered in runbuf, to go to the image from byte `at` on,
// and the bytes between the sectors they lie in that a write puts again as
// they are (Gaps, ferry.h); and how many more records of the last one's
// sector of a container, and of its block, lie right after it
// (sectorleft, where blocks do not lie in order), so that the next is
// placed without looking its sector up.
struct Gathered {
	long long at = 0;
	int records = 0;
	int sectorleft = 0;
	Gaps gaps{};
};

// Where the run ends in the image.
long long endof(const Gathered& g)
{
	return g.at + (long long)g.records * recsize + g.gaps.n;
}

// Whether record q, in the block of the run's last record, joins the run
// without its place looked up: it lies right after that one, as the rest
// of a block does where blocks lie in order, or the rest of a sector of a
// container.
bool joins(const Ferry& f, int q, const Gathered& g)
{
	return (q & (f.lay.blockrecs - 1)) != 0 && g.records > 0 &&
	       (blocksinorder(f.lay, f.file.medium) || g.sectorleft > 0);
}

bool flush(Ferry& f, Gathered& g)
{
	const bool ok = g.records == 0 || putrun(f, g.at, g.records, g.gaps);
	g.records = 0;
	g.gaps.n = 0;
	return ok;
}

// The host file could not be read: what was gathered goes to the image
// first, and a failure there is the one said. false.
bool hostfailed(Ferry& f, Gathered& g)
{
	return flush(f, g) && common::fatal(f.err, msg::hostread, f.arg);
}

// Record q of entry e, just filled at the end of the run in runbuf: its
// slot gets a block if it has none, and it stays in the run if it lies
// right after it in the image; else the run goes to the image first and
// the record starts the next. On failure the run has gone to the image.
bool gather(Ferry& f, unsigned char* e, int q, Gathered& g)
{
	const int mask = f.lay.blockrecs - 1;
	const int k = q >> f.lay.format->bsh;
	const long long end = endof(g);
	long long at = 0;
	int gap = -1;
	if (joins(f, q, g)) {
		// Record q - 1, the run's last, is in the same block, or sector.
		at = end;
		if (!blocksinorder(f.lay, f.file.medium))
			g.sectorleft--;
	} else {
		if (slot(f.lay, e, k) == 0) {
			if (freeblock(f) == 0 && !flush(f, g))
				return false;
			const long b = allocblock(f);
			if (b == 0)
				return false;
			setslot(f.lay, e, k, unsigned(b));
		}
		at = recordof(f, e, q);
		g.sectorleft = insector(f.lay, f.file.medium, slot(f.lay, e, k), q & mask) - 1;
		// The next sector may lie one byte further on, a byte the medium
		// gives again (gapbefore).
		if (g.records > 0 && at == end + 1 && g.gaps.n < maxgaps)
			gap = gapbefore(f.lay, f.file.medium, slot(f.lay, e, k), q & mask);
	}
	if (g.records > 0 && ((at != end && gap < 0) || g.records == runrecs)) {
		unsigned char* rec = f.runbuf.data() + long(g.records) * recsize;
		std::memcpy(f.recbuf.data(), rec, recsize);
		if (!flush(f, g))
			return false;
		std::memcpy(f.runbuf.data(), f.recbuf.data(), recsize);
	}
	if (at < 0)
		return common::fatal(f.err, msg::recwrite, f.arg);
	if (g.records == 0) {
		g.at = at;
	} else if (gap >= 0) {
		g.gaps.first[size_t(g.gaps.n)] = g.records;
		g.gaps.byte[size_t(g.gaps.n++)] = static_cast<unsigned char>(gap);
	}
	g.records++;
	return true;
}

// Gathers the n records just put into runbuf after the run as records r
// on of entry e, where blocks lie in order; n, or -1 after the message.
int takerun(Ferry& f, unsigned char* e, int r, Gathered& g, int n)
{
	// Record k lies in runbuf at base + k.
	int base = g.records;
	for (int k = 0; k < n; k++) {
		if (joins(f, r + k, g)) {
			g.records++;
			continue;
		}
		// A block's first record gets its block; where that does not
		// follow the run, the run goes first, the record starts the next,
		// and the records read after it follow it there.
		const int before = g.records;
		if (!gather(f, e, r + k, g))
			return -1;
		if (g.records == 1 && before > 0) {
			std::memmove(f.runbuf.data() + recsize, f.runbuf.data() + long(base + k + 1) * recsize,
				     size_t(n - k - 1) * recsize);
			base = -k;
		}
	}
	return n;
}

// Where blocks lie in order: takes as many of the host file's bytes as
// there is room for, up to the entry's end, into runbuf after the run:
// those waiting in hostbuf, or else read straight there. Each whole
// record taken is gathered as record r on of entry e: how many, -1 after
// the message. The bytes of a record they end inside wait in hostbuf, to
// be filled as any record is; nothing taken and nothing waiting: the file
// has ended.
int takehost(Ferry& f, FILE* in, unsigned char* e, int r, Gathered& g)
{
	if (g.records == runrecs && !flush(f, g))
		return -1;
	unsigned char* to = f.runbuf.data() + long(g.records) * recsize;
	const long room = long(std::min(f.lay.entryrecs - r, runrecs - g.records)) * recsize;
	const long waiting = long(f.hostlen - f.hostpos);
	if (waiting > 0) {
		const long got = std::min(room, waiting) / recsize * recsize;
		std::memcpy(to, f.hostbuf.data() + f.hostpos, size_t(got));
		f.hostpos += size_t(got);
		return takerun(f, e, r, g, int(got / recsize));
	}
	const long got = common::readsome(fileno(in), to, room);
	if (got < 0) {
		hostfailed(f, g);
		return -1;
	}
	const int n = int(got / recsize);
	f.hostpos = 0;
	f.hostlen = size_t(got % recsize);
	std::memcpy(f.hostbuf.data(), to + long(n) * recsize, f.hostlen);
	return takerun(f, e, r, g, n);
}

}  // namespace

bool insertfile(Ferry& f, FILE* in)
{
	Fillstate state = reading;
	Gathered g;
	f.hostpos = f.hostlen = 0;
	if (f.headtext != nullptr && !sethead(f, in))
		return false;
	const int group = f.lay.format->exm + 1;  // logical extents per entry
	for (long first = 0;; first += group) {
		// Taken before it is known whether data remain: a file whose last
		// record is an entry's last gets a trailing entry of count 0.
		if (freeentry(f, first) < 0 && !flush(f, g))
			return false;
		const int i = newentry(f, first);
		if (i < 0)
			return false;
		unsigned char* e = entry(f.dirbuf, i);
		int r = 0;
		for (; r < f.lay.entryrecs && state != ended; r++) {
			// Bytes in binary go into the run as many records at a time as
			// it takes.
			if (f.binary && !f.headnext && blocksinorder(f.lay, f.file.medium)) {
				const int n = takehost(f, in, e, r, g);
				if (n < 0)
					return false;
				if (n == 0 && f.hostpos == f.hostlen) {
					state = ended;
					break;
				}
				if (n > 0) {
					r += n - 1;
					continue;
				}
			}
			// The run's next record is filled where it will go out from;
			// gather moves it if the run must go first.
			if (g.records == runrecs && !flush(f, g))
				return false;
			const Fill fill = fillrecord(f, in, state, f.runbuf.data() + long(g.records) * recsize);
			if (fill == Fill::error)
				return hostfailed(f, g);
			if (fill == Fill::none)
				break;
			if (!gather(f, e, r, g))
				return false;
		}
		setextent(f.lay, e, first, r);
		if (r < f.lay.entryrecs)
			return flush(f, g);
	}
}

}  // namespace ferry
