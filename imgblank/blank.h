// imgblank's run, apart from main so that tests can drive it.
#pragma once

#include <cstdio>

#include "common/imagelock.h"

namespace blank {

// lockwait: the seconds to wait for a run of imgferry on a file.
int run(int argc, char* argv[], FILE* err, int lockwait = common::lockwait);

}  // namespace blank
