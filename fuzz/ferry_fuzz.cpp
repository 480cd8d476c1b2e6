// libFuzzer harness for imgferry. Each input (script.h) is a command line,
// host files and a disk image, kept raw or as an ImageDisk file, set up in
// a private directory in which ferry::run() then works in-process. Whatever
// the run does, it must damage no file it was not asked to change: every
// file of the directory on disk is extracted before the run and again
// after it, and must come out the same unless the run completed and named
// it, or a wildcard matched it, in an insertion, erasure, replacement or
// rename. An ImageDisk file must stay one whose every byte is as it was
// but for the data of sectors a write may take. The run changes the
// working directory for its time only, so -artifact_prefix must be an
// absolute path (fuzz/run gives one).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/require.h"
#include "fuzz/script.h"
#include "imgferry/ferry.h"
#include "tests/imd.h"

namespace {

using namespace diskimage;
using namespace script;
using Bytes = std::vector<unsigned char>;

// The format of the input's runs, and where its directory entries lie in
// the image file: the harness finds them as the format library does not,
// entry by entry through the record mapping.
Layout lay;
std::vector<size_t> entryat;  // the file offset of each entry
size_t dirend;  // the image must reach this far for a directory

void setformat(const char* name)
{
	lay = layout(*builtin(name));
	entryat.clear();
	dirend = 0;
	const Format& f = *lay.format;
	static const Medium raw{};
	for (int j = 0; j < lay.nentries; j++) {
		const long long R = (long long)f.off * f.spt + j * entrysize / recsize;
		entryat.push_back(size_t(recordat(lay, raw, R)) + size_t(j * entrysize % recsize));
		dirend = std::max(dirend, entryat.back() + entrysize);
	}
}

// The directory of an image, entry by entry; empty when it is too short.
Bytes dirof(const Bytes& image)
{
	Bytes d;
	if (image.size() < dirend)
		return d;
	for (size_t at : entryat)
		d.insert(d.end(), image.begin() + long(at), image.begin() + long(at + entrysize));
	return d;
}

// A file's key as CP/M matches names: user, name and type, bit 7 of the
// eleven name and type bytes cleared.
std::string plainkey(const unsigned char* e)
{
	std::string k(e, e + filekeylen);
	for (int i = e_name; i < filekeylen; i++)
		k[size_t(i)] = char(k[size_t(i)] & 0x7F);
	return k;
}

// What kind of directory d (dirof's bytes) is: on a CP/M 3 directory the
// label, stamp and password entries are no files.
Cpm3 kindof(const Bytes& d)
{
	Dir dir{};
	std::copy(d.begin(), d.end(), dir.begin());
	return cpm3of(lay, dir);
}

// The input's image is an ImageDisk file, which extraction reads through
// the medium the library finds in it; the harness's own checks see the
// raw image of its sectors (unwrap).
bool imagedisk;

// The raw image of an ImageDisk file's sectors in the format's arithmetic.
Bytes unwrap(const imd::File& d)
{
	const Format& f = *lay.format;
	return imd::toraw(d, f.secsize, f.first, sectorspertrack(f), f.sides);
}

// Whether ImageDisk file `now` is well formed and `was` but for the data
// of sectors a write may take: a record of data (01, 03) holding other
// bytes, or one stored compressed (02, 04) now stored whole as the same
// kind of data (01, 03), which must then hold more than its old fill byte;
// and where `written` is given, each such sector one of those it names.
// Header, comment, the tracks' headers and maps and every other record as
// they were.
void samerecords(const Bytes& was, const Bytes& now, const std::set<long long>* written)
{
	const Format& f = *lay.format;
	imd::File a, b;
	REQUIRE(imd::parse(was, a));
	REQUIRE(imd::parse(now, b));
	REQUIRE(a.stamp == b.stamp && a.comment == b.comment && a.tracks.size() == b.tracks.size());
	for (size_t k = 0; k < a.tracks.size(); k++) {
		imd::Track s = a.tracks[k], t = b.tracks[k];
		REQUIRE(s.sectors.size() == t.sectors.size());
		for (size_t j = 0; j < s.sectors.size(); j++) {
			imd::Sector &x = s.sectors[j], &y = t.sectors[j];
			const size_t size = size_t(s.code == 0xFF ? x.size : 128 << s.code);
			if (y.type == x.type && y.data == x.data)
				continue;
			if (x.type == 1 || x.type == 3)
				REQUIRE(y.type == x.type && y.data.size() == size);
			else
				REQUIRE((x.type == 2 || x.type == 4) && y.type == x.type - 1 && y.data.size() == size &&
					y.data != Bytes(size, x.data[0]));
			const long long at =
				((long long)(s.cyl * f.sides + s.head) * sectorspertrack(f) + x.id - f.first) *
				f.secsize;
			REQUIRE(written == nullptr || written->count(at) != 0);
			y.type = x.type;
			y.data = x.data;
		}
		REQUIRE(s == t);
	}
}

inline constexpr size_t maxhost = 248 * 1024;
inline constexpr size_t maxargs = 24;

std::string privdir;  // the private directory, an absolute path
int home = -1;  // the fuzzer's own working directory
FILE* nullout;  // the runs' standard output and error
FILE* nullerr;
FILE* fullout;  // standard output on a full device
const char* busy;  // an image that cannot be opened for writing
bool trace;  // FERRY_FUZZ_TRACE set: show each run on standard error

bool readfile(const char* path, Bytes& b)
{
	b.clear();
	const int fd = open(path, O_RDONLY);
	if (fd < 0)
		return false;
	unsigned char buf[65536];
	ssize_t n;
	while ((n = read(fd, buf, sizeof buf)) > 0)
		b.insert(b.end(), buf, buf + n);
	close(fd);
	return n == 0;
}

void writefile(const char* path, const Bytes& b, int how)
{
	const int fd = open(path, O_WRONLY | O_CREAT | how, 0666);
	REQUIRE(fd >= 0 || how == O_EXCL);
	if (fd >= 0)
		REQUIRE(write(fd, b.data(), b.size()) == ssize_t(b.size()) && close(fd) == 0);
}

int fdcount()
{
	DIR* d = opendir("/proc/self/fd");
	int n = 0;
	while (d != nullptr && readdir(d) != nullptr)
		n++;
	if (d != nullptr)
		closedir(d);
	return n;
}

// Entry k's name and type as a file argument: NAME.TYP, blanks dropped.
std::string entryname(const Bytes& image, unsigned k, bool lower)
{
	if (k >= entryat.size() || image.size() < entryat[k] + entrysize)
		return "";
	const char* e = reinterpret_cast<const char*>(&image[entryat[k]]);
	auto field = [&](int at, int len) {
		std::string s(e + at, len);
		s.erase(s.find_last_not_of(' ') + 1);
		for (char& c : s)
			if (lower && c >= 'A' && c <= 'Z')
				c = char(c - 'A' + 'a');
		return s;
	};
	const std::string type = field(e_type, typelen);
	return field(e_name, namelen) + (type.empty() ? "" : "." + type);
}

// An argument as argv holds it, inside the private directory.
std::string confined(std::string s)
{
	s = s.c_str();
	std::replace(s.begin(), s.end(), '/', '_');
	return s;
}

struct Extracted {
	bool ok;
	Bytes bytes;
	bool dirblock = false;  // names a directory block but block 0 (a hole)
};

// A file of the image DRIVEH, found by its 12-byte key in the directory of
// `image` and extracted as bytes by the run's own extraction.
Extracted extract(const Bytes& image, const std::string& key)
{
	static ferry::Ferry f;
	f = ferry::Ferry{};
	f.err = nullerr;
	f.binary = true;
	f.arg = "file";
	f.lay = lay;
	const Bytes dir = dirof(image);
	std::copy(dir.begin(), dir.end(), f.dirbuf.begin());
	std::copy_n(key.begin(), filekeylen, f.namekey.begin());
	f.fd = open("DRIVEH", O_RDONLY);
	struct stat st;
	REQUIRE(f.fd >= 0 && fstat(f.fd, &st) == 0);
	if (imagedisk)
		REQUIRE(probe(f.fd, st, f.file.medium) > 0 && listssectors(f.file.medium));
	char* buf = nullptr;
	size_t len = 0;
	FILE* out = open_memstream(&buf, &len);
	REQUIRE(out != nullptr);
	Extracted x;
	x.ok = ferry::extractfile(f, out);
	REQUIRE(std::fclose(out) == 0);
	close(f.fd);
	x.bytes.assign(buf, buf + len);
	std::free(buf);
	return x;
}

// Every file of the directory on disk, by key, as extracting it yields.
std::map<std::string, Extracted> files(const Bytes& image)
{
	std::map<std::string, Extracted> m;
	const Bytes dir = dirof(image);
	const Cpm3 d = kindof(dir);
	for (size_t i = 0; i * entrysize < dir.size(); i++) {
		const unsigned char* e = &dir[i * entrysize];
		const std::string key = plainkey(e);
		if (!isfile(d, e))
			continue;
		if (m.count(key) == 0)
			m[key] = extract(image, key);
		for (int k = 0; k < lay.nslots; k++) {
			const unsigned b = slot(lay, e, k);
			m[key].dirblock |= b > 0 && b < unsigned(lay.dirblocks);
		}
	}
	return m;
}

std::string key12(const char* arg, long user);

// A file as the disk's rules give it, read by the harness's own arithmetic
// rather than the program's record code: logical extent L from the first
// in-use entry whose group of exm + 1 holds it, records through the skew.
// False when a record lies past the end of the image.
bool readback(const Bytes& image, const std::string& key, Bytes& out)
{
	const Format& f = *lay.format;
	const Bytes dir = dirof(image);
	const long group = ~long(f.exm);
	out.clear();
	for (long L = 0;; L++) {
		const unsigned char* e = nullptr;
		long last = 0;
		for (size_t i = 0; e == nullptr && i * entrysize < dir.size(); i++) {
			const unsigned char* d = &dir[i * entrysize];
			last = lay.big ? (d[12] & 31) + long(d[14] & 0x7F) * 32 : d[12];
			if (d[0] != erased && plainkey(d) == key && (last & group) == (L & group))
				e = d;
		}
		if (e == nullptr || L > last)
			return true;
		const int n = L < last ? 128 : std::min<int>(e[15], 128);
		for (int r = 0; r < n; r++) {
			const long q = (L & f.exm) * 128 + r;
			const long k = q >> f.bsh;
			const unsigned b = lay.wide ? e[16 + 2 * k] | e[17 + 2 * k] << 8 : e[16 + k];
			if (b == 0) {
				out.insert(out.end(), 128, 0);
				continue;
			}
			const long long R =
				(long long)f.off * f.spt + (long long)b * (1 << f.bsh) + (q & ((1 << f.bsh) - 1));
			const long long s = R % f.spt;
			const long long at = (R / f.spt * f.spt + (f.skew ? f.skew[s] : s)) * 128;
			if (at + 128 > (long long)image.size())
				return false;
			out.insert(out.end(), image.begin() + at, image.begin() + at + 128);
		}
		if (n < 128)
			return true;
	}
}

// What extraction in text mode makes of stored bytes: no CR, up to the
// first 0x1A.
Bytes astext(const Bytes& b)
{
	Bytes t;
	for (unsigned char c : b) {
		if (c == 0x1A)
			break;
		if (c != '\r')
			t.push_back(c);
	}
	return t;
}

// The file arguments of argv, by imgferry's own rule: the options end at
// the first argument not beginning with "-", and a, d, o, u, f, s and n
// take the next argument when nothing is attached.
std::vector<std::string> fileargs(const std::vector<std::string>& argv)
{
	size_t i = 1;
	while (i < argv.size() && argv[i][0] == '-') {
		const bool value = argv[i].size() == 2 && std::strchr("adoufsn", argv[i][1]) != nullptr;
		i += value ? 2 : 1;
	}
	return std::vector<std::string>(argv.begin() + long(std::min(i, argv.size())), argv.end());
}

// Whether the file of key (bit 7 cleared) is one that argument a names:
// its own key, or with * or ? in it, as the CCP matches: * fills the rest
// of the name or the type with ?, and ? matches any byte.
bool names(const std::string& key, const std::string& a, long user)
{
	std::string p = key12(a.c_str(), user);
	if (a.find_first_of("*?") == std::string::npos)
		return key == p;
	for (const auto& [from, len] : {std::pair{1, 8}, std::pair{9, 3}})
		if (const size_t star = p.find('*', size_t(from)); star < size_t(from + len))
			p.replace(star, size_t(from + len) - star, size_t(from + len) - star, '?');
	for (int i = 0; i < filekeylen; i++)
		if (key[size_t(i)] != p[size_t(i)] && (i == e_user || p[size_t(i)] != '?'))
			return false;
	return true;
}

// The key -n's value gives: a user number and a colon, then the name.
std::string newkey(const char* value, long user)
{
	const size_t digits = std::strspn(value, "0123456789");
	if (digits > 0 && value[digits] == ':')
		return key12(value + digits + 1, std::strtol(value, nullptr, 10));
	return key12(value, user);
}

// A completed rename moved the file, where there was one and the new name
// was free: its bytes read the same under the new key.
void renamed(const ferry::Ferry& f, const std::vector<std::string>& argv, const Bytes& after,
	     const std::map<std::string, Extracted>& before)
{
	const std::vector<std::string> args = fileargs(argv);
	REQUIRE(args.size() == 1);
	const std::string old = key12(args[0].c_str(), f.user), now = newkey(f.newname, f.user);
	const auto was = before.find(old);
	if (was == before.end() || before.count(now) != 0 || was->second.dirblock)
		return;
	const Extracted x = extract(after, now);
	REQUIRE(x.ok == was->second.ok && x.bytes == was->second.bytes);
	REQUIRE(files(after).count(old) == 0);
}

// A completed run did what it was asked: each file inserted reads back as
// its host file's bytes, each file erased is gone.
void effects(const ferry::Ferry& f, const std::vector<std::string>& argv, const Bytes& after,
	     const std::map<std::string, Extracted>& before)
{
	if (f.mode == ferry::Mode::attributes)
		return;  // verify's own check
	if (f.mode == ferry::Mode::rename)
		return renamed(f, argv, after, before);
	std::set<std::string> present;
	for (const auto& kv : before)
		present.insert(kv.first);
	std::map<std::string, std::string> source;  // key: the host file it must hold
	for (const std::string& a : fileargs(argv)) {
		const std::string key = key12(a.c_str(), f.user);
		if (f.mode == ferry::Mode::erase) {
			source.erase(key);
			present.erase(key);
			continue;
		}
		if (f.mode == ferry::Mode::insert && present.count(key) != 0)
			continue;
		present.insert(key);
		source[key] = a;
	}
	const Bytes dir = dirof(after);
	for (size_t i = 0; i * entrysize < dir.size(); i++)
		if (f.mode == ferry::Mode::erase && dir[i * entrysize] != erased) {
			const std::string key = plainkey(&dir[i * entrysize]);
			for (const std::string& a : fileargs(argv))
				REQUIRE(!names(key, a, f.user));
		}
	for (const auto& [key, name] : source) {
		struct stat st;
		Bytes host;
		if (name != "/dev/null" && (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
			continue;
		REQUIRE(name == "/dev/null" || readfile(name.c_str(), host));
		Bytes stored;
		REQUIRE(readback(after, key, stored));
		if (f.binary) {
			host.resize((host.size() + 127) / 128 * 128, 0);
			REQUIRE(stored == host);
		} else {
			REQUIRE(astext(stored) == astext(host));
		}
	}
}

std::string key12(const char* arg, long user)
{
	diskimage::Key k{};
	diskimage::makekey(k, arg, user);
	return plainkey(k.data());
}

// The sectors a completed run may have written, by where they start in the
// raw image: the directory's, and those of every block that an entry in
// use names now.
std::set<long long> namedsectors(const Bytes& image)
{
	const Format& f = *lay.format;
	const Bytes dir = dirof(image);
	std::vector<unsigned> blocks;
	for (int b = 0; b < lay.dirblocks; b++)
		blocks.push_back(unsigned(b));
	for (size_t i = 0; i * entrysize < dir.size(); i++)
		for (int k = 0; k < lay.nslots && dir[i * entrysize] != erased; k++)
			blocks.push_back(slot(lay, &dir[i * entrysize], k));
	static const Medium raw{};
	std::set<long long> named;
	for (const unsigned b : blocks)
		for (int r = 0; r < lay.blockrecs && b <= unsigned(f.dsm); r++)
			named.insert(recordat(lay, raw, diskrecord(lay, b, r)) / f.secsize * f.secsize);
	return named;
}

// The checks after a run that ended with `status`, on the image file as it
// was (`file`, its raw image `image`, `before`) and as it is now.
void verify(const ferry::Ferry& f, int status, const std::vector<std::string>& argv, const Bytes& file,
	    const Bytes& image, const std::map<std::string, Extracted>& before)
{
	Bytes after;
	REQUIRE(readfile("DRIVEH", after));
	if (f.mode == ferry::Mode::list || f.mode == ferry::Mode::extract)
		REQUIRE(after == file);
	if (imagedisk) {
		imd::File d;
		REQUIRE(imd::parse(after, d));
		const Bytes now = unwrap(d);
		// A completed run writes no other sectors, unless it replaced a
		// file twice: the first copy's blocks are written but free again.
		std::set<std::string> keys;
		bool once = status == 0;
		for (const std::string& a : fileargs(argv))
			once = once && keys.insert(key12(a.c_str(), f.user)).second;
		const std::set<long long> named = namedsectors(now);
		samerecords(file, after, once ? &named : nullptr);
		after = now;
	}
	REQUIRE(after.size() >= image.size());
	if (status != 0 && image.size() >= dirend)
		REQUIRE(dirof(image) == dirof(after));
	// Erasure changes nothing but first bytes of entries, to 0xE5, and on a
	// CP/M 3 directory the stamp fields, to zero.
	if (status == 0 && f.mode == ferry::Mode::erase) {
		REQUIRE(after.size() == image.size());
		const bool cpm3 = kindof(dirof(image)).on;
		std::vector<bool> first(after.size()), field(after.size());
		for (size_t j = 0; j < entryat.size(); j++) {
			if (entryat[j] < first.size())
				first[entryat[j]] = true;
			for (int k = 1; cpm3 && j % 4 == stampslot && k < entrysize; k++)
				if (entryat[j] + size_t(k) < field.size())
					field[entryat[j] + size_t(k)] = true;
		}
		for (size_t i = 0; i < after.size(); i++)
			REQUIRE(after[i] == image[i] || (first[i] && after[i] == erased) ||
				(field[i] && after[i] == 0));
	}
	// Attributes change nothing but bit 7 of the type bytes.
	if (status == 0 && f.mode == ferry::Mode::attributes) {
		REQUIRE(after.size() == image.size());
		std::vector<bool> type(after.size());
		for (size_t at : entryat)
			for (size_t k = e_type; k < size_t(filekeylen); k++)
				if (at + k < type.size())
					type[at + k] = true;
		for (size_t i = 0; i < after.size(); i++)
			REQUIRE(after[i] == image[i] || (type[i] && (after[i] ^ image[i]) == 0x80));
	}
	// Any argument may be a file argument: each one's key may change. So
	// may a damaged file that reads the directory a completed run rewrote.
	std::set<std::string> named;
	if (status == 0 && f.mode != ferry::Mode::list && f.mode != ferry::Mode::extract)
		for (const std::string& a : argv) {
			named.insert(key12(a.c_str(), f.user));
			for (const auto& kv : before)
				if (names(kv.first, a, f.user))
					named.insert(kv.first);
		}
	if (status == 0 && f.mode == ferry::Mode::rename)
		named.insert(newkey(f.newname, f.user));
	if (status == 0 && !named.empty())
		effects(f, argv, after, before);
	for (const auto& [key, was] : before) {
		if (named.count(key) != 0 || (was.dirblock && !named.empty()))
			continue;
		const Extracted now = extract(after, key);
		// A file that ran past the end of the image may read further
		// once the image has grown: only what it gave must stay.
		if (!was.ok && after.size() > image.size())
			REQUIRE(now.bytes.size() >= was.bytes.size() &&
				std::equal(was.bytes.begin(), was.bytes.end(), now.bytes.begin()));
		else
			REQUIRE(now.ok == was.ok && now.bytes == was.bytes);
	}
}

struct Setup {
	FuzzedDataProvider p;
	Bytes image;
	Bytes host;
	std::vector<std::string> argv{"imgferry"};
	long user = 0;

	unsigned pick(unsigned max) { return p.ConsumeIntegralInRange<unsigned>(0, max); }
	std::string text(unsigned max) { return confined(p.ConsumeBytesAsString(pick(max))); }

	void option(const char* opt, const std::string& value)
	{
		if (pick(1) != 0 && !value.empty()) {
			argv.push_back(opt + value);
		} else {
			argv.push_back(opt);
			argv.push_back(value);
		}
	}

	// A file argument, what its name is on the host, and its key planted
	// into an entry, so that any name can also be found in the image.
	void name()
	{
		const unsigned source = pick(n_last);
		std::string n = source == n_text    ? text(12)
				: source == n_fixed ? fixed[pick(std::size(fixed) - 1)]
						    : confined(entryname(image, pick(noplant - 1), source == n_lower));
		switch (pick(h_last)) {
		case h_file: writefile(n.c_str(), host, O_EXCL); break;
		case h_empty: writefile(n.c_str(), {}, O_EXCL); break;
		case h_dir: mkdir(n.c_str(), 0777); break;
		}
		const unsigned k = pick(noplant);
		if (k < noplant && k < entryat.size() && image.size() >= entryat[k] + entrysize)
			std::copy_n(key12(n.c_str(), user).begin(), filekeylen, &image[entryat[k]]);
		argv.push_back(n);
	}

	void token(unsigned t)
	{
		switch (t) {
		case t_flag: {
			const unsigned k = pick(std::size(flags) - 1);
			const std::string rest = text(3);
			argv.push_back(k < std::strlen(flags) ? "-" + (flags[k] + rest) : "-");
			break;
		}
		case t_disk: {
			const std::string d = disks[pick(std::size(disks) - 1)];
			option("-d", d == "busy" ? busy : d);
			break;
		}
		case t_out: option("-o", outs[pick(std::size(outs) - 1)]); break;
		case t_user: {
			const std::string u = text(6);
			user = std::strtol(u.c_str(), nullptr, 10);
			option("-u", u);
			break;
		}
		case t_name: name(); break;
		case t_raw: argv.push_back(text(12)); break;
		}
	}

	// The image file the run finds: the image, or an ImageDisk file of its
	// sectors (script.h), which sets imagedisk.
	Bytes wrapped()
	{
		const Format& f = *lay.format;
		imagedisk = pick(w_last) == w_imagedisk && sectorformat(f);
		if (!imagedisk)
			return image;
		const size_t track = size_t(sectorspertrack(f)) * size_t(f.secsize);
		const size_t tracks = std::min<size_t>((image.size() + track - 1) / track, size_t(formattracks(f)) + 1);
		Bytes raw = image;
		raw.resize(tracks * track, erased);
		static constexpr imd::Order orders[] = {imd::Order::inorder, imd::Order::interleaved,
							imd::Order::random};
		const imd::Order order = orders[pick(o_last)];
		const bool compress = pick(1) != 0;
		imd::File d = imd::fromraw(raw, f.secsize, f.first, sectorspertrack(f), order, compress, f.sides);
		const unsigned comment = pick(c_last);
		d.comment = comment == c_none ? "" : comment == c_line ? "ferry_fuzz\r\n" : std::string(20000, 'c');
		const unsigned form = pick(f_last);
		for (imd::Track& t : d.tracks) {
			if (form == f_maps)
				imd::maps(t);
			else if (form == f_sizes)
				imd::sizetable(t);
		}
		const size_t sectors = tracks * size_t(sectorspertrack(f));
		for (unsigned n = pick(maxtyped); n > 0; n--) {
			const size_t k = pick(65535) % std::max<size_t>(sectors, 1);
			const int type = int(pick(8));
			if (sectors == 0)
				continue;
			imd::Sector& x =
				d.tracks[k / size_t(sectorspertrack(f))].sectors[k % size_t(sectorspertrack(f))];
			if (type % 2 == 1 && x.type % 2 == 0 && x.type != 0)
				x.data.assign(size_t(f.secsize), x.data[0]);
			else if (type % 2 == 1 && x.type == 0)
				x.data.assign(size_t(f.secsize), erased);
			else if (type == 0)
				x.data.clear();
			else if (type % 2 == 0)
				x.data.resize(1, erased);
			x.type = type;
		}
		return imd::build(d);
	}

	Setup(const uint8_t* data, size_t size) : p(data, size) {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	char shm[] = "/dev/shm/ferry-fuzz-XXXXXX";
	char tmp[] = "/tmp/ferry-fuzz-XXXXXX";
	const char* d = mkdtemp(shm);
	if (d == nullptr)
		d = mkdtemp(tmp);
	home = open(".", O_RDONLY | O_DIRECTORY);
	nullout = std::fopen("/dev/null", "w");
	nullerr = std::fopen("/dev/null", "w");
	fullout = std::fopen("/dev/full", "w");
	if (d == nullptr || home < 0 || !nullout || !nullerr || !fullout) {
		std::perror("ferry_fuzz: set-up");
		std::exit(1);
	}
	privdir = d;
	// Buffers of their own, so that no run allocates one that outlives it.
	static char buf[3][BUFSIZ];
	setvbuf(nullout, buf[0], _IOFBF, BUFSIZ);
	setvbuf(nullerr, buf[1], _IOFBF, BUFSIZ);
	setvbuf(fullout, buf[2], _IOFBF, BUFSIZ);
	std::atexit([] {
		std::error_code ec;
		std::filesystem::remove_all(privdir, ec);
	});
	// A running program cannot be opened for writing, where the kernel
	// refuses it (ETXTBSY); opening it so writes nothing.
	const int fd = open("/proc/self/exe", O_WRONLY);
	busy = fd < 0 ? "/proc/self/exe" : "none";
	if (fd >= 0)
		close(fd);
	trace = std::getenv("FERRY_FUZZ_TRACE") != nullptr;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::error_code ec;
	std::filesystem::remove_all(privdir, ec);
	REQUIRE(mkdir(privdir.c_str(), 0700) == 0 && chdir(privdir.c_str()) == 0);
	Setup s(data, size);
	const unsigned outcode = s.pick(s_last);
	const unsigned hold = s.pick(l_last);
	const unsigned format = s.pick(std::size(formats) - 1);
	setformat(formats[format]);
	if (format != 0) {
		s.argv.push_back("-f");
		s.argv.push_back(formats[format]);
	}
	s.image = s.p.ConsumeBytes<unsigned char>(s.pick(maximage));
	s.image.resize(std::max<size_t>(s.image.size(), s.pick(255) * 1024), erased);
	const Bytes content = s.p.ConsumeBytes<unsigned char>(s.pick(maxcontent));
	const unsigned repeat = s.pick(255);
	for (unsigned n = 0; n <= repeat && s.host.size() < maxhost; n++)
		s.host.insert(s.host.end(), content.begin(), content.end());
	s.host.resize(std::min(s.host.size(), maxhost));

	// The image and its names come first, so that no host file takes them.
	writefile("DRIVEH", s.image, O_TRUNC);
	REQUIRE(mkdir("sub", 0777) == 0 && symlink("DRIVEH", "link") == 0 && link("DRIVEH", "hard") == 0);
	while (s.argv.size() < maxargs)
		if (const unsigned t = s.pick(t_last); t != t_end)
			s.token(t);
		else
			break;
	const Bytes file = s.wrapped();
	writefile("DRIVEH", file, O_TRUNC);
	if (imagedisk) {
		imd::File d;
		REQUIRE(imd::parse(file, d));
		s.image = unwrap(d);
	}
	const auto before = files(s.image);
	// The pipe's other end stays here, so that opening it never blocks;
	// the run reads its directory from it and cannot seek.
	REQUIRE(mkfifo("sub/pipe", 0666) == 0);
	const int pipefd = open("sub/pipe", O_RDWR | O_NONBLOCK);
	Bytes start = file;
	start.resize(std::clamp<size_t>(start.size(), dirend, 65536), erased);
	REQUIRE(pipefd >= 0 && write(pipefd, start.data(), start.size()) >= ssize_t(dirend));
	// Another holder of the lock: the run does not wait for it.
	const int lockfd = open("DRIVEH", O_RDONLY);
	REQUIRE(lockfd >= 0);
	if (hold != l_none)
		REQUIRE(flock(lockfd, hold == l_shared ? LOCK_SH : LOCK_EX) == 0);

	std::vector<char*> cargv;
	for (std::string& a : s.argv)
		cargv.push_back(a.data());
	cargv.push_back(nullptr);
	static char outbuf[BUFSIZ];
	FILE* out = outcode == s_full ? fullout : nullout;
	if (outcode == s_image) {
		out = std::fopen("DRIVEH", "r+");  // as 1<>DRIVEH would
		REQUIRE(out != nullptr);
		setvbuf(out, outbuf, _IOFBF, BUFSIZ);
	}
	__fpurge(out);
	clearerr(out);
	clearerr(nullerr);
	if (trace) {
		for (const std::string& a : s.argv)
			std::fprintf(stderr, "[%s] ", a.c_str());
		std::fprintf(stderr, "(stdout %u, %s %zu bytes, host %zu bytes)\n", outcode,
			     imagedisk ? "ImageDisk file" : "image", file.size(), s.host.size());
	}

	const int fds = fdcount();
	ferry::Ferry f{};
	f.lockwait = 0;
	const int status = ferry::run(f, int(cargv.size() - 1), cargv.data(), out, trace ? stderr : nullerr);
	if (trace)
		std::fprintf(stderr, "status %d\n", status);
	REQUIRE(status == 0 || status == 1);
	REQUIRE(f.fd == -1 && f.lockfd == -1 && f.host == nullptr && f.ofp == nullptr);
	REQUIRE(fdcount() == fds);
	if (outcode == s_image)
		std::fclose(out);
	close(pipefd);
	close(lockfd);
	// On another disk, the file DRIVEH is just a host file, an output too.
	struct stat disk, image;
	if (stat(f.disk, &disk) == 0 && stat("DRIVEH", &image) == 0 && disk.st_dev == image.st_dev &&
	    disk.st_ino == image.st_ino)
		verify(f, status, s.argv, file, s.image, before);
	REQUIRE(fchdir(home) == 0);
	return 0;
}
