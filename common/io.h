// Transfers on descriptors made whole: a short transfer is continued, as a
// pipe or a signal may cut one short, and EINTR retried. Each gives the
// bytes moved, fewer than asked for only at the end of the file (or, for a
// write, where nothing more goes), or -1 after an error, which errno says.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

namespace common {

long readfull(int fd, void* p, long n);
long writefull(int fd, const void* p, long n);
long preadfull(int fd, void* p, long n, off_t at);
long pwritefull(int fd, const void* p, long n, off_t at);

// One read, EINTR retried: what a pipe holds so far, taken at once. One
// positioned write likewise, for a request that must go whole in one.
long readsome(int fd, void* p, long n);
long pwritesome(int fd, const void* p, long n, off_t at);
// One positioned request of k pieces one after another, EINTR retried.
long preadvsome(int fd, const iovec* v, int k, off_t at);
long pwritevsome(int fd, const iovec* v, int k, off_t at);

}  // namespace common
