// imgferry: copies files between a CP/M disk image and the host.
#include "common/descriptors.h"
#include "imgferry/ferry.h"

int main(int argc, char* argv[])
{
	if (!common::openstdfds())
		return 1;
	static ferry::Ferry f;
	f.lockwait = common::lockwait;
	return ferry::run(f, argc, argv, stdout, stderr);
}
