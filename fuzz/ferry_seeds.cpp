// The fuzzer's seed corpus: `ferry_seeds DIR` writes typical and damaged
// runs in the input layout of script.h, their images made by the tests'
// own fixture builders; `ferry_seeds DIR FILES` writes besides into FILES
// whole ImageDisk files, for imgcheck's harness.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "diskimage/layout.h"
#include "fuzz/script.h"
#include "tests/image.h"
#include "tests/imd.h"

namespace {

using namespace script;

template <class T, size_t n>
unsigned indexof(const T (&list)[n], const std::string& s)
{
	for (unsigned i = 0; i < n; i++)
		if (s == list[i])
			return i;
	std::fprintf(stderr, "ferry_seeds: %s is not in the list\n", s.c_str());
	std::exit(1);
}

// One input: the image, host content and standard output, then tokens.
struct Seed : Writer {
	explicit Seed(const Bytes& image, unsigned pad = 0, const std::string& host = "", unsigned repeat = 0,
		      unsigned out = s_null, unsigned hold = l_none, const char* format = "data")
	{
		pick(out, s_last).pick(hold, l_last).pick(indexof(formats, format), std::size(formats) - 1);
		text(image, maximage).pick(pad, 255);
		text(host, maxcontent).pick(repeat, 255);
	}
	Seed& flag(char c, const std::string& rest = "")  // 0: a bare "-"
	{
		const unsigned k = c == 0 ? std::strlen(flags) : unsigned(std::strchr(flags, c) - flags);
		pick(t_flag, t_last).pick(k, sizeof flags - 1);
		return text(rest, 3), *this;
	}
	Seed& disk(const char* d, bool attached = false)
	{
		pick(t_disk, t_last).pick(indexof(disks, d), std::size(disks) - 1);
		return pick(attached, 1), *this;
	}
	Seed& out(const char* o, bool attached = false)
	{
		pick(t_out, t_last).pick(indexof(outs, o), std::size(outs) - 1);
		return pick(attached, 1), *this;
	}
	Seed& user(const std::string& u, bool attached = false)
	{
		pick(t_user, t_last).text(u, 6).pick(attached, 1);
		return *this;
	}
	// A file argument: free text, a fixed name or entry k's name.
	Seed& name(const std::string& n, unsigned host = h_none, unsigned plant = noplant)
	{
		pick(t_name, t_last).pick(n_text, n_last).text(n, 12);
		return pick(host, h_last).pick(plant, noplant), *this;
	}
	Seed& fixedname(const char* n, unsigned host = h_none, unsigned plant = noplant)
	{
		pick(t_name, t_last).pick(n_fixed, n_last).pick(indexof(fixed, n), std::size(fixed) - 1);
		return pick(host, h_last).pick(plant, noplant), *this;
	}
	Seed& entry(unsigned k, bool lower = false, unsigned host = h_none)
	{
		pick(t_name, t_last).pick(lower ? n_lower : n_entry, n_last).pick(k, noplant - 1);
		return pick(host, h_last).pick(noplant, noplant), *this;
	}
	Seed& raw(const std::string& t)
	{
		pick(t_raw, t_last).text(t, 12);
		return *this;
	}
	// The image kept as an ImageDisk file: the sectors in that order,
	// those of one byte repeated compressed or not, the comment, and the
	// record types of sectors at those places among the file's.
	Seed& imagedisk(unsigned order, bool compress = false, unsigned comment = c_line,
			const std::vector<std::pair<unsigned, unsigned>>& typed = {}, unsigned form = f_plain)
	{
		medium = {{w_imagedisk, w_last}, {order, o_last}, {compress, 1}, {comment, c_last}, {form, f_last}};
		medium.push_back({unsigned(typed.size()), maxtyped});
		for (const auto& [k, type] : typed)
			medium.insert(medium.end(), {{k, 65535}, {type, 8}});
		return *this;
	}
	std::vector<std::pair<unsigned, unsigned>> medium;  // its choices, after the tokens
};

void write(const std::string& path, const Bytes& b)
{
	FILE* fp = std::fopen(path.c_str(), "wb");
	if (fp == nullptr || std::fwrite(b.data(), 1, b.size(), fp) != b.size() || std::fclose(fp) != 0) {
		std::perror(path.c_str());
		std::exit(1);
	}
}

void put(const char* dir, const char* name, Seed s)
{
	s.pick(t_end, t_last);
	for (const auto& [v, max] : s.medium)
		s.pick(v, max);
	write(std::string(dir) + "/" + name, s.input());
}

// The blocks of a disk of the data format (1 KB, two of them the
// directory's) as a whole disk of format `name` with blocks of that size:
// each record where the format puts it, the rest 0xE5; no longer than an
// input's image.
Bytes ondisk(const Image& im, const char* name)
{
	const diskimage::Layout l = diskimage::layout(*diskimage::builtin(name));
	static const diskimage::Medium raw{};
	Bytes disk(size_t(l.format->size), 0xE5);
	for (size_t R = 0; R * 128 < im.data.size(); R++) {
		const long long at =
			recordat(l, raw, diskimage::diskrecord(l, long(R) / l.blockrecs, long(R) % l.blockrecs));
		std::copy_n(im.data.begin() + long(R * 128), 128, disk.begin() + at);
	}
	disk.resize(std::min<size_t>(disk.size(), maximage));
	return disk;
}

// Entry i of a file with `records` records in consecutive blocks from `from`.
Image& span(Image& im, int i, const char* name, const char* type, int extent, int records, int from)
{
	im.entry(i, 0, name, type, extent, records);
	for (int s = 0; s < 16 && s * 8 < records; s++)
		im.data[i * 32 + 16 + s] = static_cast<unsigned char>(from + s);
	return im;
}

Image textfile()
{
	return Image().entry(0, 0, "NOTES", "TXT", 0, 1, {2}).record(2, 0, bytes("ab\r\ncd\r\n"), 0x1A);
}

// As CP/M 3 leaves a disk: a label, stamps in every fourth entry, NOTES.TXT
// read-only and stamped, and its password entry.
Image cpm3()
{
	Image im = textfile();
	im.data[9] |= 0x80;
	return im.stamps()
		.label(1, "LABEL", 0xB0)
		.password(2, 0, "NOTES", "TXT", 0x80)
		.field(0, stamp(17000, 12, 34), stamp(17000, 12, 34));
}

Image multiextent()
{
	Image im;
	span(im, 0, "DATA", "BIN", 1, 40, 18);
	span(im, 1, "DATA", "BIN", 0, 128, 2);
	for (int r = 0; r < 8; r++)
		im.record(2, r, repeat(static_cast<unsigned char>('A' + r), 128));
	return im;
}

// Odd record counts, an empty file, an end mark, a lone later extent, CRs,
// another user's file; the blocks overlap, as they may in a damaged image.
Image damaged()
{
	Image im;
	span(im, 0, "RC129", "", 0, 128, 2).data[15] = 129;
	span(im, 1, "RC255", "", 0, 128, 3).data[32 + 15] = 255;
	span(im, 2, "RC128", "", 0, 128, 4);
	im.entry(3, 0, "EMPTY", "", 0, 0);
	im.entry(4, 0, "ENDMARK", "TXT", 0, 128, {2, 3})
		.record(2, 0,
			bytes("\x1a"
			      "after"),
			'x');
	im.entry(5, 0, "ONLY2", "", 2, 3, {3});
	im.entry(6, 0, "CRLF", "TXT", 0, 1, {3}).record(3, 0, bytes("a\rb\r\r\nc\n\x8d\x9a\x8a"), 0x1A);
	im.entry(7, 3, "NOTES", "TXT", 0, 1, {2});
	return im;
}

// Holes, the last block, block numbers beyond the disk and the directory.
Image oddslots()
{
	Image im;
	im.entry(0, 0, "HOLES", "BIN", 0, 128, {2, 0, 3, 0, 243, 250, 255, 242, 0, 4, 5, 6, 7, 8, 9, 10});
	im.entry(1, 0, "LAST", "BIN", 0, 8, {242});
	im.entry(2, 0, "BEYOND", "BIN", 0, 16, {243, 255});
	im.entry(3, 0, "DIR", "BIN", 0, 16, {0, 1});
	return im;
}

// Every block in use, by files of one full extent each.
Image allblocks()
{
	Image im;
	for (int i = 0; i * 16 + 2 <= 242; i++)
		span(im, i, ("BIG" + std::to_string(i)).c_str(), "", 0, 128, 2 + i * 16);
	return im;
}

// Two files that share a block: replacing one must not touch the other.
Image crosslinked()
{
	return Image()
		.entry(0, 0, "A", "", 0, 16, {2, 3})
		.entry(1, 0, "B", "", 0, 8, {3})
		.record(2, 0, bytes("a"))
		.record(3, 0, bytes("b"));
}

}  // namespace

int main(int argc, char* argv[])
{
	if (argc != 2 && argc != 3) {
		std::fprintf(stderr, "usage: ferry_seeds DIR [FILES]\n");
		return 2;
	}
	const char* d = argv[1];
	const Bytes blank = Image().data;
	const std::string big(20000, '7');

	put(d, "list", Seed(blank).flag('l'));
	put(d, "list-extents", Seed(multiextent().data).flag('l'));
	put(d, "list-user", Seed(damaged().data).flag('l').user("3"));
	put(d, "list-fullout", Seed(damaged().data, 0, "", 0, s_full).flag('l'));
	put(d, "list-onto-image", Seed(textfile().data, 0, "", 0, s_image).flag('l'));
	put(d, "list-long", Seed(bytes("x"), 255).flag('l').disk("link"));

	put(d, "insert-text", Seed(blank, 0, "ab\ncd\n").flag('w').name("notes.txt", h_file));
	put(d, "insert-args",
	    Seed(blank, 0, "ab\ncd\n")
		    .flag('w', "b")
		    .name("notes.txt", h_file)
		    .name("notes.txt")
		    .name("gone.txt")
		    .fixedname("sub")
		    .name("d", h_dir)
		    .name("e", h_empty));
	put(d, "insert-binary",
	    Seed(blank, 0, std::string(128, 'Z'), 127).flag('b').flag('w').name("data.bin", h_file));
	put(d, "insert-extent-end",
	    Seed(blank, 0, std::string(127, 'x') + "\n", 126).flag('w').name("long.txt", h_file));
	put(d, "insert-unreadable", Seed(blank).flag('b').flag('w').fixedname("sub"));
	put(d, "insert-locked", Seed(blank, 0, "x\n", 0, s_null, l_shared).flag('w').name("x", h_file));
	put(d, "list-locked", Seed(blank, 0, "", 0, s_null, l_exclusive).flag('l'));
	put(d, "list-shared", Seed(blank, 0, "", 0, s_null, l_shared).flag('l'));
	put(d, "insert-pipe", Seed(blank, 0, "x\n", 0).flag('w').disk("sub/pipe").name("x", h_file));
	put(d, "attributes", Seed(cpm3().data).flag('a', "-r").name("notes.txt"));
	put(d, "cpm3-erase", Seed(cpm3().data).flag('e').name("notes.txt"));
	put(d, "cpm3-replace", Seed(cpm3().data, 0, "x\n").flag('w').flag('e').name("notes.txt", h_file));
	put(d, "extract-pipe", Seed(textfile().data).disk("sub/pipe").name("notes.txt"));
	put(d, "erase-pipe", Seed(textfile().data).flag('e').disk("sub/pipe").name("notes.txt"));
	put(d, "insert-dirfull", Seed(Image().fulldir().data, 0, "x\n").flag('w').name("new.txt", h_file));
	put(d, "insert-diskfull",
	    Seed(allblocks().data, 0, std::string(2000, 1)).flag('b').flag('w').name("more.bin", h_file));
	put(d, "insert-self",
	    Seed(damaged().data)
		    .flag('w')
		    .fixedname("/dev/full")
		    .fixedname("DRIVEH")
		    .fixedname("link")
		    .fixedname("hard"));
	put(d, "insert-fulldisk", Seed(blank, 0, "x\n").flag('w').disk("/dev/full").name("x", h_file));
	put(d, "insert-busy", Seed(blank, 0, "x\n").flag('w').disk("busy").name("x", h_file));

	put(d, "replace", Seed(textfile().data, 0, "replaced\n").flag('w').flag('e').name("notes.txt", h_file));
	put(d, "replace-then-fail",
	    Seed(multiextent().data, 0, big).flag('b').flag('w').flag('e').name("data.bin", h_file).name("gone"));
	put(d, "replace-diskfull", Seed(allblocks().data, 0, big).flag('b').flag('w').flag('e').entry(0, true, h_file));
	put(d, "replace-crosslinked", Seed(crosslinked().data, 0, big).flag('w').flag('e').name("a", h_file));
	put(d, "replace-self", Seed(textfile().data).flag('w').flag('e').fixedname("link", h_none, 1));

	put(d, "extract-stdout", Seed(textfile().data).out("-").name("notes.txt"));
	put(d, "extract-stdout-full", Seed(textfile().data, 0, "", 0, s_full).out("-", true).name("notes.txt"));
	put(d, "extract-onto-image", Seed(textfile().data, 0, "", 0, s_image).out("-").name("notes.txt"));
	put(d, "extract-file", Seed(textfile().data).flag('v').name("notes.txt").name("gone.txt"));
	put(d, "extract-devfull", Seed(textfile().data).fixedname("/dev/full", h_none, 0));
	put(d, "extract-image", Seed(textfile().data).fixedname("DRIVEH", h_none, 0).fixedname("hard", h_none, 1));
	put(d, "extract-nodir", Seed(textfile().data).fixedname("none/x", h_none, 0).fixedname("sub/x", h_none, 1));
	put(d, "extract-multiextent", Seed(multiextent().data).flag('b').out("out").entry(0).entry(1, true));
	Seed all(damaged().data);
	for (unsigned k = 0; k < 8; k++)
		all.entry(k, k % 2 != 0);
	put(d, "extract-damaged", all);
	put(d, "extract-damaged-binary", Seed(damaged().data).flag('b').out("-").entry(4).entry(5).entry(6).entry(7));
	put(d, "extract-oddslots", Seed(oddslots().data, 243).flag('b').out("-").entry(1).entry(3).entry(0).entry(2));
	for (const char* o : {"/dev/full", "DRIVEH", "link", "none/out", "sub"})
		put(d, ("extract-to-" + std::to_string(std::strlen(o))).c_str(),
		    Seed(textfile().data).out(o).name("notes.txt"));

	put(d, "erase", Seed(Image().fulldir().data).user("31").flag('e').entry(0).entry(5, true).entry(63));
	put(d, "erase-user-e5", Seed(Image().fulldir().data).user("229").flag('e').entry(0));
	put(d, "erase-twice", Seed(multiextent().data).flag('e').name("data.bin").name("data.bin"));
	put(d, "extract-wildcard", Seed(damaged().data).flag('b').fixedname("*.*").fixedname("?"));
	put(d, "extract-wildcard-out", Seed(multiextent().data).flag('b').out("-").fixedname("*.*"));
	put(d, "erase-wildcard", Seed(cpm3().data).flag('e').fixedname("*.*"));
	put(d, "attributes-wildcard", Seed(damaged().data).flag('a', "+rs").fixedname("*"));
	put(d, "rename", Seed(multiextent().data).flag('n').name("moved.bin").name("data.bin"));
	put(d, "rename-move", Seed(cpm3().data).raw("-n3:a.txt").name("notes.txt"));
	put(d, "erase-devfull", Seed(multiextent().data).flag('e').disk("/dev/full").name("data.bin"));
	put(d, "erase-missing", Seed(blank).flag('e').disk("none", true).name("a"));
	put(d, "erase-two-disks", Seed(multiextent().data).flag('e').disk("none").disk("DRIVEH").name("data.bin"));
	put(d, "erase-dir-disk", Seed(blank).flag('e').disk("sub").name("a"));

	put(d, "short-image", Seed(Bytes(1000, 0xE5)).name("a"));
	put(d, "dir-only", Seed(Bytes(2048, 0xE5)).flag('e').name("a"));
	Image full = Image::of(Bytes(250 * 1024, 0));
	for (size_t i = 2048; i < full.data.size(); i++)
		full.data[i] = static_cast<unsigned char>(i / 128 * 7 + i);
	span(full, 0, "DATA", "BIN", 0, 128, 2).data[16 + 15] = 242;
	span(full, 1, "DATA", "BIN", 1, 128, 18).data[32 + 16 + 15] = 243;
	put(d, "full-image", Seed(full.data).flag('b').out("-").entry(0).entry(1));

	// Other formats: blank disks of their size (ibm-3740's cut short, as an
	// input holds less), one padded past it, and a data image.
	const char* small[] = {"ibm-3740", "kaypro2", "osborne1"};
	const unsigned kb[] = {250, 200, 100};
	for (int k = 0; k < 3; k++) {
		const Bytes disk(kb[k] * 1024, 0xE5);
		const std::string f = small[k];
		put(d, ("format-insert-" + f).c_str(),
		    Seed(disk, 0, big, 3, s_null, l_none, small[k])
			    .flag('b')
			    .flag('w')
			    .name("big.bin", h_file)
			    .name("x.txt", h_empty));
		put(d, ("format-replace-" + f).c_str(),
		    Seed(disk, kb[k] + 2, "x\n", 0, s_null, l_none, small[k])
			    .flag('w')
			    .flag('e')
			    .name("x.txt", h_file, 3));
		put(d, ("format-data-" + f).c_str(),
		    Seed(multiextent().data, 0, "", 0, s_null, l_none, small[k]).flag('l'));
	}
	put(d, "format-option", Seed(textfile().data).flag('f', "hd1").flag('s', "1").name("notes.txt"));

	// ImageDisk files: listed, extracted, written in place, written anew
	// where a sector is compressed, and refused where one is damaged.
	const Bytes notes = ondisk(textfile(), "ibm-3740");
	const auto imdseed = [&](const Bytes& disk, const char* format) {
		return Seed(disk, 0, "x\n", 0, s_null, l_none, format);
	};
	put(d, "imd-list", imdseed(notes, "ibm-3740").imagedisk(o_inorder).flag('l'));
	put(d, "imd-extract",
	    imdseed(notes, "ibm-3740").imagedisk(o_random, true, c_line, {}, f_sizes).out("-").name("notes.txt"));
	put(d, "imd-insert-inplace",
	    imdseed(Bytes(100 * 1024, 0xE5), "osborne1")
		    .imagedisk(o_interleaved, false, c_long, {{30, 3}, {31, 3}, {34, 3}})
		    .flag('w')
		    .name("x.txt", h_file));
	put(d, "imd-insert-deleted",
	    Seed(Bytes(200 * 1024, 0xE5), 0, big, 0, s_null, l_none, "kaypro2")
		    .imagedisk(o_inorder, false, c_line, {{22, 3}, {23, 3}, {25, 3}}, f_sizes)
		    .flag('b')
		    .flag('w')
		    .name("big.bin", h_file));
	put(d, "imd-insert-anew",
	    Seed(Bytes(200 * 1024, 0xE5), 0, big, 3, s_null, l_none, "kaypro2")
		    .imagedisk(o_inorder, true, c_none)
		    .flag('b')
		    .flag('w')
		    .name("big.bin", h_file));
	put(d, "imd-replace-anew",
	    imdseed(ondisk(textfile(), "cpc-data"), "cpc-data")
		    .imagedisk(o_interleaved, true, c_line, {}, f_maps)
		    .flag('w')
		    .flag('e')
		    .name("notes.txt", h_file));
	put(d, "imd-insert-beside",
	    imdseed(ondisk(damaged(), "cpc-data"), "cpc-data")
		    .imagedisk(o_random, true)
		    .flag('w')
		    .name("x.txt", h_file));
	put(d, "imd-erase",
	    imdseed(ondisk(multiextent(), "cpc-data"), "cpc-data").imagedisk(o_random).flag('e').name("data.bin"));
	// In ibm-3740's order, track 2's sector 01 holds the directory's first
	// record, its sector 14 NOTES.TXT's first; track 40 is free.
	const std::vector<std::pair<unsigned, unsigned>> damage = {{52, 3}, {71, 5}, {1040, 0}};
	put(d, "imd-extract-damaged",
	    imdseed(notes, "ibm-3740").imagedisk(o_inorder, false, c_line, damage).flag('v').name("notes.txt"));
	put(d, "imd-insert-damaged",
	    imdseed(notes, "ibm-3740").imagedisk(o_inorder, true, c_line, damage).flag('w').name("x.txt", h_file));

	put(d, "conflict", Seed(blank).flag('l').flag('e').name("x"));
	put(d, "raw-option", Seed(textfile().data).out("out").raw("-bv").name("notes.txt"));
	put(d, "bare-options", Seed(textfile().data).flag('e').flag('u').flag('x').raw("-").name("a"));
	put(d, "bare-dash", Seed(textfile().data).flag(0).flag('-').name("a"));
	put(d, "no-args", Seed(textfile().data));
	put(d, "bare-user", Seed(textfile().data).flag('u'));
	put(d, "attached", Seed(textfile().data).user(" -0", true).out("-", true).name("notes.txt"));
	put(d, "option-after-name", Seed(textfile().data).name("notes.txt").raw("-w"));

	// Whole ImageDisk files for imgcheck: blank and compressed, holding
	// files with the sectors interleaved (and with maps, a size table and a
	// comment past the first 256 bytes), and damaged.
	if (argc == 3) {
		const std::string to = argv[2];
		write(to + "/blank.imd",
		      imd::build(imd::fromraw(Bytes(204800, 0xE5), 512, 0, 10, imd::Order::inorder, true)));
		imd::File files =
			imd::fromraw(ondisk(multiextent(), "cpc-data"), 512, 0xC1, 9, imd::Order::interleaved);
		write(to + "/files.imd", imd::build(files));
		for (imd::Track& t : files.tracks) {
			imd::maps(t);
			imd::sizetable(t);
		}
		files.comment = std::string(300, 'c');
		write(to + "/maps.imd", imd::build(files));
		Bytes whole = notes;
		whole.resize(256256, 0xE5);
		imd::File bad = imd::fromraw(whole, 128, 1, 26, imd::Order::random);
		bad.tracks[5].sectors[0].type = 5;
		bad.tracks[5].sectors[1].type = 0;
		bad.tracks[5].sectors[1].data.clear();
		bad.tracks[3].sectors.pop_back();
		write(to + "/damaged.imd", imd::build(bad));
	}
	return 0;
}
