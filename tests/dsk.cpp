// DSK and Extended DSK container fixtures.
#include "dsk.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace dsk {

namespace {

// Both signatures are 34 bytes long, so the text that build() puts at offset 34 follows directly
// on either one.
const std::string standardsig = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
const std::string extendedsig = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";

// Rounds up to a multiple of 256: 4864 stays 4864, 4865 becomes 5120, and 0 stays 0.
size_t up256(size_t n)
{
	return (n + 255) / 256 * 256;
}

// The bytes of sector s's data that the file holds.
size_t datalength(const Disk& d, const Track& t, const Sector& s)
{
	// The sector's own n plays no part in either form; it goes into the sector's entry as given,
	// so a fixture can make the two disagree.
	return d.extended ? s.data.size() : size_t(128) << t.n;
}

size_t datasize(const Disk& d, const Track& t)
{
	size_t n = 0;
	for (const Sector& s : t.sectors)
		n += datalength(d, t, s);
	return n;
}

size_t count(const Disk& d)
{
	// blocks may hold fewer or more tracks than tracks * sides says; the smaller number bounds the
	// loops, while build() still writes tracks and sides as they stand.
	return std::min(d.blocks.size(), size_t(d.tracks * d.sides));
}

// The standard form's one size of every track block.
size_t standardsize(const Disk& d)
{
	// The largest block decides: nine 512-byte sectors give 256 + 4608 = 4864, which is 0x1300.
	size_t n = 0;
	for (size_t i = 0; i < count(d); i++)
		n = std::max(n, up256(256 + datasize(d, d.blocks[i])));
	return n;
}

size_t blocksize(const Disk& d, const Track& t)
{
	// The standard form ignores formatted and spare, since its blocks share one size.
	if (!d.extended)
		return standardsize(d);
	if (!t.formatted)
		return 0;
	return up256(256 + datasize(d, t)) + size_t(t.spare) * 256;
}

}  // namespace

Track& Disk::track(int cyl, int head)
{
	// A cylinder past the end of blocks throws std::out_of_range.
	return blocks.at(size_t(cyl * sides + head));
}

Sector& Disk::sector(int cyl, int head, int id)
{
	for (Sector& s : track(cyl, head).sectors)
		if (s.id == id)
			return s;
	throw std::out_of_range("no sector " + std::to_string(id) + " on cylinder " + std::to_string(cyl));
}

Bytes build(const Disk& d)
{
	Bytes file = zeros(256);
	putat(file, 0, bytes(d.extended ? extendedsig : standardsig));
	putat(file, 34, bytes("dsk fixture"));
	file[48] = static_cast<unsigned char>(d.tracks);
	file[49] = static_cast<unsigned char>(d.sides);
	if (!d.extended) {
		const size_t size = standardsize(d);
		// Low byte first: 0x1300 is stored as 00 13.
		file[50] = static_cast<unsigned char>(size);
		file[51] = static_cast<unsigned char>(size >> 8);
	}
	for (size_t i = 0; i < count(d); i++) {
		const Track& t = d.blocks[i];
		const size_t size = blocksize(d, t);
		// The size table has one byte a block, the high one, which loses nothing because sizes are
		// multiples of 256. It is set before the skip below, so that an unformatted track gets its
		// 0.
		if (d.extended)
			file[52 + i] = static_cast<unsigned char>(size >> 8);
		if (size == 0)
			continue;
		Bytes block = zeros(256);
		if (t.info)
			putat(block, 0, bytes("Track-Info\r\n"));
		block[16] = static_cast<unsigned char>(i / size_t(d.sides));
		block[17] = static_cast<unsigned char>(i % size_t(d.sides));
		block[20] = static_cast<unsigned char>(t.n);
		block[21] = static_cast<unsigned char>(t.sectors.size());
		block[22] = 0x4E;
		block[23] = 0xE5;
		for (size_t k = 0; k < t.sectors.size(); k++) {
			const Sector& s = t.sectors[k];
			// Taken anew for each sector, because inserting the data below may move the block's
			// bytes.
			unsigned char* e = &block.at(24 + 8 * k);
			e[0] = block[16];
			e[1] = block[17];
			e[2] = static_cast<unsigned char>(s.id);
			e[3] = static_cast<unsigned char>(s.n);
			e[4] = static_cast<unsigned char>(s.st1);
			e[5] = static_cast<unsigned char>(s.st2);
			if (d.extended) {
				e[6] = static_cast<unsigned char>(s.data.size());
				e[7] = static_cast<unsigned char>(s.data.size() >> 8);
			}
			// A copy, since d is const. For the extended form the resize changes nothing, as
			// datalength() is then the size of the data itself.
			Bytes data = s.data;
			data.resize(datalength(d, t, s), 0xE5);
			block.insert(block.end(), data.begin(), data.end());
		}
		// Slack that no sector owns: noise, so that a write there shows.
		const Bytes slack = noise(size - block.size(), unsigned(i));
		block.insert(block.end(), slack.begin(), slack.end());
		file.insert(file.end(), block.begin(), block.end());
	}
	return file;
}

size_t offset(const Disk& d, int cyl, int head, int id)
{
	const size_t want = size_t(cyl * d.sides + head);
	// This walk must add up the same sizes as build() writes: the disk header, the blocks before,
	// the track header, then the sectors in stored order. In blank(0xC1), ID 0xC2 is stored third
	// on track 0, so it starts at 256 + 256 + 1024 = 1536.
	size_t pos = 256;
	if (!d.extended)
		pos += want * standardsize(d);
	else
		for (size_t i = 0; i < want; i++)
			pos += blocksize(d, d.blocks.at(i));
	const Track& t = d.blocks.at(want);
	pos += 256;
	for (const Sector& s : t.sectors) {
		if (s.id == id)
			return pos;
		pos += datalength(d, t, s);
	}
	throw std::out_of_range("no sector " + std::to_string(id) + " on cylinder " + std::to_string(cyl));
}

std::vector<int> interleaved(int first)
{
	std::vector<int> ids;
	// Even k counts up from first and odd k from first + 5; k = 7 gives first + 8 and k = 8 gives
	// first + 4.
	for (int k = 0; k < 9; k++)
		ids.push_back(first + (k % 2 == 0 ? k / 2 : 5 + k / 2));
	return ids;
}

Disk blank(int first, bool extended, int sides)
{
	Disk d;
	d.extended = extended;
	d.sides = sides;
	for (int i = 0; i < d.tracks * sides; i++) {
		Track t;
		for (int id : interleaved(first))
			t.sectors.push_back({id, 2, 0, 0, repeat(0xE5, 512)});
		d.blocks.push_back(t);
	}
	return d;
}

Place place(int r, int first, int sides)
{
	// Record 41 with first 0xC1 has t = 1 and p = 5: ID 0xC2, byte 128, on cylinder 1 of a
	// one-sided disk or cylinder 0, head 1 of a two-sided one.
	const int t = r / 36, p = r % 36;
	const int cyl = sides == 2 ? t / 2 : t, head = sides == 2 ? t % 2 : 0;
	return {cyl, head, first + p / 4, size_t(p % 4) * 128};
}

void lay(Disk& d, int first, int r0, const Bytes& raw, int sides)
{
	// A rest shorter than 128 bytes is left out. The sector's data must already reach p.byte +
	// 128, since the copy overwrites bytes and does not lengthen them.
	for (size_t k = 0; k < raw.size() / 128; k++) {
		const Place p = place(r0 + int(k), first, sides);
		Bytes& data = d.sector(p.cyl, p.head, p.id).data;
		std::copy_n(raw.begin() + long(k * 128), 128, data.begin() + long(p.byte));
	}
}

Bytes gather(const Bytes& file, const Disk& d, int first, int r0, int n, int sides)
{
	Bytes raw;
	for (int k = 0; k < n; k++) {
		const Place p = place(r0 + k, first, sides);
		// The place comes from d, not from the file's headers, so d must still have the layout
		// that the file was built with.
		const Bytes r = at(file, offset(d, p.cyl, p.head, p.id) + p.byte, 128);
		raw.insert(raw.end(), r.begin(), r.end());
	}
	return raw;
}

Bytes cut(Bytes file, size_t n)
{
	file.resize(n);
	return file;
}

Disk& drop(Disk& d, int cyl, int head, int id)
{
	std::vector<Sector>& v = d.track(cyl, head).sectors;
	// sector() returns a reference into this same vector, so the pointer difference is its index;
	// a missing ID throws before anything is erased.
	v.erase(v.begin() + (&d.sector(cyl, head, id) - v.data()));
	return d;
}

}  // namespace dsk
