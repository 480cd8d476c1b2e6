// --help and --version, each answered when it is a program's only argument:
// any other use of them stays what the program's own rules make of it.
#pragma once

#include <cstdio>

namespace common {

// Whether argv is the program name and one of the two; then the usage line
// and the options (one line each, up to a null), or "NAME VERSION", have
// gone to out, and status is 0, or 1 when out could not take them.
bool help(int argc, char* argv[], FILE* out, const char* name, const char* usage, const char* const* options,
	  int& status);

// The start of every program, before it opens anything: its standard
// descriptors made sure of (descriptors.h), the file-size limit made a
// write error (signals.h), and --help or --version answered. true when
// that ends the run: status is then the run's, failed where the
// descriptors could not be had.
bool startup(int argc, char* argv[], const char* name, const char* usage, const char* const* options, int failed,
	     int& status);

}  // namespace common
