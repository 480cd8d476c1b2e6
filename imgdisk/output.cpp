// Writing the output so that it is never left half-written: a regular file
// is replaced by a complete temporary file beside it that has all the old
// file had, renamed over it once written and flushed to the host's disk
// (common/replace.h). A device or a FIFO cannot be replaced that way (the
// rename would replace the node itself) and is written in place.
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "common/imagelock.h"
#include "common/io.h"
#include "common/replace.h"
#include "common/sameinode.h"
#include "imgdisk/disk.h"

namespace disk {

bool findoutput(Disk& d, const char* name)
{
	d.outname = name;
	return common::findtarget(d.out, name) || common::fatal(d.err, common::cantopen, name);
}

bool lockoutput(Disk& d)
{
	// A device or a FIFO is no image that a run of imgferry works on.
	if (!d.out.exists || d.out.inplace)
		return true;
	common::Wait wait = common::waitfor(d.lockwait);
	for (;;) {
		// Not to wait on a FIFO moved into the output's place meanwhile.
		d.lockfd = common::openlocked(d.out.path.data(), O_WRONLY | O_NONBLOCK, true, wait, d.err);
		if (d.lockfd == -2)
			return false;
		if (d.lockfd < 0)
			return common::fatal(d.err, common::cantopen, d.outname);
		d.locked = true;
		struct stat now {
		}, there{};
		if (fstat(d.lockfd, &now) == 0 && common::sameinode(now, d.out.old))
			return true;
		// Anything but a regular file in the output's place is left as it
		// is: the rename refuses to go over it. A regular file renamed
		// there while the run waited is the output now, with all it has.
		if (lstat(d.out.path.data(), &there) != 0 || !S_ISREG(there.st_mode))
			return true;
		close(d.lockfd);
		d.locked = false;
		if (!findoutput(d, d.outname))
			return false;
		if (!d.out.exists || d.out.inplace)
			return true;
	}
}

bool devicefits(Disk& d)
{
	if (!d.out.exists || !S_ISBLK(d.out.old.st_mode))
		return true;
	const int fd = open(d.out.path.data(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return common::fatal(d.err, common::cantopen, d.outname);
	const off_t size = lseek(fd, 0, SEEK_END);
	close(fd);
	if (size < 0)
		return common::fatal(d.err, common::cantopen, d.outname);
	// At least, not exactly: a device holds whole 512-byte sectors, and
	// 256256 bytes are 500.5 of them.
	return size >= disksize || common::fatal(d.err, msg::notdisk, d.outname, (long long)size);
}

bool isoutput(const Disk& d, int fd)
{
	struct stat st {};
	return d.locked && fstat(fd, &st) == 0 && common::sameinode(st, d.out.old);
}

bool putoutput(Disk& d, const unsigned char* p, long n)
{
	const int fd = common::opentarget(d.out, "imgdisk");
	if (fd < 0)
		return common::fatal(d.err, common::cantopen, d.outname);
	const common::Step s = common::finish(d.out, fd, common::writefull(fd, p, n) == n);
	// run() removes the temporary file.
	return s == common::Step::done || common::fatal(d.err, common::cantwrite, d.outname);
}

}  // namespace disk
