// Disk image fixtures built byte by byte, and the byte-string helpers they
// use: shared by the tests and the fuzzer's seed corpus, so it needs nothing
// but the standard library.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

Bytes bytes(const std::string& s);
Bytes repeat(unsigned char c, size_t n);
Bytes zeros(size_t n);
Bytes operator+(Bytes a, const Bytes& b);

// n bytes of a seeded generator: a boot loader, a file's binary data, or
// a disk of random bytes.
Bytes noise(size_t n, unsigned seed);

// The n bytes of b from `offset`, or none when b ends before them.
Bytes at(const Bytes& b, size_t offset, size_t n);
// Writes part over b's bytes from `offset`, b long enough for it.
void putat(Bytes& b, size_t offset, const Bytes& part);
// What a file becomes when n bytes from `offset` are made blank: a file
// too short for them grows, every new byte 0xE5.
Bytes blanked(Bytes b, long long offset, long long n);

// "00000080  61 62 0d 0a ..." lines, so a failed comparison shows where.
std::string hexdump(const Bytes& b);

// A CP/M 3 stamp: days from 1978-01-01 as day 1, little-endian, then hour
// and minute in BCD. 2024-07-17 is day 17000.
Bytes stamp(int day, int hour, int minute);

constexpr long long hd1k = 8388608;  // one hd1k slice
constexpr long long hd512 = 8519680;  // one hd512 slice
constexpr long long mib = 1048576;  // a partition at sector 2048

// A boot record (a card's sector 0, or an extended one) whose table holds
// the entries given, the others zero, and whose signature is sig0 sig1:
// 55 AA, unless a test wants it spoilt.
struct Pentry {
	int k;  // 0 to 3
	unsigned char type;
	unsigned first, count;  // in sectors
};
Bytes bootrecord(std::initializer_list<Pentry> parts, unsigned char sig0 = 0x55, unsigned char sig1 = 0xAA);

// A disk image under construction. Starts blank: every byte 0xE5.
struct Image {
	Bytes data;

	explicit Image(size_t size = 32768);
	static Image of(const Bytes& b);

	// Writes entry i. Name and type are filled up with blanks, or cut, to
	// 8 and 3 bytes; any byte value may stand in them, zero included.
	Image& entry(int i, int user, const std::string& name, const std::string& type, int extent, int records,
		     std::initializer_list<int> slots = {});
	// Writes record r (0 to 7) of block b, filled up with `fill` to 128 bytes.
	Image& record(int b, int r, const Bytes& content, unsigned char fill = 0);
	// All 64 entries in use by user 31 with distinct names, no blocks.
	Image& fulldir();

	// A CP/M 3 directory's housekeeping, as CP/M 3 writes it. A label of
	// these flags (0x80 passwords, 0x40 access, 0x20 update, 0x10 create
	// stamps; bit 0, the label exists, set besides), its password bytes
	// noise, its own stamps 2024-07-17 12:34.
	Image& label(int i, const std::string& name, int flags);
	// A date-stamp entry, every field clear, in each fourth of the first n
	// entries: 3, 7, 11, ...
	Image& stamps(int n = 64);
	// Entry i's stamp field in its slot's date-stamp entry: its first
	// (create or access) and update stamps, 4 bytes each, and password mode.
	Image& field(int i, const Bytes& first, const Bytes& update, int mode = 0);
	// The password entry (user + 16) of the user's file name.type,
	// guarding what mode says (0x80 read, 0x40 write, 0x20 delete).
	Image& password(int i, int user, const std::string& name, const std::string& type, int mode);

	Bytes dir() const;  // bytes 0 to 2047
	Bytes entrybytes(int i) const;  // 32 bytes of entry i
	Bytes recordbytes(int b, int r) const;  // 128 bytes, empty if beyond the end
};
