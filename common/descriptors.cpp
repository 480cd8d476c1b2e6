// Standard descriptors: a closed one is opened on /dev/null, standard output
// on /dev/full, so that output the user asked for fails as it would have.
#include "common/descriptors.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace common {

bool openstdfds()
{
	for (int fd = 0; fd <= 2; fd++) {
		if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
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
