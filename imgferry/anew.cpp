// The image written anew, for a change that writes a sector stored
// compressed: the run writes a copy of it in memory, whose marked sectors
// are stored whole, and at its end the copy goes into the image's place
// through a temporary file and a rename, as every replacement does, each
// marked sector it did not write stored again as it was. Nothing of the
// image changes until the rename.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

bool startanew(Ferry& f)
{
	const int c = memfd_create("image", MFD_CLOEXEC);
	struct stat st;
	if (c < 0 || !copyanew(f.file.medium, f.marks.data(), f.lockfd, c, false) || fstat(c, &st) != 0) {
		if (c >= 0)
			close(c);
		return common::fatal(f.err, msg::diskout, f.disk);
	}
	f.heldfd = f.fd;
	f.fd = c;
	lookat(c, st, f.file);
	// Every sector the run could write takes the write where it lies.
	return expanded(f.file.medium, f.marks.data()) || common::fatal(f.err, msg::diskout, f.disk);
}

bool settle(Ferry& f)
{
	common::Replacement& r = f.rewrite;
	const int t = common::findtarget(r, f.disk) ? common::opentarget(r, "imgferry") : -1;
	common::Step s = common::Step::write;
	if (t >= 0)
		s = common::finish(r, t, copyanew(f.file.medium, f.marks.data(), f.fd, t, true));
	common::discard(r);
	// The lock goes with the old file's descriptors, once the new one is in place.
	close(f.fd);
	close(f.heldfd);
	close(f.lockfd);
	f.fd = f.heldfd = f.lockfd = -1;
	if (t < 0)
		return common::fatal(f.err, msg::diskout, f.disk);
	return s == common::Step::done || common::fatal(f.err, msg::dirwrite);
}

}  // namespace ferry
