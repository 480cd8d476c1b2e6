// AMSDOS and +3DOS file headers: read, checked, asked for and built, the
// same for the program that writes them and the one that reports them.
//
// AMSDOS: byte 0 the user, 1-8 the name, 9-11 the type, 18 the file type
// (0 BASIC, 2 binary), 21-22 the load address, 24-25 the logical length,
// 26-27 the entry address, 64-66 the real length (the one that counts),
// 67-68 the 16-bit sum of bytes 0-66. +3DOS: "PLUS3DOS", 0x1A, issue 1,
// version 0, the file's length with the header in 11-14, the BASIC header
// in 15-22 (type, length, two parameters), and in 127 the sum of bytes
// 0-126 modulo 256. Numbers are little-endian.
#include "diskimage/header.h"

#include <algorithm>
#include <cstring>

namespace diskimage {

namespace {

constexpr char plus3sig[] = "PLUS3DOS\x1A\x01\x00";  // signature, issue, version
constexpr int plus3siglen = 11;
constexpr long nostart = 0x8000;  // +3DOS: a program line of no autostart
constexpr long basicload = 0x0170;  // where the CPC's BASIC keeps its program

long get16(const unsigned char* p)
{
	return long(p[0]) | long(p[1]) << 8;
}

void put(unsigned char* p, long long v, int n)
{
	for (int k = 0; k < n; k++)
		p[k] = static_cast<unsigned char>(v >> (8 * k));
}

bool printable(unsigned char c)
{
	return c >= 0x20 && c <= 0x7E;
}

unsigned amsdossum(const unsigned char* h)
{
	unsigned sum = 0;
	for (int k = 0; k <= 66; k++)
		sum += h[k];
	return sum & 0xFFFF;
}

unsigned char plus3sum(const unsigned char* h)
{
	unsigned sum = 0;
	for (int k = 0; k < 127; k++)
		sum += h[k];
	return static_cast<unsigned char>(sum);
}

Filehead amsdos(const unsigned char* h, long long stored)
{
	Filehead f;
	if (amsdossum(h) != unsigned(get16(h + 67)) || !std::all_of(h + 1, h + 12, printable))
		return f;
	const long length = get16(h + 64) | long(h[66]) << 16;
	if (length > stored - headsize)
		return f;
	f.kind = Headkind::amsdos;
	f.type = h[18];
	f.load = get16(h + 21);
	f.start = get16(h + 26);
	f.length = length;
	return f;
}

Filehead plus3(const unsigned char* h, long long stored)
{
	Filehead f;
	if (std::memcmp(h, plus3sig, plus3siglen) != 0 || plus3sum(h) != h[127])
		return f;
	const long long total = get16(h + 11) | (long long)get16(h + 13) << 16;
	if (total < headsize || total > stored)
		return f;
	f.kind = Headkind::plus3;
	f.type = h[15];
	f.load = get16(h + 18);
	if (f.type == 0 && f.load >= nostart)
		f.load = -1;
	f.length = long(total - headsize);
	return f;
}

// A number of the option: decimal, or hexadecimal after 0x or &, 0 to
// 0xFFFF, the whole of the n bytes at p.
bool number(const char* p, size_t n, long& v)
{
	int base = 10;
	if (n > 0 && *p == '&') {
		base = 16;
		p++, n--;
	} else if (n > 1 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
		base = 16;
		p += 2, n -= 2;
	}
	if (n == 0)
		return false;
	v = 0;
	for (; n > 0; p++, n--) {
		const char c = *p;
		int d = 0;
		if (c >= '0' && c <= '9')
			d = c - '0';
		else if (base == 16 && c >= 'a' && c <= 'f')
			d = c - 'a' + 10;
		else if (base == 16 && c >= 'A' && c <= 'F')
			d = c - 'A' + 10;
		else
			return false;
		v = v * base + d;
		if (v > 0xFFFF)
			return false;
	}
	return true;
}

bool is(const char* p, size_t n, const char* word)
{
	return n == std::strlen(word) && std::memcmp(p, word, n) == 0;
}

}  // namespace

Filehead readhead(const unsigned char* h, long long stored)
{
	const Filehead f = plus3(h, stored);
	return f.kind != Headkind::none ? f : amsdos(h, stored);
}

bool parsehead(const char* text, Headrequest& req)
{
	req = Headrequest{};
	// The fields between the commas; an empty one is none.
	const char* field[4];
	size_t len[4];
	int n = 0;
	for (const char* p = text;; p++) {
		const size_t k = std::strcspn(p, ",");
		if (n == 4 || k == 0)
			return false;
		field[n] = p;
		len[n++] = k;
		p += k;
		if (*p == '\0')
			break;
	}
	if (is(field[0], len[0], "amsdos"))
		req.kind = Headkind::amsdos;
	else if (is(field[0], len[0], "plus3"))
		req.kind = Headkind::plus3;
	else
		return false;
	int i = 1;
	if (i < n && is(field[i], len[i], "basic"))
		req.basic = true, i++;
	else if (i < n && is(field[i], len[i], "bin"))
		i++;
	// The numbers the kind and type take: amsdos bin two, plus3 one,
	// amsdos basic none.
	const int most = req.kind == Headkind::amsdos ? (req.basic ? 0 : 2) : 1;
	if (n - i > most)
		return false;
	long v[2] = {0, -1};
	for (int k = 0; i < n; i++, k++)
		if (!number(field[i], len[i], v[k]))
			return false;
	if (req.basic) {
		req.line = n > 2 ? v[0] : -1;
		return req.line <= 9999;  // the highest line a program can have
	}
	req.load = v[0];
	req.start = v[1];
	return true;
}

bool makehead(unsigned char* h, const Headrequest& req, long long length, const Key& key)
{
	std::fill_n(h, headsize, 0);
	if (req.kind == Headkind::amsdos) {
		if (length > 0xFFFFFF)
			return false;
		// The user and name as the CPC writes them: the file's own, in
		// bytes that a header of its can show.
		h[0] = key[e_user];
		for (int k = e_name; k < e_name + namelen + typelen; k++)
			h[k] = printable(key[k]) ? key[k] : '?';
		h[18] = req.basic ? 0 : 2;
		put(h + 21, req.basic ? basicload : req.load, 2);
		put(h + 24, length & 0xFFFF, 2);  // the 16-bit length of old; 64-66 count
		put(h + 26, req.basic ? 0 : req.start >= 0 ? req.start : req.load, 2);
		put(h + 64, length, 3);
		put(h + 67, amsdossum(h), 2);
		return true;
	}
	// +3DOS's BASIC header holds the length in 16 bits: no more can be loaded.
	if (length > 0xFFFF)
		return false;
	std::memcpy(h, plus3sig, plus3siglen);
	put(h + 11, length + headsize, 4);
	h[15] = req.basic ? 0 : 3;
	put(h + 16, length, 2);
	put(h + 18, req.basic ? (req.line >= 0 ? req.line : nostart) : req.load, 2);
	put(h + 20, req.basic ? length : nostart, 2);  // a program without variables; code: unused
	h[127] = plus3sum(h);
	return true;
}

const char* headname(Headkind k)
{
	return k == Headkind::amsdos ? "amsdos" : "plus3";
}

}  // namespace diskimage
