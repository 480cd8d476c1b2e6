// End-to-end tests of ImageDisk files: records found in their sectors by
// ID whatever order, maps, size table and comment the tracks have, every
// record type read or refused as its damage, -f auto naming the format,
// writes in place that change only the sectors' data, and the refusals of
// a format no ImageDisk file holds, of imgblank and of imgdisk.
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "diskimage/medium.h"
#include "harness.h"
#include "imd.h"

namespace {

using imd::Order;

// A format as an ImageDisk file keeps it: its sectors, and how the tests
// make a disk of it with the programs: a raw image, or the sectors of the
// Extended DSK container imgblank makes (each track block 256 bytes of
// header, then the sectors in order).
struct Kind {
	std::string format;
	int size, first, spt;
	bool container;
};
const std::vector<Kind> kinds = {
	{"ibm-3740", 128, 1, 26, false},  {"kaypro2", 512, 0, 10, false},     {"osborne1", 256, 1, 10, false},
	{"cpc-data", 512, 0xC1, 9, true}, {"cpc-system", 512, 0x41, 9, true}, {"pcw", 512, 1, 9, true},
};
const Kind& kaypro2 = kinds[1];
const Kind& cpcdatakind = kinds[3];

// The raw sectors of a disk of kind k, made blank by imgblank with `file`
// (F.BIN) written into it by imgferry.
Bytes disk(const Kind& k, const Bytes& file)
{
	Sandbox sb;
	const std::string name = k.container ? "d.dsk" : "d.img";
	EXPECT_EQ(sb.blank({"-f", k.format, name}).status, 0);
	sb.put("f.bin", file);
	if (!file.empty())
		expectok(sb.ferry({"-f", k.format, "-d", name, "-b", "-w", "f.bin"}));
	const Bytes b = sb.get(name);
	if (!k.container)
		return b;
	const size_t track = size_t(k.size * k.spt), block = (256 + track + 255) / 256 * 256;
	Bytes raw;
	for (size_t at = 256; at + block <= b.size(); at += block)
		raw.insert(raw.end(), b.begin() + long(at + 256), b.begin() + long(at + 256 + track));
	return raw;
}

imd::File imagedisk(const Kind& k, const Bytes& raw, Order order = Order::inorder, bool compress = false)
{
	return imd::fromraw(raw, k.size, k.first, k.spt, order, compress);
}

const Bytes data = pattern(5000, 7);

// Every built-in format ImageDisk files hold, its sectors stored in order,
// interleaved or at random, compressed or not: the file read out as from
// the raw disk, -f auto naming the format, imgcheck finding nothing.
TEST(ImageDisk, EveryFormatRead)
{
	for (const Kind& k : kinds) {
		const Bytes raw = disk(k, data);
		for (const Order order : {Order::inorder, Order::interleaved, Order::random})
			for (const bool compress : {false, true}) {
				SCOPED_TRACE(k.format + " order " + std::to_string(int(order)) +
					     (compress ? " compressed" : ""));
				Sandbox sb;
				const Bytes file = imd::build(imagedisk(k, raw, order, compress));
				sb.put("d.imd", file);
				const Result r = sb.ferry({"-f", k.format, "-d", "d.imd", "-b", "-o", "-", "F.BIN"});
				EXPECT_EQ(r.status, 0);
				EXPECT_EQ(r.err, "");
				EXPECT_EQ(r.out.size(), 5120u);
				EXPECT_EQ(firstdiff(bytes(r.out.substr(0, 5000)), data), "");
				expectok(sb.ferry({"-f", "auto", "-d", "d.imd", "-l"}), " 0: F       .BIN\n");
				const Result c = sb.check({"-f", "auto", "d.imd"});
				EXPECT_EQ(c.status, 0);
				EXPECT_EQ(c.err, "");
				EXPECT_EQ(
					c.out.rfind("format " + k.format + "\n" + header + "   0  F.BIN          5120",
						    0),
					0u)
					<< c.out;
				EXPECT_EQ(firstdiff(sb.get("d.imd"), file), "");
			}
	}
}

// The track's maps, its size table and the comment change nothing of where
// a sector's data lie.
TEST(ImageDisk, MapsSizeTableAndComments)
{
	const Bytes raw = disk(cpcdatakind, data);
	const std::vector<std::pair<std::string, std::function<void(imd::File&)>>> cases = {
		{"cylinder and head maps",
		 [](imd::File& f) {
			 for (imd::Track& t : f.tracks) {
				 imd::maps(t);
				 t.sectors[0].cyl = 77;  // a logical cylinder of its own
			 }
		 }},
		{"size table",
		 [](imd::File& f) {
			 for (imd::Track& t : f.tracks)
				 imd::sizetable(t);
		 }},
		{"every map and the size table",
		 [](imd::File& f) {
			 for (imd::Track& t : f.tracks) {
				 imd::maps(t);
				 imd::sizetable(t);
			 }
		 }},
		{"no comment", [](imd::File& f) { f.comment = ""; }},
		{"a comment of 70 KB", [](imd::File& f) { f.comment = "\r\n" + std::string(70 * 1024, 'c'); }},
		{"modes 0 to 5",
		 [](imd::File& f) {
			 for (size_t t = 0; t < f.tracks.size(); t++)
				 f.tracks[t].mode = int(t % 6);
		 }},
	};
	for (const auto& [what, change] : cases) {
		SCOPED_TRACE(what);
		imd::File f = imagedisk(cpcdatakind, raw, Order::interleaved, true);
		change(f);
		Sandbox sb;
		sb.put("d.imd", imd::build(f));
		const Result r = sb.ferry({"-f", "auto", "-d", "d.imd", "-b", "-o", "-", "F.BIN"});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(firstdiff(bytes(r.out.substr(0, 5000)), data), "");
		EXPECT_EQ(sb.check({"-f", "cpc-data", "d.imd"}).status, 0);
	}
}

// F.BIN starts in block 2, track 0's sector C5 (blocks 0 and 1, the
// directory, are C1 to C4), and goes on to track 1's C6. Each record type
// of that sector, read or refused, and imgcheck's finding of it.
TEST(ImageDisk, RecordTypes)
{
	const Bytes raw = disk(cpcdatakind, data);
	const std::string where = "track 0 sector C5";
	const struct {
		int type;
		std::string damage;  // imgcheck's text; empty where it reads
	} cases[] = {
		{1, ""},
		{2, ""},
		{3, ""},
		{4, ""},
		{0, "its data are unavailable"},
		{5, "it was read with a data error"},
		{6, "it was read with a data error"},
		{7, "it was read with a data error"},
		{8, "it was read with a data error"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.type);
		imd::File f = imagedisk(cpcdatakind, raw, Order::random);
		imd::Sector& s = f.sector(0, 0, 0xC5);
		const Bytes whole = s.data;
		// A compressed record of the sector's own bytes where they are one
		// byte repeated, so that it reads as the same.
		if (c.type % 2 == 0 && c.type != 0) {
			std::fill(s.data.begin(), s.data.end(), 0x5A);
			s.data.resize(1);
		}
		s.type = c.type;
		Bytes want = data;
		if (c.type % 2 == 0 && c.type != 0)
			std::fill_n(want.begin(), 512, 0x5A);
		Sandbox sb;
		const Bytes file = imd::build(f);
		sb.put("d.imd", file);
		const Result r = sb.ferry({"-f", "cpc-data", "-d", "d.imd", "-b", "f.bin"});
		const Result k = sb.check({"-f", "cpc-data", "d.imd"});
		if (c.damage.empty()) {
			expectok(r);
			const Bytes out = sb.get("f.bin");
			EXPECT_EQ(firstdiff(Bytes(out.begin(), out.begin() + 5000), want), "");
			EXPECT_EQ(k.status, 0);
			EXPECT_EQ(k.out.find("image:"), std::string::npos) << k.out;
		} else {
			EXPECT_EQ(r.status, 1);
			EXPECT_EQ(r.err, "disk read error in f.bin\n");
			EXPECT_FALSE(sb.exists("f.bin"));
			EXPECT_EQ(k.status, 1);
			EXPECT_NE(k.out.find("image: problem bad-sector: " + where + ": " + c.damage + "\n"),
				  std::string::npos)
				<< k.out;
		}
		EXPECT_EQ(firstdiff(sb.get("d.imd"), file), "");
	}
}

// A missing ID, a sector of another size and a file cut inside a track
// are the sector's damage too.
TEST(ImageDisk, MissingAndShortSectors)
{
	const Bytes raw = disk(cpcdatakind, data);
	const struct {
		std::string what, finding;
		std::function<void(imd::File&)> change;
	} cases[] = {
		{"missing", "track 1 sector C2: its track has no such sector",
		 [](imd::File& f) { f.track(1).sectors.erase(f.track(1).sectors.begin() + 1); }},
		{"256 bytes", "track 1 sector C2: it is of 256 bytes, not 512",
		 [](imd::File& f) {
			 f.track(1).code = 0xFF;
			 for (imd::Sector& s : f.track(1).sectors)
				 s.size = s.id == 0xC2 ? 256 : 512;
			 f.sector(1, 0, 0xC2).data.resize(256);
		 }},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		imd::File f = imagedisk(cpcdatakind, raw);
		c.change(f);
		Sandbox sb;
		sb.put("d.imd", imd::build(f));
		const Result r = sb.ferry({"-f", "cpc-data", "-d", "d.imd", "-b", "f.bin"});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, "disk read error in f.bin\n");
		const Result k = sb.check({"-f", "cpc-data", "d.imd"});
		EXPECT_EQ(k.status, 1);
		EXPECT_NE(k.out.find("image: problem bad-sector: " + c.finding + "\n"), std::string::npos) << k.out;
	}
	// The file cut inside track 39: every sector of it past the end.
	Sandbox sb;
	Bytes file = imd::build(imagedisk(cpcdatakind, raw));
	file.resize(imd::offset(imagedisk(cpcdatakind, raw), 39, 0, 0xC1) + 100);
	sb.put("d.imd", file);
	const Result k = sb.check({"-f", "cpc-data", "d.imd"});
	EXPECT_EQ(k.status, 1);
	EXPECT_NE(k.out.find("image: problem bad-track: track 39: the file ends inside it\n"), std::string::npos)
		<< k.out;
	expectok(sb.ferry({"-f", "cpc-data", "-d", "d.imd", "-b", "-o", "-", "F.BIN"}),
		 std::string(data.begin(), data.end()) + std::string(120, '\0'));
}

// Writes where every sector written is stored whole (01, or 03 deleted
// data, which stays 03): in place, the file byte for byte what the same
// write makes of the raw disk, laid out as the ImageDisk file was.
TEST(ImageDisk, WritesInPlace)
{
	const Bytes other = pattern(3000, 9);
	for (const Order order : {Order::inorder, Order::random}) {
		SCOPED_TRACE(int(order));
		Sandbox raw;
		raw.put("d.img", disk(kaypro2, data));
		raw.put("g.bin", other);
		imd::File before = imagedisk(kaypro2, raw.get("d.img"), order);
		// Two deleted-data sectors among those G.BIN's blocks 10 and 11
		// take, track 3's sectors 0 to 3.
		before.sector(3, 0, 1).type = 3;
		before.sector(3, 0, 2).type = 3;
		expectok(raw.ferry({"-f", "kaypro2", "-d", "d.img", "-b", "-w", "g.bin"}));
		expectok(raw.ferry({"-f", "kaypro2", "-d", "d.img", "-e", "F.BIN"}));
		imd::File after = imagedisk(kaypro2, raw.get("d.img"), order);
		after.sector(3, 0, 1).type = 3;
		after.sector(3, 0, 2).type = 3;
		Sandbox sb;
		sb.put("d.imd", imd::build(before));
		sb.put("g.bin", other);
		expectok(sb.ferry({"-f", "kaypro2", "-d", "d.imd", "-b", "-w", "g.bin"}));
		expectok(sb.ferry({"-f", "kaypro2", "-d", "d.imd", "-e", "F.BIN"}));
		EXPECT_EQ(firstdiff(sb.get("d.imd"), imd::build(after)), "");
		expectok(sb.ferry({"-f", "auto", "-d", "d.imd", "-l"}), " 0: G       .BIN\n");
	}
}

// A change that could write a sector stored compressed writes the whole
// file anew, through a temporary file and a rename: each sector written
// stored whole, every other byte as it was (the sectors it could have
// written but did not still compressed). A change that fails, or that a
// sector with another damage refuses, leaves the file as it was and no
// other file behind.
TEST(ImageDisk, CompressedSectorsWrittenAnew)
{
	const Bytes other = pattern(3000, 9);
	Sandbox raw;
	raw.put("d.img", disk(kaypro2, data));
	raw.put("g.bin", other);
	const Bytes file = imd::build(imagedisk(kaypro2, raw.get("d.img"), Order::interleaved, true));
	expectok(raw.ferry({"-f", "kaypro2", "-d", "d.img", "-b", "-w", "g.bin"}));
	const Bytes insertedraw = raw.get("d.img");
	const Bytes inserted = imd::build(imagedisk(kaypro2, insertedraw, Order::interleaved, true));
	expectok(raw.ferry({"-f", "kaypro2", "-d", "d.img", "-e", "F.BIN"}));
	const Bytes erased = imd::build(imagedisk(kaypro2, raw.get("d.img"), Order::interleaved, true));

	Sandbox sb;
	sb.put("d.imd", file);
	sb.put("g.bin", other);
	sb.put("big.bin", pattern(250000, 2));
	const auto before = sb.snapshot();
	const Result full = sb.ferry({"-f", "kaypro2", "-d", "d.imd", "-b", "-w", "big.bin"});
	EXPECT_EQ(full.status, 1);
	EXPECT_EQ(full.err, "disk is full\n");
	EXPECT_EQ(sb.snapshot(), before);
	expectok(sb.ferry({"-f", "kaypro2", "-d", "d.imd", "-b", "-w", "g.bin"}));
	EXPECT_EQ(firstdiff(sb.get("d.imd"), inserted), "");
	expectok(sb.ferry({"-f", "kaypro2", "-d", "d.imd", "-e", "F.BIN"}));
	EXPECT_EQ(firstdiff(sb.get("d.imd"), erased), "");
	EXPECT_EQ(sb.files(), (std::vector<std::string>{"big.bin", "d.imd", "g.bin"}));
	const Result r = sb.ferry({"-f", "auto", "-d", "d.imd", "-b", "-o", "-", "G.BIN"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(firstdiff(bytes(r.out.substr(0, 3000)), other), "");

	// A sector of another size than any format's, larger than ImageDisk's
	// own, among the tracks: copied as it is.
	const auto big = [](imd::File f) {
		imd::Track& t = f.track(5);
		imd::sizetable(t);
		imd::Sector odd;
		odd.id = 0x40;
		odd.size = 10000;
		odd.data = pattern(10000, 5);
		t.sectors.insert(t.sectors.begin() + 3, odd);
		return imd::build(f);
	};
	sb.put("d.imd", big(imagedisk(kaypro2, disk(kaypro2, data), Order::interleaved, true)));
	expectok(sb.ferry({"-f", "kaypro2", "-d", "d.imd", "-b", "-w", "g.bin"}));
	EXPECT_EQ(firstdiff(sb.get("d.imd"), big(imagedisk(kaypro2, insertedraw, Order::interleaved, true))), "");

	// A free sector read with a data error refuses the change whole.
	imd::File bad = imagedisk(kaypro2, disk(kaypro2, data), Order::interleaved, true);
	bad.sector(20, 0, 3).type = 6;
	const Bytes damaged = imd::build(bad);
	sb.put("d.imd", damaged);
	const Result b = sb.ferry({"-f", "kaypro2", "-d", "d.imd", "-b", "-w", "g.bin"});
	EXPECT_EQ(b.status, 1);
	EXPECT_EQ(b.err, "disk file d.imd: track 20 sector 03 cannot be written: it was read with a data error\n");
	EXPECT_EQ(firstdiff(sb.get("d.imd"), damaged), "");
}

// A format no ImageDisk file holds, and no -f, are refused in the words
// that say what to give; imgdisk refuses an ImageDisk file as its data
// image and as its whole disk. The sound file of each kind still works.
TEST(ImageDisk, Refusals)
{
	Sandbox sb;
	const Bytes file = imd::build(imagedisk(kaypro2, disk(kaypro2, data)));
	sb.put("d.imd", file);
	sb.put("n.bin", pattern(100, 1));
	const std::string give = "disk file d.imd is an ImageDisk file; give -f FORMAT\n";
	for (const auto& args : std::vector<std::vector<std::string>>{{"-l"},
								      {"-b", "-w", "n.bin"},
								      {"-f", "data", "-l"},
								      {"-f", "hd1k", "-l"},
								      {"-f", "z80pack-hd", "-l"}}) {
		SCOPED_TRACE(joined(args));
		const Result r = sb.ferry(concat({"-d", "d.imd"}, args));
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, give);
	}
	const Result c = sb.check({"d.imd"});
	EXPECT_EQ(c.status, 2);
	EXPECT_EQ(c.err, give);
	const Result o = sb.ferry({"-d", "d.imd", "-f", "osborne1", "-l"});
	EXPECT_EQ(o.status, 1);
	EXPECT_EQ(o.err, "disk file d.imd is not an osborne1 disk: its first track has no sector 0A; it looks like a "
			 "kaypro2 disk (give -f kaypro2)\n");
	ASSERT_EQ(sb.blank({"-f", "ibm-3740", "w.img"}).status, 0);
	const Bytes whole = sb.get("w.img");
	// A kaypro2 disk whose comment makes it of a whole 8-inch disk's size.
	imd::File w = imagedisk(kaypro2, disk(kaypro2, data));
	w.comment = "";
	w.comment = std::string(256256 - imd::build(w).size(), 'c');
	sb.put("w.imd", imd::build(w));
	ASSERT_EQ(sb.get("w.imd").size(), 256256u);
	const Result a = sb.ferry({"-d", "w.imd", "-f", "kaypro2", "-l"});
	expectok(a, " 0: F       .BIN\n");
	for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
		     {{"-w", "w.img", "d.imd"}, "disk file d.imd is an ImageDisk file, not a data image\n"},
		     {{"w.imd", "o.img"}, "disk file w.imd is an ImageDisk file\n"},
		     {{"-w", "w.imd", "w.img"}, "disk file w.imd is an ImageDisk file\n"}}) {
		SCOPED_TRACE(joined(args));
		const Result r = sb.disk(args);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, err);
	}
	EXPECT_EQ(firstdiff(sb.get("w.img"), whole), "");
	EXPECT_FALSE(sb.exists("o.img"));
	EXPECT_EQ(firstdiff(sb.get("d.imd"), file), "");
	expectok(sb.ferry({"-d", "d.imd", "-f", "kaypro2", "-l"}), " 0: F       .BIN\n");
}

// imgblank makes no ImageDisk file: one of another format, or of no
// format's sectors, is refused as a DSK container is; one of the format's
// geometry, stored whole, is made blank in its sectors, in place.
TEST(ImageDisk, Blank)
{
	Sandbox sb;
	const Bytes file = imd::build(imagedisk(kaypro2, disk(kaypro2, data)));
	sb.put("d.imd", file);
	const struct {
		std::vector<std::string> args;
		std::string err;
	} cases[] = {
		{{"-f", "cpc-data"}, "d.imd is an ImageDisk file of another geometry than a cpc-data disk\n"},
		{{"-f", "osborne1"}, "d.imd is an ImageDisk file of another geometry than an osborne1 disk\n"},
		{{}, "d.imd is an ImageDisk file\n"},
		{{"-f", "hd1k", "-s", "0"}, "d.imd is an ImageDisk file\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(joined(c.args));
		const Result r = sb.blank(concat(c.args, {"d.imd"}));
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(firstdiff(sb.get("d.imd"), file), "");
	}
	expectok(sb.blank({"-f", "kaypro2", "d.imd"}));
	EXPECT_EQ(firstdiff(sb.get("d.imd"), imd::build(imagedisk(kaypro2, disk(kaypro2, {})))), "");
}

// The medium writes a sector where its data lie, and refuses one stored
// compressed, which has no bytes of its own to take the write: nothing of
// the file changes. The control: the whole sector beside it takes it.
TEST(ImageDisk, MediumWritesWholeSectorsAlone)
{
	Sandbox sb;
	imd::File f;
	f.tracks.push_back({});
	f.tracks[0].sectors = {{0, 1, Bytes(512, 0x11)}, {1, 2, Bytes{0x22}}};
	const Bytes before = imd::build(f);
	sb.put("d.imd", before);
	const int fd = open(sb.path("d.imd").c_str(), O_RDWR);
	ASSERT_GE(fd, 0);
	struct stat st {};
	ASSERT_EQ(fstat(fd, &st), 0);
	static diskimage::Medium m;
	diskimage::probe(fd, st, m);
	const diskimage::Format& kaypro = *diskimage::builtin("kaypro2");
	const Bytes rec(128, 0x33);
	const struct {
		int index;
		diskimage::Damage damage;
		long written;
	} cases[] = {{0, diskimage::Damage::none, 128}, {1, diskimage::Damage::compressed, -1}};
	Bytes after = before;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.index);
		const diskimage::Sectorat s = diskimage::findsector(m, kaypro, 0, c.index);
		ASSERT_EQ(s.damage, c.damage);
		EXPECT_EQ(diskimage::writesectors(m, fd, rec.data(), long(rec.size()), s.at), c.written);
		if (c.written > 0)
			std::copy(rec.begin(), rec.end(), after.begin() + long(imd::offset(f, 0, 0, s.id)));
		EXPECT_EQ(sb.get("d.imd"), after);
	}
	close(fd);
}

}  // namespace
