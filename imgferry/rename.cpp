// -n: a file renamed, or moved to another user, where it lies. Every entry
// of it takes the new user, name and type, each attribute bit (bit 7 of a
// name or type byte) staying at its place, and so do its password entries
// on a CP/M 3 directory; its stamps lie in its entries' slots and stay
// with them. NEW is a name, or a user number, a colon and a name.
#include <cstdio>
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

}  // namespace

bool renamefile(Ferry& f, bool found)
{
	if (!found) {
		common::warn(f.err, msg::notexist, f.arg);
		return true;
	}
	const char* name = f.newname;
	long user = f.user;
	const int digits = int(std::strspn(name, "0123456789"));
	std::array<char, 24> usertext{};
	std::snprintf(usertext.data(), usertext.size(), "%.*s", digits, name);
	if (digits > 0 && name[digits] == ':') {
		user = std::strtol(name, nullptr, 10);
		name += digits + 1;
		// As -u's: no user byte of erased entries, and on a CP/M 3
		// directory none of its password entries, label or stamps.
		const auto u = static_cast<unsigned char>(user);
		if (u == erased || (f.cpm3.on && u >= passworduser && u <= stampuser))
			return common::fatal(f.err, msg::baduser, usertext.data());
	}
	if (*name == '\0')
		return common::fatal(f.err, msg::usfmt, msg::usage);
	if (wild(name))
		return common::fatal(f.err, msg::wildname, f.newname);
	Key to;
	makekey(to, name, user);
	if (findname(f, to)) {
		common::warn(f.err, msg::exist, f.newname);
		return true;
	}
	// A password entry's user is its file's plus 16: a file of a user
	// above 15 can have none, so one with a password stays below.
	const int password = passwordof(f.cpm3, f.lay, f.dirbuf, f.namekey.data());
	if (password >= 0 && to[e_user] >= passworduser)
		return common::fatal(f.err, msg::baduser, usertext.data());
	for (int i = 0; i < f.lay.nentries; i++)
		if (unsigned char* e = entry(f.dirbuf, i); samekey(e, f.namekey.data()))
			rename(e, to, to[e_user]);
	for (int i; (i = passwordof(f.cpm3, f.lay, f.dirbuf, f.namekey.data())) >= 0;)
		rename(entry(f.dirbuf, i), to, static_cast<unsigned char>(to[e_user] + passworduser));
	return true;
}

}  // namespace ferry
