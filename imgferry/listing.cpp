// List mode: one line per file, in directory order, names printed byte for
// byte as the directory holds them, but on a terminal. A CP/M 3
// directory's label, stamps and passwords are no files.
#include <cstring>

#include <unistd.h>

#include "common/lines.h"
#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

namespace {

// A file of several extents is listed once, by its first entry in use.
bool listedbefore(Ferry& f, int i)
{
	return firstof(f.files, f.dirbuf, i) != i;
}

// "%W.Ws": the field up to its first zero byte, right-aligned in its width.
char* putfield(char* p, const char* s, int width)
{
	const void* zero = std::memchr(s, '\0', size_t(width));
	const int n = zero != nullptr ? int(static_cast<const char*>(zero) - s) : width;
	std::memset(p, ' ', size_t(width - n));
	std::memcpy(p + width - n, s, size_t(n));
	return p + width;
}

}  // namespace

void listdir(Ferry& f, bool byuser, long user)
{
	// A terminal would act on a name's control bytes and escape
	// sequences: there a byte shows as its low 7 bits, where CP/M keeps
	// no part of the name, and those outside 0x20 to 0x7E as ?, as ls
	// shows them. Anything else gets the bytes as the directory holds them.
	const bool terminal = isatty(fileno(f.out)) != 0;
	cleartable(f.files, f.lay);
	// "%2d: %8.8s.%3.3s\n", at most 18 bytes.
	constexpr int linemax = 3 + 2 + namelen + 1 + typelen + 1;
	common::Lines lines(f.out);
	for (int i = 0; i < f.lay.nentries; i++) {
		const unsigned char* e = entry(f.dirbuf, i);
		if (!isfile(f.cpm3, e) || (byuser && e[e_user] != user) || listedbefore(f, i))
			continue;
		std::array<char, namelen + typelen> shown;
		for (int k = 0; k < namelen + typelen; k++) {
			const unsigned char c = e[e_name + k], low = c & 0x7F;
			shown[size_t(k)] = char(!terminal ? c : low >= 0x20 && low <= 0x7E ? low : '?');
		}
		char* p = common::putnumber(lines.line(linemax), e[e_user], 2);
		*p++ = ':';
		*p++ = ' ';
		p = putfield(p, shown.data(), namelen);
		*p++ = '.';
		p = putfield(p, shown.data() + namelen, typelen);
		*p++ = '\n';
		lines.end(p);
	}
	lines.flush();
}

}  // namespace ferry
