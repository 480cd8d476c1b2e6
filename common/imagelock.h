// The advisory lock that keeps runs of these programs on one image apart:
// exclusive for a run that changes the image, shared for one that reads it.
// It covers only programs that take it; an emulator with the image open
// does not.
#pragma once

#include <cstdio>

namespace common {

inline constexpr int lockwait = 30;  // seconds a run waits for the image

// One run's wait for a lock, counted from the first try that finds the
// lock held however often the lock is taken again; on a terminal it is said
// once, after a second.
struct Wait {
	bool started = false;  // a try has found the lock held: deadline is set
	double deadline = 0;
	int seconds = 0;
	bool told = false;
};
Wait waitfor(int seconds);

// Takes the lock on the open image fd within the wait; false after "disk
// file NAME is in use" on err when another run held it all along. A file
// the host cannot lock goes on unlocked, and for an exclusive lock says so
// once on err.
bool lockimage(int fd, bool exclusive, Wait& wait, FILE* err, const char* name);

// Whether `name` still names the file open as fd. A run that waited for
// the lock may find another file renamed into the name's place meanwhile
// (an editor's save, another program's output): the file it locked is
// then no longer the image, and it must open the name again.
bool stillnamed(int fd, const char* name);

inline constexpr int maxtries = 64;  // opens of one name under one wait

// Opens name with flags and takes the lock on it within the wait, again
// while the name comes to name another file: the descriptor is the file
// the name names, under the lock. -1 when the open fails (errno says why),
// -2 after the message of a lock that was not had.
int openlocked(const char* name, int flags, bool exclusive, Wait& wait, FILE* err);

}  // namespace common
