// Which entries make which file: every file's entry with the same user,
// name and type (as CP/M matches them), files taken in the order of their
// first entry; the table of keys gives each entry its file at once.
#include "imgcheck/check.h"

namespace check {

using namespace diskimage;

void groupfiles(Check& c)
{
	c.nfiles = c.passwords = 0;
	c.cpm3 = cpm3of(c.lay, c.dirbuf);
	cleartable(c.table, c.lay);
	for (int i = 0; i < c.lay.nentries; i++) {
		const unsigned char* e = entry(c.dirbuf, i);
		c.fileof[i] = -1;
		c.next[i] = -1;
		c.passwords += ispassword(c.cpm3, e);
		if (!isfile(c.cpm3, e))
			continue;
		const int head = firstof(c.table, c.dirbuf, i);
		if (head == i) {
			c.first[c.nfiles] = i;
			c.fileof[i] = c.nfiles++;
		} else {
			c.fileof[i] = c.fileof[head];
			c.next[c.last[c.fileof[i]]] = i;
		}
		c.last[c.fileof[i]] = i;
	}
}

}  // namespace check
