// Writing the output so that it is never left half-written: a regular file
// is replaced by a complete temporary file beside it, renamed over it once
// written and flushed to the host's disk. A device or a FIFO cannot be
// replaced that way (the rename would replace the node itself) and is
// written in place.
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "common/imagelock.h"
#include "common/samefile.h"
#include "imgdisk/disk.h"

namespace disk {

namespace {

inline constexpr int maxlinks = 40;   // as the kernel's own limit on a path

bool copypath(Path& to, const char* from)
{
	const size_t n = std::strlen(from);
	if (n >= to.size())
		return false;
	std::memcpy(to.data(), from, n + 1);
	return true;
}

// The length of the folder part of a path, its last slash included.
size_t folderlength(const Path& path)
{
	const char* slash = std::strrchr(path.data(), '/');
	return slash == nullptr ? 0 : size_t(slash - path.data()) + 1;
}

// Replaces the link at outpath by the path it names, relative to the folder
// the link is in.
bool followlink(Disk& d)
{
	const ssize_t n = readlink(d.outpath.data(), d.linkbuf.data(), d.linkbuf.size() - 1);
	if (n < 0)
		return false;
	d.linkbuf[size_t(n)] = '\0';
	if (d.linkbuf[0] == '/')
		return copypath(d.outpath, d.linkbuf.data());
	const size_t folder = folderlength(d.outpath);
	if (folder + size_t(n) >= d.outpath.size())
		return false;
	std::memcpy(d.outpath.data() + folder, d.linkbuf.data(), size_t(n) + 1);
	return true;
}

bool writefull(int fd, const unsigned char* p, long n)
{
	long done = 0;
	while (done < n) {
		const ssize_t w = ::write(fd, p + done, size_t(n - done));
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return false;
		done += w;
	}
	return true;
}

// A new file beside the output, never one that was there: created with
// O_EXCL, it cannot be a link planted to make the run write elsewhere.
// Its descriptor, or -1.
int maketemp(Disk& d)
{
	const int folder = int(folderlength(d.outpath));
	// A new output's mode is what the umask makes of 0666; an existing
	// one's is set from the old file before the rename.
	const mode_t mode = d.exists ? 0600 : 0666;
	for (int i = 0; i < 100; i++) {
		const int n = std::snprintf(d.temppath.data(), d.temppath.size(), "%.*s.imgdisk.%ld.%d",
					    folder, d.outpath.data(), long(getpid()), i);
		if (n < 0 || size_t(n) >= d.temppath.size())
			break;
		const int fd = open(d.temppath.data(), O_WRONLY | O_CREAT | O_EXCL, mode);
		if (fd >= 0)
			return fd;
		if (errno != EEXIST)
			break;
	}
	d.temppath[0] = '\0';
	return -1;
}

// The replacement keeps the old file's permission bits, and its owner and
// group where the user may give them (root may; others keep files of their
// own, as any file they create).
bool keepmode(const Disk& d, int fd)
{
	if (!d.exists)
		return true;
	const struct stat& old = d.outstat;
	if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
	    fchown(fd, old.st_uid, old.st_gid) != 0) {
		// Not the user's to give: the file stays the user's own.
	}
	return fchmod(fd, old.st_mode & 07777) == 0;
}

// Whatever findoutput() saw, the rename goes only over a regular file or
// no file at all: a device node replaced by a file is a broken system.
bool replaceable(const Disk& d)
{
	struct stat st {};
	if (lstat(d.outpath.data(), &st) != 0)
		return errno == ENOENT;
	return S_ISREG(st.st_mode);
}

}  // namespace

bool findoutput(Disk& d, const char* name)
{
	d.outname = name;
	// A device or a FIFO is written through the name as given: /dev/stdout
	// is a link to a link to a pipe that has no path.
	struct stat st {};
	if (stat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
		d.exists = d.inplace = true;
		d.outstat = st;
		return copypath(d.outpath, name) || fatal(d, msg::open, name);
	}
	if (!copypath(d.outpath, name))
		return fatal(d, msg::open, name);
	for (int links = 0;; links++) {
		if (lstat(d.outpath.data(), &st) != 0) {
			// A new file, perhaps named by a dangling link. Where its
			// folder is missing, making the temporary file says so.
			if (errno == ENOENT)
				return true;
			return fatal(d, msg::open, name);
		}
		if (!S_ISLNK(st.st_mode)) {
			d.exists = true;
			d.inplace = !S_ISREG(st.st_mode);
			d.outstat = st;
			return true;
		}
		if (links == maxlinks || !followlink(d))
			return fatal(d, msg::open, name);
	}
}

bool lockoutput(Disk& d)
{
	// A device or a FIFO is no image that a run of imgferry works on.
	if (!d.exists || d.inplace)
		return true;
	d.lockfd = open(d.outpath.data(), O_WRONLY | O_CLOEXEC);
	if (d.lockfd < 0)
		return fatal(d, msg::open, d.outname);
	d.locked = true;
	return common::lockimage(d.lockfd, true, d.lockwait, d.err, d.outname);
}

bool isoutput(const Disk& d, int fd)
{
	struct stat st {};
	return d.locked && fstat(fd, &st) == 0 && common::samefile(st, d.outstat);
}

bool putoutput(Disk& d, const unsigned char* p, long n)
{
	if (d.inplace) {
		const int fd = open(d.outpath.data(), O_WRONLY);
		if (fd < 0)
			return fatal(d, msg::open, d.outname);
		const bool written = writefull(fd, p, n);
		return (close(fd) == 0 && written) || fatal(d, msg::write, d.outname);
	}
	const int fd = maketemp(d);
	if (fd < 0)
		return fatal(d, msg::open, d.outname);
	// On the host's disk before the rename, mode and all: a crash then
	// leaves the old output or the new one, never a new name with its data
	// still unwritten.
	const bool written = keepmode(d, fd) && writefull(fd, p, n) && fsync(fd) == 0;
	if (close(fd) != 0 || !written || !replaceable(d) ||
	    rename(d.temppath.data(), d.outpath.data()) != 0)
		return fatal(d, msg::write, d.outname);   // run() removes the temporary file
	d.temppath[0] = '\0';
	return true;
}

}  // namespace disk
