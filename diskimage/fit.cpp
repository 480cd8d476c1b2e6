// The judgement of fit: the evidence each format finds in a file, the
// refusals of a format the evidence goes against, and -f auto's choice.
#include "diskimage/fit.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "diskimage/cpm3.h"
#include "diskimage/geometry.h"

namespace diskimage {

namespace {

bool isdata(const Format& f)
{
	return &f == &dataformat;
}

// What one format finds at its place in the file.
struct Evidence {
	const Format* format = nullptr;
	bool fits = false;  // by length and partitions, its directory read whole
	bool exact = false;  // the file is exactly one of its disks
	bool reaches = false;  // the file holds some of its blocks past the directory's
	Census census{};

	bool clean() const { return fits && census.foreign == 0; }
	// A directory in a file that ends before the first block past it
	// (z80pack-hd's 32 KB over a blank data image) lists files that the
	// file cannot hold a byte of: the same entries read as another format's
	// tell which one they are.
	bool plainly() const { return clean() && reaches && census.sound && holdsfiles(census); }
	bool directory() const { return fits && !notdirectory(census); }
};

// Where the directory's last byte lies in the file, plus one.
long long dirend(const Layout& l, const Medium& m)
{
	long long end = 0;
	for (long r = 0; r < l.dirbytes / recsize; r++)
		end = std::max(end, recordat(l, m, diskrecord(l, 0, r)) + recsize);
	return end;
}

// The directory at l's place read into scratch, and what it holds: by
// position, so that the run's own reads and writes start where they would.
void readplace(Imagefile& im, const Layout& l, Dir& scratch, Evidence& e)
{
	e.fits = getdir(im.fd, l, im.medium, scratch.data(), true) == l.dirbytes;
	if (e.fits)
		e.census = census(l, im.medium, scratch, im.size);
	const long long first = blockrecord(l, im.medium, unsigned(l.dirblocks), 0);
	e.reaches = first < 0 || im.size == 0 || first < im.size || listssectors(im.medium);
}

[[gnu::format(printf, 3, 4)]] Refusal refusal(Refusal r, Line& why, const char* fmt, ...)
{
	std::va_list ap;
	va_start(ap, fmt);
	vsay(why, fmt, ap);
	va_end(ap);
	return r;
}

// The built-in formats other than `except` that c, a medium that lists its
// sectors, can hold and whose sectors its first track lists: how many,
// their names joined in list, and the first of them in one.
int listedby(const Medium& c, const Format* except, char* list, int len, const Format*& one)
{
	int at = 0, k = 0;
	list[0] = '\0';
	one = nullptr;
	for (const Format& g : builtins)
		if (&g != except && keepsformat(c, g) && unlisted(c, g) < 0) {
			joinname(list, len, 0, at, g.name);
			if (one == nullptr)
				one = &g;
			k++;
		}
	return k;
}

// A DSK container named as a format it cannot hold: the formats of
// containers whose sectors its first track lists, as the run could give
// them.
bool refusedbox(const Medium& c, const char* file, Line& why)
{
	std::array<char, 96> list{};
	const Format* one = nullptr;
	const int fits = listedby(c, nullptr, list.data(), int(list.size()), one);
	if (fits == 0)
		return refused(why, kindmsg, file, kindname(c));
	if (fits > 1)
		return refused(why, "disk file %s is %s; it fits formats %s; give -f\n", file, kindname(c),
			       list.data());
	return refused(why, "disk file %s is %s; it looks like %s %s disk (give -f %s)\n", file, kindname(c),
		       article(one->name), one->name, one->name);
}

// A medium that lists its sectors and a format it keeps: every sector of
// the format on the first track, the geometry record the disk gives, as
// many sides as it needs; and a file to read its sectors from. A format the
// disk gives its own parameters is made in own.
bool placebox(Imagefile& im, const char* file, const Format& f, Format& own, Layout& lay, Line& why)
{
	const Medium& c = im.medium;
	// A back-end of the raw formats' disks has no formats of its own that its
	// first track could tell: the run names one.
	if (listssectors(c) && keepsrawformats(c) && !keepsformat(c, f))
		return refused(why, "disk file %s is %s; give -f FORMAT\n", file, kindname(c));
	if (listssectors(c) && !keepsformat(c, f))
		return refusedbox(c, file, why);
	if (!im.regular)
		return refused(why, "disk file %s is not a regular file: a DSK container is read only from one\n",
			       file);
	if (!listssectors(c))
		return refused(why, "disk file %s is a raw image, not a DSK container\n", file);
	if (const int id = unlisted(c, f); id >= 0) {
		std::array<char, 96> list{}, tail{};
		const Format* g = nullptr;
		if (listedby(c, &f, list.data(), int(list.size()), g) > 0)
			std::snprintf(tail.data(), tail.size(), "; it looks like %s %s disk (give -f %s)",
				      article(g->name), g->name, g->name);
		return refused(why, "disk file %s is not %s %s disk: its first track has no sector %02X%s\n", file,
			       article(f.name), f.name, id, tail.data());
	}
	const Format* g = ownformat(im.fd, c, f, file, own, why);
	if (g == nullptr)
		return false;
	if (g->sides > c.sides)
		return refused(why, "disk file %s has one side, not the two of %s %s disk\n", file, article(f.name),
			       f.name);
	lay = layout(*g);
	return true;
}

// The evidence of a medium that lists its sectors is the sector IDs of its
// first track, which are one format's, as the exact size is a raw file's:
// a format that the file would be refused is not weighed, and one of the
// other kind fits nothing.
Evidence weighbox(Imagefile& im, const Format& f, Dir& scratch)
{
	Evidence e;
	e.format = &f;
	Format own;
	Layout l;
	Line why;
	if (!placebox(im, "", f, own, l, why))
		return e;
	e.exact = true;
	readplace(im, l, scratch, e);
	return e;
}

// The file at format f's slice n, its directory read into scratch: the
// directories of formats that cannot be there are not read at all.
Evidence weigh(Imagefile& im, const Format& f, int n, Dir& scratch)
{
	Evidence e;
	e.format = &f;
	if (listssectors(im.medium) || containerformat(f))
		return weighbox(im, f, scratch);
	e.exact = exactsize(f) == im.size && im.size != 0;
	if (!im.regular)
		return e;
	const Place p = findslice(partitions(im), f, f.slice != 0 ? n : 0, im.size);
	if (p.slice != Slice::ok || (f.slice == 0 && im.size > f.size))
		return e;
	const Layout l = layout(f, p.base);
	if (dirend(l, im.medium) <= im.size)
		readplace(im, l, scratch, e);
	return e;
}

// The built-in formats other than f, at slice n; with `exact`, only those
// of the file's exact size (the others' directories are not read).
using Weighed = std::array<Evidence, nbuiltins>;
int weighothers(Imagefile& im, const Format& f, int n, Dir& scratch, Weighed& w, bool exact = false)
{
	int k = 0;
	for (const Format& g : builtins)
		if (&g != &f && (!exact || exactsize(g) == im.size))
			w[size_t(k++)] = weigh(im, g, n, scratch);
	return k;
}

// Of the formats that plainly fit, the one a message names: one of the
// file's exact size, else data for a file a data disk can be, else the first.
const Format* likeliest(Imagefile& im, const Weighed& w, int k)
{
	const Format* first = nullptr;
	const Format* data = nullptr;
	for (int i = 0; i < k; i++) {
		const Evidence& e = w[size_t(i)];
		if (!e.plainly())
			continue;
		if (e.exact)
			return e.format;
		if (isdata(*e.format) && im.size <= dataformat.size)
			data = e.format;
		if (first == nullptr)
			first = e.format;
	}
	return data != nullptr ? data : first;
}

// The first built-in format other than f that plainly fits the file at
// slice n; format nullptr where none does. Every one is weighed, so that
// the reads are plainfits' own.
Evidence firstplain(Imagefile& im, const Format& f, int n, Dir& scratch)
{
	Weighed w;
	const int k = weighothers(im, f, n, scratch, w);
	for (int i = 0; i < k; i++)
		if (w[size_t(i)].plainly())
			return w[size_t(i)];
	return Evidence{};
}

// Whether the file may take a blank of format f at slice n: none, or the
// refusal, said in why, of one whose directory plainly holds the files of
// another format's disk there, unless -f named a format whose own
// directory plainly holds files there too.
Refusal nootherdisk(Imagefile& im, const Judging& j, const Format& f)
{
	const Evidence e = firstplain(im, f, j.slice, *j.scratch);
	if (e.format == nullptr || (j.named && plainlyholds(im, f, j.slice, *j.scratch)))
		return Refusal::none;
	const char* g = e.format->name;
	return refusal(Refusal::nofile, *j.why, "%s holds %s %s disk with files; give -f %s to blank it\n", j.file,
		       article(g), g, g);
}

// A blank's judgement (Judging::blanks). A medium that lists its sectors
// and has the format's geometry takes the blank in its sectors; any other
// such file is left as it was, since a blank of another shape in its place
// is another disk. So is a file that holds more than one disk of the
// format: a card of slices, or another format's whole disk; and so is one
// that holds another format's disk with files. A slice is made where the
// table or the arithmetic puts it, within a partition only one that starts
// within the file or at its end: a table's numbers, whatever they are,
// make the file no longer than the end of a slice next to what it holds.
Refusal judgeblank(Imagefile& im, const Judging& j, Layout& lay)
{
	const Format& f = *j.format;
	const Medium& m = im.medium;
	Line& why = *j.why;
	lay = layout(f);
	if (listssectors(m) && (j.sliced || !keepsformat(m, f)))
		return refusal(Refusal::container, why, "%s is %s\n", j.file, kindname(m));
	if (listssectors(m) && !samegeometry(m, f))
		return refusal(Refusal::place, why, "%s is %s of another geometry than %s %s disk\n", j.file,
			       kindname(m), article(f.name), f.name);
	const char* how = f.slice != 0 ? "give -s to blank one slice" : "imgblank blanks whole disks only";
	const long long whole = onedisk(f);
	if (j.sliced) {
		const Partitions& table = partitions(im);
		Place p = findslice(table, f, j.slice, im.size);
		const Partition* part = table.table ? romwbwpartition(table) : nullptr;
		if (p.slice == Slice::outside && (part == nullptr || part->start <= im.size))
			p.slice = Slice::ok;
		if (p.slice != Slice::ok) {
			slicemsg(p, j.file, j.slice, f, why);
			return Refusal::place;
		}
		lay = layout(f, p.base);
	} else if (!listssectors(m) && im.regular && im.size > whole) {
		return refusal(Refusal::place, why, "%s is %lld bytes, longer than %s %s disk; %s\n", j.file, im.size,
			       article(f.name), f.name, how);
	} else if (!listssectors(m) && f.slice != 0 && partitions(im).table) {
		return refusal(Refusal::partitioned, why, "%s has a partition table; %s\n", j.file, how);
	}
	if (const Refusal r = nootherdisk(im, j, f); r != Refusal::none || !listssectors(m))
		return r;
	// Every sector must be able to take the blank's write, or none is
	// written: a disk half blank is one of no use.
	for (long long t = 0; t < formattracks(f); t++)
		for (int k = 0; k < sectorspertrack(f); k++)
			if (const Sectorat s = findsector(m, f, t, k); s.damage != Damage::none) {
				unwritable(m, f, s, j.file, why);
				return Refusal::container;
			}
	return Refusal::none;
}

// -f auto's candidates: what each format found, by name, for a defined
// format outlives its definition's storage.
struct Candidate {
	std::array<char, 64> name{};
	const Format* builtin = nullptr;
	bool plainly = false, exact = false, directory = false, fits = false;
	bool slices = false;  // the file, with no table, is a whole number of its slices
};

struct Auto {
	Imagefile& im;
	int n;
	Dir& scratch;
	int count = 0;
	std::array<Candidate, 64> c{};
};

void consider(const Format& f, void* ctx)
{
	Auto& a = *static_cast<Auto*>(ctx);
	if (a.count == int(a.c.size()) || (a.n >= 0 && f.slice == 0) || std::strlen(f.name) >= a.c[0].name.size())
		return;
	const Evidence e = weigh(a.im, f, a.n < 0 ? 0 : a.n, a.scratch);
	Candidate& c = a.c[size_t(a.count++)];
	std::snprintf(c.name.data(), c.name.size(), "%s", f.name);
	c.builtin = builtin(f.name);
	c.plainly = e.plainly();
	c.exact = e.exact;
	c.directory = e.directory();
	c.fits = e.fits;
	c.slices = f.slice != 0 && a.im.size > 0 && a.im.size % f.slice == 0 && !partitions(a.im).table;
}

// The candidates that pass test: how many, the last of them in `one`, and
// their names in why's list.
template <class Test>
int those(const Auto& a, Test test, const Candidate*& one, char* list, int len)
{
	int k = 0, at = 0;
	list[0] = '\0';
	for (int i = 0; i < a.count; i++) {
		const Candidate& c = a.c[size_t(i)];
		if (!test(c))
			continue;
		one = &c;
		k++;
		joinname(list, len, 0, at, c.name.data());
	}
	return k;
}

const Candidate* choose(const Auto& a, const char* file, Line& why)
{
	Line list;  // every candidate's name, at most 64 of 63 bytes
	const Candidate* one = nullptr;
	const auto named = [&](const char* name) -> const Candidate* {
		for (int i = 0; i < a.count; i++)
			if (std::strcmp(a.c[size_t(i)].name.data(), name) == 0)
				return &a.c[size_t(i)];
		return nullptr;
	};
	const auto several = [&](const char* names) {
		std::snprintf(why.data(), why.size(), "disk file %s fits formats %s; give -f\n", file, names);
		return nullptr;
	};
	const Candidate* data = a.n < 0 ? named(dataformat.name) : nullptr;
	// Two directories that plainly hold files are two disks in one file:
	// no size says which the user means.
	const int plain = those(
		a, [](const Candidate& c) { return c.plainly; }, one, list.data(), int(list.size()));
	if (plain > 0)
		return plain == 1 ? one : several(list.data());
	// Nothing plainly holds files: a disk of a format's exact size whose
	// place holds a directory (a blank one, or one a little damaged) is that
	// format's; so, under -s, is a file of whole slices of one format whose
	// slice n is a directory; else what data or a RomWBW card's empty slice
	// can be.
	const int blank = those(
		a, [](const Candidate& c) { return c.directory && c.exact; }, one, list.data(), int(list.size()));
	if (blank == 1)
		return one;
	if (blank > 1)
		return several(list.data());
	const int sliced = a.n < 0 ? 0
				   : those(
					     a, [](const Candidate& c) { return c.directory && c.slices; }, one,
					     list.data(), int(list.size()));
	if (sliced == 1)
		return one;
	if (sliced > 1)
		return several(list.data());
	if (data != nullptr && data->fits)
		return data;
	if (const Candidate* hd1k = named("hd1k"); hd1k != nullptr && partitions(a.im).table && hd1k->directory)
		return hd1k;
	std::snprintf(why.data(), why.size(), "disk file %s fits no known format\n", file);
	return nullptr;
}

// -f auto's choice among the formats built in and defined (at slice n, or
// with n -1 those without slices too); nullptr after the refusal in why.
const Format* autoformat(Imagefile& im, int n, Formatdef& def, Dir& scratch, const char* file, Line& why)
{
	why[0] = '\0';
	Auto a{im, n, scratch};
	for (const Format& f : builtins)
		consider(f, &a);
	if (!eachdefined(def, why, consider, &a))
		return nullptr;
	const Candidate* c = choose(a, file, why);
	if (c == nullptr)
		return nullptr;
	if (c->builtin != nullptr)
		return c->builtin;
	def.name = c->name;
	return findformat(def.name.data(), def, why);
}

// Before the directory is read: where format f (slice n) lies in the file,
// or its refusal (judgement).
bool place(Imagefile& im, const char* file, const Format& f, int n, bool writes, Dir& scratch, Layout& lay, Line& why)
{
	if (listssectors(im.medium) || containerformat(f))
		return placebox(im, file, f, im.own, lay, why);
	// A data image's directory may hold any bytes where a table's would
	// be: its writes go by the table only once the directory is seen (judge).
	const Place p = isdata(f) ? Place{} : findslice(partitions(im), f, n, im.size);
	if (p.slice != Slice::ok) {
		slicemsg(p, file, n, f, why);
		return false;
	}
	lay = layout(f, p.base);
	if (f.slice == 0 && im.size > f.size && (writes || !isdata(f))) {
		std::array<char, 160> names;
		sizenames(im.size, names.data(), int(names.size()));
		return refused(why, "disk file %s is not %s %s disk: %lld bytes, more than %lld%s\n", file,
			       article(f.name), f.name, im.size, f.size, names.data());
	}
	// Another format's exact size, unless its place holds no directory, or
	// holds no file plainly where f's holds files: an empty place, or a
	// damaged one, is no evidence against a disk with files.
	if (isdata(f) || exactsize(f) == im.size)
		return true;
	int ownfiles = -1;  // not yet weighed
	for (const Format& g : builtins) {
		if (&g == &f || exactsize(g) != im.size)
			continue;
		const Evidence e = weigh(im, g, n, scratch);
		if (!e.directory())
			continue;
		if (!e.plainly() && ownfiles < 0)
			ownfiles = holdsfiles(weigh(im, f, n, scratch).census) ? 1 : 0;
		if (e.plainly() || ownfiles == 0)
			return refused(why, "disk file %s has the size of %s %s disk, not of %s %s disk; give -f %s\n",
				       file, article(g.name), g.name, article(f.name), f.name, g.name);
	}
	return true;
}

// Whether the n bytes at p hold nothing: each the same, as a blank's 0xE5,
// a fresh medium's zeros or a formatter's fill leave them.
bool uniform(const unsigned char* p, long n)
{
	return std::all_of(p, p + n, [&](unsigned char b) { return b == p[0]; });
}

// Data is refused only on positive evidence: another format plainly fits,
// and data's directory is none, or holds no file where the file has that
// format's exact size, or the file is longer than a data disk. A directory
// that holds files where the file has another format's exact size is
// evidence too, a little damage and all. A write without -f is refused on
// a file of another format's exact size whose directory is one, where data's
// holds no file: writing data's directory there would spoil that disk's
// system tracks.
Refusal judgedata(Imagefile& im, const Census& own, bool named, bool writes, const Weighed& w, int k, const char* file,
		  Line& why)
{
	const Format* g = likeliest(im, w, k);
	const Evidence* sized = nullptr;
	for (int i = 0; i < k; i++)
		if (w[size_t(i)].exact && w[size_t(i)].directory())
			sized = &w[size_t(i)];
	const bool pastdata = im.size > dataformat.size;
	if (g == nullptr && sized != nullptr && holdsfiles(sized->census) && notdirectory(own))
		g = sized->format;
	if (g != nullptr && (notdirectory(own) || pastdata || (!holdsfiles(own) && exactsize(*g) == im.size)))
		return refusal(Refusal::notdata, why,
			       "disk file %s is not a data disk; it looks like %s %s disk (give -f %s)\n", file,
			       article(g->name), g->name, g->name);
	if (writes && !named && !holdsfiles(own) && sized != nullptr)
		return refusal(
			Refusal::datasize, why,
			"disk file %s has the size of %s %s disk; give -f %s, or -f data if it is a data image\n", file,
			article(sized->format->name), sized->format->name, sized->format->name);
	return Refusal::none;
}

// A write without -f on a file whose data directory holds files, where
// another format's directory plainly holds files too: which of the two
// disks the file is, no size tells, and a write as data would spoil the
// other's.
Refusal judgetie(Imagefile& im, const Format& f, int n, Dir& scratch, const char* file, Line& why)
{
	Line list;
	plainfits(im, f, n, scratch, list.data(), int(list.size()));
	if (list[0] == '\0')
		return Refusal::none;
	return refusal(Refusal::tie, why, "disk file %s fits formats %s, %s; give -f\n", file, f.name, list.data());
}

// Once the format's own directory is in dir: whether the evidence lets the
// run go on (none), or why not, said in why. `named`: -f gave the format.
Refusal judge(Imagefile& im, const char* file, const Layout& lay, const Dir& dir, int n, bool named, bool writes,
	      Dir& scratch, Line& why)
{
	const Format& f = *lay.format;
	// A pipe has no positions to read a container's header at: one is
	// seen where the directory read starts the file.
	const bool atstart = !im.regular && !listssectors(im.medium) && blockrecord(lay, im.medium, 0, 0) == 0;
	if (const char* kind = atstart ? probekind(dir.data(), lay.dirbytes) : nullptr; kind != nullptr)
		return refusal(Refusal::container, why, kindmsg, file, kind);
	const Census own = census(lay, im.medium, dir, im.size);
	// A data write on a file with a partition table, unless the directory
	// that seems to hold one is plainly a data directory.
	if (isdata(f) && writes && !(own.foreign == 0 && holdsfiles(own))) {
		const Place p = findslice(partitions(im), f, 0, im.size);
		if (p.slice != Slice::ok) {
			slicemsg(p, file, 0, f, why);
			return Refusal::partitioned;
		}
	}
	// Other formats' directories are read only where what they hold could
	// refuse this one.
	if (holdsfiles(own) && !(isdata(f) && im.size > f.size))
		return isdata(f) && writes && !named ? judgetie(im, f, n, scratch, file, why) : Refusal::none;
	// An empty data directory on a file a data disk can be is refused only
	// for a format of the file's exact size: only those are weighed.
	Weighed w;
	const bool exact = isdata(f) && !notdirectory(own) && im.size <= f.size;
	const int k = weighothers(im, f, n, scratch, w, exact);
	if (isdata(f))
		return judgedata(im, own, named, writes, w, k, file, why);
	const Format* g = likeliest(im, w, k);
	if (notdirectory(own)) {
		// imgblank is advised only over a place that holds nothing: bytes
		// of a meaning unknown are no one's to blank.
		std::array<char, 256> tail{};
		if (g != nullptr)
			std::snprintf(tail.data(), tail.size(), "; it looks like %s %s disk", article(g->name),
				      g->name);
		else if (!uniform(dir.data(), lay.dirbytes))
			;
		else if (f.slice != 0)
			std::snprintf(tail.data(), tail.size(), "; imgblank -f %s -s %d makes one", f.name, n);
		else
			std::snprintf(tail.data(), tail.size(), "; imgblank -f %s makes one", f.name);
		return refusal(Refusal::notdirectory, why,
			       "disk file %s holds no %s directory: %d of its %d entries in use are not directory "
			       "entries%s\n",
			       file, f.name, own.foreign, own.used, tail.data());
	}
	if (g != nullptr)
		return refusal(Refusal::nofile, why,
			       "disk file %s holds no file as %s %s disk, but it looks like %s %s disk; give -f %s\n",
			       file, article(f.name), f.name, article(g->name), g->name, g->name);
	return Refusal::none;
}

}  // namespace

void lookat(int fd, const struct stat& st, Imagefile& im)
{
	im.fd = fd;
	im.regular = S_ISREG(st.st_mode);
	im.size = st.st_size;
	im.tableread = false;
	im.probed = probe(fd, st, im.medium);
}

const Partitions& partitions(Imagefile& im)
{
	if (!im.tableread)
		readpartitions(im.fd, im.table);
	im.tableread = true;
	return im.table;
}

Census census(const Layout& l, const Medium& m, const Dir& dir, long long size)
{
	Census c;
	std::array<unsigned char, maxblocks / 8> named{};
	// CP/M 3's password entries hold their password where blocks would be.
	const Cpm3 d = cpm3of(l, dir);
	for (int i = 0; i < l.nentries; i++) {
		const unsigned char* e = entry(dir, i);
		if (!inuse(e))
			continue;
		c.used++;
		for (int k = 0; k < l.nslots && e[e_user] <= 31 && isfile(d, e) && c.sound; k++) {
			const unsigned b = slot(l, e, k);
			if (b == 0)
				continue;
			const long long at = fileblock(l, b) ? blockrecord(l, m, b, 0) : -1;
			const unsigned char bit = static_cast<unsigned char>(1u << (b % 8));
			c.sound = at >= 0 && (size == 0 || at < size) && (named[b / 8] & bit) == 0;
			named[b / 8] |= bit;
		}
		bool foreign = e[e_user] > 33;
		for (int k = e_name; k < e_name + namelen + typelen && !foreign && e[e_user] != 33; k++) {
			const int b = e[k] & 0x7F;
			foreign = b < 0x20 || b > 0x7E;
		}
		if (foreign)
			c.foreign++;
		else if (e[e_user] <= 15)
			c.files++;
	}
	return c;
}

long long exactsize(const Format& f)
{
	if (containerformat(f))
		return 0;
	if (f.slice != 0)
		return f.slice;
	return f.blank == f.size ? f.size : 0;
}

long long onedisk(const Format& f)
{
	if (containerformat(f))
		return containersize(f);
	return f.slice != 0 ? f.slice : f.size;
}

Refusal judgement(Imagefile& im, const Judging& j, Layout& lay)
{
	if (j.blanks)
		return judgeblank(im, j, lay);
	const Format* f = j.format;
	if (f == nullptr)
		f = autoformat(im, j.sliced ? j.slice : -1, *j.def, *j.scratch, j.file, *j.why);
	if (f == nullptr || !place(im, j.file, *f, j.slice, j.writes, *j.scratch, lay, *j.why))
		return Refusal::place;
	if (!j.directory)
		return Refusal::none;
	const long n = getdir(im.fd, lay, im.medium, j.dir->data(), j.positioned);
	if (n < 0)
		return Refusal::unreadable;
	if (n != lay.dirbytes)
		return Refusal::shortdir;
	return judge(im, j.file, lay, *j.dir, j.slice, j.named, j.writes, *j.scratch, *j.why);
}

void plainfits(Imagefile& im, const Format& f, int n, Dir& scratch, char* list, int len)
{
	Weighed w;
	const int k = weighothers(im, f, n, scratch, w);
	int at = 0;
	list[0] = '\0';
	for (int i = 0; i < k; i++)
		if (w[size_t(i)].plainly())
			joinname(list, len, 0, at, w[size_t(i)].format->name);
}

bool plainlyholds(Imagefile& im, const Format& f, int n, Dir& scratch)
{
	return weigh(im, f, n, scratch).plainly();
}

long long streamlimit(int n)
{
	long long most = 0;
	for (const Format& f : builtins)
		most = std::max(most, (f.slice != 0 ? std::max(n, 0) + 1LL : 1LL) * onedisk(f));
	return most + 1;
}

}  // namespace diskimage
