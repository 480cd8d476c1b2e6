// Makes blank disk images, every byte 0xE5: a whole file of the format's
// blank size, or with -s one slice of a file, the rest of it untouched.
#include "imgblank/blank.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/messages.h"
#include "diskimage/diskimage.h"
#include "diskimage/layout.h"

namespace blank {

using namespace diskimage;

namespace {

// The one failure path of a file: the message names it (and the slice,
// where it has one), and the run's status becomes 1.
bool fail(Blank& b, const char* fmt, const char* name)
{
	common::say(b.err, fmt, name);
	b.status = 1;
	return false;
}

// Opens the file for writing, created if missing, and takes the lock that
// imgferry takes to change an image: a file emptied under a run of
// imgferry would get that run's directory back over the blank. Read too
// where it may be, for its partition table. The descriptor, or -1 after
// the message.
int openblank(Blank& b, const char* name)
{
	common::Wait wait = common::waitfor(b.lockwait);
	int fd = common::openlocked(name, O_RDWR | O_CREAT, true, wait, b.err);
	if (fd == -1 && errno == EACCES)
		fd = common::openlocked(name, O_WRONLY | O_CREAT, true, wait, b.err);
	if (fd == -1)
		return fail(b, "cannot open %s\n", name), -1;
	if (fd < 0)
		b.status = 1;
	return fd;
}

// Writes n bytes of 0xE5 at offset at, in requests of buf's size; a data
// image is one request.
bool fill(Blank& b, int fd, long long at, long long n)
{
	if (at != 0 && lseek(fd, off_t(at), SEEK_SET) != off_t(at))
		return false;
	for (long long done = 0; done < n;) {
		const long k = long(std::min<long long>(n - done, (long long)b.buf.size()));
		if (write(fd, b.buf.data(), size_t(k)) != k)
			return false;
		done += k;
	}
	return true;
}

// A file that holds more than one disk of the format is no blank-to-be: a
// card of slices, or another format's whole disk, is left as it was.
bool wholefits(Blank& b, const struct stat& st, const char* name)
{
	const Format& f = *b.format;
	const long long whole = f.slice != 0 ? f.slice : f.size;
	const char* how = f.slice != 0 ? "give -s to blank one slice" : "imgblank blanks whole disks only";
	if (S_ISREG(st.st_mode) && st.st_size > whole) {
		std::snprintf(b.why.data(), b.why.size(), "%s is %lld bytes, longer than a %s disk; %s\n", name,
			      (long long)st.st_size, f.name, how);
		return false;
	}
	if (f.slice != 0 && b.table.table) {
		std::snprintf(b.why.data(), b.why.size(), "%s has a partition table; %s\n", name, how);
		return false;
	}
	return true;
}

// Where the blank goes in the file: from `at`, `n` bytes; the whole file
// emptied first, or with -s only the slice written. A slice past the end
// of the file makes it longer, every new byte 0xE5.
bool place(Blank& b, int fd, const char* name, long long& at, long long& n)
{
	const Format& f = *b.format;
	struct stat st;
	if (fstat(fd, &st) != 0)
		return fail(b, "cannot open %s\n", name);
	readpartitions(fd, b.table);
	at = 0;
	n = f.blank;
	if (!b.sliced) {
		if (!wholefits(b, st, name))
			return fail(b, "%s", b.why.data());
		if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)
			return fail(b, "cannot open %s\n", name);
		return true;
	}
	const Place p = findslice(b.table, f, b.slice, st.st_size);
	if (p.slice != Slice::ok && p.slice != Slice::outside) {
		slicemsg(p, name, b.slice, f, b.why);
		return fail(b, "%s", b.why.data());
	}
	at = std::min<long long>(p.base, st.st_size);
	n = p.base + f.slice - at;
	return true;
}

void make(Blank& b, const char* name)
{
	const int fd = openblank(b, name);
	if (fd < 0)
		return;
	long long at = 0, n = 0;
	if (!place(b, fd, name, at, n)) {
		close(fd);
		return;
	}
	// The message comes before the close, whose result then no longer counts.
	if (!fill(b, fd, at, n)) {
		fail(b, "cannot write to %s\n", name);
		close(fd);
		return;
	}
	if (close(fd) != 0)
		fail(b, "cannot close %s\n", name);
}

}  // namespace

int run(Blank& b, int argc, char* argv[], FILE* err)
{
	b.err = err;
	// Only a leading -f or -s with a value is an option: every other
	// argument, "-x" too, is a file to make.
	const char* formatname = nullptr;
	const char* slicetext = nullptr;
	int i = 1;
	for (; i + 1 < argc; i += 2) {
		if (std::strcmp(argv[i], "-f") == 0)
			formatname = argv[i + 1];
		else if (std::strcmp(argv[i], "-s") == 0)
			slicetext = argv[i + 1];
		else
			break;
	}
	if (i >= argc) {
		std::fputs(usage, err);
		return 2;
	}
	b.format = formatname != nullptr ? findformat(formatname, b.def, err) : &dataformat;
	if (b.format == nullptr)
		return 2;
	if (slicetext != nullptr && (b.slice = sliceof(slicetext, *b.format)) < 0) {
		std::fputs(usage, err);
		return 2;
	}
	b.sliced = slicetext != nullptr;
	b.buf.fill(erased);
	for (; i < argc; i++)
		make(b, argv[i]);
	return b.status;
}

}  // namespace blank
