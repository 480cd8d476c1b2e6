// --help and --version.
#include "common/help.h"

#include "common/descriptors.h"
#include "common/signals.h"

#include <cstring>

namespace common {

bool help(int argc, char* argv[], FILE* out, const char* name, const char* usage, const char* const* options,
	  int& status)
{
	if (argc != 2)
		return false;
	if (std::strcmp(argv[1], "--help") == 0) {
		std::fputs(usage, out);
		for (; *options != nullptr; options++)
			std::fprintf(out, "%s\n", *options);
	} else if (std::strcmp(argv[1], "--version") == 0) {
		std::fprintf(out, "%s %s\n", name, FAMILY_VERSION);
	} else {
		return false;
	}
	// The flush makes buffered text fail now rather than at exit: with /dev/full on descriptor 1,
	// status becomes 1 here.
	status = std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
	return true;
}

bool startup(int argc, char* argv[], const char* name, const char* usage, const char* const* options, int failed,
	     int& status)
{
	// Set before anything can fail; help() changes it only when it answers, so after a false
	// return it still holds failed.
	status = failed;
	ignorefilesize();
	return !openstdfds() || help(argc, argv, stdout, name, usage, options, status);
}

}  // namespace common
