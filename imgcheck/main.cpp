// imgcheck: what is on a CP/M disk image, how much room is left, and what
// is wrong with it.
#include "common/descriptors.h"
#include "imgcheck/check.h"

int main(int argc, char* argv[])
{
	if (!common::openstdfds())
		return check::failed;
	static check::Check c;
	c.lockwait = common::lockwait;
	return check::run(c, argc, argv, stdout, stderr);
}
