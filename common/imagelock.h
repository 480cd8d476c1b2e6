// The advisory lock that keeps runs of these programs on one image apart:
// exclusive for a run that changes the image, shared for one that reads it.
// It covers only programs that take it; an emulator with the image open
// does not.
#pragma once

#include <cstdio>

namespace common {

inline constexpr int lockwait = 30;   // seconds a run waits for the image

enum class Lock {
	held,       // the lock is ours until the descriptor is closed
	unlocked,   // the host cannot lock this file: the run goes on without
	busy,       // another run held it for the whole wait
};

// Takes the lock on the open image fd, waiting up to `seconds` for it.
Lock lockimage(int fd, bool exclusive, int seconds = lockwait);

// The same, false after "disk file NAME is in use" on err when another run
// held it for the whole wait; a file the host cannot lock goes on unlocked,
// and for an exclusive lock says so once on err.
bool lockimage(int fd, bool exclusive, int seconds, FILE* err, const char* name);

}  // namespace common
