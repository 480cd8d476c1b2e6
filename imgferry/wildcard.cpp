// Wildcards in a file argument, matched as CP/M's CCP and BDOS match them:
// a * fills the rest of the name or of the type with ?, and a ? matches
// any byte. Extraction, erasure and -a handle each file an argument
// matches once, in the order of its first entry; every walk of the
// directory is one pass, the files kept apart by the table of keys.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

bool wild(const char* arg)
{
	return std::strpbrk(arg, "*?") != nullptr;
}

namespace {

constexpr unsigned char any = '?';

void makepattern(Key& pattern, const char* arg, long user)
{
	makekey(pattern, arg, user);
	for (const auto& [from, len] : {std::pair{e_name, namelen}, std::pair{e_type, typelen}})
		for (int k = from; k < from + len; k++)
			if (pattern[size_t(k)] == '*')
				std::fill_n(pattern.begin() + k, from + len - k, any);
}

// A file's entry whose bytes match the pattern: where it has a ?, the
// entry's own byte, the rest as samekey matches a name.
bool matches(const Ferry& f, const unsigned char* e)
{
	if (!isfile(f.cpm3, e))
		return false;
	Key k = f.pattern;
	for (int i = e_name; i < filekeylen; i++)
		if (k[size_t(i)] == any)
			k[size_t(i)] = e[i];
	return samekey(e, k.data());
}

// The matching files' entries chained (ferry.h), and how many files.
int chainmatches(Ferry& f)
{
	cleartable(f.files, f.lay);
	int n = 0;
	for (int i = 0; i < f.lay.nentries; i++) {
		if (!matches(f, entry(f.dirbuf, i)))
			continue;
		const int first = firstof(f.files, f.dirbuf, i);
		if (first == i)
			n++;
		else
			f.nextentry[size_t(f.lastentry[size_t(first)] - 1)] = short(i + 1);
		f.lastentry[size_t(first)] = short(i + 1);
	}
	return n;
}

// A host file's name for entry e: name and type, bit 7 cleared, trailing
// blanks dropped, joined by a full stop where there is a type; and as a
// message shows it, a control byte as \xNN. None where it would be a path
// of several parts, hold a control byte, or name a folder; nor where the
// name holds a full stop, as its host name is another file's too (the name
// FOO.TXT alone, and FOO of type TXT): the first full stop of a host name
// ends the name.
struct Hostname {
	Nametext name{};
	std::array<char, 4 * (namelen + typelen) + 2> shown{};
	bool ok = true;
};

Hostname hostname(const unsigned char* e)
{
	Hostname h;
	const Textlength l = nametext(e, true, h.name);
	int s = 0;
	for (int k = 0; k < l.whole; k++) {
		const char c = h.name[size_t(k)];
		const bool control = controlbyte(static_cast<unsigned char>(c));
		h.ok = h.ok && c != '/' && !(c == '.' && k < l.name) && !control;
		if (control)
			s += std::snprintf(&h.shown[size_t(s)], 5, "\\x%02X", unsigned(c));
		else
			h.shown[size_t(s++)] = c;
	}
	const char* p = h.name.data();
	h.ok = h.ok && *p != '\0' && std::strcmp(p, "..") != 0;
	return h;
}

// Each matching file in turn, to the -o output or to the host file of its
// name; messages name the file, not the argument.
bool extractmatches(Ferry& f)
{
	const char* arg = f.arg;
	bool ok = true;
	for (int i = 0; i < f.lay.nentries && ok; i++) {
		if (f.lastentry[size_t(i)] == 0)
			continue;  // no file's first entry
		const unsigned char* e = entry(f.dirbuf, i);
		const Hostname h = hostname(e);
		std::copy_n(e, filekeylen, f.namekey.begin());
		f.chained = i + 1;
		f.arg = h.shown.data();
		if (f.ofp != nullptr || h.ok)
			ok = extractto(f, f.ofp != nullptr ? nullptr : h.name.data());
		else {
			common::warn(f.err, msg::nohostname, h.shown.data());
			f.incomplete = true;
		}
	}
	f.arg = arg;
	f.chained = 0;
	std::fill_n(f.nextentry.begin(), f.lay.nentries, 0);
	std::fill_n(f.lastentry.begin(), f.lay.nentries, 0);
	return ok;
}

// A file's password entries go with it, as they do with a plain name: the
// files are found before any entry of theirs is erased.
bool erasematches(Ferry& f)
{
	cleartable(f.files, f.lay);
	bool found = false;
	for (int i = 0; i < f.lay.nentries; i++)
		if (matches(f, entry(f.dirbuf, i))) {
			firstof(f.files, f.dirbuf, i);
			found = true;
		}
	if (!found)
		return false;
	for (int i = 0; i < f.lay.nentries && f.cpm3.on; i++) {
		unsigned char* e = entry(f.dirbuf, i);
		if (!ispassword(f.cpm3, e) || e[e_user] != passworduser + f.user)
			continue;
		Key k;
		ownerkey(e, k);
		if (findfile(f.files, f.dirbuf, k.data()) >= 0)
			e[e_user] = erased;
	}
	for (int i = 0; i < f.lay.nentries; i++)
		if (matches(f, entry(f.dirbuf, i)))
			eraseentry(f, i);
	return true;
}

bool setmatches(Ferry& f)
{
	bool found = false;
	for (int i = 0; i < f.lay.nentries; i++)
		if (unsigned char* e = entry(f.dirbuf, i); matches(f, e)) {
			giveattributes(f, e);
			found = true;
		}
	return found;
}

}  // namespace

bool handlematches(Ferry& f)
{
	makepattern(f.pattern, f.arg, f.user);
	bool found = false;
	switch (f.mode) {
	case Mode::extract:
		if ((found = chainmatches(f) > 0))
			return extractmatches(f);
		break;
	case Mode::erase: found = erasematches(f); break;
	case Mode::attributes: found = setmatches(f); break;
	default: break;
	}
	if (!found)
		common::warn(f.err, msg::notexist, f.arg);
	return true;
}

}  // namespace ferry
