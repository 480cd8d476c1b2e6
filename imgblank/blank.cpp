// Makes blank disk images, every byte 0xE5: a whole file of the format's
// blank size, put in the file's place once complete, or with -s one slice
// of a file, the rest of it untouched.
#include "imgblank/blank.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/io.h"
#include "common/messages.h"
#include "diskimage/diskimage.h"
#include "diskimage/layout.h"

namespace blank {

using namespace diskimage;

namespace {

// Opens an existing file for writing and takes the lock that imgferry
// takes to change an image: a file blanked under a run of imgferry would
// get that run's directory back over the blank. Read too where it may be,
// for its partition table. The descriptor; -1 for a file that is not
// there (a slice's is then made), -2 after the message.
int openblank(Blank& b, const char* name, bool create)
{
	common::Wait wait = common::waitfor(b.lockwait);
	const int more = create ? O_CREAT : 0;
	int fd = common::openlocked(name, O_RDWR | more, true, wait, b.err);
	if (fd == -1 && errno == EACCES)
		fd = common::openlocked(name, O_WRONLY | more, true, wait, b.err);
	if (fd == -1 && errno == ENOENT && !create)
		return -1;
	if (fd == -1)
		common::fatal(b.err, common::cantopen, name);
	return fd < 0 ? -2 : fd;
}

// Writes n bytes of 0xE5 at offset at, in requests of buf's size; a data
// image is one request.
bool fill(Blank& b, int fd, long long at, long long n)
{
	for (long long done = 0; done < n;) {
		const long k = long(std::min<long long>(n - done, (long long)b.buf.size()));
		if (common::pwritefull(fd, b.buf.data(), k, off_t(at + done)) != k)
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
	const char* how = f.slice != 0 ? msg::giveslice : msg::wholeonly;
	if (S_ISREG(st.st_mode) && st.st_size > whole) {
		std::snprintf(b.why.data(), b.why.size(), msg::toolong, name, (long long)st.st_size, f.name, how);
		return false;
	}
	if (f.slice != 0 && b.table.table) {
		std::snprintf(b.why.data(), b.why.size(), msg::partitioned, name, how);
		return false;
	}
	return true;
}

// The blank put in the file's place through a temporary file beside it,
// as imgferry's extraction replaces its outputs (common/replace.h): one
// that fails leaves a new file absent and an old one as it was. A device
// or a FIFO is written where it is.
bool replacewithblank(Blank& b, const char* name)
{
	common::Replacement& r = b.out;
	const int out = common::findtarget(r, name) ? common::opentarget(r, "imgblank") : -1;
	if (out < 0)
		return common::fatal(b.err, common::cantopen, name);
	// The message comes before the close, whose result then no longer counts.
	bool ok = (fill(b, out, 0, b.format->blank) && (r.inplace || common::keep(r, out))) ||
		  common::fatal(b.err, common::cantwrite, name);
	if (close(out) != 0 && ok)
		ok = common::fatal(b.err, msg::cantclose, name);
	if (ok && !r.inplace && !common::install(r))
		ok = common::fatal(b.err, common::cantwrite, name);
	common::discard(r);
	return ok;
}

// A whole blank; a file that holds more than a disk of the format is left
// as it was.
bool blankwhole(Blank& b, const char* name)
{
	const int fd = openblank(b, name, false);
	if (fd == -2)
		return false;
	bool ok = true;
	if (fd >= 0) {
		struct stat st;
		readpartitions(fd, b.table);
		if (fstat(fd, &st) != 0)
			ok = common::fatal(b.err, common::cantopen, name);
		else if (!wholefits(b, st, name))
			ok = common::fatal(b.err, "%s", b.why.data());
	}
	// The lock, if any, is held until the new file is in place.
	ok = ok && replacewithblank(b, name);
	if (fd >= 0)
		close(fd);
	return ok;
}

// With -s only the slice is written, in place: from where it starts, or
// from the file's end where it starts past it, to its end. Within a
// partition, the partition must start within the file or at its end: a
// table's numbers, whatever they are, make the file no longer than the end
// of a slice next to what it holds.
bool blankslice(Blank& b, const char* name)
{
	const int fd = openblank(b, name, true);
	if (fd < 0)
		return false;
	const Format& f = *b.format;
	struct stat st;
	bool ok = fstat(fd, &st) == 0 || common::fatal(b.err, common::cantopen, name);
	Place p;
	if (ok) {
		readpartitions(fd, b.table);
		p = findslice(b.table, f, b.slice, st.st_size);
		const Partition* part = b.table.table ? romwbwpartition(b.table) : nullptr;
		if (p.slice == Slice::outside && (part == nullptr || part->start <= st.st_size))
			p.slice = Slice::ok;
		if (p.slice != Slice::ok) {
			slicemsg(p, name, b.slice, f, b.why);
			ok = common::fatal(b.err, "%s", b.why.data());
		}
	}
	if (ok) {
		const long long at = std::min<long long>(p.base, st.st_size);
		ok = fill(b, fd, at, p.base + f.slice - at) || common::fatal(b.err, common::cantwrite, name);
	}
	// The message comes before the close, whose result then no longer counts.
	const bool closed = close(fd) == 0;
	return (ok && !closed) ? common::fatal(b.err, msg::cantclose, name) : ok;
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
		common::fatal(err, msg::usage);
		return 2;
	}
	b.format = formatname != nullptr ? findformat(formatname, b.def, err) : &dataformat;
	if (b.format == nullptr)
		return 2;
	if (slicetext != nullptr && (b.slice = slicenumber(slicetext)) < 0) {
		common::fatal(err, common::badslice);
		return 2;
	}
	if (slicetext != nullptr && b.format->slice == 0) {
		common::fatal(err, common::noslices);
		return 2;
	}
	b.sliced = slicetext != nullptr;
	b.buf.fill(erased);
	// A file that fails is said and the rest are still made.
	for (; i < argc; i++)
		if (!(b.sliced ? blankslice(b, argv[i]) : blankwhole(b, argv[i])))
			b.status = 1;
	return b.status;
}

}  // namespace blank
