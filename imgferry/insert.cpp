// Insertion: copies one host file into the image as a new CP/M file, one
// entry per exm + 1 logical extents, one block per block's records, each
// record written the moment it is full.
#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

namespace {

enum { normal = 0, lfowed = 1, ended = 2 };

// Fills recbuf a byte at a time: host bytes, LF as CR LF in text mode, and
// the fill byte once the host stream has ended. One thread only: the
// unlocked reads spare a lock per byte.
bool fillrecord(Ferry& f, FILE* in, int& fillstate)
{
	const unsigned char fill = f.binary ? 0x00 : textend;
	for (unsigned char& byte : f.recbuf) {
		if (fillstate == lfowed) {
			byte = '\n';
			fillstate = normal;
			continue;
		}
		if (fillstate == ended) {
			byte = fill;
			continue;
		}
		const int c = getc_unlocked(in);
		if (c == EOF) {
			if (ferror(in))
				return fatal(f, msg::hostread, f.arg);
			byte = fill;
			fillstate = ended;
		} else if (c == '\n' && !f.binary) {
			byte = '\r';
			fillstate = lfowed;
		} else {
			byte = static_cast<unsigned char>(c);
		}
	}
	return true;
}

// Binary mode writes no record of fill alone: it looks one byte ahead.
// Returns 1 for more data, 0 at the end, -1 after a fatal read error.
int lookahead(Ferry& f, FILE* in)
{
	const int c = getc_unlocked(in);
	if (c != EOF)
		return ungetc(c, in), 1;
	return ferror(in) ? (fatal(f, msg::hostread, f.arg), -1) : 0;
}

// Record q of entry e; its slot gets a block when its first record is written.
bool writerecord(Ferry& f, unsigned char* e, int q)
{
	const int k = q >> f.lay.format->bsh;
	unsigned b = slot(f.lay, e, k);
	if (b == 0) {
		b = unsigned(allocblock(f));
		if (b == 0)
			return false;
		setslot(f.lay, e, k, b);
	}
	return putrecord(f, b, q & (f.lay.blockrecs - 1));
}

}  // namespace

bool insertfile(Ferry& f, FILE* in)
{
	int fillstate = normal;
	const int group = f.lay.format->exm + 1;   // logical extents per entry
	for (long first = 0;; first += group) {
		// Taken before it is known whether data remain: a file whose last
		// record is an entry's last gets a trailing entry of count 0.
		const int i = newentry(f, first);
		if (i < 0)
			return false;
		unsigned char* e = entry(f.dirbuf, i);
		int r = 0;
		while (r < f.lay.entryrecs && fillstate != ended) {
			if (f.binary) {
				const int more = lookahead(f, in);
				if (more < 0)
					return false;
				if (more == 0)
					break;
			}
			if (!fillrecord(f, in, fillstate) || !writerecord(f, e, r))
				return false;
			r++;
		}
		setextent(f.lay, e, first, r);
		if (r < f.lay.entryrecs)
			return true;
	}
}

}  // namespace ferry
