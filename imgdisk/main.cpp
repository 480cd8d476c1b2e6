// imgdisk: copies the data area of an emulator's whole-disk file out into
// a disk image, or an image into it.
#include "common/descriptors.h"
#include "common/imagelock.h"
#include "imgdisk/disk.h"

int main(int argc, char* argv[])
{
	if (!common::openstdfds())
		return 1;
	static disk::Disk d;
	d.lockwait = common::lockwait;
	return disk::run(d, argc, argv, stderr);
}
