// The ImageDisk back-end: a disk kept sector by sector behind an ASCII
// header ("IMD v.vv: dd/mm/yyyy hh:mm:ss") and a comment ended by 0x1A.
// Each track then gives its mode, cylinder, head (bit 7: a cylinder map
// follows; bit 6: a head map), sector count and size code (128 << n; 0xFF:
// a table of 16-bit sizes follows the maps), its numbering map of sector
// IDs, and one record for each sector in the map's order: 00 unavailable,
// 01 data, 02 one byte that fills the sector, 03 and 04 the same of
// deleted data, 05 to 08 the same four read with a data error.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/io.h"
#include "diskimage/backend.h"

namespace diskimage {

namespace {

// The places of the sectors stored compressed: past any file, a room for
// each track block's sector, so that a place names the one byte it reads
// as. A room holds the largest sector a format has: no read of a sector of
// another size than its format's comes here.
constexpr long long compressedplaces = 1LL << 40;
constexpr long roomsize = maxsecsize;

long long placeof(int k, int j)
{
	return compressedplaces + ((long long)k * maxsectors + j) * roomsize;
}

// Whether the n bytes at p start an ImageDisk file: "IMD ", a version,
// ": ", the date and time, then a comment ended by 0x1A, which may run
// past the probe's bytes when n reaches them.
bool isimagedisk(const unsigned char* p, long n)
{
	n = std::min<long>(n, probesize);
	long at = 4;
	if (n < at || std::memcmp(p, "IMD ", 4) != 0)
		return false;
	const auto digit = [&](long k) { return k < n && p[k] >= '0' && p[k] <= '9'; };
	const long version = at;
	while (at < n && (digit(at) || p[at] == '.'))
		at++;
	if (at == version || at + 2 > n || p[at] != ':' || p[at + 1] != ' ')
		return false;
	at += 2;
	// dd/mm/yyyy hh:mm:ss, each letter below a digit.
	static constexpr char stamp[] = "00/00/0000 00:00:00";
	for (const char* s = stamp; *s != '\0'; s++, at++)
		if (*s == '0' ? !digit(at) : at >= n || p[at] != *s)
			return false;
	return std::find(p + at, p + n, 0x1A) != p + n || n == probesize;
}

enum Byte { mode, cylinder, head, count, code };
constexpr int cylindermap = 0x80, headmap = 0x40;

// The last record type ImageDisk writes: a record of a higher one ends
// what can be read of its track.
constexpr int lasttype = 8;

// The bytes that follow a record's type for a sector of `size` bytes:
// none for an unavailable one, its data for an odd type, its one byte for
// an even one.
long recordbytes(int type, long size)
{
	return type == 0 ? 0 : type % 2 == 1 ? size : 1;
}

// A track's header: its five bytes, then its maps and any size table,
// which `rest` points at in the window until the window's next read.
struct Header {
	std::array<unsigned char, 5> h{};
	const unsigned char* rest = nullptr;
	long restsize = 0;
	std::array<unsigned char, 255> ids{};
	std::array<long, 255> size{};
};

// Reads the header of the track at `at` into t: false where the file ends
// inside it or it is none ImageDisk writes.
bool readheader(Window& w, long long at, Header& t)
{
	const unsigned char* h = windowat(w, at, 5);
	if (h == nullptr)
		return false;
	std::copy_n(h, 5, t.h.begin());
	const int n = h[count], c = h[code];
	if (h[mode] > 5 || (h[head] & 0x3E) != 0 || (c > 6 && c != 0xFF))
		return false;
	const long maps = n * (1L + (h[head] & cylindermap ? 1 : 0) + (h[head] & headmap ? 1 : 0));
	const long sizes = c == 0xFF ? 2L * n : 0;
	const unsigned char* p = windowat(w, at + 5, maps + sizes);
	if (p == nullptr)
		return false;
	t.rest = p;
	t.restsize = maps + sizes;
	for (int j = 0; j < n; j++) {
		t.ids[size_t(j)] = p[j];
		t.size[size_t(j)] = c == 0xFF ? long(p[maps + 2 * j] | p[maps + 2 * j + 1] << 8) : 128L << c;
	}
	return true;
}

// Reads the track at `at` into t: where the next one starts, or -1 where
// the file ends inside it or it is none ImageDisk writes.
long long readtrack(Window& w, long long at, Track& t)
{
	Header hd;
	if (!readheader(w, at, hd))
		return -1;
	const int n = hd.h[count];
	at += 5 + hd.restsize;
	t.state = Trackstate::ok;
	t.count = std::min(n, maxsectors);
	for (int j = 0; j < n; j++) {
		const unsigned char* r = windowat(w, at, 1);
		if (r == nullptr || r[0] > lasttype) {
			t.state = r == nullptr ? Trackstate::cut : Trackstate::noheader;
			return -1;
		}
		const int type = r[0];
		const bool whole = type % 2 == 1;
		const unsigned char* fill = type != 0 && !whole ? windowat(w, at + 1, 1) : nullptr;
		if (type != 0 && !whole && fill == nullptr) {
			t.state = Trackstate::cut;
			return -1;
		}
		if (j < maxsectors) {
			Stored& s = t.sector[size_t(j)];
			s.id = hd.ids[size_t(j)];
			s.size = hd.size[size_t(j)];
			s.unavailable = type == 0;
			s.st1 = type >= 5 ? 0x20 : 0;  // a data error, as a DSK track says one
			s.st2 = type == 3 || type == 4 || type == 7 || type == 8 ? 0x40 : 0;  // deleted data
			s.type = static_cast<unsigned char>(type);
			s.compressed = fill != nullptr;
			s.fill = fill != nullptr ? fill[0] : 0;
			s.at = at + 1;
			s.length = type == 0 ? 0
				   : whole   ? long(std::max(0LL, std::min<long long>(s.size, w.filesize - s.at)))
					     : s.size;
		}
		at += 1 + recordbytes(type, hd.size[size_t(j)]);
	}
	return at;
}

// The bytes of a file being written anew, gathered into requests of a
// buffer's size.
struct Out {
	int fd = -1;
	bool ok = true;
	long n = 0;
	std::array<unsigned char, 16384> buf;
};

void flush(Out& o)
{
	o.ok = o.ok && common::writefull(o.fd, o.buf.data(), o.n) == o.n;
	o.n = 0;
}

// n bytes of p, or with p nullptr n of the byte b.
void put(Out& o, const unsigned char* p, long n, unsigned char b = 0)
{
	while (n > 0) {
		if (o.n == long(o.buf.size()))
			flush(o);
		const long k = std::min(n, long(o.buf.size()) - o.n);
		if (p != nullptr) {
			std::copy_n(p, k, o.buf.data() + o.n);
			p += k;
		} else {
			std::fill_n(o.buf.data() + o.n, k, b);
		}
		o.n += k;
		n -= k;
	}
}

// Where the header's comment ends: the place of its 0x1A, or where the
// file ends or cannot be read before one. Each byte read, the 0x1A too,
// goes to o where it is given.
long long commentend(Window& w, Out* o = nullptr)
{
	long long at = 0;
	for (const unsigned char* p; (p = windowat(w, at, 1)) != nullptr; at++) {
		if (o != nullptr)
			put(*o, p, 1);
		if (p[0] == 0x1A)
			break;
	}
	return at;
}

void openimagedisk(int fd, const unsigned char*, Medium& m)
{
	Window w;
	w.fd = fd;
	w.filesize = m.filesize;
	long long at = commentend(w) + 1;
	// A track of a cylinder and head already read, or past the table's
	// tracks, is passed over: the first copy of a track is the one read.
	// Only the slots of the tracks read are set, and those of the tracks
	// missing among them made absent: the table past the disk's tracks is
	// memory a small disk never needs.
	int tracks = 0;
	bool two = false;
	std::array<bool, maxtrackblocks> got{};
	while (at > 0 && at < m.filesize) {
		const unsigned char* h = windowat(w, at, 5);
		const int k = h == nullptr ? maxtrackblocks : 2 * h[cylinder] + (h[head] & 1);
		Track spare;
		const bool used = k < maxtrackblocks && !got[size_t(k)];
		Track& t = used ? m.track[size_t(k)] : spare;
		t.state = Trackstate::absent;
		t.count = 0;
		at = readtrack(w, at, t);
		got[size_t(std::min(k, maxtrackblocks - 1))] |= used;
		if (used && t.state != Trackstate::absent) {
			tracks = std::max(tracks, k / 2 + 1);
			two = two || k % 2 == 1;
		}
	}
	for (int k = 0; k < 2 * tracks; k++)
		if (!got[size_t(k)] && (two || k % 2 == 0))
			m.track[size_t(k)].state = Trackstate::absent;
	m.tracks = tracks;
	m.sides = two ? 2 : 1;
	if (!two)
		for (int c = 1; c < tracks; c++)
			m.track[size_t(c)] = m.track[size_t(2 * c)];
	for (int k = 0; k < tracks * m.sides; k++) {
		Track& t = m.track[size_t(k)];
		for (int j = 0; j < t.count; j++)
			if (t.sector[size_t(j)].compressed)
				t.sector[size_t(j)].at = placeof(k, j);
	}
}

// A place of the file is read from it; one of a compressed sector is its
// byte, as many times as asked, up to the sector's end.
long readimagedisk(const Medium& m, int fd, const iovec* v, int k, long long at)
{
	if (at < compressedplaces)
		return readplaces(m, fd, v, k, at);
	long done = 0;
	for (int j = 0; j < k; j++) {
		auto* p = static_cast<unsigned char*>(v[j].iov_base);
		const long n = long(v[j].iov_len);
		for (long got = 0; got < n;) {
			const long long room = (at + done - compressedplaces) / roomsize;
			const long within = long((at + done - compressedplaces) % roomsize);
			const Stored& s = m.track[size_t(room / maxsectors)].sector[size_t(room % maxsectors)];
			const long l = std::min(n - got, std::max(0L, s.size - within));
			if (l == 0)
				return done;
			std::fill_n(p + got, l, static_cast<unsigned char>(s.fill));
			got += l;
			done += l;
		}
	}
	return done;
}

// A sector stored whole is written where its data lie; one stored
// compressed has no bytes of its own to take a write, and is written only
// anew (copyimagedisk).
long writeimagedisk(const Medium& m, int fd, const iovec* v, int k, long long at, bool once)
{
	if (at < compressedplaces)
		return writeplaces(m, fd, v, k, at, once);
	errno = EINVAL;
	return -1;
}

// The file's n bytes from `at` on as they are, a chunk at a time through
// the window; false where they cannot be read.
constexpr long chunk = 8192;
bool putfrom(Out& o, Window& w, long long at, long long n)
{
	for (long long done = 0; done < n;) {
		const long k = long(std::min<long long>(n - done, chunk));
		const unsigned char* p = windowat(w, at + done, k);
		if (p == nullptr)
			return false;
		put(o, p, k);
		done += k;
	}
	return true;
}

// The file walked as openimagedisk reads it, each byte put out as it is
// but for the records of marked sectors; what it cannot take for a track
// (a record of no type ImageDisk writes, a file cut short) goes out as it
// is, with all that follows it.
bool copyimagedisk(const Medium& m, const short* marks, int from, int to, bool settle)
{
	Window w;
	w.fd = from;
	w.filesize = m.filesize;
	Out o;
	o.fd = to;
	// Past the comment's 0x1A, the last byte put where there is one.
	long long at = commentend(w, &o);
	if (o.n > 0 && o.buf[size_t(o.n - 1)] == 0x1A)
		at++;
	std::array<bool, maxtrackblocks> seen{};
	while (at < m.filesize) {
		Header hd;
		if (!readheader(w, at, hd))
			break;
		const int n = hd.h[count];
		const int k = trackblock(m, hd.h[cylinder], hd.h[head] & 1);
		const bool first = k < maxtrackblocks && !seen[size_t(k)];
		if (first)
			seen[size_t(k)] = true;
		const std::array<long, 255>& size = hd.size;
		put(o, hd.h.data(), 5);
		put(o, hd.rest, hd.restsize);
		at += 5 + hd.restsize;
		bool whole = true;
		for (int j = 0; j < n && whole; j++) {
			const unsigned char* r = windowat(w, at, 1);
			const int type = r != nullptr ? r[0] : 0xFF;
			const long len = recordbytes(type, size[size_t(j)]);
			const int mark = first && j < maxsectors ? marks[k * maxsectors + j] : 0;
			// A sector larger than any format's is never written: as it is.
			if (r != nullptr && type <= lasttype && len > maxsecsize && at + 1 + len <= m.filesize) {
				if (!putfrom(o, w, at, 1 + len))
					return false;
				at += 1 + len;
				continue;
			}
			const unsigned char* d = r != nullptr && type <= lasttype && len <= maxsecsize
							 ? windowat(w, at, 1 + len)
							 : nullptr;
			whole = d != nullptr;
			if (!whole)
				break;
			const auto fill = static_cast<unsigned char>(mark - 1);
			const unsigned char stored = static_cast<unsigned char>(type - 1),
					    packed = static_cast<unsigned char>(type + 1);
			if (mark != 0 && !settle && (type == 2 || type == 4)) {
				put(o, &stored, 1);
				put(o, nullptr, size[size_t(j)], fill);
			} else if (mark != 0 && settle && (type == 1 || type == 3) &&
				   std::all_of(d + 1, d + 1 + len, [&](unsigned char b) { return b == fill; })) {
				put(o, &packed, 1);
				put(o, &fill, 1);
			} else {
				put(o, d, 1 + len);
			}
			at += 1 + len;
		}
		if (!whole)
			break;
	}
	const bool read = putfrom(o, w, at, m.filesize - at);
	flush(o);
	return read && o.ok;
}

// Between two sectors stored whole one after another lies the second's
// record type, kept as the track listed it.
int gapimagedisk(const Medium& m, int slot)
{
	const int j = slot % maxsectors;
	if (j == 0)
		return -1;
	const Track& t = m.track[size_t(slot / maxsectors)];
	const Stored& a = t.sector[size_t(j - 1)];
	const Stored& b = t.sector[size_t(j)];
	const auto whole = [](const Stored& s) { return !s.compressed && !s.unavailable && s.length == s.size; };
	if (!whole(a) || !whole(b) || a.at + a.size + 1 != b.at)
		return -1;
	return b.type;
}

}  // namespace

const Backend imagediskmedium = {"an ImageDisk file", true,           isimagedisk,   openimagedisk,
				 readimagedisk,       writeimagedisk, copyimagedisk, gapimagedisk};

}  // namespace diskimage
