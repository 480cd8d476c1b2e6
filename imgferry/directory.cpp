// Directory operations: keys, lookups, the block map, erasure, and handing out
// entries and blocks. All work on dirbuf in memory; only writedir touches the
// image. Every walk goes in directory order and the first match wins.
#include <algorithm>
#include <cstring>

#include <unistd.h>

#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

namespace {

unsigned char upper(unsigned char c)
{
	// a to z only: bytes 0x80 to 0xFF are names too and stay as they are.
	return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

const unsigned char* entry(const Dir& dir, int i)
{
	return &dir[i * entrysize];
}

bool samefile(const unsigned char* e, const Key& key)
{
	return std::memcmp(e, key.data(), filekeylen) == 0;
}

}  // namespace

void makekey(Key& key, const char* arg, long user)
{
	auto p = reinterpret_cast<const unsigned char*>(arg);
	key[e_user] = static_cast<unsigned char>(user);   // low 8 bits
	for (int i = 0; i < namelen; i++)
		key[e_name + i] = *p == '\0' || *p == '.' ? ' ' : upper(*p++);
	// A name cut at 8 characters drops the rest up to its full stop.
	while (*p != '\0' && *p != '.')
		p++;
	if (*p == '.')
		p++;
	for (int i = 0; i < typelen; i++)
		key[e_type + i] = *p == '\0' ? ' ' : upper(*p++);
}

bool findname(const Dir& dir, const Key& key)
{
	for (int i = 0; i < nentries; i++)
		if (samefile(entry(dir, i), key))
			return true;
	return false;
}

int findextent(const Dir& dir, const Key& key)
{
	for (int i = 0; i < nentries; i++)
		if (std::memcmp(entry(dir, i), key.data(), keylen) == 0)
			return i;
	return -1;
}

void markblocks(const Dir& dir, Blockmap& block)
{
	for (int i = 0; i < nentries; i++) {
		const unsigned char* e = entry(dir, i);
		if (e[e_user] == erased)
			continue;
		for (int s = 0; s < nslots; s++)
			block[e[e_map + s]] = 1;
	}
}

// The blocks stay taken in the block map until the run ends: the directory
// on disk gives them to the file until the write-back, and a record written
// into one before then would spoil the file that a failed run leaves there.
// So too a block that another entry still names, in a damaged directory.
void erasefile(Dir& dir, const Key& key)
{
	for (int i = 0; i < nentries; i++) {
		unsigned char* e = &dir[i * entrysize];
		if (samefile(e, key))
			e[e_user] = erased;
	}
}

int newentry(Ferry& f, int extent)
{
	for (int i = 0; i < nentries; i++) {
		unsigned char* e = &f.dirbuf[i * entrysize];
		if (e[e_user] != erased)
			continue;
		std::fill_n(e, entrysize, 0);
		std::copy_n(f.namekey.begin(), filekeylen, e);
		e[e_extent] = static_cast<unsigned char>(extent);
		return i;
	}
	fatal(f, msg::dirfull, f.arg);
	return -1;
}

int allocblock(Ferry& f)
{
	for (int b = firstblock; b <= lastblock; b++)
		if (f.block[b] == 0) {
			f.block[b] = 1;
			return b;
		}
	fatal(f, msg::diskfull);
	return 0;
}

bool writedir(Ferry& f)
{
	if (lseek(f.fd, 0, SEEK_SET) != 0)
		return fatal(f, msg::dirseek);
	if (write(f.fd, f.dirbuf.data(), dirsize) != dirsize)
		return fatal(f, msg::dirwrite);
	return true;
}

}  // namespace ferry
