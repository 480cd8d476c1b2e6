// imgferry: copies files between a CP/M disk image and the host.
#include "common/help.h"
#include "common/imagelock.h"
#include "imgferry/ferry.h"

int main(int argc, char* argv[])
{
	if (int status; common::startup(argc, argv, "imgferry", ferry::msg::usage, ferry::msg::options, 1, status))
		return status;
	static ferry::Ferry f;
	f.lockwait = common::lockwait;
	return ferry::run(f, argc, argv, stdout, stderr);
}
