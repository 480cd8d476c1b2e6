// The image as a file: opening it for reading and, in the modes that change
// it, for writing, under the lock; telling whether another file is the image
// itself; and closing it.
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/imagelock.h"
#include "common/sameinode.h"
#include "common/spool.h"
#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

namespace {

bool changes(Mode m)
{
	return m == Mode::insert || m == Mode::erase || m == Mode::replace || m == Mode::attributes ||
	       m == Mode::rename;
}

// Which format the file holds, where its file system lies in the file,
// its directory, and whether the run may use it there: a file that is no
// disk of the format is refused before anything is read out of it or
// written to it.
// -f auto that reads a pipe or a character device judges what it holds as
// a regular file's bytes: they are read whole, and fd is then the file
// that holds them, the run's reads made from it.
bool placedisk(Ferry& f, int& fd)
{
	struct stat st = f.image;
	if (f.lay.format == nullptr && !changes(f.mode) && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
		const int n = f.slicetext != nullptr ? f.slice : -1;
		const int s = common::spoolover(fd, st, streamlimit(n), f.runbuf.data(), long(f.runbuf.size()));
		if (s < 0)
			return common::fatal(f.err, msg::dirread);
		fd = f.lockfd = s;
	}
	lookat(fd, st, f.file);
	const bool chosen = f.lay.format == nullptr;
	const Refusal r = judgement(f.file,
				    {.file = f.disk,
				     .format = f.lay.format,
				     .slice = f.slice,
				     .sliced = f.slicetext != nullptr,
				     .named = f.formatname != nullptr,
				     .writes = changes(f.mode),
				     .def = &f.def,
				     .scratch = &f.scratch,
				     .dir = &f.dirbuf,
				     .why = &f.why},
				    f.lay);
	if (r != Refusal::none)
		return unread(r) ? common::fatal(f.err, msg::dirread) : common::fatal(f.err, "%s", f.why.data());
	// -f auto's choice, said as imgcheck's report heads it.
	if (f.verbose && chosen && f.lay.format->slice != 0)
		common::warn(f.err, common::formatslice, f.lay.format->name, f.slice);
	else if (f.verbose && chosen)
		common::warn(f.err, common::formatis, f.lay.format->name);
	return true;
}

// The image opened write-only, or -1; a file renamed into the image's place
// meanwhile is not the image whose directory is read.
int openwrite(const Ferry& f)
{
	const int fd = open(f.disk, O_WRONLY);
	struct stat now;
	if (fd >= 0 && (fstat(fd, &now) != 0 || !common::sameinode(now, f.image))) {
		close(fd);
		return -1;
	}
	return fd;
}

// Opens the image and takes the lock within the wait: the read-only
// descriptor and, in the modes that write, the write-only one too.
bool openunderlock(Ferry& f, bool writes, common::Wait& wait)
{
	const int r = f.lockfd = open(f.disk, O_RDONLY);
	if (r < 0 || fstat(r, &f.image) != 0)
		return common::fatal(f.err, common::diskin, f.disk);
	// A writer's lock goes on a descriptor open for writing where there can
	// be one: a host that lends flock from record locks (NFS) grants an
	// exclusive lock on no other.
	if (writes)
		f.fd = openwrite(f);
	return common::lockimage(f.fd >= 0 ? f.fd : r, writes, wait, f.err, f.disk);
}

}  // namespace

bool openimage(Ferry& f)
{
	// The read-only descriptor, kept as lockfd until the run has no more
	// use for it: the directory is read through it, and it may hold the lock.
	// The lock is taken before the directory is read, so that no other
	// run's write-back falls between the read and ours, and on the file
	// the name names once it is granted: one renamed into the image's place
	// while the run waited is the image now.
	const bool writes = changes(f.mode);
	common::Wait wait = common::waitfor(f.lockwait);
	for (int tries = 1;; tries++) {
		if (!openunderlock(f, writes, wait))
			return false;
		if (tries == common::maxtries || common::stillnamed(f.lockfd, f.disk))
			break;
		close(f.lockfd);
		if (f.fd >= 0)
			close(f.fd);
		f.lockfd = f.fd = -1;
	}
	int r = f.lockfd;
	if (!placedisk(f, r))
		return false;
	f.cpm3 = cpm3of(f.lay, f.dirbuf);
	if (!writes) {
		f.fd = r;
		f.lockfd = -1;
		return true;
	}
	// The directory's bytes alone: a copy of the whole buffer would touch
	// every page of both.
	std::memcpy(f.ondisk.data(), f.dirbuf.data(), size_t(f.lay.dirbytes));
	if (f.fd < 0)
		f.fd = openwrite(f);
	return f.fd >= 0 || common::fatal(f.err, msg::diskout, f.disk);
}

bool isimage(const Ferry& f, int fd)
{
	struct stat st;
	return fstat(fd, &st) == 0 && common::sameinode(st, f.image);
}

bool isimagefile(const Ferry& f, const struct stat& st)
{
	struct stat img;
	if (f.fd >= 0)
		return common::sameinode(st, f.image);
	return stat(f.disk, &img) == 0 && common::sameinode(st, img);
}

bool closeimage(Ferry& f)
{
	if (f.anew)
		return settle(f);
	// A file system that reports lost writes only at close (NFS) would
	// otherwise lose the directory without a word. The lock, on either
	// descriptor, goes with them, once the directory is out of our hands.
	const bool wrote = f.lockfd >= 0;
	const bool closed = close(f.fd) == 0;
	if (wrote)
		close(f.lockfd);
	f.fd = f.lockfd = -1;
	return closed || !wrote || common::fatal(f.err, msg::dirwrite);
}

}  // namespace ferry
