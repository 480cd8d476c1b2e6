// A refusal of the format library, one line of text that the program says
// through its own messages: the library never prints.
#pragma once

#include <array>
#include <climits>
#include <cstdarg>
#include <cstdio>

namespace diskimage {

// One message, its newline included: room for the longest path the host
// names a file by, twice over for a message that names two, and the text
// around it, so that no refusal is ever cut.
using Line = std::array<char, 2 * PATH_MAX + 1024>;

// Fills line as vprintf would print.
inline void vsay(Line& line, const char* fmt, std::va_list ap)
{
	std::vsnprintf(line.data(), line.size(), fmt, ap);
}

// Fills line as printf would print; false, for the refusal it says.
[[gnu::format(printf, 2, 3)]] inline bool refused(Line& line, const char* fmt, ...)
{
	std::va_list ap;
	va_start(ap, fmt);
	vsay(line, fmt, ap);
	va_end(ap);
	return false;
}

}  // namespace diskimage
