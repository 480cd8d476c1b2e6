// The image lock: flock on the whole file, retried while another run holds it.
#include "common/imagelock.h"

#include "common/messages.h"

#include <cerrno>
#include <ctime>

#include <sys/file.h>

namespace common {

namespace {

double now()
{
	timespec t{};
	clock_gettime(CLOCK_MONOTONIC, &t);
	return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

Lock lockimage(int fd, bool exclusive, int seconds)
{
	const int op = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
	const double deadline = now() + seconds;
	const timespec pause{0, 20 * 1000 * 1000};
	for (;;) {
		if (flock(fd, op) == 0)
			return Lock::held;
		if (errno == EINTR)
			continue;
		// Any other failure (ENOLCK, EOPNOTSUPP, EINVAL...) says at once
		// that this file cannot be locked at all.
		if (errno != EWOULDBLOCK)
			return Lock::unlocked;
		if (now() >= deadline)
			return Lock::busy;
		nanosleep(&pause, nullptr);
	}
}

bool lockimage(int fd, bool exclusive, int seconds, FILE* err, const char* name)
{
	switch (lockimage(fd, exclusive, seconds)) {
	case Lock::held:
		return true;
	case Lock::unlocked:
		// A reader loses little; a writer should know it writes unguarded.
		if (exclusive)
			say(err, unlockable, name);
		return true;
	case Lock::busy:
		break;
	}
	say(err, inuse, name);
	return false;
}

}  // namespace common
