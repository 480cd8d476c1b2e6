// Files by key and a file's entries by extent, in fixed tables.
#include "diskimage/files.h"

#include <algorithm>

namespace diskimage {

namespace {

// FNV-1a over user, name and type, bit 7 of the name and type left out:
// samekey ignores it (it holds attributes), and keys that samekey matches
// must hash alike to be found in one chain.
unsigned hashkey(const unsigned char* e)
{
	unsigned h = 2166136261u;
	for (int k = 0; k < filekeylen; k++)
		h = (h ^ (k == e_user ? e[k] : e[k] & 0x7Fu)) * 16777619u;
	return h ^ h >> 15;
}

long group(const Layout& l, long L)
{
	return L & ~long(l.format->exm);
}

}  // namespace

void cleartable(Filetable& t, const Layout& l)
{
	int slots = 2;
	while (slots < 2 * l.nentries)
		slots *= 2;
	t.mask = slots - 1;
	std::fill_n(t.slot.begin(), slots, 0);
}

int firstof(Filetable& t, const Dir& dir, int i)
{
	const unsigned char* e = entry(dir, i);
	for (unsigned h = hashkey(e);; h++) {
		short& s = t.slot[h & unsigned(t.mask)];
		if (s == 0) {
			s = short(i + 1);
			return i;
		}
		if (samekey(entry(dir, s - 1), e))
			return s - 1;
	}
}

int findfile(const Filetable& t, const Dir& dir, const unsigned char* key)
{
	for (unsigned h = hashkey(key);; h++) {
		const short s = t.slot[h & unsigned(t.mask)];
		if (s == 0)
			return -1;
		if (samekey(entry(dir, s - 1), key))
			return s - 1;
	}
}

void takeextent(Extentmap& m, const Layout& l, const Dir& dir, int i)
{
	short& s = m.entry[size_t(group(l, lastextent(l, entry(dir, i))))];
	if (s == 0)
		s = short(i + 1);
}

void dropextent(Extentmap& m, const Layout& l, const Dir& dir, int i)
{
	m.entry[size_t(group(l, lastextent(l, entry(dir, i))))] = 0;
}

int extententry(const Extentmap& m, const Layout& l, long L)
{
	const long g = group(l, L);
	return g >= 0 && g < long(m.entry.size()) ? m.entry[size_t(g)] - 1 : -1;
}

Stop stopof(const Extentmap& m, const Layout& l, const Dir& dir)
{
	Stop s{0, -1};
	for (;; s.extent++) {
		const Extent x = extentof(l, dir, extententry(m, l, s.extent), s.extent);
		if (x.entry < 0)
			return s;
		if (x.records < extentrecs) {
			s.records = x.records;
			return s;
		}
	}
}

long long storedbytes(const Stop& s)
{
	return (s.extent * extentrecs + std::max(0, s.records)) * (long long)recsize;
}

Opening openingof(const Extentmap& m, const Layout& l, const Dir& dir)
{
	return {extentof(l, dir, extententry(m, l, 0), 0), storedbytes(stopof(m, l, dir))};
}

}  // namespace diskimage
