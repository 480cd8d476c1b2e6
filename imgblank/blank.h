// imgblank's run, apart from main so that tests can drive it.
#pragma once

#include <cstdio>

namespace blank {

int run(int argc, char* argv[], FILE* err);

}  // namespace blank
