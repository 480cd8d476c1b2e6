// Reading an input whole: the disk, or with -w the image. A regular file's
// size is known before it is read, so it takes one read request; a pipe or
// a device is read to its end, and one byte past the largest size tells
// that it is too long.
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "common/imagelock.h"
#include "common/io.h"
#include "diskimage/medium.h"
#include "imgdisk/disk.h"

namespace disk {

namespace {

// The size messages call the input a disk or an image by its largest size.
bool badsize(Disk& d, const char* name, long max, long long size)
{
	return common::fatal(d.err, max == disksize ? msg::notdisk : msg::notimage, name, size);
}

bool longinput(Disk& d, const char* name, long max)
{
	return common::fatal(d.err, max == disksize ? msg::longdisk : msg::longimage, name);
}

// A regular input is what the format library judges it before a byte of
// it is copied: the whole disk a file that fits the whole disk's format
// (no container, no ImageDisk file, no partition table), whatever its
// sectors hold, as imgdisk copies any; the image a data disk, refused only
// on the evidence that refuses data.
bool judged(Disk& d, int fd, const struct stat& st, const char* name, bool isdisk)
{
	using namespace diskimage;
	lookat(fd, st, d.file);
	if (d.file.probed < 0)
		return common::fatal(d.err, msg::read, name);
	// A file that lists its sectors is no whole disk the copy knows, and no
	// data image.
	if (const char* kind = kindname(d.file.medium); kind != nullptr)
		return common::fatal(d.err, isdisk ? diskimage::kindmsg : msg::container, name, kind);
	// The whole disk's place alone: whatever its sectors hold, it is copied.
	const Refusal r = judgement(d.file,
				    {.file = name,
				     .format = isdisk ? &whole : &dataformat,
				     .named = true,
				     .directory = !isdisk,
				     .positioned = true,
				     .scratch = &d.others,
				     .dir = &d.dirbuf,
				     .why = &d.why},
				    d.lay);
	if (r == Refusal::none)
		return true;
	return unread(r) ? common::fatal(d.err, msg::read, name) : common::fatal(d.err, "%s", d.why.data());
}

// The same of what came down a pipe or out of a device, as far as its
// first bytes tell.
bool nosignature(Disk& d, const char* name, const unsigned char* p, long n, bool isdisk)
{
	const char* kind = diskimage::probekind(p, n);
	return kind == nullptr || common::fatal(d.err, isdisk ? diskimage::kindmsg : msg::container, name, kind);
}

bool readopen(Disk& d, int fd, const char* name, unsigned char* p, long min, long max, long& n)
{
	struct stat st {};
	if (fstat(fd, &st) != 0)
		return common::fatal(d.err, msg::read, name);
	const bool isdisk = max == disksize;
	if (S_ISREG(st.st_mode)) {
		const long long size = st.st_size;
		if (size < min || size > max)
			return badsize(d, name, max, size);
		if (!judged(d, fd, st, name, isdisk))
			return false;
		// A file that shrinks while it is read gives less.
		n = long(size);
		return common::readfull(fd, p, n) == size || common::fatal(d.err, msg::read, name);
	}
	n = common::readfull(fd, p, max);
	if (n < 0)
		return common::fatal(d.err, msg::read, name);
	if (n == max) {
		const long more = common::readfull(fd, &d.probe, 1);
		if (more < 0)
			return common::fatal(d.err, msg::read, name);
		if (more > 0)
			return longinput(d, name, max);
	}
	return (n >= min || badsize(d, name, max, n)) && nosignature(d, name, p, n, isdisk);
}

}  // namespace

bool holdinput(Disk& d, const char* name)
{
	common::Wait wait = common::waitfor(d.lockwait);
	const int fd = common::openlocked(name, O_RDONLY, false, wait, d.err);
	if (fd == -2)
		return false;
	if (fd < 0)
		return common::fatal(d.err, common::cantopen, name);
	d.heldname = name;
	d.heldfd = fd;
	return true;
}

bool readinput(Disk& d, const char* name, unsigned char* p, long min, long max, long& n)
{
	int fd = -1;
	if (name == d.heldname) {
		fd = d.heldfd;
		d.heldname = nullptr;
	} else {
		fd = open(name, O_RDONLY);
		if (fd < 0)
			return common::fatal(d.err, common::cantopen, name);
		// Read under the readers' lock, so that no run of imgferry on the
		// image is seen half done; the disk that -w changes is under the
		// run's own.
		if (!isoutput(d, fd)) {
			close(fd);
			common::Wait wait = common::waitfor(d.lockwait);
			fd = common::openlocked(name, O_RDONLY, false, wait, d.err);
			if (fd == -2)
				return false;
			if (fd < 0)
				return common::fatal(d.err, common::cantopen, name);
		}
	}
	const bool ok = readopen(d, fd, name, p, min, max, n);
	close(fd);
	return ok;
}

}  // namespace disk
