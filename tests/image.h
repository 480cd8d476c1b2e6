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
Bytes operator+(Bytes a, const Bytes& b);

// "00000080  61 62 0d 0a ..." lines, so a failed comparison shows where.
std::string hexdump(const Bytes& b);

// A disk image under construction. Starts blank: every byte 0xE5.
struct Image {
	Bytes data;

	explicit Image(size_t size = 32768);
	static Image of(const Bytes& b);

	// Writes entry i. Name and type are filled up with blanks, or cut, to
	// 8 and 3 bytes; any byte value may stand in them, zero included.
	Image& entry(int i, int user, const std::string& name, const std::string& type,
		     int extent, int records, std::initializer_list<int> slots = {});
	// Writes record r (0 to 7) of block b, filled up with `fill` to 128 bytes.
	Image& record(int b, int r, const Bytes& content, unsigned char fill = 0);
	// All 64 entries in use by user 31 with distinct names, no blocks.
	Image& fulldir();

	Bytes dir() const;                     // bytes 0 to 2047
	Bytes entrybytes(int i) const;         // 32 bytes of entry i
	Bytes recordbytes(int b, int r) const; // 128 bytes, empty if beyond the end
};
