// What a fuzz input says, as the harness reads it with LLVM's
// FuzzedDataProvider and the seed generator writes it. The provider takes
// each choice (an integer from 0 to a maximum, in as few bytes as the
// maximum needs, high byte first) from the end of the input, and texts and
// the image from its front. In the order read:
//
//   choice  standard output (Stdout)
//   choice  a lock the harness holds on the image (Hold)
//   choice  the image's format, of formats[]; any but the first is given
//           as -f NAME before the tokens
//   choice  image length, then that many image bytes
//   choice  padding: the image is filled up with 0xE5 to this many KB
//   choice  host content length, then the content
//   choice  host repeat: host files hold the content this many times + 1
//   tokens  of the command line, each a choice of Token and its parts
//           (below), until t_end or the input runs out
//   choice  what the image file is (Wrap): the image itself, or, for a
//           format whose sectors are known, an ImageDisk file of its
//           sectors in the format's geometry, whole tracks, the last
//           filled up with 0xE5, at most one track past the disk's; for
//           that file alone, then:
//   choice    the order its tracks store their sectors in (Order)
//   choice    compression: 1 stores each sector of one byte repeated as 02
//   choice    its comment (Comment)
//   choice    its tracks' form (Form): plain, with cylinder and head maps,
//             or with a table of sizes in place of the size code
//   choice    how many sectors get a record type of their own, up to
//             maxtyped; for each, a choice of 0 to 65535, its place among
//             the file's sectors as stored (modulo their count), and a
//             choice of its type, 0 to 8: of a compressed type, the sector's
//             first byte is its fill; of 00, its data are gone
//
// What the image file is comes last, so that an input written before it
// was, which ends with its tokens, still means a raw image.
//
// text(n) is a choice of length up to n and that many bytes, read as far
// as a zero byte, with "/" made "_": no argument leaves the private
// directory. "attached" is a choice of -dVALUE over -d VALUE; "plant" one
// of the entry that gets the argument's key, noplant for none.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace script {

enum Stdout : unsigned { s_null, s_full, s_image, s_last = s_image };
enum Hold : unsigned { l_none, l_shared, l_exclusive, l_last = l_exclusive };

enum Token : unsigned {
	t_end,
	t_flag,  // choice of flags[], text(3): "-" letter rest
	t_disk,  // choice of disks[], attached: -d
	t_out,  // choice of outs[], attached: -o
	t_user,  // text(6), attached: -u
	t_name,  // choice of Source and its name, choice of Host, plant
	t_raw,  // text(12): any argument at all
	t_last = t_raw,
};

// Where a file argument's name comes from: text(12), entry k's NAME.TYP
// (choice of entry; n_lower lower-cases it), or a choice of fixed[].
enum Source : unsigned { n_text, n_entry, n_lower, n_fixed, n_last = n_fixed };

// What the argument's name is on the host, where nothing is there yet.
enum Host : unsigned { h_file, h_empty, h_none, h_dir, h_last = h_dir };

// The formats of images that fit an input: the default and the small
// disks, and cpc-data, whose disks only an ImageDisk file holds here.
inline constexpr const char* formats[] = {"data", "ibm-3740", "kaypro2", "osborne1", "cpc-data"};

enum Wrap : unsigned { w_raw, w_imagedisk, w_last = w_imagedisk };
enum Order : unsigned { o_inorder, o_interleaved, o_random, o_last = o_random };
enum Comment : unsigned { c_none, c_line, c_long, c_last = c_long };  // c_long: 20000 bytes
enum Form : unsigned { f_plain, f_maps, f_sizes, f_last = f_sizes };
inline constexpr unsigned maxtyped = 3;

// Letters of t_flag; a choice past them gives a bare "-".
inline constexpr char flags[] = "belvwdoufsx-an";
// The private directory holds the image DRIVEH, the directory sub, and
// link (a symbolic link) and hard (a hard link) to the image, and sub/pipe
// (a pipe holding the image's start); "busy" is an image that can be read
// but not opened for writing.
inline constexpr const char* disks[] = {"DRIVEH", "none", "sub", "/dev/full", "link", "busy", "sub/pipe"};
inline constexpr const char* outs[] = {"-", "out", "DRIVEH", "link", "none/out", "sub", "/dev/full"};
inline constexpr const char* fixed[] = {"DRIVEH",    "link",      "hard", "sub", "sub/x", "none/x",
					"/dev/null", "/dev/full", "*.*",  "?",   "*"};

inline constexpr unsigned maximage = 250 * 1024;
inline constexpr unsigned maxcontent = 65535;
inline constexpr unsigned noplant = 64;  // the plant choice that plants nothing

// Writes an input in this layout: choices to the back, texts to the front.
struct Writer {
	std::vector<unsigned char> front, back;  // back in the order it is read

	Writer& pick(unsigned v, unsigned max)
	{
		int n = 0;
		while (n < 4 && (max >> (8 * n)) > 0)
			n++;
		while (n-- > 0)
			back.push_back(static_cast<unsigned char>(v >> (8 * n)));
		return *this;
	}
	template <class Text>
	Writer& text(const Text& s, unsigned max)
	{
		if (s.size() > max)
			std::abort();  // the harness would read less
		pick(unsigned(s.size()), max);
		front.insert(front.end(), s.begin(), s.end());
		return *this;
	}
	std::vector<unsigned char> input() const
	{
		std::vector<unsigned char> in = front;
		in.insert(in.end(), back.rbegin(), back.rend());
		return in;
	}
};

}  // namespace script
