// The findings of a container's or an ImageDisk file's sectors: every
// sector of every track that the format's records need, reserved tracks
// included, as imgferry finds it by its ID. A sector that cannot be read is
// damage; one that imgferry reads but never writes (stored in several
// copies, listed twice, stored overlong) is worth knowing.
// A track whose sectors all share one damage is said once, as a track.
#include <array>
#include <cstdio>

#include "imgcheck/check.h"

namespace check {

using namespace diskimage;

namespace {

// A sector that imgferry reads but never writes: stored in copies that
// read differently (weak), or listed twice or stored overlong (odd).
const char* notekind(const Sectorat& s, const char* weakkind, const char* oddkind)
{
	return s.damage == Damage::copies ? weakkind : oddkind;
}

}  // namespace

void sectors(Check& c, bool print)
{
	const Layout& l = c.lay;
	const Medium& medium = c.file.medium;
	// A sector stored compressed is whole to every read.
	const auto sound = [](const Sectorat& s) { return s.damage == Damage::none || s.damage == Damage::compressed; };
	const Format& f = *l.format;
	const int n = sectorspertrack(f);
	const long long records = (long long)(f.dsm + 1) * l.blockrecs;
	const long long tracks = f.off + (records + f.spt - 1) / f.spt;
	std::array<char, 64> where;
	std::array<char, 128> why;
	// The tracks are walked in the order the file stores them, so once a
	// sector lies past the file's end every later track does too.
	bool ended = false;
	for (long long t = 0; t < tracks; t++) {
		const Sectorat first = findsector(medium, f, t, 0);
		int k = 1;
		while (k < n && alike(f, findsector(medium, f, t, k), first))
			k++;
		if (n > 1 && k == n && !sound(first)) {
			trackname(medium, first, where.data(), int(where.size()));
			trackdamagetext(f, first, ended, why.data(), int(why.size()));
			if (readable(first.damage))
				imagefinding(c, print, note, notekind(first, "weak-track", "odd-track"), "%s: %s",
					     where.data(), why.data());
			else
				imagefinding(c, print, problem, "bad-track", "%s: %s", where.data(), why.data());
			ended = ended || first.damage == Damage::pastend;
			continue;
		}
		for (int i = 0; i < n; i++) {
			const Sectorat s = findsector(medium, f, t, i);
			if (sound(s))
				continue;
			sectorname(medium, s, where.data(), int(where.size()));
			sectordamagetext(f, s, why.data(), int(why.size()));
			if (readable(s.damage))
				imagefinding(c, print, note, notekind(s, "weak-sector", "odd-sector"), "%s: %s",
					     where.data(), why.data());
			else
				imagefinding(c, print, problem, "bad-sector", "%s: %s", where.data(), why.data());
			ended = ended || s.damage == Damage::pastend;
		}
	}
}

void unreadable(Check& c, bool print)
{
	imagefinding(c, print, problem, "no-directory",
		     "the directory's sectors cannot all be read: imgferry reads and writes nothing of the disk");
	sectors(c, print);
}

}  // namespace check
