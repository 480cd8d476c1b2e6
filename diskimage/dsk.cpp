// The DSK and Extended DSK containers' back-end: their headers read into
// the track table, and the headers of a new Extended DSK container.
#include "diskimage/backend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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

// Reads the track information block at `at` into t, its sectors' data
// following it, none of them past the track block's `size` bytes.
void readtrack(Window& w, bool extended, long long at, long size, Track& t)
{
	const unsigned char* info = windowat(w, at, infosize);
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
		const int n = e[3];  // its size code
		s.st1 = e[4];
		s.st2 = e[5];
		// An extended container gives each sector's stored length; a
		// standard one stores every sector at the track's size. A length of
		// 0, which some writers of the extended form leave, is the size.
		// A standard track's sectors of a smaller code than its own have
		// their data at the start of their room, and no copies.
		const long given = e[6] | e[7] << 8;
		const long room = extended && given != 0 ? given : codesize(extended ? n : info[20]);
		s.size = int(codesize(n));
		s.unavailable = false;
		s.compressed = false;
		s.at = data;
		data += room;
		s.length = int(std::max<long long>(0, std::min(data, end) - s.at));
		if (!extended)
			s.length = std::min(s.length, s.size);
	}
}

// The container's headers: the disk information block in head, then each
// track block's information block.
void opendsk(int fd, const unsigned char* info, Medium& c)
{
	Window w;
	w.fd = fd;
	w.filesize = c.filesize;
	const bool extended = std::memcmp(info, extendedsig, sigsize) == 0;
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
		const long size = extended ? long(info[size_t(52 + k)]) * 256 : standardsize;
		if (size == 0)
			t.state = Trackstate::unformatted;
		else
			readtrack(w, extended, at, size, t);
		at += size;
	}
}

// Whether the 8 bytes at p start a DSK container.
bool signature(const unsigned char* p)
{
	return std::memcmp(p, standardsig, sigsize) == 0 || std::memcmp(p, extendedsig, sigsize) == 0;
}

bool isdsk(const unsigned char* p, long n)
{
	return n >= sigsize && signature(p);
}

}  // namespace

const Backend dskmedium = {"a DSK container", false, isdsk, opendsk, readplaces, writeplaces, nullptr, nullptr};

namespace {

// The information blocks of a new Extended DSK container of format f,
// every sector formatted with IDs in order: the disk's, naming its
// creator, and track t's; and the size of each track block.
long trackblocksize(const Format& f)
{
	return (infosize + (long)sectorspertrack(f) * f.secsize + 255) / 256 * 256;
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

}  // namespace

long long containersize(const Format& f)
{
	return infosize + formattracks(f) * trackblocksize(f);
}

long long blanksize(const Format& f)
{
	return containerformat(f) ? containersize(f) : f.blank;
}

void blankbytes(const Format& f, const char* creator, long long at, unsigned char* p, long n)
{
	std::fill_n(p, n, erased);
	if (!containerformat(f))
		return;
	const long long tracks = formattracks(f);
	const long block = trackblocksize(f);
	if (at == 0)
		diskinfo(f, creator, p);
	// From the first track whose block starts within the bytes asked for.
	for (long long t = at == 0 ? 0 : (at - infosize + block - 1) / block;
	     t < tracks && infosize + t * block < at + n; t++)
		trackinfo(f, int(t), p + (infosize + t * block - at));
}

}  // namespace diskimage
