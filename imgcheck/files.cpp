// Which entries make which file: every file's entry with the same user,
// name and type (as CP/M matches them), files taken in the order of their
// first entry.
#include "imgcheck/check.h"

namespace check {

using namespace diskimage;

void groupfiles(Check& c)
{
	c.nfiles = c.passwords = 0;
	c.cpm3 = cpm3of(c.lay, c.dirbuf);
	for (int i = 0; i < c.lay.nentries; i++) {
		const unsigned char* e = entry(c.dirbuf, i);
		c.fileof[i] = -1;
		c.passwords += ispassword(c.cpm3, e);
		if (!isfile(c.cpm3, e))
			continue;
		int f = 0;
		while (f < c.nfiles && !samekey(entry(c.dirbuf, c.first[f]), e))
			f++;
		if (f == c.nfiles)
			c.first[c.nfiles++] = i;
		c.fileof[i] = f;
	}
}

}  // namespace check
