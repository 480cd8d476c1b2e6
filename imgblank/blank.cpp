// Makes blank disk images, every byte 0xE5: a whole file of the format's
// blank size, put in the file's place once complete, or with -s one slice
// of a file, the rest of it untouched. A format of DSK containers gets a
// new Extended DSK container whose sectors are 0xE5, and a DSK container or
// an ImageDisk file of its geometry that is there has its sectors' data made
// 0xE5 where they lie.
#include "imgblank/blank.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/io.h"
#include "common/messages.h"
#include "common/signals.h"
#include "diskimage/diskimage.h"
#include "diskimage/layout.h"

namespace blank {

using namespace diskimage;

namespace {

constexpr char creator[] = "imgblank";  // a new container's disk information says so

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
		if (writesectors(b.file.medium, fd, b.buf.data(), k, at + done) != k)
			return false;
		done += k;
	}
	return true;
}

// A new blank of the format, a container's headers and all, written in
// requests of buf's size: a multiple of 256 bytes, so that no header is
// cut between two.
bool writeblank(Blank& b, int fd)
{
	static_assert(sizeof(Blank::buf) % 256 == 0);
	const Format& f = *b.format;
	const long long size = blanksize(f), room = (long long)b.buf.size();
	bool ok = true;
	for (long long at = 0; at < size && ok; at += room) {
		const long n = long(std::min(size - at, room));
		blankbytes(f, creator, at, b.buf.data(), n);
		ok = common::pwritefull(fd, b.buf.data(), n, off_t(at)) == n;
	}
	b.buf.fill(erased);
	return ok;
}

// What becomes of a file that is there.
enum class Fate {
	replaced,  // by a new blank
	inplace,  // its container's sectors made blank where they lie
	refused,  // left as it was, once the message is said
};

// The judgement of the file at hand as a blank-to-be (of its slice under
// -s), its layout in lay: false after its refusal is said.
bool judged(Blank& b, int fd, const struct stat& st, const char* name, Layout& lay)
{
	lookat(fd, st, b.file);
	Judging j;
	j.file = name;
	j.format = b.format;
	j.slice = b.slice;
	j.sliced = b.sliced;
	j.named = b.named;
	j.writes = true;
	j.blanks = true;
	j.scratch = &b.scratch;
	j.why = &b.why;
	return judgement(b.file, j, lay) == Refusal::none || common::fatal(b.err, "%s", b.why.data());
}

// A file the judgement lets take the blank: a container has it in its
// sectors, any other file is replaced.
Fate fateof(Blank& b, int fd, const struct stat& st, const char* name)
{
	Layout lay;
	if (!judged(b, fd, st, name, lay))
		return Fate::refused;
	return listssectors(b.file.medium) ? Fate::inplace : Fate::replaced;
}

// A file that lists its sectors (a DSK container, an ImageDisk file), of
// the format's geometry, made blank where it is: 0xE5 over its sectors'
// data and nothing else, one request for each run of them that lie one
// after another. The judgement has seen that every sector can take the
// write.
bool blankinplace(Blank& b, int fd, const char* name)
{
	const Format& f = *b.format;
	const Medium& c = b.file.medium;
	// A stop waits for the last run.
	const common::Hold hold;
	struct Ctx {
		Blank& b;
		int fd;
	} ctx{b, fd};
	const auto put = [](long long at, long long n, void* p) {
		Ctx& c = *static_cast<Ctx*>(p);
		return fill(c.b, c.fd, at, n);
	};
	return eachrun(c, f, put, &ctx) || common::fatal(b.err, common::cantwrite, name);
}

// Closes a descriptor written through. The message of a failed write comes
// before the close, whose result then no longer counts.
bool closewritten(Blank& b, int fd, bool ok, const char* name)
{
	const bool closed = close(fd) == 0;
	return (ok && !closed) ? common::fatal(b.err, msg::cantclose, name) : ok;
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
	const bool made = writeblank(b, out);
	const common::Step s = common::finish(r, out, made);
	const bool ok = s == common::Step::done ||
			common::fatal(b.err, s == common::Step::close ? msg::cantclose : common::cantwrite, name);
	common::discard(r);
	return ok;
}

// A whole blank, in the file's place or in its container's sectors; a file
// that fateof() refuses is left as it was.
bool blankwhole(Blank& b, const char* name)
{
	const int fd = openblank(b, name, false);
	if (fd == -2)
		return false;
	bool ok = true;
	Fate fate = Fate::replaced;
	if (fd >= 0) {
		struct stat st;
		if (fstat(fd, &st) != 0)
			ok = common::fatal(b.err, common::cantopen, name);
		else
			ok = (fate = fateof(b, fd, st, name)) != Fate::refused;
	}
	if (fate == Fate::inplace)
		return closewritten(b, fd, blankinplace(b, fd, name), name);
	// The lock, if any, is held until the new file is in place.
	ok = ok && replacewithblank(b, name);
	if (fd >= 0)
		close(fd);
	return ok;
}

// With -s only the slice is written, in place, from where it starts to its
// end; a file that ends before it is lengthened by the write, with a hole
// up to it, so that the slices before it read as zeros, unformatted, as
// they do on a sparse card: a slice far out is 8 MB written, not all the
// slices before it. Where the slice lies, and whether it may be made
// there, is the judgement's.
bool blankslice(Blank& b, const char* name)
{
	const int fd = openblank(b, name, true);
	if (fd < 0)
		return false;
	const Format& f = *b.format;
	struct stat st;
	bool ok = fstat(fd, &st) == 0 || common::fatal(b.err, common::cantopen, name);
	Layout lay;
	ok = ok && judged(b, fd, st, name, lay);
	if (ok) {
		// A slice half blank is of no use: a stop waits for its end.
		const common::Hold hold;
		ok = fill(b, fd, lay.base, f.slice) || common::fatal(b.err, common::cantwrite, name);
	}
	return closewritten(b, fd, ok, name);
}

}  // namespace

int run(Blank& b, int argc, char* argv[], FILE* err)
{
	b.err = err;
	b.def.notice = common::notice;
	b.def.noticectx = err;
	// Only a leading -f or -s with a value, attached ("-fhd1k") or the next
	// argument, is an option: every other argument, "-x" too, is a file to
	// make. An option given twice is a slip that no file name explains.
	const char* formatname = nullptr;
	const char* slicetext = nullptr;
	int i = 1;
	while (i < argc) {
		const char* a = argv[i];
		const char** value = a[0] != '-'   ? nullptr
				     : a[1] == 'f' ? &formatname
				     : a[1] == 's' ? &slicetext
						   : nullptr;
		const bool attached = value != nullptr && a[2] != '\0';
		if (value == nullptr || (!attached && i + 1 == argc))
			break;
		if (*value != nullptr) {
			common::fatal(err, msg::usage);
			return 2;
		}
		*value = attached ? a + 2 : argv[i + 1];
		i += attached ? 1 : 2;
	}
	if (i >= argc) {
		common::fatal(err, msg::usage);
		return 2;
	}
	b.named = formatname != nullptr;
	b.format = b.named ? findformat(formatname, b.def, b.why) : &dataformat;
	if (b.format == nullptr) {
		common::fatal(err, "%s", b.why.data());
		return 2;
	}
	if (slicetext != nullptr && (b.slice = slicenumber(slicetext)) < 0) {
		common::fatal(err, common::badslice);
		return 2;
	}
	if (slicetext != nullptr && b.format->slice == 0) {
		common::fatal(err, common::noslices, b.format->name);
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
