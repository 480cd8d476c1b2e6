// Holding a stream whole in an anonymous file.
#include "common/spool.h"

#include <algorithm>

#include <sys/mman.h>
#include <unistd.h>

#include "common/io.h"

namespace common {

namespace {

// The bytes read from fd, up to `most`, in a new anonymous file, which
// stands at its start: its descriptor, or -1 after an error.
int spool(int fd, long long most, unsigned char* buf, long n)
{
	const int s = memfd_create("stream", MFD_CLOEXEC);
	if (s < 0)
		return -1;
	for (long long done = 0; done < most;) {
		const long k = readsome(fd, buf, long(std::min<long long>(n, most - done)));
		if (k == 0)
			break;
		if (k < 0 || writefull(s, buf, k) != k) {
			close(s);
			return -1;
		}
		done += k;
	}
	if (lseek(s, 0, SEEK_SET) != 0) {
		close(s);
		return -1;
	}
	return s;
}

}  // namespace

int spoolover(int fd, struct stat& st, long long most, unsigned char* buf, long n)
{
	const int s = spool(fd, most, buf, n);
	if (s < 0)
		return -1;
	if (fstat(s, &st) != 0) {
		close(s);
		return -1;
	}
	close(fd);
	return s;
}

}  // namespace common
