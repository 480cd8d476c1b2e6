// The 128-byte headers that the Amstrad CPC's AMSDOS and the Spectrum +3's
// +3DOS put before a file's data, giving its type, addresses and exact
// length: whether a file's first record is one, what it says, and the one
// a header option asks for. A record counts as a header only where its sum
// checks, its name bytes are printable and the length it gives fits in the
// bytes stored after it, so that data (a record of zeros above all) is
// never taken for one.
#pragma once

#include "diskimage/diskimage.h"
#include "diskimage/directory.h"

namespace diskimage {

inline constexpr int headsize = recsize;  // a header is a file's first record

enum class Headkind { none, amsdos, plus3 };

struct Filehead {
	Headkind kind = Headkind::none;
	int type = 0;  // the file type byte: AMSDOS 0 BASIC, 2 binary; +3DOS 0 program, 3 code
	long load = 0;  // a binary's load address; a +3DOS program's autostart line (-1: none)
	long start = 0;  // an AMSDOS binary's entry address
	long length = 0;  // the bytes of data after the header
};

// What the first record h of a file says, in a file of `stored` bytes:
// kind none where it is no header that counts.
Filehead readhead(const unsigned char* h, long long stored);

// The header an option asks for: kind and type, and its numbers.
struct Headrequest {
	Headkind kind = Headkind::none;
	bool basic = false;
	long load = 0;  // amsdos bin, plus3 bin: the load address (0 when not given)
	// Set by parsehead; zero until then, so that a run's object that holds
	// one starts in memory the program never loads from its file.
	long start = 0;  // amsdos bin: the entry address (-1: the load address)
	long line = 0;  // plus3 basic: the autostart line (-1: none)
};

// The option's text, KIND[,TYPE][,ADDR][,ADDR]; false where it is none.
bool parsehead(const char* text, Headrequest& req);

// Builds into h the header of req for `length` bytes of data, and for
// AMSDOS the file's user and CP/M name (key, as makekey makes it); false
// where the length does not fit in the header's fields.
bool makehead(unsigned char* h, const Headrequest& req, long long length, const Key& key);

// The header kind's name, as the option gives it.
const char* headname(Headkind k);

}  // namespace diskimage
