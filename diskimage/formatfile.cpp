// Formats defined in a text file, one line each:
//
//     kaypro4 spt=40 bsh=4 exm=1 dsm=196 drm=63 al0=0xC0 al1=0 off=1 size=409600
//
// The files are read only for a name that is not built in, a character at
// a time, so that a line of any length (a skew of 65535 positions) needs no
// buffer; only the first line that names the format is parsed and checked.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diskimage/medium.h"
#include "diskimage/format.h"
#include "diskimage/line.h"
#include "diskimage/layout.h"

namespace diskimage {

namespace {

enum Field { spt, bsh, exm, dsm, drm, al0, al1, off, skew, size, slice, secsize, first, sides, cks, nfields };
constexpr const char* fieldname[nfields] = {"spt",  "bsh",  "exm",   "dsm",     "drm",   "al0",   "al1", "off",
					    "skew", "size", "slice", "secsize", "first", "sides", "cks"};
constexpr int nrequired = off + 1;

// Beyond any field's range: a longer number stops growing there, and its
// field's check refuses it.
constexpr long long toolarge = 1LL << 48;

// A notice handed to the program, which says it through its own warn.
[[gnu::format(printf, 2, 3)]] void notice(const Formatdef& def, const char* fmt, ...)
{
	if (def.notice == nullptr)
		return;
	Line line;
	std::va_list ap;
	va_start(ap, fmt);
	vsay(line, fmt, ap);
	va_end(ap);
	def.notice(def.noticectx, line.data());
}

struct Reader {
	FILE* fp;
	Line& why;
	const char* file;
	int line = 1;
	int c = 0;  // the character at hand
	std::array<long long, nfields> value{};
	std::array<bool, nfields> given{};
	int nskew = 0;
	Formatdef& def;

	void next() { c = std::getc(fp); }
	bool blank() const { return c == ' ' || c == '\t' || c == '\r'; }
	// The end of a line's content: a comment runs to the end of the line.
	bool end() const { return c == '\n' || c == EOF || c == '#'; }
	void skipblanks()
	{
		while (blank())
			next();
	}
	void skipline()
	{
		while (c != '\n' && c != EOF)
			next();
	}

	bool bad(int f, const char* why)
	{
		return refused(this->why, "format file %s, line %d: bad %s: %s\n", file, line, fieldname[f], why);
	}
};

// A number, decimal or 0x hex, up to a blank or the line's end, or in a
// list (the skew's) a comma.
bool number(Reader& r, int f, long long& v, bool list = false)
{
	int base = 10;
	int digits = 0;
	if (r.c == '0') {
		r.next();
		digits = 1;
		if (r.c == 'x' || r.c == 'X') {
			base = 16;
			digits = 0;
			r.next();
		}
	}
	v = 0;
	for (;; r.next(), digits++) {
		int d = -1;
		if (r.c >= '0' && r.c <= '9')
			d = r.c - '0';
		else if (base == 16 && r.c >= 'a' && r.c <= 'f')
			d = r.c - 'a' + 10;
		else if (base == 16 && r.c >= 'A' && r.c <= 'F')
			d = r.c - 'A' + 10;
		if (d < 0)
			break;
		v = v < toolarge ? v * base + d : toolarge;
	}
	if (digits == 0 || !(r.blank() || r.end() || (list && r.c == ',')))
		return r.bad(f, "not a number");
	return true;
}

bool skewvalues(Reader& r)
{
	for (;;) {
		long long v;
		if (!number(r, skew, v, true))
			return false;
		if (r.nskew == maxspt)
			return r.bad(skew, "more positions than records in a track");
		r.def.skew[size_t(r.nskew++)] = static_cast<unsigned short>(v < maxspt ? v : maxspt);
		if (r.c != ',')
			return true;
		r.next();
	}
}

// One key=value; the key's text is kept only to name an unknown field.
bool field(Reader& r)
{
	std::array<char, 64> key{};
	size_t n = 0;
	while (!r.blank() && !r.end() && r.c != '=') {
		if (n + 1 < key.size())
			key[n++] = char(r.c);
		r.next();
	}
	int f = 0;
	while (f < nfields && std::strcmp(fieldname[f], key.data()) != 0)
		f++;
	// Blanks may stand around the =: "spt = 40" is spt=40.
	r.skipblanks();
	if (f == nfields || r.c != '=') {
		return refused(r.why, "format file %s, line %d: unknown field %s\n", r.file, r.line, key.data());
	}
	r.next();
	r.skipblanks();
	if (r.given[f])
		return r.bad(f, "given twice");
	r.given[f] = true;
	if (f == cks) {
		while (!r.blank() && !r.end())
			r.next();
		return true;
	}
	if (f == skew)
		return skewvalues(r);
	return number(r, f, r.value[f]);
}

bool ispow2(long long v)
{
	return v > 0 && (v & (v - 1)) == 0;
}

// Whether a byte of the directory map is ones from bit 7 down, then zeros.
bool leading(long long m)
{
	return ispow2((~m & 0xFF) + 1);
}

bool checkskew(Reader& r)
{
	const long long n = r.value[spt];
	if (r.nskew != n)
		return r.bad(skew, "not spt positions");
	std::array<bool, maxspt> seen{};
	for (int s = 0; s < r.nskew; s++) {
		const unsigned short p = r.def.skew[size_t(s)];
		if (p >= n)
			return r.bad(skew, "a position not below spt");
		if (seen[p])
			return r.bad(skew, "a position twice");
		seen[p] = true;
	}
	return true;
}

// The physical sector, for a format of containers: one that gives any of
// its fields, the others then 128-byte sectors, IDs from 1, one side.
// Whole sectors to a track, IDs a byte holds, and no more than a track
// information block lists.
bool checksector(Reader& r)
{
	auto& v = r.value;
	if (!r.given[secsize] && !r.given[first] && !r.given[sides])
		return true;
	if (!r.given[secsize])
		v[secsize] = 128;
	if (!r.given[first])
		v[first] = 1;
	if (!r.given[sides])
		v[sides] = 1;
	if (!ispow2(v[secsize]) || v[secsize] < 128 || v[secsize] > maxsecsize)
		return r.bad(secsize, "not a power of two from 128 to 8192");
	if (v[spt] * 128 % v[secsize] != 0)
		return r.bad(secsize, "not a whole number of sectors in a track");
	const long long n = v[spt] * 128 / v[secsize];
	if (n > maxsectors)
		return r.bad(secsize, "more sectors to a track than a container lists");
	if (infosize + n * v[secsize] > 255 * 256)
		return r.bad(secsize, "a track larger than a container's track block");
	if (v[first] > 255 || v[first] + n - 1 > 255)
		return r.bad(first, "sector IDs above 255");
	if (v[sides] < 1 || v[sides] > 2)
		return r.bad(sides, "not 1 or 2");
	if (r.given[slice])
		return r.bad(slice, "a container holds no slices");
	return true;
}

// The checks, in the order of the fields; the directory's blocks are
// judged once bsh, dsm and drm are known good.
bool validate(Reader& r)
{
	const auto& v = r.value;
	for (int f = 0; f < nrequired; f++)
		if (!r.given[size_t(f)]) {
			return refused(r.why, "format file %s, line %d: no %s\n", r.file, r.line, fieldname[f]);
		}
	if (v[spt] < 1 || v[spt] > maxspt)
		return r.bad(spt, "not 1 to 65535");
	if (v[bsh] < 3 || v[bsh] > 7)
		return r.bad(bsh, "not 3 to 7");
	if (v[dsm] > maxblocks - 1)
		return r.bad(dsm, "above 65535");
	if (v[drm] > maxentries - 1)
		return r.bad(drm, "above 2047");
	// What follows from the fields is the layout's to work out, as it
	// will for the disk: the checks read it.
	Format g{};
	g.spt = int(v[spt]);
	g.bsh = int(v[bsh]);
	g.dsm = int(v[dsm]);
	g.drm = int(v[drm]);
	Layout l = layout(g);
	if (!ispow2(v[exm] + 1))
		return r.bad(exm, "exm + 1 is not a power of two");
	// Divided, not multiplied: exm may be any number of 48 bits here.
	if (v[exm] + 1 > (long long)l.nslots * l.blocksize / 16384)
		return r.bad(exm, "more logical extents than the entry's slots address");
	if (v[al0] > 255)
		return r.bad(al0, "not 0 to 255");
	if (v[al1] > 255)
		return r.bad(al1, "not 0 to 255");
	if (v[al0] == 0 || !leading(v[al0]))
		return r.bad(al0, "the directory's blocks do not start at block 0 without a gap");
	if (!leading(v[al1]) || (v[al0] != 0xFF && v[al1] != 0))
		return r.bad(al1, "the directory's blocks do not start at block 0 without a gap");
	g.al0 = int(v[al0]);
	g.al1 = int(v[al1]);
	l = layout(g);
	if (l.dirbytes > (long long)l.dirblocks * l.blocksize)
		return r.bad(drm, "more entries than the blocks of al0 and al1 hold");
	if (g.dsm + 1 <= l.dirblocks)
		return r.bad(dsm, "no block besides the directory's");
	if (v[off] > 65535)
		return r.bad(off, "not 0 to 65535");
	if (v[off] * v[spt] * 128 > maxdata)
		return r.bad(off, "reserved tracks of more than 1 GiB");
	if (r.given[skew] && !checkskew(r))
		return false;
	return checksector(r);
}

// Parses the rest of the line that names the format into def.
bool definition(Reader& r, const char* name)
{
	r.value = {};
	r.given = {};
	r.nskew = 0;
	for (;;) {
		r.skipblanks();
		if (r.end())
			break;
		if (!field(r))
			return false;
	}
	if (!validate(r))
		return false;
	const auto& v = r.value;
	Format& f = r.def.format;
	f = Format{name,
		   int(v[spt]),
		   int(v[bsh]),
		   int(v[exm]),
		   int(v[dsm]),
		   int(v[drm]),
		   int(v[al0]),
		   int(v[al1]),
		   int(v[off]),
		   r.given[skew] ? r.def.skew.data() : nullptr,
		   0,
		   0,
		   0};
	// Every record of the disk, the directory's among them, must lie
	// within a whole disk and within a slice: one past either is another
	// disk's.
	const long long need = reach(f);
	const long long track = (long long)f.spt * 128;
	const long long most = (long long)f.off * track + maxdata;
	f.size = r.given[size] ? v[size] : (need + track - 1) / track * track;
	if (f.size < need)
		return r.bad(size, "less than the reserved tracks and blocks 0 to dsm");
	if (f.size > most)
		return r.bad(size, "more than the reserved tracks and 1 GiB");
	if (r.given[slice] && v[slice] < need)
		return r.bad(slice, "less than the reserved tracks and blocks 0 to dsm");
	if (r.given[slice] && v[slice] > most)
		return r.bad(slice, "more than the reserved tracks and 1 GiB");
	f.slice = r.given[slice] ? v[slice] : 0;
	f.blank = f.slice != 0 ? f.slice : f.size;
	f.secsize = int(v[secsize]);
	f.first = int(v[first]);
	f.sides = int(v[sides]);
	if (!containerformat(f))
		return true;
	if (f.size % track != 0)
		return r.bad(size, "not a whole number of a container's tracks");
	if (formattracks(f) % f.sides != 0)
		return r.bad(size, "tracks that the sides do not share evenly");
	if (formattracks(f) > maxtrackblocks)
		return r.bad(size, "more tracks than a container holds");
	return true;
}

// A line's first word, the format's name, read up to the blanks after it:
// kept whole in word when it fits, and whether it is `name` exactly. A
// line that defines a built-in name is never read: one line says so.
struct Word {
	std::array<char, 64> text{};
	bool whole = false;  // not empty, and short enough for text
	bool matches = false;
};

Word firstword(Reader& r, const char* name)
{
	Word w;
	r.skipblanks();
	size_t n = 0;
	const char* p = name;
	bool match = name != nullptr;
	for (; !r.blank() && !r.end(); r.next(), n++) {
		match = match && *p != '\0' && r.c == static_cast<unsigned char>(*p);
		p += match;
		if (n + 1 < w.text.size())
			w.text[n] = char(r.c);
	}
	w.whole = n > 0 && n < w.text.size();
	w.matches = match && *p == '\0' && n > 0;
	if (builtin(w.text.data()) != nullptr)
		notice(r.def, "format file %s, line %d: %s is a built-in format; the line is passed over\n", r.file,
		       r.line, w.text.data());
	return w;
}

// Past the rest of the line, to the next one's first character.
void nextline(Reader& r)
{
	r.skipline();
	if (r.c == '\n')
		r.next();
	r.line++;
}

// Reads the file for the line that names the format. 1: found and good,
// 0: not there, -1: found and bad, after the message.
int readfile(FILE* fp, const char* name, Formatdef& def, Line& why)
{
	Reader r{fp, why, def.path.data(), 1, 0, {}, {}, 0, def};
	for (r.next(); r.c != EOF; nextline(r))
		if (firstword(r, name).matches)
			return definition(r, name) ? 1 : -1;
	return 0;
}

// The n-th definition file to search (0: the user's, 1: the system's) in
// def.path; false when there is none.
bool nthfile(int n, Formatdef& def)
{
	auto& p = def.path;
	const char* env = std::getenv("IMGFERRY_FORMATS");
	const char* xdg = std::getenv("XDG_CONFIG_HOME");
	const char* home = std::getenv("HOME");
	int k = -1;
	if (n == 1)
		k = std::snprintf(p.data(), p.size(), "/etc/imgferry/formats");
	else if (env != nullptr)
		k = std::snprintf(p.data(), p.size(), "%s", env);
	else if (xdg != nullptr && xdg[0] != '\0')
		k = std::snprintf(p.data(), p.size(), "%s/imgferry/formats", xdg);
	else if (home != nullptr && home[0] != '\0')
		k = std::snprintf(p.data(), p.size(), "%s/.config/imgferry/formats", home);
	return k >= 0 && size_t(k) < p.size();
}

// Every definition of the file not passed over yet, into seen.
template <class Seen>
bool readall(FILE* fp, Formatdef& def, Line& why, Seen& seen, int& nseen, void (*visit)(const Format&, void*),
	     void* ctx)
{
	Reader r{fp, why, def.path.data(), 1, 0, {}, {}, 0, def};
	for (r.next(); r.c != EOF; nextline(r)) {
		const Word w = firstword(r, nullptr);
		bool known = !w.whole || builtin(w.text.data()) != nullptr;
		for (int k = 0; k < nseen && !known; k++)
			known = std::strcmp(seen[size_t(k)].data(), w.text.data()) == 0;
		if (known || nseen == int(seen.size()))
			continue;
		seen[size_t(nseen++)] = w.text;
		if (!definition(r, seen[size_t(nseen - 1)].data()))
			return false;
		visit(def.format, ctx);
	}
	return true;
}

// The definition file in def.path, if it is one: a regular file, opened
// without waiting (a FIFO with no writer would hang the run, a device
// never end). Anything else there gets one line and is passed over; a
// file that is not there, nothing.
FILE* openformats(Formatdef& def)
{
	const int fd = open(def.path.data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	struct stat st {};
	if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
		return nullptr;
	FILE* fp = nullptr;
	if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, 0) == 0)
		fp = fdopen(fd, "r");
	if (fp != nullptr)
		return fp;
	notice(def, "format file %s cannot be read as a file; it is passed over\n", def.path.data());
	if (fd >= 0)
		close(fd);
	return nullptr;
}

}  // namespace

bool eachdefined(Formatdef& def, Line& why, void (*visit)(const Format&, void*), void* ctx)
{
	std::array<std::array<char, 64>, 64> seen;
	int nseen = 0;
	for (int n = 0; n < 2; n++) {
		FILE* fp = nthfile(n, def) ? openformats(def) : nullptr;
		if (fp == nullptr)
			continue;
		const bool ok = readall(fp, def, why, seen, nseen, visit, ctx);
		std::fclose(fp);
		if (!ok)
			return false;
	}
	return true;
}

const Format* findformat(const char* name, Formatdef& def, Line& why)
{
	if (const Format* f = builtin(name))
		return f;
	// The files searched, for the message of a name that none defines.
	std::array<char, 2 * PATH_MAX + 16> searched{};
	int at = 0;
	for (int n = 0; n < 2; n++) {
		if (!nthfile(n, def))
			continue;
		at += std::snprintf(searched.data() + at, searched.size() - size_t(at), "%s%s", at == 0 ? "" : " and ",
				    def.path.data());
		at = std::min(at, int(searched.size()) - 1);
		FILE* fp = openformats(def);
		if (fp == nullptr)
			continue;
		const int found = readfile(fp, name, def, why);
		std::fclose(fp);
		if (found > 0)
			return &def.format;
		if (found < 0)
			return nullptr;
	}
	// And the names there are, for a user who guessed one.
	std::array<char, nbuiltins * 16> names{};
	int k = 0;
	for (const Format& f : builtins)
		joinname(names.data(), int(names.size()), 0, k, f.name);
	refused(why, "unknown format %s (searched %s)\nthe built-in formats are %s\n", name, searched.data(),
		names.data());
	return nullptr;
}

}  // namespace diskimage
