// imgdisk: copies the data area of an emulator's whole-disk file out into
// a disk image, or an image into it.
#include "common/help.h"
#include "common/imagelock.h"
#include "imgdisk/disk.h"

int main(int argc, char* argv[])
{
	if (int status; common::startup(argc, argv, "imgdisk", disk::msg::usage, disk::msg::options, 1, status))
		return status;
	static disk::Disk d;
	d.lockwait = common::lockwait;
	return disk::run(d, argc, argv, stderr);
}
