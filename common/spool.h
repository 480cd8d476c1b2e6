// A stream held whole: what a pipe or a character device gives, read once
// to its end (or up to a limit) into an anonymous file in memory, which has
// what the stream has not: a length, and positions to read any of it at.
#pragma once

#include <sys/stat.h>

namespace common {

// The bytes read from fd, up to `most`, in a new anonymous file, which
// stands at its start, in fd's place: fd closed, and st the status of the
// new file, whose descriptor it gives; or -1, fd left open, after an error
// (errno says it). buf (n bytes) carries them across.
int spoolover(int fd, struct stat& st, long long most, unsigned char* buf, long n);

}  // namespace common
