// The report's table of files with their sizes, the summary of what is used
// and free as imgferry's allocation sees it, and the bare names of -1.
#include <algorithm>
#include <cstring>

#include "common/messages.h"
#include "imgcheck/check.h"

namespace check {

using namespace diskimage;

namespace {

// The attribute words after two blanks, or nothing: bit 7 of the three
// type bytes.
void attributes(const unsigned char* e, char* s)
{
	static constexpr const char* word[typelen] = {"read-only", "system", "archive"};
	*s = '\0';
	for (int k = 0; k < typelen; k++) {
		if ((e[e_type + k] & 0x80) == 0)
			continue;
		std::strcat(s, *s == '\0' ? "  " : " ");
		std::strcat(s, word[k]);
	}
}

void printfile(Check& c, int f)
{
	const Layout& l = c.lay;
	const unsigned char* head = entry(c.dirbuf, c.first[f]);
	long records = 0;
	int extents = 0, blocks = 0;
	// Each block once: marked in seen while counted, cleared again after.
	for (const unsigned char mark : {1, 0}) {
		for (int i = c.first[f]; i < l.nentries; i++) {
			if (c.fileof[i] != f)
				continue;
			const unsigned char* e = entry(c.dirbuf, i);
			for (int k = 0; k < l.nslots; k++) {
				const unsigned b = slot(l, e, k);
				blocks += mark && fileblock(l, b) && !c.seen[b];
				c.seen[b] = mark;
			}
			if (mark) {
				extents++;
				records += entryrecords(l, e);
			}
		}
	}
	Shown shown;
	shownname(head, shown);
	char attrs[32];
	attributes(head, attrs);
	std::fprintf(c.out, "%4d  %-12s %6ld  %7ld  %7d  %6d%s\n", head[e_user], shown.data(), records * recsize,
		     records, extents, blocks, attrs);
}

}  // namespace

void formatline(Check& c)
{
	const Format& f = *c.lay.format;
	if (f.slice != 0)
		std::fprintf(c.out, common::formatslice, f.name, c.slice);
	else
		std::fprintf(c.out, common::formatis, f.name);
}

void report(Check& c)
{
	const Layout& l = c.lay;
	std::fputs("user  name          bytes  records  extents  blocks  attributes\n", c.out);
	for (int f = 0; f < c.nfiles; f++)
		printfile(c, f);
	// Used and free as imgferry's block map has them: every slot of every
	// in-use entry counts, whatever its record count says.
	markblocks(l, c.dirbuf, c.seen);
	int freeentries = 0;
	for (int i = 0; i < l.nentries; i++)
		freeentries += !inuse(entry(c.dirbuf, i));
	const auto first = c.seen.begin() + l.dirblocks, last = c.seen.begin() + l.format->dsm + 1;
	const long nused = long(std::count(first, last, 1));
	const long nfree = long(last - first) - nused;
	for (int i = 0; i < l.nentries; i++)
		for (int k = 0; k < l.nslots; k++)
			c.seen[slot(l, entry(c.dirbuf, i), k)] = 0;
	std::fprintf(c.out, "%d files, %ld blocks used, %ld free (%lld bytes), %d entries free\n", c.nfiles, nused,
		     nfree, (long long)nfree * l.blocksize, freeentries);
}

void names(Check& c)
{
	for (int f = 0; f < c.nfiles; f++) {
		const unsigned char* e = entry(c.dirbuf, c.first[f]);
		if (e[e_user] != c.user || unreachable(e) != nullptr)
			continue;
		Argname a;
		argname(e, a);
		std::fputs(a.data(), c.out);
		std::putc('\n', c.out);
	}
}

}  // namespace check
