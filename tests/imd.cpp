// ImageDisk file fixtures.
#include "imd.h"

#include <algorithm>
#include <stdexcept>

namespace imd {

// Converts a disk description between three forms: the File struct, the bytes of an image file and
// a flat run of sectors. lay writes the bytes for both build and offset, so a reported position
// always fits the built file; parse reads the same layout back. fromraw and toraw translate to and
// from flat images, and a round trip needs the same size, first ID, sector count and sides in both
// calls. The lookups return references into vectors, so adding tracks or sectors can invalidate
// them.
Track& File::track(int cyl, int head)
{
	for (Track& t : tracks)
		if (t.cyl == cyl && t.head == head)
			return t;
	throw std::out_of_range("no such track");
}

Sector& File::sector(int cyl, int head, int id)
{
	for (Sector& s : track(cyl, head).sectors)
		if (s.id == id)
			return s;
	throw std::out_of_range("no such sector");
}

void maps(Track& t)
{
	t.cylmap = t.headmap = true;
}

// Call once per track: the code must still be a shift count, and afterwards it is 0xFF.
void sizetable(Track& t)
{
	for (Sector& s : t.sectors)
		s.size = 128 << t.code;
	t.code = 0xFF;
}

namespace {

void append(Bytes& b, const Bytes& more)
{
	b.insert(b.end(), more.begin(), more.end());
}

// The file's bytes, and where each sector's data start.
Bytes lay(const File& f, int cyl, int head, int id, size_t& at)
{
	Bytes b = bytes(f.stamp + f.comment) + Bytes{0x1A};
	for (const Track& t : f.tracks) {
		const int n = int(t.sectors.size());
		const int flags = (t.cylmap ? 0x80 : 0) | (t.headmap ? 0x40 : 0);
		append(b, Bytes{static_cast<unsigned char>(t.mode), static_cast<unsigned char>(t.cyl),
				static_cast<unsigned char>(t.head | flags), static_cast<unsigned char>(n),
				static_cast<unsigned char>(t.code)});
		for (const Sector& s : t.sectors)
			b.push_back(static_cast<unsigned char>(s.id));
		if (t.cylmap)
			for (const Sector& s : t.sectors)
				b.push_back(static_cast<unsigned char>(s.cyl < 0 ? t.cyl : s.cyl));
		if (t.headmap)
			for (const Sector& s : t.sectors)
				b.push_back(static_cast<unsigned char>(s.head < 0 ? t.head : s.head));
		// Sizes go low byte first: 512 is stored as 00 02.
		if (t.code == 0xFF)
			for (const Sector& s : t.sectors)
				append(b, Bytes{static_cast<unsigned char>(s.size & 0xFF),
						static_cast<unsigned char>(s.size >> 8)});
		for (const Sector& s : t.sectors) {
			b.push_back(static_cast<unsigned char>(s.type));
			// The type byte is already written, so this is the data's position; if an ID repeats,
			// the last match wins.
			if (t.cyl == cyl && t.head == head && s.id == id)
				at = b.size();
			if (s.type == 0)
				continue;
			if (s.type % 2 == 1)
				append(b, s.data);
			else
				b.push_back(s.data.at(0));
		}
	}
	return b;
}

std::vector<int> orderof(int first, int spt, Order order, int t)
{
	std::vector<int> ids;
	for (int k = 0; k < spt; k++)
		ids.push_back(first + k);
	// With first 1 and spt 9, half is 5 and the order is 1 6 2 7 3 8 4 9 5; the check drops the
	// missing partner of 5.
	if (order == Order::interleaved) {
		std::vector<int> v;
		const int half = (spt + 1) / 2;
		for (int k = 0; k < half; k++) {
			v.push_back(first + k);
			if (k + half < spt)
				v.push_back(first + k + half);
		}
		ids = v;
	} else if (order == Order::random) {
		// Seeding from the track number gives a shuffle that is repeatable for a given track.
		unsigned x = 2463534242u + unsigned(t) * 7919u;
		for (int k = spt - 1; k > 0; k--) {
			x ^= x << 13;
			x ^= x >> 17;
			x ^= x << 5;
			std::swap(ids[size_t(k)], ids[x % unsigned(k + 1)]);
		}
	}
	return ids;
}

}  // namespace

Bytes build(const File& f)
{
	size_t at = 0;
	return lay(f, -1, -1, -1, at);
}

bool parse(const Bytes& b, File& f)
{
	// On failure f keeps the tracks completed so far.
	f = File{};
	const auto end = std::find(b.begin(), b.end(), 0x1A);
	if (end == b.end())
		return false;
	// The stamp ends 21 bytes past the version's colon: ": dd/mm/yyyy hh:mm:ss".
	const std::string head(b.begin(), end);
	const size_t colon = head.find(':');
	// In "IMD 1.18: 04/01/2027 06:00:00" the colon is at 8, so the comment starts at 29. Without a
	// colon everything is stamp.
	const size_t split = colon == std::string::npos ? head.size() : std::min(head.size(), colon + 21);
	f.stamp = head.substr(0, split);
	f.comment = head.substr(split);
	size_t at = size_t(end - b.begin()) + 1;
	// A failed take still advances, so later ones fail too and several can be checked together.
	const auto take = [&](size_t n) {
		const size_t from = at;
		at += n;
		return at <= b.size() ? b.data() + from : nullptr;
	};
	while (at < b.size()) {
		const unsigned char* h = take(5);
		if (h == nullptr || h[0] > 5 || (h[2] & 0x3E) != 0 || (h[4] > 6 && h[4] != 0xFF))
			return false;
		Track t;
		t.mode = h[0];
		t.cyl = h[1];
		t.head = h[2] & 1;
		t.cylmap = (h[2] & 0x80) != 0;
		t.headmap = (h[2] & 0x40) != 0;
		t.code = h[4];
		const size_t n = h[3];
		const unsigned char* ids = take(n);
		// An absent map borrows the ID pointer just to pass the null check; its bytes are not read
		// as map entries.
		const unsigned char* cyls = t.cylmap ? take(n) : ids;
		const unsigned char* heads = t.headmap ? take(n) : ids;
		const unsigned char* sizes = t.code == 0xFF ? take(2 * n) : ids;
		if (ids == nullptr || cyls == nullptr || heads == nullptr || sizes == nullptr)
			return false;
		for (size_t j = 0; j < n; j++) {
			Sector s;
			s.id = ids[j];
			s.cyl = t.cylmap ? cyls[j] : -1;
			s.head = t.headmap ? heads[j] : -1;
			s.size = t.code == 0xFF ? sizes[2 * j] | sizes[2 * j + 1] << 8 : 0;
			const unsigned char* type = take(1);
			if (type == nullptr || *type > 8)
				return false;
			s.type = *type;
			// With code 2, type 1 takes 512 bytes, type 2 takes one and type 0 none.
			const size_t len = s.type == 0       ? 0
					   : s.type % 2 == 0 ? 1
					   : t.code == 0xFF  ? size_t(s.size)
							     : 128u << t.code;
			const unsigned char* d = take(len);
			if (d == nullptr)
				return false;
			s.data.assign(d, d + len);
			t.sectors.push_back(s);
		}
		f.tracks.push_back(t);
	}
	return true;
}

size_t offset(const File& f, int cyl, int head, int id)
{
	size_t at = 0;
	lay(f, cyl, head, id, at);
	// Zero can mean not found because the 0x1A and a track header precede any data.
	if (at == 0)
		throw std::out_of_range("no such sector");
	return at;
}

File fromraw(const Bytes& raw, int size, int first, int spt, Order order, bool compress, int sides)
{
	File f;
	// raw must hold whole tracks, since a remainder would start another full track.
	const size_t per = size_t(size) * size_t(spt);
	for (size_t t = 0; t * per < raw.size(); t++) {
		Track tr;
		tr.cyl = int(t) / sides;
		tr.head = int(t) % sides;
		// 512 / 128 is 4, giving code 2; size must be 128 times a power of two.
		tr.code = __builtin_ctz(unsigned(size / 128));
		for (int id : orderof(first, spt, order, int(t))) {
			// The source place follows the ID, so the storage order does not alter which data a
			// sector gets.
			const auto from = raw.begin() + long(t * per + size_t(id - first) * size_t(size));
			Sector s;
			s.id = id;
			s.data.assign(from, from + size);
			if (compress && std::all_of(s.data.begin(), s.data.end(),
						    [&](unsigned char c) { return c == s.data[0]; })) {
				s.type = 2;
				s.data.resize(1);
			}
			tr.sectors.push_back(s);
		}
		f.tracks.push_back(tr);
	}
	return f;
}

Bytes toraw(const File& f, int size, int first, int spt, int sides)
{
	const size_t track = size_t(size) * size_t(spt);
	Bytes raw;
	std::vector<bool> seen;
	for (const Track& t : f.tracks) {
		// Cylinder 3, head 1 on two sides is raw track 7.
		const size_t k = size_t(t.cyl * sides + t.head);
		if (k < seen.size() && seen[k])
			continue;
		seen.resize(std::max(seen.size(), k + 1));
		seen[k] = true;
		// Growing fills with 0xE5, which also covers tracks skipped over.
		raw.resize(std::max(raw.size(), (k + 1) * track), 0xE5);
		std::vector<bool> ids(static_cast<size_t>(spt));
		for (const Sector& s : t.sectors) {
			const int i = s.id - first;
			if (i < 0 || i >= spt || ids[size_t(i)])
				continue;
			// Marked before the checks below, so a later duplicate cannot replace an unusable
			// first sector.
			ids[size_t(i)] = true;
			if (s.type == 0 || (t.code == 0xFF ? s.size : 128 << t.code) != size)
				continue;
			const Bytes d = s.type % 2 == 1 ? s.data : Bytes(size_t(size), s.data.at(0));
			std::copy(d.begin(), d.end(), raw.begin() + long(k * track + size_t(i * size)));
		}
	}
	return raw;
}

// size must be at least the header's length, or the unsigned subtraction wraps.
Bytes noisefile(size_t size)
{
	Bytes b = bytes("IMD 1.18: 04/01/2027 05:32:23\r\nread from a Kaypro\r\n\x1A");
	const Bytes rest = noise(size - b.size(), 26);
	b.insert(b.end(), rest.begin(), rest.end());
	return b;
}

}  // namespace imd
