// The AMSDOS and +3DOS headers of the files: each file's first record,
// read while the image is open and locked, and the table of those that
// are headers that count (diskimage/header.h), after the summary.
#include <algorithm>

#include "common/io.h"
#include "imgcheck/check.h"

namespace check {

using namespace diskimage;

namespace {

// File f's header, read from the first record of its first extent: none
// where that record is a hole, lies past the image or cannot be read.
Filehead fileheader(Check& c, int f)
{
	const Layout& l = c.lay;
	const Extent x = extentof(l, c.dirbuf, c.zero[f], 0);
	if (x.entry < 0 || x.records == 0)
		return {};
	const unsigned b = slot(l, entry(c.dirbuf, x.entry), x.first >> l.format->bsh);
	if (!fileblock(l, b))
		return {};
	const long long at = blockrecord(l, c.file.medium, b, x.first & (l.blockrecs - 1));
	std::array<unsigned char, headsize> rec;
	if (at < 0 || (l.end != 0 && at + headsize > l.end) ||
	    readsectors(c.file.medium, c.fd, rec.data(), headsize, at) != headsize)
		return {};
	return readhead(rec.data(), storedbytes(c.stop[f]));
}

}  // namespace

void readheads(Check& c)
{
	// The machines that write these headers keep their disks in the
	// formats of DSK containers; on any other disk a read of every file's
	// first record would cost more than the rest of the check together.
	if (!containerformat(*c.lay.format))
		return;
	for (int f = 0; f < c.nfiles; f++)
		c.heads[f] = fileheader(c, f);
}

void headers(Check& c)
{
	bool any = false;
	for (int f = 0; f < c.nfiles; f++) {
		const Filehead& h = c.heads[f];
		if (h.kind == Headkind::none)
			continue;
		if (!any)
			std::fputs("user  name          header\n", c.out);
		any = true;
		const unsigned char* e = entry(c.dirbuf, c.first[f]);
		Shown shown;
		shownname(e, shown);
		std::fprintf(c.out, "%4d  %-12s  %s ", e[e_user], shown.data(), headname(h.kind));
		// Each machine's numbers as its users write them: the CPC's
		// addresses in & hex, the Spectrum's in decimal.
		const bool cpc = h.kind == Headkind::amsdos;
		const int basic = 0, bin = cpc ? 2 : 3;
		if (h.type == basic && !cpc && h.load >= 0)
			std::fprintf(c.out, "basic, line %ld", h.load);
		else if (h.type == basic)
			std::fputs("basic", c.out);
		else if (h.type == bin && cpc)
			std::fprintf(c.out, "bin, load &%04lX, entry &%04lX", h.load, h.start);
		else if (h.type == bin)
			std::fprintf(c.out, "bin, load %ld", h.load);
		else
			std::fprintf(c.out, "type %d", h.type);
		std::fprintf(c.out, ", length %ld\n", h.length);
	}
}

}  // namespace check
