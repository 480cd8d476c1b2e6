// imgblank's run, apart from main so that tests can drive it.
#pragma once

#include <array>
#include <cstdio>

#include "common/imagelock.h"
#include "diskimage/format.h"

namespace blank {

// The state of one run, in fixed arrays: no heap.
struct Blank {
	FILE* err = nullptr;
	int lockwait = common::lockwait;   // seconds to wait for another run's lock
	const diskimage::Format* format = &diskimage::dataformat;
	int slice = -1;                    // -s, or -1: the whole file
	int status = 0;                    // 1 once any file failed
	diskimage::Formatdef def{};
	std::array<unsigned char, 32768> buf{};   // 0xE5, what every blank is made of
};

int run(Blank& b, int argc, char* argv[], FILE* err);

// lockwait: the seconds to wait for a run of imgferry on a file.
int run(int argc, char* argv[], FILE* err, int lockwait = common::lockwait);

}  // namespace blank
