// The command line and the run: the data area of a whole disk copied out
// into an image, or with -w an image copied into the data area of a disk.
#include <cstdarg>
#include <cstring>

#include <unistd.h>

#include "common/imagelock.h"
#include "common/messages.h"
#include "common/replace.h"
#include "common/sameinode.h"
#include "imgdisk/disk.h"

namespace disk {

namespace {

// A run on one file would read its input from the output it replaces:
// the two names must not lead to one file, by a link or otherwise.
bool apart(Disk& d)
{
	struct stat a {
	}, b{};
	if (stat(d.diskname, &a) != 0 || stat(d.imagename, &b) != 0)
		return true;
	if (common::sameinode(a, b))
		return common::fatal(d.err, msg::same, d.diskname, d.imagename);
	return true;
}

// Without -w: the image is the data area in logical order, from the first
// sector of track 2 to the last sector of block 242.
bool copyout(Disk& d)
{
	long n = 0;
	if (!readinput(d, d.diskname, d.buf.data(), disksize, disksize, n))
		return false;
	tological(d.buf, d.scratch);
	return putoutput(d, d.buf.data() + dataoffset, imagesize);
}

// With -w: an existing disk is read for its system tracks and the 6 spare
// sectors; a new one, or a device that holds nothing to keep, gets 0xE5 in
// them as a freshly formatted data disk. Blocks past the end of a short
// image are 0xE5 too.
bool copyin(Disk& d)
{
	long n = 0;
	if (d.out.exists && !d.out.inplace) {
		if (!readinput(d, d.diskname, d.buf.data(), disksize, disksize, n))
			return false;
		tological(d.buf, d.scratch);
	} else {
		d.buf.fill(diskimage::erased);
	}
	unsigned char* data = d.buf.data() + dataoffset;
	if (!readinput(d, d.imagename, data, minimage, imagesize, n))
		return false;
	std::memset(data + n, diskimage::erased, size_t(imagesize - n));
	tophysical(d.buf, d.scratch);
	return putoutput(d, d.buf.data(), disksize);
}

// Two runs in opposite directions lock the same two files, one as its
// input and one as its output: each takes the two locks in the order of
// the files' device and inode, so that neither holds one while it waits for
// the other's.
bool lockboth(Disk& d)
{
	const char* input = d.write ? d.imagename : d.diskname;
	struct stat in {};
	const struct stat& out = d.out.old;
	const bool first = d.out.exists && !d.out.inplace && stat(input, &in) == 0 && S_ISREG(in.st_mode) &&
			   (in.st_dev < out.st_dev || (in.st_dev == out.st_dev && in.st_ino < out.st_ino));
	return (!first || holdinput(d, input)) && lockoutput(d);
}

bool work(Disk& d)
{
	if (!findoutput(d, d.write ? d.diskname : d.imagename) || !apart(d) || (d.write && !devicefits(d)) ||
	    !lockboth(d))
		return false;
	return d.write ? copyin(d) : copyout(d);
}

}  // namespace

int run(Disk& d, int argc, char* argv[], FILE* err)
{
	d.err = err;
	// Options first, as POSIX has them: "+" keeps GNU getopt from taking
	// a -w that follows the file names.
	opterr = 0;
	optind = 0;  // starts getopt afresh, also for a second run in one process
	int c;
	while (argc > 0 && (c = getopt(argc, argv, "+w")) != -1) {
		if (c != 'w') {
			common::fatal(err, msg::usage);
			return 2;
		}
		d.write = true;
	}
	if (argc < 1 || argc - optind != 2) {
		common::fatal(err, msg::usage);
		return 2;
	}
	d.diskname = argv[optind];
	d.imagename = argv[optind + 1];
	const bool ok = work(d);
	// After a failure the output is as it was: only the temporary file goes.
	common::discard(d.out);
	// The lock goes once the new output is in place.
	if (d.locked)
		close(d.lockfd);
	if (d.heldname != nullptr)
		close(d.heldfd);
	d.locked = false;
	d.heldname = nullptr;
	return ok ? 0 : 1;
}

}  // namespace disk
