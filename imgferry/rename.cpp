// -n: a file renamed, or moved to another user, where it lies. Every entry
// of it takes the new user, name and type, each attribute bit (bit 7 of a
// name or type byte) staying at its place, and so do its password entries
// on a CP/M 3 directory; its stamps lie in its entries' slots and stay
// with them. The new name is a name, or a user number, a colon and a name.
#include <cstdlib>
#include <cstring>

#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

namespace {

// The user, name and type of `to`, the attribute bits of e's own.
void rename(unsigned char* e, const Key& to, unsigned char user)
{
	e[e_user] = user;
	for (int k = e_name; k < filekeylen; k++)
		e[k] = static_cast<unsigned char>((to[size_t(k)] & ~attrbit) | (e[k] & attrbit));
}

// The new name's digits, or without them -u's value.
bool baduser(Ferry& f)
{
	if (f.newfile == f.newname)
		return common::fatal(f.err, msg::baduser, f.usertext);
	return common::fatal(f.err, msg::baduserof, int(f.newfile - f.newname - 1), f.newname);
}

}  // namespace

bool parsenewname(Ferry& f)
{
	const size_t digits = std::strspn(f.newname, "0123456789");
	f.newfile = f.newname;
	f.newuser = f.user;
	if (digits > 0 && f.newname[digits] == ':') {
		f.newuser = std::strtol(f.newname, nullptr, 10);
		f.newfile += digits + 1;
	}
	if (*f.newfile == '\0')
		return usage(f);
	if (wild(f.newfile))
		return common::fatal(f.err, msg::wildname, f.newname);
	// As -u's: no user byte of erased entries.
	return static_cast<unsigned char>(f.newuser) != erased || baduser(f);
}

bool renamefile(Ferry& f, bool found)
{
	if (!found) {
		common::warn(f.err, msg::notexist, f.arg);
		return true;
	}
	// On a CP/M 3 directory users 16 to 33 hold no files, as with -u; and
	// a password entry's user is its file's plus 16, so a file with one
	// stays among users 0 to 15.
	Key to;
	makekey(to, f.newfile, f.newuser);
	const unsigned char u = to[e_user];
	if (!fileuser(f.cpm3, u))
		return baduser(f);
	const int password = passwordof(f.cpm3, f.lay, f.dirbuf, f.namekey.data());
	if (password >= 0 && u >= passworduser)
		return baduser(f);
	if (findname(f, to)) {
		common::warn(f.err, msg::exist, f.newname);
		return true;
	}
	for (int i = 0; i < f.lay.nentries; i++)
		if (unsigned char* e = entry(f.dirbuf, i); samekey(e, f.namekey.data()))
			rename(e, to, u);
	for (int i; (i = passwordof(f.cpm3, f.lay, f.dirbuf, f.namekey.data())) >= 0;)
		rename(entry(f.dirbuf, i), to, static_cast<unsigned char>(u + passworduser));
	return true;
}

}  // namespace ferry
