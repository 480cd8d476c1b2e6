// imgcheck: what is on a CP/M disk image, how much room is left, and what
// is wrong with it.
#include "common/help.h"
#include "common/imagelock.h"
#include "imgcheck/check.h"

int main(int argc, char* argv[])
{
	if (int status;
	    common::startup(argc, argv, "imgcheck", check::msg::usage, check::msg::options, check::failed, status))
		return status;
	static check::Check c;
	c.lockwait = common::lockwait;
	return check::run(c, argc, argv, stdout, stderr);
}
