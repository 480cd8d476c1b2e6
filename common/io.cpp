// Whole transfers on descriptors.
#include "common/io.h"

#include <cerrno>

#include <unistd.h>

namespace common {

namespace {

// Calls io with the bytes done so far until n are moved; with n of 0 or less io is not called and
// the result is 0.
template <class Io>
long whole(Io io, long n)
{
	long done = 0;
	while (done < n) {
		const long k = long(io(done));
		if (k < 0 && errno == EINTR)
			continue;
		// Bytes moved before the error stay moved, but their count is not reported.
		if (k < 0)
			return -1;
		// Without this, a read at the end of the file would repeat forever.
		if (k == 0)
			break;
		done += k;
	}
	return done;
}

// One request, made again while a signal interrupts it.
template <class Io>
long retried(Io io)
{
	for (;;) {
		const ssize_t k = io();
		if (k >= 0 || errno != EINTR)
			return long(k);
	}
}

}  // namespace

long readfull(int fd, void* p, long n)
{
	auto* b = static_cast<unsigned char*>(p);
	return whole([&](long done) { return read(fd, b + done, size_t(n - done)); }, n);
}

long writefull(int fd, const void* p, long n)
{
	const auto* b = static_cast<const unsigned char*>(p);
	return whole([&](long done) { return write(fd, b + done, size_t(n - done)); }, n);
}

long preadfull(int fd, void* p, long n, off_t at)
{
	auto* b = static_cast<unsigned char*>(p);
	// The offset moves with done: if 3000 of 8192 bytes at 4096 arrive first, the next call asks
	// for 5192 at 7096.
	return whole([&](long done) { return pread(fd, b + done, size_t(n - done), at + done); }, n);
}

long pwritefull(int fd, const void* p, long n, off_t at)
{
	const auto* b = static_cast<const unsigned char*>(p);
	return whole([&](long done) { return pwrite(fd, b + done, size_t(n - done), at + done); }, n);
}

long readsome(int fd, void* p, long n)
{
	return retried([&] { return read(fd, p, size_t(n)); });
}

long pwritesome(int fd, const void* p, long n, off_t at)
{
	return retried([&] { return pwrite(fd, p, size_t(n), at); });
}

long preadvsome(int fd, const iovec* v, int k, off_t at)
{
	return retried([&] { return preadv(fd, v, k, at); });
}

long pwritevsome(int fd, const iovec* v, int k, off_t at)
{
	// A short count is returned as it is: unlike pwritefull(), nothing here goes on with the rest.
	return retried([&] { return pwritev(fd, v, k, at); });
}

}  // namespace common
