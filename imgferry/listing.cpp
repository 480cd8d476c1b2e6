// List mode: one line per file, in directory order, names printed byte for
// byte as the directory holds them.
#include <cstring>

#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

namespace {

// A file of several extents is listed once, by its first entry in use.
bool listedbefore(const Dir& dir, int i)
{
	const unsigned char* e = &dir[i * entrysize];
	for (int j = 0; j < i; j++) {
		const unsigned char* d = &dir[j * entrysize];
		if (d[e_user] != erased && std::memcmp(d, e, filekeylen) == 0)
			return true;
	}
	return false;
}

}  // namespace

void listdir(const Dir& dir, FILE* out, bool byuser, long user)
{
	for (int i = 0; i < nentries; i++) {
		const unsigned char* e = &dir[i * entrysize];
		if (e[e_user] == erased || (byuser && e[e_user] != user) || listedbefore(dir, i))
			continue;
		// The precisions stop at the field's end or at a zero byte.
		std::fprintf(out, "%2d: %8.8s.%3.3s\n", e[e_user],
			     reinterpret_cast<const char*>(e + e_name),
			     reinterpret_cast<const char*>(e + e_type));
	}
}

}  // namespace ferry
