// imgblank: makes new, empty CP/M disk images.
#include "common/descriptors.h"
#include "common/help.h"
#include "imgblank/blank.h"

namespace {

constexpr const char* options[] = {
	"  -f format  the disk's format (data without it); see imgformats(5)",
	"  -s slice   make only that slice of each file blank",
	nullptr,
};

}  // namespace

int main(int argc, char* argv[])
{
	if (!common::openstdfds())
		return 1;
	if (int status; common::help(argc, argv, stdout, "imgblank", blank::msg::usage, options, status))
		return status;
	static blank::Blank b;
	b.lockwait = common::lockwait;
	return blank::run(b, argc, argv, stderr);
}
