// The PCW and Spectrum +3 geometry record read, and the disk parameter
// block worked out from it as CP/M 2.2 works one out.
#include "diskimage/geometry.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>

#include "diskimage/diskimage.h"

namespace diskimage {

namespace {

enum Byte { kind, sidedness, tracks, sectors, shift, reserved, bsh, dirblocks };

// nullptr, for a disk whose geometry record why refuses.
[[gnu::format(printf, 2, 3)]] const Format* norecord(Line& why, const char* fmt, ...)
{
	std::va_list ap;
	va_start(ap, fmt);
	vsay(why, fmt, ap);
	va_end(ap);
	return nullptr;
}

// The parameters that follow from the geometry record b; false for one no
// CP/M 2.2 disk can have.
bool derive(const unsigned char* b, Format& g)
{
	const int sides = (b[sidedness] & 3) + 1;
	const int spt = b[sectors] * (512 / recsize);
	const long long total = (long long)b[tracks] * sides;
	if (b[sectors] == 0 || b[sectors] > maxsectors || b[bsh] < 3 || b[bsh] > 7 || b[dirblocks] == 0 ||
	    b[dirblocks] > 16 || b[reserved] >= total)
		return false;
	const long long blocks = (total - b[reserved]) * spt >> b[bsh];
	const int blocksize = 128 << b[bsh];
	const int exm = blocks > 256 ? blocksize / 2048 - 1 : blocksize / 1024 - 1;
	const int drm = b[dirblocks] * blocksize / 32 - 1;
	if (blocks <= b[dirblocks] || blocks > maxblocks || exm < 0 || drm >= maxentries)
		return false;
	const unsigned map = 0xFFFFu << (16 - b[dirblocks]) & 0xFFFFu;
	g.sides = sides;
	g.spt = spt;
	g.bsh = b[bsh];
	g.exm = exm;
	g.dsm = int(blocks - 1);
	g.drm = drm;
	g.al0 = int(map >> 8);
	g.al1 = int(map & 0xFF);
	g.off = b[reserved];
	g.size = g.blank = total * spt * recsize;
	return true;
}

}  // namespace

const Format* ownformat(int fd, const Medium& c, const Format& f, const char* file, Format& own, Line& why)
{
	if (f.params != Params::disk)
		return &f;
	constexpr char none[] = "disk file %s holds no geometry record\n";
	const Sectorat s = findsector(c, f, 0, 0);
	std::array<unsigned char, 512> b;
	if (!readable(s.damage) || readsectors(c, fd, b.data(), long(b.size()), s.at) != long(b.size()))
		return norecord(why, none, file);
	if (std::all_of(b.begin(), b.end(), [](unsigned char x) { return x == erased; }))
		return &f;
	if (b[kind] != 0 && b[kind] != 3)
		return norecord(why, none, file);
	if ((b[sidedness] & 3) > 1)
		return norecord(why, "disk file %s holds a geometry record of sidedness %d, which is not supported\n",
				file, b[sidedness] & 3);
	if (b[shift] != 2)
		return norecord(why,
				"disk file %s holds a geometry record of %d-byte sectors, which is not supported\n",
				file, 128 << std::min<int>(b[shift], 8));
	own = f;
	return derive(b.data(), own) ? &own : norecord(why, none, file);
}

}  // namespace diskimage
