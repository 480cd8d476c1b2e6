// The report's table of files with their sizes, the summary of what is used
// and free as imgferry's allocation sees it, and the bare names of -1.
#include <algorithm>
#include <cstring>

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
	const unsigned char* head = entry(c.dirbuf, c.first[f]);
	int records = 0, extents = 0, blocks = 0;
	std::array<bool, 256> seen{};
	for (int i = c.first[f]; i < nentries; i++) {
		if (c.fileof[i] != f)
			continue;
		const unsigned char* e = entry(c.dirbuf, i);
		extents++;
		records += std::min<int>(e[e_rc], extentrecs);
		for (int s = 0; s < nslots; s++) {
			const unsigned char b = e[e_map + s];
			if (b >= firstblock && b <= lastblock && !seen[b]) {
				seen[b] = true;
				blocks++;
			}
		}
	}
	Shown shown;
	shownname(head, shown);
	char attrs[32];
	attributes(head, attrs);
	std::fprintf(c.out, "%4d  %-12s %6ld  %7d  %7d  %6d%s\n", head[e_user], shown.data(),
		     long(records) * recsize, records, extents, blocks, attrs);
}

}  // namespace

void report(Check& c)
{
	std::fputs("user  name          bytes  records  extents  blocks  attributes\n", c.out);
	for (int f = 0; f < c.nfiles; f++)
		printfile(c, f);
	// Used and free as imgferry's block map has them: every slot of every
	// in-use entry counts, whatever its record count says.
	std::array<bool, 256> used{};
	int freeentries = 0;
	for (int i = 0; i < nentries; i++) {
		const unsigned char* e = entry(c.dirbuf, i);
		if (e[e_user] == erased) {
			freeentries++;
			continue;
		}
		for (int s = 0; s < nslots; s++)
			used[e[e_map + s]] = true;
	}
	const int nused = int(std::count(used.begin() + firstblock, used.begin() + lastblock + 1, true));
	const int nfree = lastblock - firstblock + 1 - nused;
	std::fprintf(c.out, "%d files, %d blocks used, %d free (%ld bytes), %d entries free\n",
		     c.nfiles, nused, nfree, long(nfree) * blocksize, freeentries);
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
