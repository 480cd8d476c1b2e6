// Whether two names or descriptors lead to one file: the test every program
// makes before it writes where it reads, or into an image.
#pragma once

#include <sys/stat.h>

namespace common {

inline bool sameinode(const struct stat& a, const struct stat& b)
{
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace common
