// The directory's rules: entries, extents, lookups, the block map, keys,
// names as text.
// Every walk goes in directory order and the first match wins.
#include "diskimage/directory.h"

#include "diskimage/cpm3.h"

#include <algorithm>

namespace diskimage {

namespace {

unsigned char upper(unsigned char c)
{
	// a to z only: bytes 0x80 to 0xFF are names too and stay as they are.
	return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

}  // namespace

unsigned slot(const Layout& l, const unsigned char* e, int k)
{
	const unsigned char* p = e + e_map;
	return l.wide ? p[2 * k] | unsigned(p[2 * k + 1]) << 8 : p[k];
}

void setslot(const Layout& l, unsigned char* e, int k, unsigned b)
{
	unsigned char* p = e + e_map;
	if (l.wide) {
		p[2 * k] = static_cast<unsigned char>(b);
		p[2 * k + 1] = static_cast<unsigned char>(b >> 8);
	} else {
		p[k] = static_cast<unsigned char>(b);
	}
}

long lastextent(const Layout& l, const unsigned char* e)
{
	if (!l.big)
		return e[e_extent];
	return (e[e_extent] & 31) + long(e[e_s2] & 0x7F) * 32;
}

bool holds(const Layout& l, const unsigned char* e, long L)
{
	const long mask = ~long(l.format->exm);
	return (lastextent(l, e) & mask) == (L & mask);
}

long maxextent(const Layout& l)
{
	return l.big ? 31 + 127 * 32 : 255;
}

void setextent(const Layout& l, unsigned char* e, long first, int n)
{
	// A full extent that is not the entry's last stays its last, count
	// 128, as the BDOS leaves it: 128 records of hd1k are 00 00 00 80.
	const long last = n == 0 ? first : first + (n - 1) / extentrecs;
	e[e_extent] = static_cast<unsigned char>(l.big ? last % 32 : last);
	e[e_s2] = static_cast<unsigned char>(l.big ? last / 32 : 0);
	e[e_rc] = static_cast<unsigned char>(n - (last - first) * extentrecs);
}

long entryrecords(const Layout& l, const unsigned char* e)
{
	const long last = lastextent(l, e);
	return (last & l.format->exm) * extentrecs + std::min<int>(e[e_rc], extentrecs);
}

int findextent(const Layout& l, const Dir& dir, const unsigned char* key, long L)
{
	for (int i = 0; i < l.nentries; i++) {
		const unsigned char* e = entry(dir, i);
		if (inuse(e) && samekey(e, key) && holds(l, e, L))
			return i;
	}
	return -1;
}

Extent extentof(const Layout& l, const Dir& dir, int i, long L)
{
	Extent x;
	if (i < 0)
		return x;
	const unsigned char* e = entry(dir, i);
	const long last = lastextent(l, e);
	if (L > last)
		return x;
	x.entry = i;
	x.records = L < last ? extentrecs : std::min<int>(e[e_rc], extentrecs);
	x.first = int(L & l.format->exm) * extentrecs;
	return x;
}

void markblocks(const Layout& l, const Dir& dir, Blockmap& block)
{
	const Cpm3 d = cpm3of(l, dir);
	for (int i = 0; i < l.nentries; i++) {
		const unsigned char* e = entry(dir, i);
		if (!isfile(d, e))
			continue;
		for (int k = 0; k < l.nslots; k++)
			block[slot(l, e, k)] = 1;
	}
}

void makekey(Key& key, const char* arg, long user)
{
	auto p = reinterpret_cast<const unsigned char*>(arg);
	key[e_user] = static_cast<unsigned char>(user);  // low 8 bits
	for (int i = 0; i < namelen; i++)
		key[e_name + i] = *p == '\0' || *p == '.' ? ' ' : upper(*p++);
	// A name cut at 8 characters drops the rest up to its full stop.
	while (*p != '\0' && *p != '.')
		p++;
	if (*p == '.')
		p++;
	for (int i = 0; i < typelen; i++)
		key[e_type + i] = *p == '\0' ? ' ' : upper(*p++);
}

Textlength nametext(const unsigned char* e, bool clear, Nametext& to)
{
	const auto byte = [&](int k) { return clear ? static_cast<unsigned char>(e[k] & 0x7F) : e[k]; };
	const auto trimmed = [&](int from, int len) {
		while (len > 0 && byte(from + len - 1) == ' ')
			len--;
		return len;
	};
	Textlength l;
	l.name = trimmed(e_name, namelen);
	const int t = trimmed(e_type, typelen);
	char* p = to.data();
	for (int k = 0; k < l.name; k++)
		*p++ = char(byte(e_name + k));
	if (t > 0) {
		*p++ = '.';
		for (int k = 0; k < t; k++)
			*p++ = char(byte(e_type + k));
	}
	*p = '\0';
	l.whole = int(p - to.data());
	return l;
}

}  // namespace diskimage
