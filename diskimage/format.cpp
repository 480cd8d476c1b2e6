// Finding a built-in format by name, and what a format must hold.
#include "diskimage/format.h"

#include <cstring>

namespace diskimage {

const Format* builtin(const char* name)
{
	for (const Format& f : builtins)
		if (std::strcmp(f.name, name) == 0)
			return &f;
	return nullptr;
}

long long span(const Format& f)
{
	return ((long long)f.off * f.spt + (((long long)f.dsm + 1) << f.bsh)) * 128;
}

}  // namespace diskimage
