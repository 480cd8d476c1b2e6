// List mode: one line per file, in directory order, names printed byte for
// byte as the directory holds them, but on a terminal.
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

}  // namespace

void listdir(Ferry& f, bool byuser, long user)
{
	// A terminal would act on a name's control bytes and escape
	// sequences: there each byte outside 0x20 to 0x7E shows as ?, as ls
	// shows it. Anything else gets the bytes as the directory holds them.
	const bool terminal = isatty(fileno(f.out)) != 0;
	cleartable(f.files, f.lay);
	for (int i = 0; i < f.lay.nentries; i++) {
		const unsigned char* e = entry(f.dirbuf, i);
		if (!inuse(e) || (byuser && e[e_user] != user) || listedbefore(f, i))
			continue;
		std::array<char, namelen + typelen> shown;
		for (int k = 0; k < namelen + typelen; k++) {
			const unsigned char c = e[e_name + k];
			shown[size_t(k)] = char(!terminal || (c >= 0x20 && c <= 0x7E) ? c : '?');
		}
		// The precisions stop at the field's end or at a zero byte.
		std::fprintf(f.out, "%2d: %8.8s.%3.3s\n", e[e_user], shown.data(), shown.data() + namelen);
	}
}

}  // namespace ferry
