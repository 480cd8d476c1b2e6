// A file's names: the shown name of the report, which no control byte ever
// reaches the terminal through; the argument that -1 prints for imgferry;
// and what keeps imgferry from addressing a file by any argument, judged
// by imgferry's own key. The argument is the name without its bits 7, which
// a lookup ignores as CP/M does.
#include <algorithm>
#include <cstring>

#include "imgcheck/check.h"

namespace check {

using namespace diskimage;

namespace {

// Length of a field without its trailing blanks.
int trimmed(const unsigned char* p, int n)
{
	while (n > 0 && p[n - 1] == ' ')
		n--;
	return n;
}

char* putshown(char* p, unsigned char c)
{
	static constexpr char hex[] = "0123456789ABCDEF";
	if (c >= 0x21 && c <= 0x7E) {
		*p++ = char(c);
		return p;
	}
	*p++ = '\\';
	*p++ = 'x';
	*p++ = hex[c >> 4];
	*p++ = hex[c & 15];
	return p;
}

bool contains(const unsigned char* p, int n, unsigned char c)
{
	return std::memchr(p, c, size_t(n)) != nullptr;
}

// A control byte, bit 7 cleared: no wildcard makes a host file of it.
bool control(const unsigned char* p, int n)
{
	return std::any_of(p, p + n, controlbyte);
}

// The argument's bytes: the name without its bits 7, which a lookup
// ignores as CP/M does, where that comes back to the file through
// imgferry's key (a lower-case letter of bit 7 does not); else the bytes
// as they are, which the key keeps.
using Argbytes = std::array<unsigned char, filekeylen>;

Argbytes argbytes(const unsigned char* e)
{
	Argbytes b;
	std::copy_n(e, filekeylen, b.begin());
	for (int k = e_name; k < filekeylen; k++)
		b[size_t(k)] &= 0x7F;
	if (contains(b.data() + e_name, namelen + typelen, 0))
		std::copy_n(e, filekeylen, b.begin());
	Argname a;
	nametext(b.data(), false, a);
	Key key;
	makekey(key, a.data(), e[e_user]);
	if (!samekey(e, key.data()))
		std::copy_n(e, filekeylen, b.begin());
	return b;
}

}  // namespace

void shownname(const unsigned char* e, Shown& s)
{
	char* p = s.data();
	const unsigned char* name = e + e_name;
	for (int k = 0, n = trimmed(name, namelen); k < n; k++)
		p = putshown(p, name[k]);
	// Bit 7 of the type bytes holds the attributes, not the name.
	unsigned char type[typelen];
	for (int k = 0; k < typelen; k++)
		type[k] = e[e_type + k] & 0x7F;
	const int n = trimmed(type, typelen);
	if (n > 0)
		*p++ = '.';
	for (int k = 0; k < n; k++)
		p = putshown(p, type[k]);
	*p = '\0';
}

void argname(const unsigned char* e, Argname& a)
{
	nametext(argbytes(e).data(), false, a);
}

// The argument that argname gives must come back through imgferry's own
// key, and it must be a host file's name of its own in the current folder.
const char* unreachable(const unsigned char* stored)
{
	const Argbytes bytes = argbytes(stored);
	const unsigned char* e = bytes.data();
	const unsigned char* name = e + e_name;
	const unsigned char* type = e + e_type;
	const int n = trimmed(name, namelen), t = trimmed(type, typelen);
	if (contains(name, namelen, 0) || contains(type, typelen, 0))
		return "imgferry cannot copy it out: no argument can hold its NUL byte";
	if (contains(name, n, '/') || contains(type, t, '/'))
		return "imgferry cannot copy it out: its / would need a host folder";
	if (n == 0 && t == 0)
		return "imgferry cannot copy it out: no host file has an empty name";
	if (n == 0 && t == 1 && type[0] == '.')
		return "imgferry cannot copy it out: its host name .. is the parent folder";
	Argname a;
	nametext(e, false, a);
	Key k;
	makekey(k, a.data(), e[e_user]);
	if (!samekey(stored, k.data()) && contains(name, n, '.'))
		return "imgferry cannot copy it out: a full stop ends the name of an argument";
	if (!samekey(stored, k.data()))
		return control(name, n) || control(type, t)
			       ? "imgferry cannot copy it out: it upper-cases every argument"
			       : "imgferry cannot name it: it upper-cases every argument; a wildcard copies it out";
	if (contains(name, n, '\n') || contains(type, t, '\n'))
		return "a line of -1 cannot hold its newline byte";
	return nullptr;
}

}  // namespace check
