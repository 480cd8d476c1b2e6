// Messages on standard error.
#include "common/messages.h"

namespace common {

void vsay(FILE* err, const char* fmt, std::va_list ap)
{
	std::vfprintf(err, fmt, ap);
}

void say(FILE* err, const char* fmt, ...)
{
	std::va_list ap;
	va_start(ap, fmt);
	vsay(err, fmt, ap);
	va_end(ap);
}

}  // namespace common
