// libFuzzer harness for imgferry. Each input is decoded into a command line
// (mode, flags, -u text, -o and -d choices, file arguments), host file
// contents and the bytes of a disk image. The image and the host files go
// into a private directory; ferry::run() then works on them in-process, and
// the raw directory bytes also go straight through the directory operations
// and through extraction of every file the directory holds.
//
// Built with -DFUZZ_SEEDS, this file is instead the seed generator:
// `ferry_seeds DIR` writes a small corpus of typical and damaged images in
// the same input layout.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imgferry/ferry.h"

namespace {

using namespace diskimage;
using Bytes = std::vector<unsigned char>;

// The input layout, which the decoder and the seed generator share:
//
//   byte 0    bits 0-2 the mode (below), bit 3 -b, bit 4 -v,
//             bits 5-6 -o (none, "-", a host file, an odd target),
//             bit 7 -u given
//   byte 1    extras (below)
//   byte 2    number of file arguments, modulo 5
//   byte 3    image padding: if not 0, the image is filled up with 0xE5 to
//             this many KB
//   byte 4    length of the user text (modulo 16), then the text; it is the
//             -u value, and in the two raw-option modes also the body of one
//             extra option argument
//   2 bytes   host content length (little-endian), then the content
//   1 byte    host repeat: the host file is the content this many times + 1
//   per file argument: a source byte (bits 6-7 the source, bits 0-5 an
//             entry index), a kind byte (bits 0-2), a length (modulo 32)
//             and that much literal text
//   the rest  the image bytes
//
// Whatever the input lacks reads as zero bytes.
enum Modecode : uint8_t {
	m_list, m_extract, m_insert, m_erase, m_replace,
	m_conflict,   // -l together with -e
	m_rawextract, // extraction plus one option argument made of the user text
	m_rawerase,   // erase mode plus the same
};

enum Ocode : uint8_t { o_none, o_stdout, o_file, o_target };

// Extras, byte 1.
enum : uint8_t {
	x_target = 0x03,    // the odd -o target: /dev/full, the image, a path
	                    // in a missing directory, the private directory
	x_attached = 0x04,  // option values attached: -dPATH, -oPATH, -uTEXT
	x_fullout = 0x08,   // standard output is /dev/full
	x_disk = 0x30,      // -d: the image, a missing file, the private
	                    // directory, /dev/full
	x_bareuser = 0x40,  // a last -u with no value and no file argument
	x_twodisks = 0x80,  // -d given twice; the first names a missing file
};

// Where a file argument's text comes from (bits 6-7 of its source byte).
// Arguments that name host files are absolute paths, whose CP/M names all
// begin with the private directory's; planting writes such an argument's
// key into a directory entry, so that it can still name a file there.
enum Source : uint8_t { s_literal, s_entry, s_lowerentry, s_plant };

// What a host-path file argument names (its kind byte, bits 0-2).
enum Kind : uint8_t {
	k_file,      // a host file holding the host content
	k_missing,   // nothing
	k_dir,       // a directory
	k_empty,     // an empty host file
	k_devfull,   // /dev/full
	k_image,     // the image itself
	k_private,   // the private directory
	k_devnull,   // /dev/null
};

inline constexpr size_t maxargs = 4;
inline constexpr size_t maxuser = 15;
inline constexpr size_t maxargtext = 31;
inline constexpr size_t maximage = 250 * 1024;
inline constexpr size_t largest = size_t(nblocks) * blocksize;

struct Arg {
	uint8_t source = s_literal;
	uint8_t entry = 0;
	uint8_t kind = k_file;
	std::string text;
};

struct Input {
	uint8_t mode = m_extract;
	bool binary = false;
	bool verbose = false;
	uint8_t ocode = o_none;
	bool usergiven = false;
	uint8_t extras = 0;
	uint8_t padkb = 0;
	std::string utext;
	Bytes host;
	uint8_t hostrep = 0;
	std::vector<Arg> args;
	Bytes image;
};

struct Reader {
	const uint8_t* p;
	size_t n;

	uint8_t byte()
	{
		if (n == 0)
			return 0;
		n--;
		return *p++;
	}
	Bytes take(size_t k)
	{
		k = std::min(k, n);
		Bytes b(p, p + k);
		p += k;
		n -= k;
		return b;
	}
};

std::string text(const Bytes& b)
{
	return std::string(b.begin(), b.end());
}

[[maybe_unused]] Input decode(const uint8_t* data, size_t size)
{
	Reader r{data, size};
	Input in;
	const uint8_t b0 = r.byte();
	in.mode = b0 & 7;
	in.binary = b0 & 0x08;
	in.verbose = b0 & 0x10;
	in.ocode = (b0 >> 5) & 3;
	in.usergiven = b0 & 0x80;
	in.extras = r.byte();
	const size_t nargs = r.byte() % (maxargs + 1);
	in.padkb = r.byte();
	in.utext = text(r.take(r.byte() % (maxuser + 1)));
	const size_t hostlen = r.byte();
	in.host = r.take(hostlen | size_t(r.byte()) << 8);
	in.hostrep = r.byte();
	for (size_t i = 0; i < nargs; i++) {
		Arg a;
		const uint8_t s = r.byte();
		a.source = s >> 6;
		a.entry = s & 63;
		a.kind = r.byte() & 7;
		a.text = text(r.take(r.byte() % (maxargtext + 1)));
		in.args.push_back(a);
	}
	in.image = r.take(maximage);
	return in;
}

[[maybe_unused]] Bytes encode(const Input& in)
{
	Bytes b;
	b.push_back(static_cast<uint8_t>(in.mode | in.binary << 3 | in.verbose << 4 |
					 in.ocode << 5 | in.usergiven << 7));
	b.push_back(in.extras);
	b.push_back(static_cast<uint8_t>(in.args.size()));
	b.push_back(in.padkb);
	b.push_back(static_cast<uint8_t>(in.utext.size()));
	b.insert(b.end(), in.utext.begin(), in.utext.end());
	b.push_back(static_cast<uint8_t>(in.host.size()));
	b.push_back(static_cast<uint8_t>(in.host.size() >> 8));
	b.insert(b.end(), in.host.begin(), in.host.end());
	b.push_back(in.hostrep);
	for (const Arg& a : in.args) {
		b.push_back(static_cast<uint8_t>(a.source << 6 | a.entry));
		b.push_back(a.kind);
		b.push_back(static_cast<uint8_t>(a.text.size()));
		b.insert(b.end(), a.text.begin(), a.text.end());
	}
	b.insert(b.end(), in.image.begin(), in.image.end());
	return b;
}

}  // namespace

#ifndef FUZZ_SEEDS

namespace {

// A broken invariant is a finding: report it the way a sanitizer would.
#define CHECK(c)                                                                 \
	do {                                                                     \
		if (!(c)) {                                                      \
			std::fprintf(stderr, "ferry_fuzz: check failed: %s (line %d)\n", \
				     #c, __LINE__);                              \
			std::abort();                                            \
		}                                                                \
	} while (0)

inline constexpr size_t maxhost = 248 * 1024;

std::string privdir;   // the private directory, an absolute path
std::string imgpath;   // the image inside it
FILE* nullout;         // the programs' standard output and error
FILE* nullerr;
FILE* fullout;         // standard output on a full device
bool trace;            // FERRY_FUZZ_TRACE set: show each run on standard error

void clearprivate()
{
	DIR* d = opendir(privdir.c_str());
	if (d == nullptr)
		return;
	std::vector<std::string> names;
	while (const dirent* e = readdir(d))
		if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
			names.push_back(privdir + "/" + e->d_name);
	closedir(d);
	// Nothing here ever holds anything deeper than one empty directory.
	for (const std::string& n : names)
		if (unlink(n.c_str()) != 0)
			rmdir(n.c_str());
}

void removeprivate()
{
	clearprivate();
	rmdir(privdir.c_str());
}

int fdcount()
{
	DIR* d = opendir("/proc/self/fd");
	if (d == nullptr)
		return -1;
	int n = 0;
	while (readdir(d) != nullptr)
		n++;
	closedir(d);
	return n;
}

bool writefile(const std::string& path, const Bytes& b)
{
	const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
	if (fd < 0)
		return false;
	const ssize_t n = b.empty() ? 0 : write(fd, b.data(), b.size());
	close(fd);
	return n == ssize_t(b.size());
}

// The whole file, or nothing and false when it cannot be read.
bool readfile(const std::string& path, Bytes& b)
{
	b.clear();
	const int fd = open(path.c_str(), O_RDONLY);
	if (fd < 0)
		return false;
	unsigned char buf[65536];
	ssize_t n;
	while ((n = read(fd, buf, sizeof buf)) > 0)
		b.insert(b.end(), buf, buf + n);
	close(fd);
	return n == 0;
}

// Entry k's name and type as a file argument: NAME.TYP, blanks dropped.
std::string entryname(const ferry::Dir& dir, int k, bool lower)
{
	const unsigned char* e = &dir[k * entrysize];
	auto field = [&](int at, int len) {
		std::string s(reinterpret_cast<const char*>(e + at), len);
		s.erase(s.find_last_not_of(' ') + 1);
		if (lower)
			for (char& c : s)
				if (c >= 'A' && c <= 'Z')
					c = static_cast<char>(c - 'A' + 'a');
		return s;
	};
	const std::string name = field(e_name, namelen);
	const std::string type = field(e_type, typelen);
	return type.empty() ? name : name + "." + type;
}

bool usesfile(const unsigned char* e, const ferry::Key& key)
{
	return std::memcmp(e, key.data(), filekeylen) == 0;
}

// The directory operations on their own, on the raw directory and one key.
// Running the disk full one block at a time is slow: `exhaust` says whether.
void directops(const ferry::Dir& dir, const char* arg, long user, bool exhaust)
{
	ferry::Key key{};
	ferry::makekey(key, arg, user);
	CHECK(key[e_user] == static_cast<unsigned char>(user));

	// findname finds a file exactly when one of its extents can be found,
	// and findextent finds the first entry with all 13 bytes equal. Only
	// the extent numbers that stand in the directory can be found.
	bool tried[256] = {};
	bool any = false;
	for (int k = -1; k < nentries; k++) {
		const unsigned char x = k < 0 ? 0 : dir[k * entrysize + e_extent];
		if (tried[x])
			continue;
		tried[x] = true;
		key[e_extent] = x;
		int first = -1;
		for (int j = 0; j < nentries && first < 0; j++)
			if (std::equal(key.begin(), key.end(), &dir[j * entrysize]))
				first = j;
		CHECK(ferry::findextent(dir, key) == first);
		any = any || first >= 0;
	}
	CHECK(ferry::findname(dir, key) == any);

	ferry::Blockmap block{};
	ferry::markblocks(dir, block);
	for (const unsigned char b : block)
		CHECK(b <= 1);

	// erasefile changes byte 0 of the file's entries and nothing else.
	ferry::Ferry f{};
	f.err = nullerr;
	f.arg = arg;
	f.dirbuf = dir;
	f.block = block;
	f.namekey = key;
	ferry::erasefile(f.dirbuf, f.block, key);
	for (int i = 0; i < nentries; i++) {
		const unsigned char* before = &dir[i * entrysize];
		const unsigned char* after = &f.dirbuf[i * entrysize];
		CHECK(std::memcmp(before + 1, after + 1, entrysize - 1) == 0);
		CHECK(after[e_user] == (usesfile(before, key) ? erased : before[e_user]));
	}
	if (key[e_user] != erased)
		CHECK(!ferry::findname(f.dirbuf, key));

	// Entries are handed out lowest first, cleared, until none is left;
	// a user byte of 0xE5 leaves each one erased, so it is taken once only.
	int last = -1;
	for (int x = 0; x <= nentries; x++) {
		const int i = ferry::newentry(f, x);
		if (i < 0)
			break;
		CHECK(i > last && i < nentries);
		const unsigned char* e = &f.dirbuf[i * entrysize];
		CHECK(std::memcmp(e, key.data(), filekeylen) == 0);
		CHECK(e[e_extent] == x);
		for (int k = e_extent + 1; k < entrysize; k++)
			CHECK(e[k] == 0);
		last = i;
		if (key[e_user] == erased)
			break;
	}
	int prev = firstblock - 1;
	for (int n = 0; n <= (exhaust ? nblocks : 8); n++) {
		const int b = ferry::allocblock(f);
		if (b == 0) {
			for (int k = firstblock; k <= lastblock; k++)
				CHECK(f.block[k] == 1);
			break;
		}
		CHECK(b > prev && b <= lastblock);
		prev = b;
	}
}

// Every file the directory holds, extracted by its own key.
void extractall(const ferry::Dir& dir, bool binary)
{
	for (int i = 0; i < nentries; i++) {
		const unsigned char* e = &dir[i * entrysize];
		if (e[e_user] == erased)
			continue;
		bool seen = false;
		for (int j = 0; j < i && !seen; j++)
			seen = dir[j * entrysize] != erased &&
			       std::memcmp(&dir[j * entrysize], e, filekeylen) == 0;
		if (seen)
			continue;
		ferry::Ferry f{};
		f.err = nullerr;
		f.binary = binary;
		f.arg = "entry";
		f.dirbuf = dir;
		std::copy_n(e, filekeylen, f.namekey.begin());
		f.fd = open(imgpath.c_str(), O_RDONLY);
		CHECK(f.fd >= 0);
		ferry::extractfile(f, nullout);
		close(f.fd);
	}
}

// A file argument's text. Where the program treats it as a host path, it is
// an absolute path in the private directory; otherwise it is free text.
std::string argtext(const Arg& a, const ferry::Dir& dir, bool paths)
{
	std::string t = a.source == s_entry || a.source == s_lowerentry
		? entryname(dir, a.entry, a.source == s_lowerentry)
		: a.text;
	t = t.c_str();   // argv cannot hold a zero byte
	if (!paths)
		return t;
	switch (a.kind) {
	case k_devfull: return "/dev/full";
	case k_image: return imgpath;
	case k_private: return privdir;
	case k_devnull: return "/dev/null";
	}
	std::replace(t.begin(), t.end(), '/', '_');
	return privdir + "/" + t;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	char shm[] = "/dev/shm/ferry-fuzz-XXXXXX";
	char tmp[] = "/tmp/ferry-fuzz-XXXXXX";
	const char* d = mkdtemp(shm);
	if (d == nullptr)
		d = mkdtemp(tmp);
	if (d == nullptr) {
		std::perror("ferry_fuzz: mkdtemp");
		std::exit(1);
	}
	privdir = d;
	imgpath = privdir + "/img";
	nullout = std::fopen("/dev/null", "w");
	nullerr = std::fopen("/dev/null", "w");
	fullout = std::fopen("/dev/full", "w");
	if (nullout == nullptr || nullerr == nullptr || fullout == nullptr) {
		std::perror("ferry_fuzz: /dev/null or /dev/full");
		std::exit(1);
	}
	// Buffers of their own, so that no run allocates one that outlives it.
	static char buf[3][BUFSIZ];
	setvbuf(nullout, buf[0], _IOFBF, BUFSIZ);
	setvbuf(nullerr, buf[1], _IOFBF, BUFSIZ);
	setvbuf(fullout, buf[2], _IOFBF, BUFSIZ);
	std::atexit(removeprivate);
	trace = std::getenv("FERRY_FUZZ_TRACE") != nullptr;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	Input in = decode(data, size);
	clearprivate();

	Bytes image = in.image;
	if (image.size() < size_t(in.padkb) * 1024)
		image.resize(size_t(in.padkb) * 1024, erased);

	const bool extracting = in.mode == m_extract || in.mode == m_rawextract;
	const bool paths = (extracting && in.ocode == o_none) || in.mode == m_insert ||
			   in.mode == m_replace;
	const long user = in.usergiven ? std::strtol(in.utext.c_str(), nullptr, 10) : 0;
	const bool attached = in.extras & x_attached;

	ferry::Dir dir;
	dir.fill(erased);
	std::copy_n(image.begin(), std::min(image.size(), dir.size()), dir.begin());

	// File arguments; a planted one puts its own key into an entry first, so
	// that names reached through host paths can still be found.
	std::vector<std::string> args;
	for (const Arg& a : in.args) {
		std::string t = argtext(a, dir, paths);
		// The first file argument must not read as an option.
		if (args.empty() && !t.empty() && t[0] == '-')
			t[0] = '_';
		if (a.source == s_plant) {
			ferry::Key key{};
			ferry::makekey(key, t.c_str(), user);
			const size_t at = size_t(a.entry) * entrysize;
			if (image.size() >= at + filekeylen) {
				std::copy_n(key.begin(), filekeylen, image.begin() + at);
				std::copy_n(key.begin(), filekeylen, dir.begin() + at);
			}
		}
		args.push_back(t);
	}

	for (size_t i = 0; i < args.size(); i++)
		directops(dir, args[i].c_str(), user, i == 0);

	// Host files, then the image, so that an argument naming the image
	// leaves it the image.
	Bytes host;
	for (size_t n = 0; n <= in.hostrep && host.size() < maxhost; n++)
		host.insert(host.end(), in.host.begin(), in.host.end());
	if (host.size() > maxhost)
		host.resize(maxhost);
	if (paths)
		for (size_t i = 0; i < args.size(); i++) {
			if (args[i].compare(0, privdir.size() + 1, privdir + "/") != 0 ||
			    args[i] == imgpath)
				continue;
			switch (in.args[i].kind) {
			case k_file: writefile(args[i], host); break;
			case k_dir: mkdir(args[i].c_str(), 0777); break;
			case k_empty: writefile(args[i], {}); break;
			}
		}
	const bool haveimage = writefile(imgpath, image);
	if (haveimage)
		extractall(dir, in.binary);

	// The command line.
	std::vector<std::string> argv{"imgferry"};
	auto option = [&](const char* opt, const std::string& value) {
		if (attached && !value.empty()) {
			argv.push_back(opt + value);
		} else {
			argv.push_back(opt);
			argv.push_back(value);
		}
	};
	switch (in.mode) {
	case m_list: argv.push_back("-l"); break;
	case m_insert: argv.push_back("-w"); break;
	case m_erase:
	case m_rawerase: argv.push_back("-e"); break;
	case m_replace: argv.push_back("-w"); argv.push_back("-e"); break;
	case m_conflict: argv.push_back("-l"); argv.push_back("-e"); break;
	}
	if (in.binary)
		argv.push_back("-b");
	if (in.verbose)
		argv.push_back("-v");
	if (in.usergiven)
		option("-u", in.utext.c_str());
	switch (in.ocode) {
	case o_stdout: option("-o", "-"); break;
	case o_file: option("-o", privdir + "/out"); break;
	case o_target: {
		static const char* const leaf[] = {nullptr, "/img", "/none/out", ""};
		const int s = in.extras & x_target;
		option("-o", s == 0 ? std::string("/dev/full") : privdir + leaf[s]);
		break;
	}
	}
	if (in.extras & x_twodisks)
		option("-d", privdir + "/missing");
	const int diskcode = (in.extras & x_disk) >> 4;
	const std::string disk = diskcode == 0 ? imgpath
		: diskcode == 1 ? privdir + "/missing"
		: diskcode == 2 ? privdir
		: std::string("/dev/full");
	option("-d", disk);
	// The raw option comes last: should it take a value, it takes the first
	// file argument. It never selects the image, an output or insertion.
	if (in.mode == m_rawextract || in.mode == m_rawerase) {
		std::string raw = "-" + std::string(in.utext.c_str());
		if (raw.size() > 1 && std::strchr("dow", raw[1]) != nullptr)
			raw[1] = 'x';
		argv.push_back(raw);
	}
	if (in.extras & x_bareuser)
		argv.push_back("-u");
	else
		argv.insert(argv.end(), args.begin(), args.end());

	std::vector<char*> cargv;
	for (std::string& s : argv)
		cargv.push_back(s.data());
	cargv.push_back(nullptr);

	FILE* out = in.extras & x_fullout ? fullout : nullout;
	__fpurge(out);
	clearerr(out);
	clearerr(nullerr);

	if (trace) {
		for (const std::string& a : argv)
			std::fprintf(stderr, "[%s] ", a.c_str());
		std::fprintf(stderr, "(image %zu bytes, host %zu bytes)\n", image.size(), host.size());
	}
	const int fds = fdcount();
	ferry::Ferry f{};
	const int status = ferry::run(f, int(cargv.size() - 1), cargv.data(), out,
				      trace ? stderr : nullerr);
	if (trace)
		std::fprintf(stderr, "status %d\n", status);
	CHECK(status == 0 || status == 1);
	CHECK(f.fd == -1 && f.host == nullptr && f.ofp == nullptr);
	CHECK(fdcount() == fds);

	// What the run may have done to the image.
	Bytes after;
	if (haveimage && diskcode == 0 && readfile(imgpath, after)) {
		CHECK(after.size() <= std::max(image.size(), largest));
		if (image.size() < size_t(dirsize) || f.mode == ferry::Mode::list ||
		    f.mode == ferry::Mode::extract)
			CHECK(after == image);
		// A fatal end leaves the directory as it was.
		if (status != 0 && image.size() >= size_t(dirsize))
			CHECK(std::equal(image.begin(), image.begin() + dirsize, after.begin()));
		// Erasure changes nothing but first bytes of entries, to 0xE5.
		if (status == 0 && f.mode == ferry::Mode::erase) {
			CHECK(after.size() == image.size());
			CHECK(std::equal(image.begin() + dirsize, image.end(), after.begin() + dirsize));
			for (int i = 0; i < dirsize; i++)
				CHECK(after[i] == image[i] || (i % entrysize == 0 && after[i] == erased));
		}
	}
	return 0;
}

#else  // FUZZ_SEEDS

namespace {

// A disk image under construction, from a blank directory on.
struct Image {
	Bytes b = Bytes(dirsize, erased);

	Image& entry(int i, uint8_t user, const char* name, const char* type, uint8_t extent,
		     uint8_t rc, std::initializer_list<int> slots)
	{
		unsigned char* e = &b[i * entrysize];
		std::fill_n(e, entrysize, 0);
		e[e_user] = user;
		std::memset(e + e_name, ' ', namelen + typelen);
		std::memcpy(e + e_name, name, std::min(std::strlen(name), size_t(namelen)));
		std::memcpy(e + e_type, type, std::min(std::strlen(type), size_t(typelen)));
		e[e_extent] = extent;
		e[e_rc] = rc;
		int s = 0;
		for (const int v : slots)
			e[e_map + s++] = static_cast<unsigned char>(v);
		return *this;
	}
	Image& record(int block, int r, const std::string& content, unsigned char fill)
	{
		const size_t at = size_t(block) * blocksize + size_t(r) * recsize;
		if (b.size() < at + recsize)
			b.resize(at + recsize, erased);
		std::fill_n(b.begin() + at, recsize, fill);
		std::copy(content.begin(), content.end(), b.begin() + at);
		return *this;
	}
	// An entry whose slots hold consecutive blocks from `from` on.
	Image& run(int i, const char* name, const char* type, uint8_t extent, uint8_t rc, int from)
	{
		entry(i, 0, name, type, extent, rc, {});
		for (int s = 0; s < nslots && s * 8 < rc; s++)
			b[i * entrysize + e_map + s] = static_cast<unsigned char>(from + s);
		return *this;
	}
};

Arg literal(const std::string& t, uint8_t kind = k_file)
{
	return Arg{s_literal, 0, kind, t};
}

Arg fromentry(int k, bool lower = false)
{
	return Arg{lower ? s_lowerentry : s_entry, static_cast<uint8_t>(k), k_file, ""};
}

Arg plant(const std::string& t, int k, uint8_t kind = k_file)
{
	return Arg{s_plant, static_cast<uint8_t>(k), kind, t};
}

Bytes bytesof(const std::string& s)
{
	return Bytes(s.begin(), s.end());
}

Input make(uint8_t mode, const Bytes& image, uint8_t padkb, std::vector<Arg> args)
{
	Input in;
	in.mode = mode;
	in.image = image;
	in.padkb = padkb;
	in.args = std::move(args);
	return in;
}

Image textfile()
{
	Image im;
	im.entry(0, 0, "NOTES", "TXT", 0, 1, {2}).record(2, 0, "ab\r\ncd\r\n", textend);
	return im;
}

Image multiextent()
{
	Image im;
	im.run(0, "DATA", "BIN", 1, 40, 18).run(1, "DATA", "BIN", 0, 128, 2);
	for (int r = 0; r < 8; r++)
		im.record(2, r, std::string(recsize, char('A' + r)), 0);
	return im;
}

Image fulldir()
{
	Image im;
	for (int i = 0; i < nentries; i++) {
		char name[9];
		std::snprintf(name, sizeof name, "F%02d", i);
		im.entry(i, 31, name, "DAT", 0, 8, {2 + i});
	}
	return im;
}

// Damaged record counts and odd files; the blocks overlap, as they may.
Image damaged()
{
	Image im;
	im.run(0, "RC129", "", 0, 128, 2);
	im.b[0 * entrysize + e_rc] = 129;
	im.run(1, "RC255", "", 0, 128, 3);
	im.b[1 * entrysize + e_rc] = 255;
	im.run(2, "RC128", "", 0, 128, 4);
	im.entry(3, 0, "EMPTY", "", 0, 0, {});
	im.entry(4, 0, "ENDMARK", "TXT", 0, 128, {2, 3}).record(2, 0, "\x1a" "after", 'x');
	im.entry(5, 0, "ONLY2", "", 2, 3, {3});
	im.entry(6, 0, "CRLF", "TXT", 0, 1, {3}).record(3, 0, "a\rb\r\r\nc\n\x8d\x9a\x8a", textend);
	im.entry(7, 3, "NOTES", "TXT", 0, 1, {2});
	return im;
}

Image oddslots()
{
	Image im;
	im.entry(0, 0, "HOLES", "BIN", 0, 128, {2, 0, 3, 0, 243, 250, 255, 242, 0, 4, 5, 6, 7, 8, 9, 10});
	im.entry(1, 0, "LAST", "BIN", 0, 8, {242});
	im.entry(2, 0, "BEYOND", "BIN", 0, 16, {243, 255});
	im.entry(3, 0, "DIR", "BIN", 0, 16, {0, 1});
	return im;
}

Image allblocks()
{
	Image im;
	for (int i = 0; i * 16 + 2 <= lastblock; i++) {
		char name[9];
		std::snprintf(name, sizeof name, "BIG%d", i);
		im.run(i, name, "", 0, 128, 2 + i * 16);
	}
	return im;
}

void put(const char* dir, const char* name, const Input& in)
{
	const std::string path = std::string(dir) + "/" + name;
	FILE* fp = std::fopen(path.c_str(), "wb");
	const Bytes b = encode(in);
	const Bytes again = encode(decode(b.data(), b.size()));
	if (again != b) {
		std::fprintf(stderr, "ferry_seeds: %s does not decode as it was made\n", name);
		std::exit(1);
	}
	if (fp == nullptr || std::fwrite(b.data(), 1, b.size(), fp) != b.size() || std::fclose(fp) != 0) {
		std::perror(path.c_str());
		std::exit(1);
	}
}

}  // namespace

int main(int argc, char* argv[])
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: ferry_seeds DIR\n");
		return 2;
	}
	const char* d = argv[1];
	Input in;

	put(d, "blank-list", make(m_list, {}, 32, {}));
	in = make(m_list, damaged().b, 0, {});
	in.usergiven = true;
	in.utext = "3";
	put(d, "list-user", in);
	in.extras = x_fullout;
	put(d, "list-fullout", in);

	in = make(m_insert, {}, 32, {literal("notes.txt")});
	in.host = bytesof("ab\ncd\n");
	put(d, "insert-text", in);
	in.args.push_back(literal("notes.txt"));
	in.args.push_back(literal("gone.txt", k_missing));
	in.args.push_back(literal("sub", k_dir));
	put(d, "insert-args", in);
	in = make(m_insert, {}, 32, {literal("data.bin")});
	in.binary = true;
	in.host = Bytes(recsize, 0x5A);
	in.hostrep = 127;
	put(d, "insert-binary-16k", in);
	in = make(m_insert, {}, 32, {literal("long.txt")});
	in.host = bytesof(std::string(127, 'x') + "\n");
	in.hostrep = 126;
	put(d, "insert-text-trailing", in);
	in = make(m_insert, fulldir().b, 32, {literal("new.txt")});
	in.host = bytesof("x\n");
	put(d, "insert-dirfull", in);
	in = make(m_insert, allblocks().b, 0, {literal("more.bin")});
	in.binary = true;
	in.host = Bytes(2000, 1);
	put(d, "insert-diskfull", in);
	in = make(m_insert, damaged().b, 0, {literal("zero", k_devfull), literal("self", k_image)});
	put(d, "insert-devices", in);
	in.extras = 0x30;   // -d /dev/full
	put(d, "insert-devfull-disk", in);

	in = make(m_replace, textfile().b, 32, {plant("notes.txt", 0)});
	in.host = bytesof("replaced\n");
	put(d, "replace", in);
	in = make(m_replace, multiextent().b, 0, {plant("data.bin", 1), literal("gone", k_missing)});
	in.binary = true;
	in.host = Bytes(20000, 7);
	put(d, "replace-multiextent", in);

	in = make(m_extract, textfile().b, 32, {literal("notes.txt")});
	in.ocode = o_stdout;
	put(d, "extract-stdout", in);
	in.extras = x_fullout;
	put(d, "extract-stdout-full", in);
	in = make(m_extract, textfile().b, 32, {plant("notes.txt", 0), literal("gone.txt")});
	in.verbose = true;
	put(d, "extract-file", in);
	in.args[0].kind = k_devfull;
	put(d, "extract-devfull", in);
	in.args[0].kind = k_image;
	put(d, "extract-image", in);
	in = make(m_extract, multiextent().b, 32, {fromentry(0), fromentry(1, true)});
	in.binary = true;
	in.ocode = o_file;
	put(d, "extract-multiextent", in);
	in = make(m_extract, damaged().b, 32, {});
	for (int k = 0; k < 8; k++)
		in.args.push_back(fromentry(k, k % 2 != 0));
	in.args.resize(maxargs);
	in.ocode = o_stdout;
	put(d, "extract-damaged", in);
	in.binary = true;
	in.args = {fromentry(4), fromentry(5), fromentry(6), fromentry(7)};
	put(d, "extract-damaged-binary", in);
	in = make(m_extract, oddslots().b, 243, {fromentry(1), fromentry(3), fromentry(0), fromentry(2)});
	in.ocode = o_stdout;
	in.binary = true;
	put(d, "extract-oddslots", in);
	in = make(m_extract, textfile().b, 0, {literal("notes.txt")});
	in.ocode = o_target;
	for (uint8_t s = 0; s < 4; s++) {
		in.extras = s;
		const std::string name = "extract-target-" + std::to_string(s);
		put(d, name.c_str(), in);
	}

	in = make(m_erase, fulldir().b, 0, {fromentry(0), fromentry(5, true), fromentry(63)});
	in.usergiven = true;
	in.utext = "31";
	put(d, "erase-fulldir", in);
	in.utext = "229";
	put(d, "erase-user-e5", in);
	in = make(m_erase, multiextent().b, 0, {literal("data.bin"), literal("data.bin")});
	put(d, "erase-twice", in);
	in.extras = 0x30;
	put(d, "erase-devfull-disk", in);
	in.extras = 0x10 | x_attached;
	put(d, "erase-missing-disk", in);
	in.extras = x_twodisks;
	put(d, "erase-two-disks", in);
	in.extras = 0x20;
	put(d, "erase-dir-disk", in);

	put(d, "short-image", make(m_extract, Bytes(1000, erased), 0, {literal("a")}));
	put(d, "dir-only", make(m_erase, Bytes(dirsize, erased), 0, {literal("a")}));
	in = make(m_list, Bytes(largest + 1024, erased), 0, {});
	in.image.resize(4096);   // the rest comes from the padding
	in.padkb = 255;
	put(d, "long-image", in);

	// One image given in full, past the largest size: it also lets inputs
	// grow that long.
	in = make(m_extract, Bytes(maximage, 0), 0, {fromentry(0), fromentry(1)});
	for (size_t i = dirsize; i < maximage; i++)
		in.image[i] = static_cast<unsigned char>(i / recsize * 7 + i);
	std::copy_n(multiextent().b.begin(), dirsize, in.image.begin());
	in.image[0 * entrysize + e_map + 15] = 242;
	in.image[1 * entrysize + e_map + 15] = 243;
	in.binary = true;
	in.ocode = o_stdout;
	put(d, "full-image", in);

	in = make(m_conflict, {}, 32, {literal("x")});
	put(d, "conflict", in);
	in = make(m_extract, textfile().b, 32, {literal("notes.txt")});
	in.ocode = o_file;
	in.mode = m_rawextract;
	in.utext = "bv";
	put(d, "raw-option", in);
	in.mode = m_rawerase;
	in.ocode = o_none;
	in.utext = "u";
	put(d, "raw-user", in);
	in.utext = "";
	put(d, "raw-bare", in);
	in = make(m_extract, textfile().b, 32, {});
	put(d, "no-args", in);
	in.extras = x_bareuser;
	put(d, "bare-user", in);
	in = make(m_extract, textfile().b, 32, {literal("notes.txt")});
	in.usergiven = true;
	in.utext = " -0";
	in.extras = x_attached;
	in.ocode = o_stdout;
	put(d, "attached", in);
	return 0;
}

#endif  // FUZZ_SEEDS
