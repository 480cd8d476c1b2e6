// List mode: one line per file, in directory order, names printed byte for
// byte as the directory holds them, but on a terminal. A CP/M 3
// directory's label, stamps and passwords are no files. The lines are
// made in a buffer of the run's and go out a buffer at a time.
#include <cstring>

#include <unistd.h>

#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

namespace {

// A file of several extents is listed once, by its first entry in use.
bool listedbefore(Ferry& f, int i)
{
	return firstof(f.files, f.dirbuf, i) != i;
}

// "%2d": a user number is at most 255.
char* putuser(char* p, unsigned n)
{
	if (n >= 100)
		*p++ = char('0' + n / 100);
	*p++ = n >= 10 ? char('0' + n / 10 % 10) : ' ';
	*p++ = char('0' + n % 10);
	return p;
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
	const Cpm3 d = cpm3of(f.lay, f.dirbuf);
	cleartable(f.files, f.lay);
	// "%2d: %8.8s.%3.3s\n", at most 18 bytes.
	constexpr int linemax = 3 + 2 + namelen + 1 + typelen + 1;
	std::array<char, 8192> out;
	char* p = out.data();
	for (int i = 0; i < f.lay.nentries; i++) {
		const unsigned char* e = entry(f.dirbuf, i);
		if (!isfile(d, e) || (byuser && e[e_user] != user) || listedbefore(f, i))
			continue;
		std::array<char, namelen + typelen> shown;
		for (int k = 0; k < namelen + typelen; k++) {
			const unsigned char c = e[e_name + k], low = c & 0x7F;
			shown[size_t(k)] = char(!terminal ? c : low >= 0x20 && low <= 0x7E ? low : '?');
		}
		if (p + linemax > out.data() + out.size()) {
			fwrite_unlocked(out.data(), 1, size_t(p - out.data()), f.out);
			p = out.data();
		}
		p = putuser(p, e[e_user]);
		*p++ = ':';
		*p++ = ' ';
		p = putfield(p, shown.data(), namelen);
		*p++ = '.';
		p = putfield(p, shown.data() + namelen, typelen);
		*p++ = '\n';
	}
	fwrite_unlocked(out.data(), 1, size_t(p - out.data()), f.out);
}

}  // namespace ferry
