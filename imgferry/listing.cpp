// List mode: one line per file, in directory order, names printed byte for
// byte as the directory holds them.
#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

namespace {

// A file of several extents is listed once, by its first entry in use.
bool listedbefore(const Dir& dir, int i)
{
	const unsigned char* e = entry(dir, i);
	for (int j = 0; j < i; j++) {
		const unsigned char* d = entry(dir, j);
		if (inuse(d) && samefile(d, e))
			return true;
	}
	return false;
}

}  // namespace

void listdir(const Ferry& f, bool byuser, long user)
{
	for (int i = 0; i < f.lay.nentries; i++) {
		const unsigned char* e = entry(f.dirbuf, i);
		if (!inuse(e) || (byuser && e[e_user] != user) || listedbefore(f.dirbuf, i))
			continue;
		// The precisions stop at the field's end or at a zero byte.
		std::fprintf(f.out, "%2d: %8.8s.%3.3s\n", e[e_user],
			     reinterpret_cast<const char*>(e + e_name),
			     reinterpret_cast<const char*>(e + e_type));
	}
}

}  // namespace ferry
