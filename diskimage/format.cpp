// Finding a built-in format by name, and what a format must hold.
#include "diskimage/format.h"

#include <algorithm>
#include <cstring>

namespace diskimage {

const Format* builtin(const char* name)
{
	for (const Format& f : builtins)
		if (std::strcmp(f.name, name) == 0)
			return &f;
	return nullptr;
}

const char* article(const char* name)
{
	const auto in = [](char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; };
	const char c = char(name[0] | 0x20), next = char(name[0] == '\0' ? 'a' : name[1] | 0x20);
	// A letter before another consonant, a digit or the name's end is
	// spelt out: of those, f h l m n r s x start with a vowel.
	const bool spelt = !in(next, "aeiouy");
	return in(c, "aeiou") || (spelt && in(c, "fhlmnrsx")) ? "an" : "a";
}

long long span(const Format& f)
{
	return ((long long)f.off * f.spt + (((long long)f.dsm + 1) << f.bsh)) * 128;
}

long long reach(const Format& f)
{
	// Only the last track may be partly used, and its skew may put any of
	// its records at its far end.
	const long long last = span(f) / 128 - 1;
	const int s = int(last % f.spt);
	int far = s;
	for (int k = 0; f.skew != nullptr && k <= s; k++)
		far = std::max<int>(far, f.skew[k]);
	return (last / f.spt * f.spt + far + 1) * 128;
}

}  // namespace diskimage
