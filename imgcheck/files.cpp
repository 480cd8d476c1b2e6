// Which entries make which file: every file's entry with the same user,
// name and type (as CP/M matches them), files taken in the order of their
// first entry; the table of keys gives each entry its file at once. Then,
// file by file, what its entries by extent say.
#include <algorithm>

#include "imgcheck/check.h"

namespace check {

using namespace diskimage;

void groupfiles(Check& c)
{
	c.nfiles = 0;
	c.cpm3 = cpm3of(c.lay, c.dirbuf);
	cleartable(c.table, c.lay);
	for (int i = 0; i < c.lay.nentries; i++) {
		const unsigned char* e = entry(c.dirbuf, i);
		c.fileof[i] = -1;
		c.next[i] = -1;
		c.guards[i] = -1;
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
	// A file's password is the first password entry of its name, as CP/M 3
	// finds it.
	std::fill_n(c.password.begin(), c.nfiles, -1);
	for (int i = 0; i < c.lay.nentries; i++) {
		const unsigned char* e = entry(c.dirbuf, i);
		if (!ispassword(c.cpm3, e))
			continue;
		Key key;
		ownerkey(e, key);
		const int head = findfile(c.table, c.dirbuf, key.data());
		if (head < 0)
			continue;
		c.guards[i] = c.fileof[head];
		if (c.password[c.guards[i]] < 0)
			c.password[c.guards[i]] = i;
	}
	// Each file's entries by extent, once: where its extraction stops,
	// which entry each extent is read from, and the entry of extent 0.
	for (int f = 0; f < c.nfiles; f++) {
		for (int i = c.first[f]; i >= 0; i = c.next[i])
			takeextent(c.extents, c.lay, c.dirbuf, i);
		c.stop[f] = stopof(c.extents, c.lay, c.dirbuf);
		c.zero[f] = extententry(c.extents, c.lay, 0);
		for (int i = c.first[f]; i >= 0; i = c.next[i])
			c.reads[i] = extententry(c.extents, c.lay, lastextent(c.lay, entry(c.dirbuf, i)));
		for (int i = c.first[f]; i >= 0; i = c.next[i])
			dropextent(c.extents, c.lay, c.dirbuf, i);
	}
}

}  // namespace check
