// Disk image fixtures and byte-string helpers.
#include "image.h"

#include <algorithm>
#include <cstdio>
#include <random>

// Builds disk images and boot records in memory as plain byte vectors, with no file access. The
// Image writers change the shared data vector and return the image itself, so calls can be
// chained. label(), password() and fulldir() go through entry(), which clears its 32 bytes first,
// so a later call on the same index replaces the earlier one. stamps() likewise clears the entries
// it makes, so it must run before field() fills them in.
Bytes bytes(const std::string& s)
{
	return Bytes(s.begin(), s.end());
}

Bytes repeat(unsigned char c, size_t n)
{
	return Bytes(n, c);
}

Bytes zeros(size_t n)
{
	return repeat(0x00, n);
}

Bytes operator+(Bytes a, const Bytes& b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

Bytes noise(size_t n, unsigned seed)
{
	// The standard fixes this generator's sequence, so a seed gives the same bytes on every
	// platform, and a shorter run is the start of a longer one.
	std::mt19937 g(seed);
	Bytes b(n);
	for (unsigned char& c : b)
		c = static_cast<unsigned char>(g() >> 24);
	return b;
}

Bytes at(const Bytes& b, size_t offset, size_t n)
{
	if (offset + n > b.size())
		return {};
	return Bytes(b.begin() + long(offset), b.begin() + long(offset + n));
}

void putat(Bytes& b, size_t offset, const Bytes& part)
{
	std::copy(part.begin(), part.end(), b.begin() + long(offset));
}

Bytes blanked(Bytes b, long long offset, long long n)
{
	// Growing comes first so that the fill below stays inside the vector; it also blanks a gap
	// between the old end and offset.
	if (b.size() < size_t(offset + n))
		b.resize(size_t(offset + n), 0xE5);
	std::fill_n(b.begin() + offset, n, 0xE5);
	return b;
}

Bytes bootrecord(std::initializer_list<Pentry> parts, unsigned char sig0, unsigned char sig1)
{
	Bytes b(512, 0);
	for (const Pentry& p : parts) {
		// Entry 1 starts at 446 + 16 = 462; entry 3 ends at 509, just before the signature.
		unsigned char* e = &b[size_t(446 + 16 * p.k)];
		e[4] = p.type;
		for (int i = 0; i < 4; i++) {
			// Little-endian: 2048 (0x800) is stored as 00 08 00 00.
			e[8 + i] = static_cast<unsigned char>(p.first >> (8 * i));
			e[12 + i] = static_cast<unsigned char>(p.count >> (8 * i));
		}
	}
	b[510] = sig0;
	b[511] = sig1;
	return b;
}

std::string hexdump(const Bytes& b)
{
	std::string s;
	char line[32];
	for (size_t i = 0; i < b.size(); i++) {
		if (i % 16 == 0) {
			std::snprintf(line, sizeof line, "%s%08zx ", i ? "\n" : "", i);
			s += line;
		}
		std::snprintf(line, sizeof line, " %02x", b[i]);
		s += line;
	}
	return s;
}

Image::Image(size_t size) : data(size, 0xE5)
{
}

Image Image::of(const Bytes& b)
{
	Image im(0);
	im.data = b;
	return im;
}

Image& Image::entry(int i, int user, const std::string& name, const std::string& type, int extent, int records,
		    std::initializer_list<int> slots)
{
	unsigned char* e = &data.at(i * 32);
	std::fill_n(e, 32, 0);
	e[0] = static_cast<unsigned char>(user);
	for (int k = 0; k < 8; k++)
		e[1 + k] = k < int(name.size()) ? name[k] : ' ';
	for (int k = 0; k < 3; k++)
		e[9 + k] = k < int(type.size()) ? type[k] : ' ';
	e[12] = static_cast<unsigned char>(extent);
	e[15] = static_cast<unsigned char>(records);
	// Slots are single bytes from byte 16, so at most 16 fit; those not given stay zero.
	int k = 0;
	for (int s : slots)
		e[16 + k++] = static_cast<unsigned char>(s);
	return *this;
}

Bytes stamp(int day, int hour, int minute)
{
	// For n from 0 to 99: 34 becomes 3 * 16 + 4 = 0x34.
	const auto bcd = [](int n) { return static_cast<unsigned char>(n / 10 * 16 + n % 10); };
	return {static_cast<unsigned char>(day), static_cast<unsigned char>(day >> 8), bcd(hour), bcd(minute)};
}

Image& Image::label(int i, const std::string& name, int flags)
{
	// Characters past the eighth go into the type field. This call must precede the writes below,
	// since it zeroes the bytes they set.
	entry(i, 0x20, name.substr(0, std::min<size_t>(name.size(), 8)), name.size() > 8 ? name.substr(8) : "", 0, 0);
	unsigned char* e = &data.at(size_t(i) * 32);
	e[12] = static_cast<unsigned char>(flags | 1);
	const Bytes pw = noise(8, 27);
	std::copy(pw.begin(), pw.end(), e + 16);
	const Bytes s = stamp(17000, 12, 34);
	std::copy(s.begin(), s.end(), e + 24);
	std::copy(s.begin(), s.end(), e + 28);
	return *this;
}

Image& Image::stamps(int n)
{
	for (int i = 3; i < n; i += 4) {
		std::fill_n(&data.at(size_t(i) * 32), 32, 0);
		data[size_t(i) * 32] = 0x21;
	}
	return *this;
}

Image& Image::field(int i, const Bytes& first, const Bytes& update, int mode)
{
	// Entry 5 has its field in entry 7, at byte 7 * 32 + 1 + 10 = 235. i % 4 must be 0 to 2, as 3
	// is the date-stamp entry itself.
	unsigned char* f = &data.at(size_t(i | 3) * 32 + 1 + 10 * size_t(i % 4));
	std::copy(first.begin(), first.end(), f);
	std::copy(update.begin(), update.end(), f + 4);
	f[8] = static_cast<unsigned char>(mode);
	f[9] = 0;
	return *this;
}

Image& Image::password(int i, int user, const std::string& name, const std::string& type, int mode)
{
	// The mode takes the extent's place, byte 12.
	entry(i, user + 16, name, type, mode, 0);
	// Seeding by index gives each entry its own repeatable password bytes.
	const Bytes pw = noise(8, 16 + i);
	std::copy(pw.begin(), pw.end(), &data.at(size_t(i) * 32 + 16));
	return *this;
}

Image& Image::record(int b, int r, const Bytes& content, unsigned char fill)
{
	// Blocks count from the image's start, so 0 and 1 overlie the 64 directory entries. Block 2,
	// record 3 is at 2048 + 384 = 2432.
	const size_t at = size_t(b) * 1024 + size_t(r) * 128;
	if (data.size() < at + 128)
		data.resize(at + 128, 0xE5);
	for (size_t k = 0; k < 128; k++)
		data[at + k] = k < content.size() ? content[k] : fill;
	return *this;
}

Image& Image::fulldir()
{
	for (int i = 0; i < 64; i++)
		entry(i, 31, "FULL" + std::to_string(i), "", 0, 0);
	return *this;
}

Bytes Image::dir() const
{
	return Bytes(data.begin(), data.begin() + 2048);
}

Bytes Image::entrybytes(int i) const
{
	return Bytes(data.begin() + i * 32, data.begin() + i * 32 + 32);
}

Bytes Image::recordbytes(int b, int r) const
{
	const size_t at = size_t(b) * 1024 + size_t(r) * 128;
	if (data.size() < at + 128)
		return {};
	return Bytes(data.begin() + at, data.begin() + at + 128);
}
