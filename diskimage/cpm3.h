// The directory as CP/M 3 writes it: its label, its date-stamp entries in
// every fourth slot and its password entries, which are no files and hold
// no blocks; each file's stamp field, and the stamps' encoding. A directory
// with neither a label nor stamp entries is CP/M 2.2's, and every entry in
// use on it is a file.
#pragma once

#include <array>
#include <ctime>

#include "diskimage/directory.h"

namespace diskimage {

inline constexpr unsigned char labeluser = 0x20;
inline constexpr unsigned char stampuser = 0x21;
inline constexpr unsigned char passworduser = 16;  // plus the file's user

// The label's byte 12.
inline constexpr int e_flags = 12;
inline constexpr unsigned char passwordson = 0x80;
inline constexpr unsigned char accessstamps = 0x40;
inline constexpr unsigned char updatestamps = 0x20;
inline constexpr unsigned char createstamps = 0x10;

// A password entry's byte 12: what its password guards.
inline constexpr int e_mode = 12;
inline constexpr unsigned char guardsread = 0x80;
inline constexpr unsigned char guardswrite = 0x40;
inline constexpr unsigned char guardsdelete = 0x20;

// Entry 4n + 3 holds the stamp fields of the three before it.
inline constexpr int stampslot = 3;
inline constexpr int fieldsize = 10;
inline constexpr int f_first = 0;  // create or access stamp, as the label says
inline constexpr int f_update = 4;
inline constexpr int f_mode = 8;  // the password mode, as byte 12 above
inline constexpr int stampsize = 4;
using Stamp = std::array<unsigned char, stampsize>;

// The attribute bits: bit 7 of the three type bytes.
inline constexpr int a_readonly = 0, a_system = 1, a_archive = 2;  // from e_type
inline constexpr unsigned char attrbit = 0x80;
// Entry e's attributes packed, bit k for type byte k.
inline unsigned char attrsof(const unsigned char* e)
{
	unsigned char bits = 0;
	for (int k = 0; k < typelen; k++)
		bits |= (e[e_type + k] & attrbit) != 0 ? 1 << k : 0;
	return bits;
}
// Sets on entry e the attributes of set and then clears those of clear,
// packed so.
inline void setattrs(unsigned char* e, unsigned char set, unsigned char clear)
{
	for (int k = 0; k < typelen; k++) {
		if ((set & 1 << k) != 0)
			e[e_type + k] |= attrbit;
		if ((clear & 1 << k) != 0)
			e[e_type + k] &= static_cast<unsigned char>(~attrbit);
	}
}

struct Cpm3 {
	bool on = false;  // a label, or stamp entries in every fourth slot
	bool stamps = false;  // stamp entries in every fourth slot
	int label = -1;  // the first label entry
	unsigned char flags = 0;  // its byte 12: 0 without a label
};
Cpm3 cpm3of(const Layout& l, const Dir& dir);

// Whether user u may hold files: on a CP/M 3 directory none of users 16
// to 33 (the password entries, the label and the stamps) does.
inline bool fileuser(const Cpm3& d, unsigned char u)
{
	return !d.on || u < passworduser || u > stampuser;
}
// Whether entry e is a file's: in use, and of a user that holds files.
inline bool isfile(const Cpm3& d, const unsigned char* e)
{
	return inuse(e) && fileuser(d, e[e_user]);
}
inline bool ispassword(const Cpm3& d, const unsigned char* e)
{
	return d.on && e[e_user] >= passworduser && e[e_user] < passworduser + 16;
}

// The stamp field of entry i in its slot's stamp entry, or nullptr where
// there is none: not a CP/M 3 directory, entry i a stamp slot itself, or
// no stamp entry in the slot.
unsigned char* fieldof(const Cpm3& d, Dir& dir, int i);
const unsigned char* fieldof(const Cpm3& d, const Dir& dir, int i);

// The password entry of the file of key (a file's user), or -1.
int passwordof(const Cpm3& d, const Layout& l, const Dir& dir, const unsigned char* key);
// The key of the file that password entry password guards: its name and
// type, and its user, the entry's less 16.
void ownerkey(const unsigned char* password, Key& k);

// A stamp: days from 1 January 1978 as day 1, two bytes little-endian,
// then hour and minute in BCD. All zero is no stamp; so is a time before
// 1978 or past the last day two bytes can hold.
Stamp stampof(const std::tm& t);
inline bool stamped(const unsigned char* s)
{
	return (s[0] | s[1]) != 0;
}
// "YYYY-MM-DD HH:MM" and its NUL, of a stamp that is one.
using Stamptext = std::array<char, 20>;
void stamptext(const unsigned char* s, Stamptext& text);

// The stamp field a new file's first entry gets: the first stamp where the
// label asks for create or access stamps, the update stamp where it asks
// for those, no password mode.
void newfield(const Cpm3& d, const Stamp& now, unsigned char* field);

}  // namespace diskimage
