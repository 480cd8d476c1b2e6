// The image lock: flock on the whole file, retried while another run holds it.
#include "common/imagelock.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/messages.h"
#include "common/sameinode.h"

namespace common {

namespace {

double now()
{
	timespec t{};
	clock_gettime(CLOCK_MONOTONIC, &t);
	return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

enum class Lock {
	held,  // the lock is ours until the descriptor is closed
	unlocked,  // the host cannot lock this file: the run goes on without
	busy,  // another run held it for the whole wait
};

Lock take(int fd, bool exclusive, Wait& w, FILE* err, const char* name)
{
	const int op = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
	// A lock had at once reads no clock: the wait starts when the lock is
	// first found held.
	double start = 0;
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
		const double t = now();
		if (start == 0)
			start = t;
		if (!w.started) {
			w.started = true;
			w.deadline = t + w.seconds;
		}
		if (t >= w.deadline)
			return Lock::busy;
		// A user at a terminal should not take the wait for a hang.
		if (!w.told && t - start >= 1 && err != nullptr && isatty(fileno(err))) {
			w.told = true;
			warn(err, waiting, name, w.seconds);
		}
		nanosleep(&pause, nullptr);
	}
}

}  // namespace

Wait waitfor(int seconds)
{
	return Wait{false, 0, seconds, false};
}

bool lockimage(int fd, bool exclusive, Wait& wait, FILE* err, const char* name)
{
	switch (take(fd, exclusive, wait, err, name)) {
	case Lock::held: return true;
	case Lock::unlocked:
		// A reader loses little; a writer should know it writes unguarded.
		if (exclusive)
			warn(err, unlockable, name);
		return true;
	case Lock::busy: break;
	}
	fatal(err, othersrun, name);
	return false;
}

bool stillnamed(int fd, const char* name)
{
	struct stat a, b;
	return fstat(fd, &a) == 0 && stat(name, &b) == 0 && sameinode(a, b);
}

int openlocked(const char* name, int flags, bool exclusive, Wait& wait, FILE* err)
{
	// A name that never matches what it opens (a name the host makes up
	// anew each time) is taken as it is after a while.
	for (int tries = 1;; tries++) {
		const int fd = open(name, flags | O_CLOEXEC, 0666);
		if (fd < 0)
			return -1;
		if (!lockimage(fd, exclusive, wait, err, name)) {
			close(fd);
			return -2;
		}
		if (tries == maxtries || stillnamed(fd, name))
			return fd;
		close(fd);
	}
}

}  // namespace common
