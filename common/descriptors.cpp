// Standard descriptors: a closed one is opened on /dev/null, standard output
// on /dev/full, so that output the user asked for fails as it would have.
#include "common/descriptors.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace common {

namespace {

// Which of the three are closed: one poll tells all three (POLLNVAL), where
// asking after each would take a call apiece.
void closedfds(bool closed[3])
{
	pollfd p[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
	const bool polled = poll(p, 3, 0) >= 0;
	for (int fd = 0; fd <= 2; fd++)
		closed[fd] = polled ? (p[fd].revents & POLLNVAL) != 0 : fcntl(fd, F_GETFD) < 0 && errno == EBADF;
}

}  // namespace

bool openstdfds()
{
	bool closed[3];
	closedfds(closed);
	for (int fd = 0; fd <= 2; fd++) {
		if (!closed[fd])
			continue;
		// The lowest free descriptor is fd itself: all below it are open.
		int n = fd == 1 ? open("/dev/full", O_WRONLY) : -1;
		if (n < 0)
			n = open("/dev/null", O_RDWR);
		if (n != fd) {
			if (n >= 0)
				close(n);
			return false;
		}
	}
	return true;
}

}  // namespace common
