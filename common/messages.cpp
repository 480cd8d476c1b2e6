// Messages on standard error.
#include "common/messages.h"

#include <cstdarg>

namespace common {

bool fatal(FILE* err, const char* fmt, ...)
{
	std::va_list ap;
	va_start(ap, fmt);
	std::vfprintf(err, fmt, ap);
	va_end(ap);
	return false;
}

void warn(FILE* err, const char* fmt, ...)
{
	std::va_list ap;
	va_start(ap, fmt);
	std::vfprintf(err, fmt, ap);
	va_end(ap);
}

void notice(void* err, const char* line)
{
	// The format is a fixed %s, so a percent sign in line is printed as it stands and calls for no
	// further argument.
	warn(static_cast<FILE*>(err), "%s", line);
}

}  // namespace common
