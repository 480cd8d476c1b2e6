// The DSK containers' headers read, a sector found by its ID, a
// container's geometry judged against a format's, and the headers of a new
// Extended DSK container.
#include "diskimage/container.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/io.h"
#include "diskimage/diskimage.h"

namespace diskimage {

namespace {

constexpr char standardsig[] = "MV - CPC";  // the first bytes readers go by
constexpr char extendedsig[] = "EXTENDED";
constexpr char extendedinfo[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
constexpr char tracksig[] = "Track-Info\r\n";
constexpr int sigsize = 8;

// The bytes of a sector of size code n, 0 for a code no controller has.
long codesize(int n)
{
	return n <= 8 ? 128L << n : 0;
}

// The file's bytes from `at` on, a window's worth at a time: the track
// information blocks lie a track block apart, and one request brings in
// every one the window spans, four of a CPC disk's. A larger window makes
// fewer requests but costs more in the pages it touches than they save.
struct Window {
	int fd = -1;
	long long filesize = 0;
	long long at = 0;
	long n = 0;  // the bytes held, from at on
	std::array<unsigned char, 16384> buf;
};

// The infosize bytes at `at`, or nullptr where the file ends before them or
// cannot be read.
const unsigned char* blockat(Window& w, long long at)
{
	if (at >= w.at && at + infosize <= w.at + w.n)
		return w.buf.data() + (at - w.at);
	if (at + infosize > w.filesize)
		return nullptr;
	const long want = long(std::min<long long>((long long)w.buf.size(), w.filesize - at));
	w.at = at;
	w.n = std::max(0L, common::preadfull(w.fd, w.buf.data(), want, off_t(at)));
	return w.n >= infosize ? w.buf.data() : nullptr;
}

// Reads the track information block at `at` into t, its sectors' data
// following it, none of them past the track block's `size` bytes.
void readtrack(Window& w, bool extended, long long at, long size, Track& t)
{
	const unsigned char* info = blockat(w, at);
	if (info == nullptr) {
		t.state = Trackstate::cut;
		return;
	}
	if (std::memcmp(info, tracksig, sizeof tracksig - 1) != 0) {
		t.state = Trackstate::noheader;
		return;
	}
	t.state = Trackstate::ok;
	t.count = std::min<int>(info[21], maxsectors);
	long long data = at + infosize;
	const long long end = at + size;
	for (int k = 0; k < t.count; k++) {
		const unsigned char* e = info + 24 + 8 * k;
		Stored& s = t.sector[size_t(k)];
		s.id = e[2];
		s.n = e[3];
		s.st1 = e[4];
		s.st2 = e[5];
		// An extended container gives each sector's stored length; a
		// standard one stores every sector at the track's size. A length of
		// 0, which some writers of the extended form leave, is the size.
		// A standard track's sectors of a smaller code than its own have
		// their data at the start of their room, and no copies.
		const long given = e[6] | e[7] << 8;
		const long room = extended && given != 0 ? given : codesize(extended ? s.n : info[20]);
		s.at = data;
		data += room;
		s.length = std::max<long long>(0, std::min(data, end) - s.at);
		if (!extended)
			s.length = std::min(s.length, codesize(s.n));
	}
}

}  // namespace

long readcontainer(int fd, const struct stat& st, Container& c, unsigned char* head)
{
	c.kind = Kind::raw;
	c.tracks = c.sides = 0;
	c.filesize = st.st_size;
	// The disk information block alone: most files are no container, and
	// for them a window would be read for nothing.
	std::array<unsigned char, infosize> info{};
	const long n = S_ISREG(st.st_mode) ? common::preadfull(fd, info.data(), infosize, 0) : 0;
	if (head != nullptr)
		std::copy_n(info.begin(), infosize, head);
	if (n < sigsize || !signature(info.data()))
		return n;
	Window w;
	w.fd = fd;
	w.filesize = c.filesize;
	c.kind = std::memcmp(info.data(), extendedsig, sigsize) == 0 ? Kind::extended : Kind::standard;
	c.tracks = info[48];
	c.sides = info[49];
	const int blocks = std::min(c.tracks * c.sides, maxtrackblocks);
	const long standardsize = info[50] | info[51] << 8;
	long long at = infosize;
	// Only the blocks the header gives are set: the others are past the
	// tracks and sides that findsector reaches, and the table is left
	// untouched there, as memory a small disk never needs.
	for (int k = 0; k < blocks; k++) {
		Track& t = c.track[size_t(k)];
		t.count = 0;
		const long size = c.kind == Kind::extended ? long(info[size_t(52 + k)]) * 256 : standardsize;
		if (size == 0)
			t.state = Trackstate::unformatted;
		else
			readtrack(w, c.kind == Kind::extended, at, size, t);
		at += size;
	}
	return n;
}

Sectorat findsector(const Container& c, const Format& f, long long t, int index)
{
	Sectorat s;
	s.id = f.first + index;
	s.cylinder = cylinderof(f, t);
	s.head = headof(f, t);
	const long long k = (long long)s.cylinder * c.sides + s.head;
	if (s.cylinder >= c.tracks || s.head >= c.sides || k >= maxtrackblocks) {
		s.damage = Damage::absent;
		return s;
	}
	const Track& tr = c.track[size_t(k)];
	switch (tr.state) {
	case Trackstate::ok: break;
	case Trackstate::absent: s.damage = Damage::absent; return s;
	case Trackstate::unformatted: s.damage = Damage::unformatted; return s;
	case Trackstate::noheader: s.damage = Damage::noheader; return s;
	case Trackstate::cut: s.damage = Damage::pastend; return s;
	}
	// The first sector of the ID: copy-protection schemes list more, and
	// sectors of IDs the format does not use are passed over.
	const auto same = [&](const Stored& x) { return x.id == s.id; };
	const Stored* end = tr.sector.begin() + tr.count;
	const Stored* p = std::find_if(tr.sector.begin(), end, same);
	if (p == end) {
		s.damage = Damage::missing;
		return s;
	}
	s.size = int(codesize(p->n));
	s.length = p->length;
	// Only the data-error bits mean anything to an image: ST1's 0x80, the
	// end of the cylinder, is on most sectors a real drive read.
	if (s.size != f.secsize)
		s.damage = Damage::othersize;
	else if (p->length < f.secsize)
		s.damage = Damage::isshort;
	else if (p->at + f.secsize > c.filesize)
		s.damage = Damage::pastend;
	else if ((p->st1 | p->st2) & 0x20)
		s.damage = Damage::dataerror;
	else if (p->length > f.secsize)
		s.damage = p->length % f.secsize == 0 ? Damage::copies : Damage::overlong;
	else if (std::any_of(p + 1, end, same))
		s.damage = Damage::twice;
	if (readable(s.damage))
		s.at = p->at;
	return s;
}

bool signature(const unsigned char* p)
{
	return std::memcmp(p, standardsig, sigsize) == 0 || std::memcmp(p, extendedsig, sigsize) == 0;
}

int unlisted(const Container& c, const Format& f)
{
	const Track& t = c.track[0];
	for (int id = f.first; id < f.first + sectorspertrack(f); id++)
		if (c.tracks == 0 || c.sides == 0 ||
		    std::none_of(t.sector.begin(), t.sector.begin() + t.count,
				 [&](const Stored& x) { return x.id == id; }))
			return id;
	return -1;
}

void trackname(const Container& c, const Sectorat& s, char* buf, int n)
{
	if (c.sides == 2)
		std::snprintf(buf, size_t(n), "cylinder %d head %d", s.cylinder, s.head);
	else
		std::snprintf(buf, size_t(n), "track %d", s.cylinder);
}

void sectorname(const Container& c, const Sectorat& s, char* buf, int n)
{
	trackname(c, s, buf, n);
	const size_t at = std::strlen(buf);
	if (at + 1 < size_t(n))
		std::snprintf(buf + at, size_t(n) - at, " sector %02X", s.id);
}

void damagetext(const Format& f, const Sectorat& s, char* buf, int n)
{
	const size_t m = size_t(n);
	switch (s.damage) {
	case Damage::none: std::snprintf(buf, m, "it is whole"); break;
	case Damage::copies: std::snprintf(buf, m, "it is stored in %ld copies", s.length / f.secsize); break;
	case Damage::twice: std::snprintf(buf, m, "its track lists it more than once"); break;
	case Damage::overlong:
		std::snprintf(buf, m, "%ld bytes of it are stored, more than its %d", s.length, f.secsize);
		break;
	case Damage::absent: std::snprintf(buf, m, "its track is not in the file"); break;
	case Damage::unformatted: std::snprintf(buf, m, "its track is unformatted"); break;
	case Damage::noheader: std::snprintf(buf, m, "its track has no track information"); break;
	case Damage::missing: std::snprintf(buf, m, "its track has no such sector"); break;
	case Damage::othersize:
		if (s.size == 0)
			std::snprintf(buf, m, "its size code is none a controller has");
		else
			std::snprintf(buf, m, "it is of %d bytes, not %d", s.size, f.secsize);
		break;
	case Damage::isshort: std::snprintf(buf, m, "only %ld of its %d bytes are stored", s.length, f.secsize); break;
	case Damage::pastend: std::snprintf(buf, m, "the file ends inside it"); break;
	case Damage::dataerror: std::snprintf(buf, m, "it was read with a data error"); break;
	}
}

void unwritable(const Container& c, const Format& f, const Sectorat& s, const char* file, char* buf, int n)
{
	std::array<char, 64> where, why;
	sectorname(c, s, where.data(), int(where.size()));
	damagetext(f, s, why.data(), int(why.size()));
	std::snprintf(buf, size_t(n), "disk file %s: %s cannot be written: %s\n", file, where.data(), why.data());
}

long trackblocksize(const Format& f)
{
	return (infosize + (long)sectorspertrack(f) * f.secsize + 255) / 256 * 256;
}

long long containersize(const Format& f)
{
	return infosize + formattracks(f) * trackblocksize(f);
}

bool samegeometry(const Container& c, const Format& f)
{
	const long long tracks = formattracks(f);
	if (c.kind == Kind::raw || c.sides != f.sides || c.tracks != tracks / f.sides)
		return false;
	const int n = sectorspertrack(f);
	for (long long k = 0; k < std::min<long long>(tracks, maxtrackblocks); k++) {
		const Track& t = c.track[size_t(k)];
		if (t.state != Trackstate::ok)
			continue;
		if (t.count != n)
			return false;
		std::array<bool, maxsectors> seen{};
		for (int j = 0; j < n; j++) {
			const Stored& s = t.sector[size_t(j)];
			const int i = s.id - f.first;
			if (codesize(s.n) != f.secsize || i < 0 || i >= n || seen[size_t(i)])
				return false;
			seen[size_t(i)] = true;
		}
	}
	return true;
}

void diskinfo(const Format& f, const char* creator, unsigned char* block)
{
	std::fill_n(block, infosize, 0);
	std::memcpy(block, extendedinfo, sizeof extendedinfo - 1);
	std::strncpy(reinterpret_cast<char*>(block) + 34, creator, 14);
	const long long tracks = formattracks(f);
	block[48] = static_cast<unsigned char>(tracks / f.sides);
	block[49] = static_cast<unsigned char>(f.sides);
	std::fill_n(block + 52, tracks, static_cast<unsigned char>(trackblocksize(f) / 256));
}

void trackinfo(const Format& f, int t, unsigned char* block)
{
	std::fill_n(block, infosize, 0);
	std::memcpy(block, tracksig, sizeof tracksig - 1);
	const int n = sectorspertrack(f);
	const int code = __builtin_ctz(unsigned(f.secsize / 128));
	block[16] = static_cast<unsigned char>(cylinderof(f, t));
	block[17] = static_cast<unsigned char>(headof(f, t));
	block[20] = static_cast<unsigned char>(code);
	block[21] = static_cast<unsigned char>(n);
	block[22] = 0x4E;  // gap 3, as a format command leaves it
	block[23] = erased;  // the filler byte
	for (int k = 0; k < n; k++) {
		unsigned char* e = block + 24 + 8 * k;
		e[0] = block[16];
		e[1] = block[17];
		e[2] = static_cast<unsigned char>(f.first + k);
		e[3] = static_cast<unsigned char>(code);
		e[6] = static_cast<unsigned char>(f.secsize & 0xFF);
		e[7] = static_cast<unsigned char>(f.secsize >> 8);
	}
}

}  // namespace diskimage
