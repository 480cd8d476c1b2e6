// The image as a file: opening it under the lock, reopening it for writing,
// telling whether another file is the image itself, and closing it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/imagelock.h"
#include "common/samefile.h"
#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

namespace {

bool changes(Mode m)
{
	return m == Mode::insert || m == Mode::erase || m == Mode::replace;
}

// Where the file system lies in the file, and whether a run that writes may
// write there: a file longer than the format's whole disk is no disk of
// that format, and writing its directory would damage it.
bool placedisk(Ferry& f)
{
	const Format& fmt = *f.lay.format;
	const long long size = f.image.st_size;
	long long base = 0;
	const Slice s = findslice(f.fd, fmt, f.slice, size, base);
	if (s != Slice::ok)
		return fatal(f, slicemsg(s), f.disk, f.slice);
	f.lay = layout(fmt, base);
	if (changes(f.mode) && fmt.slice == 0 && size > wholedisk(fmt)) {
		std::array<char, 160> names;
		sizenames(size, names.data(), int(names.size()));
		return fatal(f, msg::notformat, f.disk, fmt.name, size, wholedisk(fmt), names.data());
	}
	return true;
}

}  // namespace

bool openimage(Ferry& f)
{
	f.fd = open(f.disk, O_RDONLY);
	if (f.fd < 0 || fstat(f.fd, &f.image) != 0)
		return fatal(f, msg::diskin, f.disk);
	// Taken before the directory is read, so that no other run's write-back
	// falls between the read and ours.
	if (!common::lockimage(f.fd, changes(f.mode), f.lockwait, f.err, f.disk))
		return false;
	if (!placedisk(f))
		return false;
	if (getdir(f.fd, f.lay, f.dirbuf.data()) != f.lay.dirbytes)
		return fatal(f, msg::dirread);
	if (!changes(f.mode))
		return true;
	// The first descriptor stays open: it holds the lock to the end.
	f.lockfd = f.fd;
	f.fd = open(f.disk, O_WRONLY);
	if (f.fd < 0)
		return fatal(f, msg::diskout, f.disk);
	// A file renamed into the image's place meanwhile is not the image
	// whose directory was read.
	struct stat now;
	if (fstat(f.fd, &now) != 0 || !common::samefile(now, f.image))
		return fatal(f, msg::diskout, f.disk);
	return true;
}

bool isimage(const Ferry& f, int fd)
{
	struct stat st;
	return fstat(fd, &st) == 0 && common::samefile(st, f.image);
}

bool isimage(const Ferry& f, const char* name)
{
	struct stat st, img;
	if (stat(name, &st) != 0)
		return false;
	if (f.fd >= 0)
		return common::samefile(st, f.image);
	return stat(f.disk, &img) == 0 && common::samefile(st, img);
}

bool closeimage(Ferry& f)
{
	// A file system that reports lost writes only at close (NFS) would
	// otherwise lose the directory without a word.
	// The lock goes last, once the directory is out of our hands.
	const bool wrote = f.lockfd >= 0;
	const bool closed = close(f.fd) == 0;
	if (wrote)
		close(f.lockfd);
	f.fd = f.lockfd = -1;
	return closed || !wrote || fatal(f, msg::dirwrite);
}

}  // namespace ferry
