// The report's table of files with their sizes (on a CP/M 3 directory its
// label first, and each file's stamps and protection), the summary of what
// is used and free as imgferry's allocation sees it, and the bare names of -1.
#include <algorithm>
#include <cstring>

#include "common/lines.h"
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
		if ((e[e_type + k] & attrbit) == 0)
			continue;
		std::strcat(s, *s == '\0' ? "  " : " ");
		std::strcat(s, word[k]);
	}
}

// Adds w to the list in s: "create", "create and update".
void words(char* s, const char* w, bool last)
{
	std::strcat(s, *s == '\0' ? "" : last ? " and " : ", ");
	std::strcat(s, w);
}

// What a CP/M 3 directory keeps of the file beside its entries: the stamps
// of its first entry's field, and what its password guards (never the
// password), as its password entry says, else as the field's mode.
void cpm3file(const Check& c, int f, char* s)
{
	const int zero = c.zero[f];
	const unsigned char* field = zero >= 0 ? fieldof(c.cpm3, c.dirbuf, zero) : nullptr;
	Stamptext t;
	if (field != nullptr && stamped(field + f_first)) {
		stamptext(field + f_first, t);
		std::strcat(s, (c.cpm3.flags & accessstamps) != 0 ? "  accessed " : "  created ");
		std::strcat(s, t.data());
	}
	if (field != nullptr && stamped(field + f_update)) {
		stamptext(field + f_update, t);
		std::strcat(s, "  updated ");
		std::strcat(s, t.data());
	}
	const int p = c.password[f];
	const unsigned char mode = p >= 0 ? entry(c.dirbuf, p)[e_mode] : field != nullptr ? field[f_mode] : 0;
	if ((mode & guardsread) != 0)
		std::strcat(s, "  protected read");
	else if ((mode & guardswrite) != 0)
		std::strcat(s, "  protected write");
	else if ((mode & guardsdelete) != 0)
		std::strcat(s, "  protected delete");
}

// "%4d  %-12s %6ld  %7ld  %7d  %6d%s\n"
void printfile(Check& c, int f, common::Lines& lines)
{
	const Layout& l = c.lay;
	const unsigned char* head = entry(c.dirbuf, c.first[f]);
	long records = 0;
	int extents = 0, blocks = 0;
	// Each block once: marked in seen while counted, cleared again after.
	for (const unsigned char mark : {1, 0}) {
		for (int i = c.first[f]; i >= 0; i = c.next[i]) {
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
	char attrs[128];
	attributes(head, attrs);
	if (c.cpm3.on)
		cpm3file(c, f, attrs + std::strlen(attrs));
	const size_t n = std::strlen(attrs);
	char* p = lines.line(4 + 2 + shownmax + 1 + 20 + 2 + 20 + 2 + 11 + 2 + 11 + int(n) + 1);
	p = common::putnumber(p, head[e_user], 4);
	*p++ = ' ';
	*p++ = ' ';
	p = common::putleft(p, shown.data(), 12);
	*p++ = ' ';
	p = common::putnumber(p, records * recsize, 6);
	*p++ = ' ';
	*p++ = ' ';
	p = common::putnumber(p, records, 7);
	*p++ = ' ';
	*p++ = ' ';
	p = common::putnumber(p, extents, 7);
	*p++ = ' ';
	*p++ = ' ';
	p = common::putnumber(p, blocks, 6);
	std::memcpy(p, attrs, n);
	p += n;
	*p++ = '\n';
	lines.end(p);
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

// The label's name, whether it turns passwords on, and the stamps it asks for.
void labelline(const Check& c)
{
	const Cpm3& d = c.cpm3;
	if (d.label < 0) {
		std::fputs("no label, stamp entries in every fourth entry\n", c.out);
		return;
	}
	Shown shown;
	shownname(entry(c.dirbuf, d.label), shown);
	char stamps[64] = "";
	const bool update = (d.flags & updatestamps) != 0;
	if ((d.flags & createstamps) != 0)
		words(stamps, "create", !update && (d.flags & accessstamps) == 0);
	if ((d.flags & accessstamps) != 0)
		words(stamps, "access", !update);
	if (update)
		words(stamps, "update", true);
	std::fprintf(c.out, "label %s: passwords %s, %s stamps%s\n", shown.data(),
		     (d.flags & passwordson) != 0 ? "on" : "off", stamps[0] != '\0' ? stamps : "no",
		     d.stamps ? "" : ", no stamp entries");
}

void report(Check& c)
{
	const Layout& l = c.lay;
	if (c.cpm3.on)
		labelline(c);
	std::fputs("user  name          bytes  records  extents  blocks  attributes\n", c.out);
	common::Lines lines(c.out);
	for (int f = 0; f < c.nfiles; f++)
		printfile(c, f, lines);
	lines.flush();
	// Used and free as imgferry's block map has them: every slot of every
	// file's entry counts, whatever its record count says.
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
