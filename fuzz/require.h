// A broken invariant is a fuzzer's finding: said on standard error with
// where it stands, and the run aborted, as a sanitizer reports its own.
#pragma once

#include <cstdio>
#include <cstdlib>

#define REQUIRE(c)                                                                                                     \
	do {                                                                                                           \
		if (!(c)) {                                                                                            \
			std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #c);                     \
			std::abort();                                                                                  \
		}                                                                                                      \
	} while (0)
