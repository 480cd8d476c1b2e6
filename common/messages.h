// Messages: every program says each error once, on its standard error,
// through say(); the texts more than one program says are here.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace common {

inline constexpr char inuse[] = "disk file %s is in use\n";
inline constexpr char badslice[] = "slice must be a number from 0 to 255\n";
inline constexpr char noslices[] = "-s needs -f with a format that has slices\n";
inline constexpr char waiting[] = "disk file %s is in use; waiting up to %d s\n";
inline constexpr char unlockable[] = "disk file %s cannot be locked here; going on without the lock\n";

void say(FILE* err, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void vsay(FILE* err, const char* fmt, std::va_list ap);

}  // namespace common
