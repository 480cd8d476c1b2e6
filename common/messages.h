// Messages: every program says each error once, on its standard error,
// through fatal() (an error: the caller gives up what it was doing) or
// warn() (a notice: it goes on). The texts more than one program says are
// here; each program's own are in its msg table.
#pragma once

#include <cstdio>

namespace common {

inline constexpr char othersrun[] = "disk file %s is in use\n";
inline constexpr char waiting[] = "disk file %s is in use; waiting up to %d s\n";
inline constexpr char unlockable[] = "disk file %s cannot be locked here; going on without the lock\n";
inline constexpr char diskin[] = "cannot open disk file %s for input\n";
inline constexpr char cantopen[] = "cannot open %s\n";
inline constexpr char cantwrite[] = "cannot write to %s\n";
inline constexpr char stdoutwrite[] = "cannot write to standard output\n";
inline constexpr char badslice[] = "slice must be a number from 0 to 255\n";
inline constexpr char noslices[] = "format %s has no slices\n";
// The format a file was taken to hold (-f auto), and the slice of one of slices.
inline constexpr char formatis[] = "format %s\n";
inline constexpr char formatslice[] = "format %s slice %d\n";

// Says the message on err; false, for the caller to pass up.
bool fatal(FILE* err, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Says the notice on err.
void warn(FILE* err, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Says the notice `line` that the format library hands the program on err,
// a FILE*: its Formatdef's notice.
void notice(void* err, const char* line);

}  // namespace common
