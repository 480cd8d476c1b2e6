// End-to-end tests of DSK and Extended DSK containers: records found in
// their sectors by ID whatever order and size the tracks have, writes that
// change only the data of the sectors they write, runs refused whole when a
// sector they could write cannot take it, damaged sectors read as errors,
// the formats a container and a raw file each refuse, -f auto, and the pcw
// disk's own geometry record.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dsk.h"
#include "diskimage/backend.h"
#include "diskimage/format.h"
#include "diskimage/layout.h"
#include "harness.h"

namespace {

using dsk::Disk;

// A disk as the tests lay it out: the format -f names, the container, and
// the format's record arithmetic, written out here apart from the library.
struct Layout {
	std::string what, format;
	Disk disk;
	int first, off, bsh, dsm, entries, sides;

	int blocksize() const { return 128 << bsh; }
	int dirblocks() const { return entries * 32 / blocksize(); }
	int exm() const { return blocksize() / 1024 - 1; }  // dsm < 256 in all of them
	int r0() const { return off * 36; }  // block 0's first record
	int records() const { return (dsm + 1) * blocksize() / 128; }
	long long capacity() const { return (long long)(dsm + 1 - dirblocks()) * blocksize(); }

	// The container with raw (whole records) laid over it from block 0.
	Bytes with(const Bytes& raw) const
	{
		Disk d = disk;
		dsk::lay(d, first, r0(), raw, sides);
		return dsk::build(d);
	}
	// The data area of file, a container of this layout, as a raw image holds it.
	Bytes area(const Bytes& file) const { return dsk::gather(file, disk, first, r0(), records(), sides); }
	// The file with its data area's bytes zeroed: what a write may not change.
	Bytes masked(Bytes file) const
	{
		for (int r = r0(); r < r0() + records(); r++) {
			const dsk::Place p = dsk::place(r, first, sides);
			const size_t at = dsk::offset(disk, p.cyl, p.head, p.id) + p.byte;
			std::fill_n(file.begin() + long(at), 128, 0);
		}
		return file;
	}
};

Layout cpcdata(const std::string& what, Disk d = dsk::blank(0xC1))
{
	return {what, "cpc-data", d, 0xC1, 0, 3, 179, 64, 1};
}

Layout cpcsystem(const std::string& what, Disk d = dsk::blank(0x41))
{
	return {what, "cpc-system", d, 0x41, 2, 3, 170, 64, 1};
}

Layout pcw(const std::string& what, Disk d = dsk::blank(0x01))
{
	return {what, "pcw", d, 0x01, 1, 3, 174, 64, 1};
}

// A pcw disk whose first sector begins with these bytes, boot code after them.
Disk pcwrecord(const Bytes& record, int sides)
{
	Disk d = dsk::blank(0x01, true, sides);
	Bytes& first = d.sector(0, 0, 0x01).data;
	first = noise(512, 9);
	putat(first, 0, record);
	return d;
}

// One side of 40 tracks, 2 reserved, blocks of 2048 bytes, 3 of them the
// directory: dsm ((40 - 2) * 36) >> 4 less 1, 192 entries.
const Bytes onesided = {0x00, 0x00, 40, 9, 2, 2, 4, 3, 0, 0, 0, 0, 0, 0, 0, 0};
// Two sides alternating (bit 7 of the sidedness set, which means nothing),
// 1 reserved track, 4 directory blocks of 2048: dsm ((80 - 1) * 36) >> 4 less 1.
const Bytes twosided = {0x03, 0x81, 40, 9, 2, 1, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

Layout pcwone(const std::string& what)
{
	return {what, "pcw", pcwrecord(onesided, 1), 0x01, 2, 4, 84, 192, 1};
}

Layout pcwtwo(const std::string& what)
{
	return {what, "pcw", pcwrecord(twosided, 2), 0x01, 1, 4, 176, 256, 2};
}

// The layout with noise in every record of its data area: a write that
// lands in the wrong sector, or that fills up a sector it only partly
// writes, shows. Its directory is made blank by with().
Layout noisy(Layout L)
{
	dsk::lay(L.disk, L.first, L.r0(), noise(size_t(L.records()) * 128, 4), L.sides);
	return L;
}

// A cpc-data disk whose track blocks are of many sizes: slack after the
// data, sectors of IDs the format does not use (one damaged, one another
// format's first), and a track's IDs in reverse.
Disk varied()
{
	Disk d = dsk::blank(0xC1);
	for (int t = 0; t < 40; t++) {
		dsk::Track& track = d.track(t);
		track.spare = t % 3;
		if (t % 4 == 1)
			track.sectors.insert(track.sectors.begin() + 3, {0xD1, 1, 0, 0x20, noise(256, unsigned(t))});
		if (t % 4 == 3)
			track.sectors.insert(track.sectors.begin(), {0x41, 2, 0, 0, noise(512, unsigned(t))});
		if (t % 5 == 2)
			std::reverse(track.sectors.begin(), track.sectors.end());
	}
	return d;
}

struct File {
	std::string name, type;
	Bytes data;  // padded with zeros to whole records
};

// The data area of a blank disk of L after the files were inserted one
// after another: entries from 0, blocks from the first after the directory,
// each entry 16 blocks, its extent byte and record count as CP/M 2.2 has
// them under L's exm. Up to the last block used; 0xE5 where nothing is.
// (No file here is a whole number of 128-record extents, which gets an
// entry of its own for the next, empty, one.)
Bytes withfiles(const Layout& L, const std::vector<File>& files)
{
	const int perblock = L.blocksize() / 128;
	Bytes raw = repeat(0xE5, size_t(L.records()) * 128);
	int entry = 0, block = L.dirblocks();
	for (const File& f : files) {
		Bytes data = f.data;
		data.resize((data.size() + 127) / 128 * 128, 0);
		const int records = int(data.size() / 128);
		int done = 0, x = 0;
		do {
			const int n = std::min(records - done, 16 * perblock);
			unsigned char* e = &raw[size_t(entry++) * 32];
			std::fill_n(e, 32, 0);
			for (int k = 0; k < 8; k++)
				e[1 + k] = k < int(f.name.size()) ? f.name[k] : ' ';
			for (int k = 0; k < 3; k++)
				e[9 + k] = k < int(f.type.size()) ? f.type[k] : ' ';
			e[12] = static_cast<unsigned char>(x * (L.exm() + 1) + (n > 0 ? (n - 1) / 128 : 0));
			e[15] = static_cast<unsigned char>(n > 0 ? n - (n - 1) / 128 * 128 : 0);
			for (int k = 0; k * perblock < n; k++) {
				e[16 + k] = static_cast<unsigned char>(block);
				const int from = (done + k * perblock) * 128;
				const int len = std::min(perblock, n - k * perblock) * 128;
				std::copy_n(data.begin() + from, len, raw.begin() + long(block) * L.blocksize());
				block++;
			}
			done += n;
			x++;
		} while (done < records);
	}
	raw.resize(size_t(std::max(block, L.dirblocks())) * size_t(L.blocksize()));
	return raw;
}

Bytes entry(const std::string& name, const std::string& type, int extent, int records)
{
	Bytes e = Bytes{0} + bytes(name + std::string(8 - name.size(), ' ')) +
		  bytes(type + std::string(3 - type.size(), ' '));
	return e + Bytes{static_cast<unsigned char>(extent), 0, 0, static_cast<unsigned char>(records)};
}

std::vector<std::string> on(const Layout& L, const std::vector<std::string>& args)
{
	return concat({"-d", "d.dsk", "-f", L.format}, args);
}

// ---- Where writes land ---------------------------------------------------

struct Spot {
	int cyl, head, id;
	size_t byte;
};

struct Landing {
	Layout layout;
	Spot record37;  // F.BIN's record 37, worked out by hand
	Spot dir;  // the directory's first record
	Bytes entry0;  // bytes 0 to 15 of F.BIN's first entry
};

// F.BIN, 20480 bytes, goes into a blank disk: the container becomes the
// blank one with the directory and the file's records in the sectors the
// format's arithmetic names, found by ID, and not one other byte changed.
// A replacement and an erasure then change the data area alone.
// The records that lie one after another because a sector holds them: to
// the end of the sector or of the block, and one at a time outside a
// container or under a skew.
TEST(Container, RecordsASectorHolds)
{
	// insector asks of the medium only whether it lists its sectors.
	static diskimage::Medium raw{}, listed{};
	listed.backend = &diskimage::dskmedium;
	const struct {
		const char* format;
		bool boxed;
		unsigned block;
		int record;
		int run;
	} cases[] = {
		{"cpc-data", true, 2, 0, 4}, {"cpc-data", true, 2, 1, 3},  {"cpc-data", true, 2, 3, 1},
		{"cpc-data", true, 2, 4, 4}, {"cpc-data", true, 2, 7, 1},  {"cpc-system", true, 5, 2, 2},
		{"hd1k", false, 9, 0, 1},    {"ibm-3740", false, 3, 0, 1},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::string(c.format) + " block " + std::to_string(c.block) + " record " +
			     std::to_string(c.record));
		const diskimage::Layout l = diskimage::layout(*diskimage::builtin(c.format));
		EXPECT_EQ(diskimage::insector(l, c.boxed ? listed : raw, c.block, c.record), c.run);
	}
}

TEST(Container, WritesLandInTheirSectorsAlone)
{
	const Bytes first = entry("F", "BIN", 0, 128), first2k = entry("F", "BIN", 1, 32);
	Disk twosides = dsk::blank(0xC1, false, 2);
	for (int c = 0; c < 40; c++)
		for (dsk::Sector& s : twosides.track(c, 1).sectors)
			s.data = noise(512, unsigned(c));
	const std::vector<Landing> cases = {
		{cpcdata("cpc-data, standard", dsk::blank(0xC1, false)), {1, 0, 0xC5, 128}, {0, 0, 0xC1, 0}, first},
		{noisy(cpcdata("cpc-data, extended, free sectors of noise")),
		 {1, 0, 0xC5, 128},
		 {0, 0, 0xC1, 0},
		 first},
		{noisy(cpcdata("cpc-data, tracks of many sizes and orders, other IDs among them", varied())),
		 {1, 0, 0xC5, 128},
		 {0, 0, 0xC1, 0},
		 first},
		{cpcdata("cpc-data on side 0 of a two-sided container", twosides),
		 {1, 0, 0xC5, 128},
		 {0, 0, 0xC1, 0},
		 first},
		{noisy(cpcsystem("cpc-system, extended")), {3, 0, 0x45, 128}, {2, 0, 0x41, 0}, first},
		{pcw("pcw of the default format, standard", dsk::blank(0x01, false)),
		 {2, 0, 0x05, 128},
		 {1, 0, 0x01, 0},
		 first},
		{noisy(pcwone("pcw, one-sided geometry record")), {4, 0, 0x04, 128}, {2, 0, 0x01, 0}, first2k},
		{noisy(pcwtwo("pcw, two-sided geometry record")), {1, 1, 0x08, 128}, {0, 1, 0x01, 0}, first2k},
	};
	const Bytes data = pattern(20480, 1), other = pattern(5120, 2);
	for (const Landing& c : cases) {
		const Layout& L = c.layout;
		SCOPED_TRACE(L.what);
		Sandbox sb;
		const Bytes before = L.with(withfiles(L, {}));
		sb.put("d.dsk", before);
		sb.put("f.bin", data);
		expectok(sb.ferry(on(L, {"-b", "-w", "f.bin"})));
		const Bytes got = sb.get("d.dsk");
		EXPECT_EQ(firstdiff(got, L.with(withfiles(L, {{"F", "BIN", data}}))), "");
		const Spot& r = c.record37;
		EXPECT_EQ(hexdump(at(got, dsk::offset(L.disk, r.cyl, r.head, r.id) + r.byte, 128)),
			  hexdump(at(data, 37 * 128, 128)));
		const Spot& d = c.dir;
		EXPECT_EQ(hexdump(at(got, dsk::offset(L.disk, d.cyl, d.head, d.id) + d.byte, 16)), hexdump(c.entry0));
		EXPECT_EQ(bytes(sb.ferry(on(L, {"-b", "-o", "-", "F.BIN"})).out), data);

		sb.put("f.bin", other);
		expectok(sb.ferry(on(L, {"-w", "-e", "-b", "f.bin"})));
		const Bytes replaced = sb.get("d.dsk");
		EXPECT_EQ(firstdiff(L.masked(replaced), L.masked(before)), "");
		EXPECT_EQ(bytes(sb.ferry(on(L, {"-b", "-o", "-", "F.BIN"})).out), other);

		expectok(sb.ferry(on(L, {"-e", "F.BIN"})));
		const Bytes erased = sb.get("d.dsk");
		Bytes want = L.area(replaced);
		for (int i = 0; i < L.entries; i++)
			if (want[size_t(i) * 32] == 0)
				want[size_t(i) * 32] = 0xE5;
		EXPECT_EQ(firstdiff(L.area(erased), want), "");
		EXPECT_EQ(firstdiff(L.masked(erased), L.masked(before)), "");
		expectok(sb.ferry(on(L, {"-l"})));
	}
}

// ---- Sectors a write cannot take -------------------------------------------

const File old{"OLD", "BIN", pattern(1024, 5)};  // block 2: track 0, sectors C5 and C6 on cpc-data

struct Refusal {
	const char* what;
	Layout layout;
	std::function<void(Disk&)> damage;
	std::function<size_t(const Disk&)> cut;  // the length to cut the file to, when not null
	std::vector<std::string> args;
	std::string err;
};

// A sector the run could write, the directory's or, for an insertion, one
// of a free block, that cannot take the write: the run is refused before a
// byte is written, the sector named as the container has it. Track 3
// sector C4 of cpc-data is in block 15, free.
TEST(Container, UnwritableSectorRefusesTheRun)
{
	const std::string c4 = "disk file d.dsk: track 3 sector C4 cannot be written: ";
	const std::string c1 = "disk file d.dsk: track 3 sector C1 cannot be written: ";
	const std::vector<std::string> insert = {"-b", "-w", "new.bin"};
	const Layout ext = cpcdata("extended"), standard = cpcdata("standard", dsk::blank(0xC1, false));
	const auto c4is = [](std::function<void(dsk::Sector&)> f) { return [f](Disk& d) { f(d.sector(3, 0, 0xC4)); }; };
	const std::vector<Refusal> cases = {
		{"missing sector", ext, [](Disk& d) { drop(d, 3, 0, 0xC4); }, nullptr, insert,
		 c4 + "its track has no such sector\n"},
		{"unformatted track", ext, [](Disk& d) { d.track(3).formatted = false; }, nullptr, insert,
		 c1 + "its track is unformatted\n"},
		{"no track information", ext, [](Disk& d) { d.track(3).info = false; }, nullptr, insert,
		 c1 + "its track has no track information\n"},
		{"a sector of 256 bytes", ext, c4is([](dsk::Sector& s) {
			 s.n = 1;
			 s.data.resize(256);
		 }),
		 nullptr, insert, c4 + "it is of 256 bytes, not 512\n"},
		{"300 bytes stored", ext, c4is([](dsk::Sector& s) { s.data.resize(300); }), nullptr, insert,
		 c4 + "only 300 of its 512 bytes are stored\n"},
		{"ST1 data error", ext, c4is([](dsk::Sector& s) { s.st1 = 0x20; }), nullptr, insert,
		 c4 + "it was read with a data error\n"},
		{"ST2 data error", ext, c4is([](dsk::Sector& s) { s.st2 = 0x60; }), nullptr, insert,
		 c4 + "it was read with a data error\n"},
		{"three copies", ext, c4is([](dsk::Sector& s) { s.data = s.data + noise(1024, 3); }), nullptr, insert,
		 c4 + "it is stored in 3 copies\n"},
		{"600 bytes stored", ext, c4is([](dsk::Sector& s) { s.data.resize(600, 0xE5); }), nullptr, insert,
		 c4 + "600 bytes of it are stored, more than its 512\n"},
		{"an ID listed twice", ext,
		 [](Disk& d) {
			 auto& s = d.track(3).sectors;
			 s.push_back(d.sector(3, 0, 0xC4));
		 },
		 nullptr, insert, c4 + "its track lists it more than once\n"},
		{"39 tracks", ext, [](Disk& d) { d.tracks = 39; }, nullptr, insert,
		 "disk file d.dsk: track 39 sector C1 cannot be written: its track is not in the file\n"},
		{"the file cut inside the last sector", ext, nullptr,
		 [](const Disk& d) { return dsk::offset(d, 39, 0, 0xC5) + 100; }, insert,
		 "disk file d.dsk: track 39 sector C5 cannot be written: the file ends inside it\n"},
		{"standard, missing sector", standard, [](Disk& d) { drop(d, 3, 0, 0xC4); }, nullptr, insert,
		 c4 + "its track has no such sector\n"},
		{"standard, data error", standard, c4is([](dsk::Sector& s) { s.st1 = 0x20; }), nullptr, insert,
		 c4 + "it was read with a data error\n"},
		{"replacement, a free block's sector",
		 ext,
		 c4is([](dsk::Sector& s) { s.st2 = 0x20; }),
		 nullptr,
		 {"-w", "-e", "-b", "old.bin"},
		 c4 + "it was read with a data error\n"},
		{"erasure, a directory sector in copies",
		 ext,
		 [](Disk& d) { d.sector(0, 0, 0xC2).data = repeat(0xE5, 1024); },
		 nullptr,
		 {"-e", "OLD.BIN"},
		 "disk file d.dsk: track 0 sector C2 cannot be written: it is stored in 2 copies\n"},
		{"one-sided format on a two-sided container", cpcdata("two sides", dsk::blank(0xC1, true, 2)),
		 [](Disk& d) { drop(d, 3, 0, 0xC4); }, nullptr, insert,
		 "disk file d.dsk: cylinder 3 head 0 sector C4 cannot be written: its track has no such sector\n"},
		{"pcw two-sided geometry record, block 5", pcwtwo("two sides"), [](Disk& d) { drop(d, 1, 1, 0x04); },
		 nullptr, insert,
		 "disk file d.dsk: cylinder 1 head 1 sector 04 cannot be written: its track has no such sector\n"},
	};
	for (const Refusal& c : cases) {
		SCOPED_TRACE(c.what);
		Layout L = c.layout;
		if (c.damage)
			c.damage(L.disk);
		Sandbox sb;
		Bytes file = L.with(withfiles(L, {old}));
		if (c.cut)
			file = dsk::cut(file, c.cut(L.disk));
		sb.put("d.dsk", file);
		sb.put("new.bin", pattern(1024, 6));
		sb.put("old.bin", pattern(1024, 7));
		expectrefused(sb, sb.ferry(on(L, c.args)), 1, c.err, file, "d.dsk");
	}
}

struct Passing {
	const char* what;
	Layout layout;
	std::function<void(Disk&)> damage;
	std::vector<std::string> args;
	std::vector<File> after;  // the files stored after the run
};

// What a run cannot write does not stop it: a used block's sectors, an
// erasure's free blocks, sectors of IDs the format does not use, the
// reserved tracks, the other side of a one-sided format; ST1's bit 7 alone
// is no error. The run writes as on an undamaged disk.
TEST(Container, WhatTheRunCannotWriteDoesNotStopIt)
{
	const std::vector<std::string> insert = {"-b", "-w", "new.bin"};
	const File added{"NEW", "BIN", pattern(1024, 6)};
	const std::vector<Passing> cases = {
		{"a data error in a used block",
		 cpcdata("extended"),
		 [](Disk& d) { d.sector(0, 0, 0xC6).st2 = 0x20; },
		 insert,
		 {old, added}},
		{"ST1 0x80 alone",
		 cpcdata("extended"),
		 [](Disk& d) { d.sector(3, 0, 0xC4).st1 = 0x80; },
		 insert,
		 {old, added}},
		{"damaged sectors of other IDs",
		 cpcdata("extended"),
		 [](Disk& d) {
			 auto& s = d.track(3).sectors;
			 s.insert(s.begin() + 4, {0xD4, 1, 0x20, 0, noise(300, 1)});
			 s.insert(s.begin(), {0x10, 2, 0, 0, noise(1536, 2)});
		 },
		 insert,
		 {old, added}},
		{"erasure, a free block's sector missing",
		 cpcdata("extended"),
		 [](Disk& d) { drop(d, 3, 0, 0xC4); },
		 {"-e", "OLD.BIN"},
		 {}},
		{"cpc-system, a reserved track unformatted",
		 cpcsystem("extended"),
		 [](Disk& d) { d.track(1).formatted = false; },
		 insert,
		 {old, added}},
		{"standard, a track's room larger than its sectors",
		 cpcdata("standard", dsk::blank(0xC1, false)),
		 [](Disk& d) { d.track(3).n = 3; },
		 insert,
		 {old, added}},
		{"one-sided format, side 1 unformatted",
		 cpcdata("two sides", dsk::blank(0xC1, true, 2)),
		 [](Disk& d) { d.track(3, 1).formatted = false; },
		 insert,
		 {old, added}},
	};
	for (const Passing& c : cases) {
		SCOPED_TRACE(c.what);
		Layout L = c.layout;
		c.damage(L.disk);
		Sandbox sb;
		sb.put("d.dsk", L.with(withfiles(L, {old})));
		sb.put("new.bin", added.data);
		expectok(sb.ferry(on(L, c.args)));
		Bytes want = withfiles(L, {old});
		if (!c.after.empty())
			want = withfiles(L, c.after);
		else
			want[0] = 0xE5;
		EXPECT_EQ(firstdiff(sb.get("d.dsk"), L.with(want)), "");
	}
}

// ---- Reading damaged sectors ---------------------------------------------

struct Reading {
	const char* what;
	bool extended;
	std::function<void(Disk&)> damage;
	std::function<size_t(const Disk&)> cut;
	bool error;  // else F.BIN reads whole
};

// F.BIN's 4096 bytes lie in blocks 2 to 5 of cpc-data: track 0 sectors C5
// to C9, then track 1 sectors C1 to C3, its records 24 to 27 in C2. A
// sector that cannot be read gives "disk read error in" the name as given
// and no host file; a sector in copies reads as its first copy.
TEST(Container, DamagedSectorIsAReadError)
{
	const auto c2is = [](std::function<void(dsk::Sector&)> f) { return [f](Disk& d) { f(d.sector(1, 0, 0xC2)); }; };
	const std::vector<Reading> cases = {
		{"missing", true, [](Disk& d) { drop(d, 1, 0, 0xC2); }, nullptr, true},
		{"unformatted track", true, [](Disk& d) { d.track(1).formatted = false; }, nullptr, true},
		{"no track information", true, [](Disk& d) { d.track(1).info = false; }, nullptr, true},
		{"one track", true, [](Disk& d) { d.tracks = 1; }, nullptr, true},
		{"256 bytes", true, c2is([](dsk::Sector& s) {
			 s.n = 1;
			 s.data.resize(256);
		 }),
		 nullptr, true},
		{"300 bytes stored", true, c2is([](dsk::Sector& s) { s.data.resize(300); }), nullptr, true},
		{"ST1 data error", true, c2is([](dsk::Sector& s) { s.st1 = 0x20; }), nullptr, true},
		{"ST2 data error", true, c2is([](dsk::Sector& s) { s.st2 = 0x20; }), nullptr, true},
		{"the file cut inside it", true, nullptr,
		 [](const Disk& d) { return dsk::offset(d, 1, 0, 0xC2) + 200; }, true},
		{"standard, missing", false, [](Disk& d) { drop(d, 1, 0, 0xC2); }, nullptr, true},
		{"standard, size code 1", false, c2is([](dsk::Sector& s) { s.n = 1; }), nullptr, true},
		{"standard, ST2 data error", false, c2is([](dsk::Sector& s) { s.st2 = 0x20; }), nullptr, true},
		{"three copies", true, c2is([](dsk::Sector& s) { s.data = s.data + noise(1024, 8); }), nullptr, false},
		{"ST1 0x80 alone", true, c2is([](dsk::Sector& s) { s.st1 = 0x80; }), nullptr, false},
		{"other IDs around it", true,
		 [](Disk& d) {
			 auto& s = d.track(1).sectors;
			 s.insert(s.begin() + 4, {0xC0, 2, 0x20, 0x20, noise(700, 1)});
			 s.insert(s.begin(), {0x49, 2, 0, 0, noise(512, 2)});
		 },
		 nullptr, false},
		{"a sector F.BIN does not use", true, [](Disk& d) { drop(d, 1, 0, 0xC4); }, nullptr, false},
	};
	const File f{"F", "BIN", pattern(4096, 3)};
	for (const Reading& c : cases) {
		SCOPED_TRACE(c.what);
		Layout L = cpcdata("", dsk::blank(0xC1, c.extended));
		Disk whole = L.disk;
		dsk::lay(whole, 0xC1, 0, withfiles(L, {f}));
		if (c.damage)
			c.damage(whole);
		// Laid before the damage, so that the first of a sector's copies holds its records.
		Bytes file = dsk::build(whole);
		if (c.cut)
			file = dsk::cut(file, c.cut(whole));
		Sandbox sb;
		sb.put("d.dsk", file);
		const Result r = sb.ferry(on(L, {"-b", "f.bin"}));
		if (c.error) {
			EXPECT_EQ(r.status, 1);
			EXPECT_EQ(r.err, "disk read error in f.bin\n");
			EXPECT_FALSE(sb.exists("f.bin"));
		} else {
			expectok(r);
			EXPECT_EQ(firstdiff(sb.get("f.bin"), f.data), "");
		}
		EXPECT_EQ(firstdiff(sb.get("d.dsk"), file), "");
	}
}

// The directory is track 0's sectors C1 to C4 on cpc-data; C3 holds
// entries 32 to 47.
TEST(Container, DamagedDirectorySector)
{
	const struct {
		const char* what;
		std::function<void(dsk::Sector&)> damage;
		bool error;
	} cases[] = {
		{"ST2 data error", [](dsk::Sector& s) { s.st2 = 0x20; }, true},
		{"300 bytes stored", [](dsk::Sector& s) { s.data.resize(300); }, true},
		{"size code 3",
		 [](dsk::Sector& s) {
			 s.n = 3;
			 s.data = repeat(0xE5, 1024);
		 },
		 true},
		{"two copies", [](dsk::Sector& s) { s.data = s.data + noise(512, 1); }, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Layout L = cpcdata("");
		Disk d = L.disk;
		dsk::lay(d, 0xC1, 0, withfiles(L, {old}));
		c.damage(d.sector(0, 0, 0xC3));
		const Bytes file = dsk::build(d);
		Sandbox sb;
		sb.put("d.dsk", file);
		const Result r = sb.ferry({"-d", "d.dsk", "-f", "cpc-data", "-l"});
		if (c.error)
			expectrefused(sb, r, 1, "disk read error on directory\n", file, "d.dsk");
		else
			expectok(r, " 0: OLD     .BIN\n");
	}
	// A first track without one of the format's sectors is no disk of the
	// format: another format's of fewer sectors looks so.
	Sandbox sb;
	Disk d = dsk::blank(0xC1);
	drop(d, 0, 0, 0xC2);
	sb.put("d.dsk", dsk::build(d));
	expectrefused(sb, sb.ferry({"-d", "d.dsk", "-f", "cpc-data", "-l"}), 1,
		      "disk file d.dsk is not a cpc-data disk: its first track has no sector C2\n", dsk::build(d),
		      "d.dsk");
}

// ---- Which format a file holds ---------------------------------------------

// A raw format on a container, a container format on a raw file, and a
// container format whose first sector ID is not on track 0: refused, for a
// listing as for a write, the file as it was.
TEST(Container, FormatAgainstTheFileRefused)
{
	Disk others = dsk::blank(0x11);
	const struct {
		const char* what;
		Bytes file;
		std::vector<std::string> format;
		std::string err;
	} cases[] = {
		{"no -f on a container",
		 dsk::build(dsk::blank(0xC1)),
		 {},
		 "disk file d.dsk is a DSK container; it looks like a cpc-data disk (give -f cpc-data)\n"},
		{"data on a standard container",
		 dsk::build(dsk::blank(0x41, false)),
		 {"-f", "data"},
		 "disk file d.dsk is a DSK container; it looks like a cpc-system disk (give -f cpc-system)\n"},
		{"kaypro2 on a container",
		 dsk::build(dsk::blank(0x01)),
		 {"-f", "kaypro2"},
		 "disk file d.dsk is a DSK container; it looks like a pcw disk (give -f pcw)\n"},
		{"data on a first track of two formats' sectors",
		 [] {
			 Disk d = dsk::blank(0x01);
			 for (int id = 0xC1; id <= 0xC9; id++)
				 d.track(0).sectors.push_back({id, 2, 0, 0, repeat(0xE5, 512)});
			 return dsk::build(d);
		 }(),
		 {"-f", "data"},
		 "disk file d.dsk is a DSK container; it fits formats cpc-data, pcw; give -f\n"},
		{"data on IDs of no format", dsk::build(others), {}, "disk file d.dsk is a DSK container\n"},
		{"cpc-data on a raw image",
		 Image().data,
		 {"-f", "cpc-data"},
		 "disk file d.dsk is a raw image, not a DSK container\n"},
		{"pcw on a raw image of a container's size",
		 repeat(0xE5, 194816),
		 {"-f", "pcw"},
		 "disk file d.dsk is a raw image, not a DSK container\n"},
		{"cpc-data on cpc-system",
		 dsk::build(dsk::blank(0x41)),
		 {"-f", "cpc-data"},
		 "disk file d.dsk is not a cpc-data disk: its first track has no sector C1; it looks like a "
		 "cpc-system disk (give -f cpc-system)\n"},
		{"cpc-system on pcw",
		 dsk::build(dsk::blank(0x01, false)),
		 {"-f", "cpc-system"},
		 "disk file d.dsk is not a cpc-system disk: its first track has no sector 41; it looks like a pcw "
		 "disk (give -f pcw)\n"},
		{"pcw on cpc-data",
		 dsk::build(dsk::blank(0xC1)),
		 {"-f", "pcw"},
		 "disk file d.dsk is not a pcw disk: its first track has no sector 01; it looks like a cpc-data disk "
		 "(give -f cpc-data)\n"},
		{"pcw on eight sectors 01 to 08",
		 [] {
			 Disk d = dsk::blank(0x01);
			 for (int c = 0; c < 40; c++)
				 drop(d, c, 0, 0x09);
			 return dsk::build(d);
		 }(),
		 {"-f", "pcw"},
		 "disk file d.dsk is not a pcw disk: its first track has no sector 09\n"},
		{"cpc-data on IDs of no format",
		 dsk::build(others),
		 {"-f", "cpc-data"},
		 "disk file d.dsk is not a cpc-data disk: its first track has no sector C1\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sb.put("d.dsk", c.file);
		sb.puttext("new.txt", "new\n");
		for (const auto& mode : {std::vector<std::string>{"-l"}, std::vector<std::string>{"-w", "new.txt"}}) {
			SCOPED_TRACE(joined(mode));
			expectrefused(sb, sb.ferry(concat(concat({"-d", "d.dsk"}, c.format), mode)), 1, c.err, c.file,
				      "d.dsk");
		}
	}
}

// A container that comes down a pipe has no header to read apart from its
// directory: it is known by the directory's first bytes, and refused too.
TEST(Container, PipedContainerRefused)
{
	Sandbox sb;
	sb.put("d.dsk", dsk::build(dsk::blank(0xC1)));
	for (const auto& [program, status] : {std::pair{IMGFERRY " -l -d", 1}, {IMGCHECK, 2}}) {
		SCOPED_TRACE(program);
		const Result r = sb.run({"/bin/sh", "-c", std::string("cat d.dsk | ") + program + " /dev/stdin"});
		EXPECT_EQ(r.status, status);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, "disk file /dev/stdin is a DSK container\n");
	}
	const Result r = sb.run({"/bin/sh", "-c", "cat d.dsk | " IMGFERRY " -f cpc-data -l -d /dev/stdin"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "disk file /dev/stdin is not a regular file: a DSK container is read only from one\n");
}

// -f auto takes the format track 0's IDs name, and lists, extracts and
// writes as that format does.
TEST(Container, AutoTakesTheFormatOfTrackZero)
{
	const File hello{"HELLO", "TXT", bytes("hello\r\n") + repeat(0x1A, 121)};
	for (const Layout& L : {cpcdata("cpc-data"), cpcsystem("cpc-system"),
				pcw("pcw, standard", dsk::blank(1, false)), pcwtwo("pcw, two-sided geometry record")}) {
		SCOPED_TRACE(L.what);
		Sandbox sb;
		sb.put("d.dsk", L.with(withfiles(L, {hello})));
		const std::vector<std::string> a = {"-d", "d.dsk", "-f", "auto"};
		expectok(sb.ferry(concat(a, {"-l"})), " 0: HELLO   .TXT\n");
		expectok(sb.ferry(concat(a, {"-o", "-", "HELLO.TXT"})), "hello\n");
		sb.put("g.bin", pattern(3000, 4));
		expectok(sb.ferry(concat(a, {"-b", "-w", "g.bin"})));
		EXPECT_EQ(firstdiff(sb.get("d.dsk"), L.with(withfiles(L, {hello, {"G", "BIN", pattern(3000, 4)}}))),
			  "");
	}
}

// ---- The pcw disk's geometry record ---------------------------------------

// Each disk holds HELLO.TXT where its geometry record (or the default of a
// first sector of 0xE5) puts the directory and block 2; a two-sided one
// alternates tracks between the sides, so that a 12 KiB file crosses them.
TEST(Container, PcwFollowsItsGeometryRecord)
{
	Disk twosides = dsk::blank(0x01, true, 2);
	for (int c = 0; c < 40; c++)
		for (dsk::Sector& s : twosides.track(c, 1).sectors)
			s.data = noise(512, unsigned(c));
	const Bytes big = pattern(12288, 8);
	for (const Layout& L : {pcw("0xE5 throughout"), pcw("0xE5, a two-sided container: side 0", twosides),
				pcwone("one side, 2 reserved tracks"), pcwtwo("two sides alternating")}) {
		SCOPED_TRACE(L.what);
		Sandbox sb;
		sb.put("d.dsk", L.with(withfiles(L, {{"HELLO", "TXT", big}})));
		expectok(sb.ferry(on(L, {"-l"})), " 0: HELLO   .TXT\n");
		expectok(sb.ferry(on(L, {"-b", "-o", "-", "HELLO.TXT"})), std::string(big.begin(), big.end()));
	}
}

// The geometry record's figures give the disk's capacity and entries: a
// file of every free block fits and one record more does not; as many
// files as entries fit and one more does not.
TEST(Container, CapacityAndEntriesAsTheFormatGives)
{
	for (const Layout& L : {cpcdata("cpc-data"), cpcsystem("cpc-system"), pcw("pcw, default"),
				pcwone("pcw, one-sided geometry record"), pcwtwo("pcw, two-sided geometry record")}) {
		SCOPED_TRACE(L.what);
		Sandbox sb;
		const Bytes blank = L.with(withfiles(L, {}));
		const Bytes whole = pattern(size_t(L.capacity()), 9);
		sb.put("d.dsk", blank);
		sb.put("f.bin", whole);
		expectok(sb.ferry(on(L, {"-b", "-w", "f.bin"})));
		EXPECT_EQ(firstdiff(bytes(sb.ferry(on(L, {"-b", "-o", "-", "F.BIN"})).out), whole), "");

		sb.put("d.dsk", blank);
		sb.put("f.bin", whole + zeros(128));
		const Result full = sb.ferry(on(L, {"-b", "-w", "f.bin"}));
		EXPECT_EQ(full.status, 1);
		EXPECT_EQ(full.err, "disk is full\n");

		sb.put("d.dsk", blank);
		std::vector<std::string> names;
		for (int i = 0; i < L.entries; i++) {
			names.push_back("e" + std::to_string(i) + ".bin");
			sb.put(names.back(), Bytes{});
		}
		sb.put("x.bin", Bytes{});
		expectok(sb.ferry(on(L, concat({"-b", "-w"}, names))));
		const Result over = sb.ferry(on(L, {"-b", "-w", "x.bin"}));
		EXPECT_EQ(over.status, 1);
		EXPECT_EQ(over.err, "directory full on x.bin\n");
	}
}

// A first sector that is neither a geometry record nor 0xE5 throughout, a
// sidedness other than one side or alternate sides, and a two-sided
// geometry record on a one-sided container: refused, the file as it was.
TEST(Container, PcwGeometryRecordRefused)
{
	Bytes e5 = repeat(0xE5, 512);
	e5[300] = 0xE6;
	Bytes successive = twosided;
	successive[1] = 0x02;
	const struct {
		const char* what;
		Disk disk;
		std::string err;
	} cases[] = {
		{"0xE5 but for one byte", pcwrecord(e5, 1), "disk file d.dsk holds no geometry record\n"},
		{"first byte 2", pcwrecord(Bytes{2} + at(onesided, 1, 15), 1),
		 "disk file d.dsk holds no geometry record\n"},
		{"boot code alone", pcwrecord(Bytes{0xC3}, 1), "disk file d.dsk holds no geometry record\n"},
		{"successive sides", pcwrecord(successive, 2),
		 "disk file d.dsk holds a geometry record of sidedness 2, which is not supported\n"},
		{"two-sided geometry record, one-sided container", pcwrecord(twosided, 1),
		 "disk file d.dsk has one side, not the two of a pcw disk\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		const Bytes file = dsk::build(c.disk);
		sb.put("d.dsk", file);
		sb.puttext("new.txt", "new\n");
		for (const auto& mode : {std::vector<std::string>{"-l"}, std::vector<std::string>{"-w", "new.txt"}}) {
			SCOPED_TRACE(joined(mode));
			expectrefused(sb, sb.ferry(concat({"-d", "d.dsk", "-f", "pcw"}, mode)), 1, c.err, file,
				      "d.dsk");
		}
	}
}

// ---- Raw and container ---------------------------------------------------

// The same files put into a cpc-data container and into a raw image of a
// format defined with cpc-data's figures come out the same, and the two
// hold the same data area byte for byte.
TEST(Container, RawAndContainerHoldTheSameFiles)
{
	Sandbox sb;
	sb.puttext("formats", "cpcraw spt=36 bsh=3 exm=0 dsm=179 drm=63 al0=0xC0 al1=0 off=0\n");
	const Env env("IMGFERRY_FORMATS", sb.path("formats").c_str());
	const Layout L = cpcdata("");
	sb.put("d.dsk", L.with(withfiles(L, {})));
	ASSERT_EQ(sb.blank({"-f", "cpcraw", "r.img"}).status, 0);
	std::string text;
	for (int i = 0; i < 400; i++)
		text += "line " + std::to_string(i) + "\n";
	sb.puttext("a.txt", text);
	sb.put("b.bin", pattern(30000, 1));
	sb.put("c.bin", noise(1000, 2));
	const std::vector<std::pair<std::string, std::string>> disks = {{"d.dsk", "cpc-data"}, {"r.img", "cpcraw"}};
	for (const auto& [disk, format] : disks) {
		const std::vector<std::string> a = {"-d", disk, "-f", format};
		expectok(sb.ferry(concat(a, {"-w", "a.txt"})));
		expectok(sb.ferry(concat(a, {"-b", "-w", "b.bin", "c.bin"})));
		expectok(sb.ferry(concat(a, {"-l"})), " 0: A       .TXT\n 0: B       .BIN\n 0: C       .BIN\n");
		expectok(sb.ferry(concat(a, {"-o", "-", "A.TXT"})), text);
		EXPECT_EQ(firstdiff(bytes(sb.ferry(concat(a, {"-b", "-o", "-", "B.BIN"})).out),
				    pattern(30000, 1) + zeros(80)),
			  "");
		EXPECT_EQ(firstdiff(bytes(sb.ferry(concat(a, {"-b", "-o", "-", "C.BIN"})).out),
				    noise(1000, 2) + zeros(24)),
			  "");
	}
	Bytes raw = sb.get("r.img");
	ASSERT_LE(raw.size(), size_t(L.records()) * 128);
	raw.resize(size_t(L.records()) * 128, 0xE5);
	EXPECT_EQ(firstdiff(L.area(sb.get("d.dsk")), raw), "");
}

}  // namespace
