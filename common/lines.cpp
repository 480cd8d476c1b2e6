// Lines made in a buffer, and their numbers and fields.
#include "common/lines.h"

#include <cstring>

namespace common {

char* Lines::line(int n)
{
	if (used + size_t(n) > buf.size())
		flush();
	return buf.data() + used;
}

void Lines::flush()
{
	fwrite_unlocked(buf.data(), 1, used, out);
	used = 0;
}

char* putnumber(char* p, long long n, int width)
{
	// Negated as unsigned, since the lowest long long has no positive counterpart.
	unsigned long long u = n < 0 ? 0 - (unsigned long long)n : (unsigned long long)n;
	int len = 1 + (n < 0);
	for (unsigned long long v = u; v >= 10; v /= 10)
		len++;
	for (; width > len; width--)
		*p++ = ' ';
	// Digits go in backwards from end: -42 in width 5 is two blanks, then 2, 4 and the sign. No
	// null follows.
	char* const end = p + len;
	char* d = end;
	do {
		*--d = char('0' + u % 10);
		u /= 10;
	} while (u != 0);
	if (n < 0)
		*--d = '-';
	return end;
}

char* putleft(char* p, const char* s, int width)
{
	// A longer s is not cut: width goes below zero and no blank follows.
	for (; *s != '\0'; width--)
		*p++ = *s++;
	for (; width > 0; width--)
		*p++ = ' ';
	return p;
}

}  // namespace common
