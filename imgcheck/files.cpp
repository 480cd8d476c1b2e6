// Which entries make which file: every in-use entry with the same user,
// name and type, files taken in the order of their first entry; the
// table of keys gives each entry its file at once.
#include "imgcheck/check.h"

namespace check {

using namespace diskimage;

void groupfiles(Check& c)
{
	c.nfiles = 0;
	cleartable(c.table, c.lay);
	for (int i = 0; i < c.lay.nentries; i++) {
		const unsigned char* e = entry(c.dirbuf, i);
		c.fileof[i] = -1;
		c.next[i] = -1;
		if (!inuse(e))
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
