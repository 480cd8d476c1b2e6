// imgdisk: copies the data area of an emulator's whole-disk file out into
// a disk image, or an image into it.
#include "common/descriptors.h"
#include "common/help.h"
#include "common/imagelock.h"
#include "imgdisk/disk.h"

namespace {

constexpr const char* options[] = {
	"  -w         copy the image into the disk's data area (without it, out of it)",
	nullptr,
};

}  // namespace

int main(int argc, char* argv[])
{
	if (!common::openstdfds())
		return 1;
	if (int status; common::help(argc, argv, stdout, "imgdisk", disk::msg::usage, options, status))
		return status;
	static disk::Disk d;
	d.lockwait = common::lockwait;
	return disk::run(d, argc, argv, stderr);
}
