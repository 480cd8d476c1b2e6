// The signature of ImageDisk's files.
#include "diskimage/imagedisk.h"

#include <algorithm>
#include <cstring>

namespace diskimage {

bool imagedisk(const unsigned char* p, long n)
{
	n = std::min<long>(n, imagediskprobe);
	long at = 4;
	if (n < at || std::memcmp(p, "IMD ", 4) != 0)
		return false;
	const auto digit = [&](long k) { return k < n && p[k] >= '0' && p[k] <= '9'; };
	const long version = at;
	while (at < n && (digit(at) || p[at] == '.'))
		at++;
	if (at == version || at + 2 > n || p[at] != ':' || p[at + 1] != ' ')
		return false;
	at += 2;
	// dd/mm/yyyy hh:mm:ss, each letter below a digit.
	static constexpr char stamp[] = "00/00/0000 00:00:00";
	for (const char* s = stamp; *s != '\0'; s++, at++)
		if (*s == '0' ? !digit(at) : at >= n || p[at] != *s)
			return false;
	return std::find(p + at, p + n, 0x1A) != p + n || n == imagediskprobe;
}

}  // namespace diskimage
