// imgferry: copies files between a CP/M disk image and the host.
#include <cstdio>

#include "common/descriptors.h"
#include "common/help.h"
#include "imgferry/ferry.h"

namespace {

constexpr const char* options[] = {
	"  -b         binary: copy bytes unchanged, whole 128-byte records",
	"  -d disk    the image to work on (DRIVEH without it)",
	"  -e         erase the named files; with -w, replace them",
	"  -f format  the disk's format (data without it); see imgformats(5)",
	"  -l         list the directory",
	"  -o file    copy the named files out into one file; - for standard output",
	"  -s slice   the slice of a format with slices (0 without it)",
	"  -u user    the user number (0 without it)",
	"  -v         echo each file argument on standard error",
	"  -w         copy host files in; with -e, replace them",
	nullptr,
};

}  // namespace

int main(int argc, char* argv[])
{
	if (!common::openstdfds())
		return 1;
	static char usage[128];
	std::snprintf(usage, sizeof usage, ferry::msg::usfmt, ferry::msg::usage);
	if (int status; common::help(argc, argv, stdout, "imgferry", usage, options, status))
		return status;
	static ferry::Ferry f;
	f.lockwait = common::lockwait;
	return ferry::run(f, argc, argv, stdout, stderr);
}
