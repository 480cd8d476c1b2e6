// Lines of output made in a fixed buffer and handed to a stream a buffer
// at a time: a table's numbers and fields set as printf would set them,
// without a format parsed for every line, and the stream given a few large
// writes instead of a line at a time.
#pragma once

#include <array>
#include <cstdio>

namespace common {

class Lines {
public:
	explicit Lines(FILE* out) : out(out) {}
	Lines(const Lines&) = delete;
	Lines& operator=(const Lines&) = delete;

	// Where the next line of at most n bytes (at most 8192) goes: what is
	// gathered goes to the stream first when less room is left.
	char* line(int n);
	// The line ends before p.
	void end(const char* p) { used = size_t(p - buf.data()); }
	// Hands on what is gathered: before anything else writes to the stream.
	void flush();

private:
	FILE* out;
	size_t used = 0;
	std::array<char, 8192> buf;
};

// n right-aligned in width bytes, or as wide as it needs: "%*lld".
char* putnumber(char* p, long long n, int width);
// s, then blanks up to width bytes: "%-*s".
char* putleft(char* p, const char* s, int width);

}  // namespace common
