// libFuzzer harness for imgcheck. Each input, whatever its size, is written
// as an image file into a private directory and checked in-process, once
// for the report and once for the -1 names of the user that its first byte
// gives. No input may crash the run, and the report may hold no byte but
// the printable ones and newline, however damaged the directory; each name
// of -1, made into imgferry's key, finds exactly its own file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "fuzz/require.h"
#include "imgcheck/check.h"

namespace {

std::string privdir;
std::string imgpath;
FILE* nullerr;

const char header[] = "user  name          bytes  records  extents  blocks  attributes\n";

void removeprivate()
{
	unlink(imgpath.c_str());
	rmdir(privdir.c_str());
}

void writeimage(const uint8_t* data, size_t size)
{
	const int fd = open(imgpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	REQUIRE(fd >= 0);
	for (size_t done = 0; done < size;) {
		const ssize_t n = write(fd, data + done, size - done);
		REQUIRE(n > 0);
		done += size_t(n);
	}
	REQUIRE(close(fd) == 0);
}

// Runs imgcheck on the image; its standard output comes back in `out`.
int runcheck(std::initializer_list<const char*> args, std::string& out)
{
	char* buf = nullptr;
	size_t len = 0;
	FILE* fp = open_memstream(&buf, &len);
	REQUIRE(fp != nullptr);
	char* argv[8] = {};
	int argc = 0;
	for (const char* a : args)
		argv[argc++] = const_cast<char*>(a);
	static check::Check c;
	c = check::Check{};
	c.lockwait = 0;
	const int status = check::run(c, argc, argv, fp, nullerr);
	REQUIRE(std::fclose(fp) == 0);
	out.assign(buf, len);
	std::free(buf);
	return status;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	char tmpl[] = "/tmp/check_fuzz.XXXXXX";
	const char* d = mkdtemp(tmpl);
	if (d == nullptr) {
		std::perror("check_fuzz: mkdtemp");
		std::exit(1);
	}
	privdir = d;
	imgpath = privdir + "/image";
	nullerr = std::fopen("/dev/null", "w");
	REQUIRE(nullerr != nullptr);
	std::atexit(removeprivate);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	writeimage(data, size);
	std::string out;
	const int status = runcheck({"imgcheck", imgpath.c_str()}, out);
	// A container or an ImageDisk file is no data disk: refused before any
	// report. The formats it may hold read it through its headers, whatever
	// they say.
	if (diskimage::probekind(data, long(std::min<size_t>(size, diskimage::probesize))) != nullptr) {
		REQUIRE(status == check::failed);
		REQUIRE(out.empty());
		for (const char* f : {"auto", "cpc-data", "cpc-system", "pcw", "ibm-3740", "kaypro2", "osborne1"}) {
			const int s = runcheck({"imgcheck", "-f", f, imgpath.c_str()}, out);
			REQUIRE(s == check::clean || s == check::damaged || (s == check::failed && out.empty()));
			for (const char ch : out) {
				const auto b = static_cast<unsigned char>(ch);
				REQUIRE(b == '\n' || (b >= 0x20 && b <= 0x7E));
			}
		}
		return 0;
	}
	if (size < size_t(diskimage::dataformat.drm + 1) * diskimage::entrysize) {
		REQUIRE(status == check::failed);
		REQUIRE(out.empty());
		return 0;
	}
	REQUIRE(status == check::clean || status == check::damaged);
	// An image that plainly holds a disk of another format gets that one
	// finding in place of a report, and no names.
	static constexpr char other[] = "image: problem other-format: ";
	if (out.compare(0, sizeof other - 1, other) == 0) {
		REQUIRE(status == check::damaged);
		REQUIRE(std::count(out.begin(), out.end(), '\n') == 1);
		std::string names;
		REQUIRE(runcheck({"imgcheck", "-1", imgpath.c_str()}, names) == check::damaged);
		REQUIRE(names.empty());
		return 0;
	}
	// A CP/M 3 directory's report starts with its label's line.
	const size_t table =
		out.compare(0, 6, "label ") == 0 || out.compare(0, 9, "no label,") == 0 ? out.find('\n') + 1 : 0;
	REQUIRE(out.compare(table, sizeof header - 1, header) == 0);
	REQUIRE(out.back() == '\n');
	for (const char ch : out) {
		const auto b = static_cast<unsigned char>(ch);
		REQUIRE(b == '\n' || (b >= 0x20 && b <= 0x7E));
	}
	// Images longer than the format allows are damaged whatever they hold.
	if (size > size_t(diskimage::dataformat.size))
		REQUIRE(status == check::damaged);

	// The user of the first entry: its files, if any, are the names.
	const std::string user = std::to_string(data[0]);
	std::string names;
	const int again = runcheck({"imgcheck", "-1", "-u", user.c_str(), imgpath.c_str()}, names);
	REQUIRE(again == status);
	size_t lines = 0;
	for (const char ch : names)
		lines += ch == '\n';
	REQUIRE(lines <= size_t(diskimage::dataformat.drm + 1));
	REQUIRE(names.empty() || names.back() == '\n');
	// Each name is the key of a file of the user there, and no two names
	// are one file's.
	std::istringstream in(names);
	std::set<std::string> keys;
	for (std::string name; std::getline(in, name);) {
		diskimage::Key k{};
		diskimage::makekey(k, name.c_str(), std::strtol(user.c_str(), nullptr, 10));
		const std::string key(k.begin(), k.begin() + diskimage::filekeylen);
		// As CP/M matches a name: bit 7 of the name and type bytes ignored.
		bool found = false;
		for (int i = 0; i <= diskimage::dataformat.drm && !found; i++) {
			const uint8_t* e = data + i * diskimage::entrysize;
			found = diskimage::inuse(e) && diskimage::samekey(e, k.data());
		}
		REQUIRE(found);
		REQUIRE(keys.insert(key).second);
	}
	return 0;
}
