// imgcheck: what is on a CP/M disk image, how much room is left, and what
// is wrong with it.
#include "common/descriptors.h"
#include "common/help.h"
#include "imgcheck/check.h"

namespace {

constexpr const char* options[] = {
	"  -1         print only the names of the user's files, as imgferry takes them",
	"  -f format  the images' format (data without it); see imgformats(5)",
	"  -s slice   the slice of a format with slices (0 without it)",
	"  -u user    the user whose names -1 prints (0 without it)",
	nullptr,
};

}  // namespace

int main(int argc, char* argv[])
{
	if (!common::openstdfds())
		return check::failed;
	if (int status; common::help(argc, argv, stdout, "imgcheck", check::msg::usage, options, status))
		return status;
	static check::Check c;
	c.lockwait = common::lockwait;
	return check::run(c, argc, argv, stdout, stderr);
}
