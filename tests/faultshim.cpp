// A preloaded library that makes one call on one file go wrong on cue: a
// read, write, seek, fsync, close or flock fails, a signal comes just
// before a read or a write, or an open finds another file moved into
// place. A positioned read or write (pread, pwrite, and preadv and pwritev,
// which move several buffers) counts as a read or a write. So tests reach
// the I/O failures and races that a healthy disk never produces. Only
// descriptors opened under the path in FAULT_PATH are watched: the loader,
// stdio and the other files of the program go by untouched, so the count
// is that file's own calls and nothing else.
//
//   FAULT_PATH    the path as the program passes it to open; one that ends
//                 in * stands for every path that begins with the rest, as
//                 a temporary file's name
//   FAULT_CALL    read, write, lseek, fsync, close, flock or open
//   FAULT_WHEN    the watched call to hit, counting from 1 over the process;
//                 "N+": call N and every one after it, as a bad sector
//                 fails every read that reaches it
//   FAULT_RESULT  "error": the call fails with EIO (a close still closes);
//                 (a flock fails with ENOLCK, as where the host cannot lock);
//                 "espipe": a read or write fails with ESPIPE, as a
//                 positioned one does on a pipe;
//                 for flock, "readonly": every exclusive flock on a
//                 read-only descriptor of the file fails with EBADF, as
//                 where the host lends flock from record locks (NFS);
//                 a number k: a read or write moves at most k bytes for real
//                 and reports that, a short transfer;
//                 "signal N": signal N is raised just before the read or
//                 write, which then goes on as it would have, as a stop
//                 that comes in the middle of the run;
//                 for open, a path: that file is renamed onto FAULT_PATH
//                 just before the open, as another program might do
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

struct Plan {
	bool ready = false;
	const char* path = nullptr;
	const char* call = "";
	long when = 0;
	bool onward = false;
	bool error = true;
	int err = EIO;
	int signal = 0;
	size_t limit = 0;
	long seen = 0;
	bool watched[4096] = {};
};

Plan plan;

Plan& get()
{
	if (!plan.ready) {
		plan.ready = true;
		plan.path = getenv("FAULT_PATH");
		if (const char* c = getenv("FAULT_CALL"))
			plan.call = c;
		if (const char* w = getenv("FAULT_WHEN")) {
			char* end = nullptr;
			plan.when = strtol(w, &end, 10);
			plan.onward = *end == '+';
		}
		const char* r = getenv("FAULT_RESULT");
		plan.error = r == nullptr || strcmp(r, "error") == 0 || strcmp(r, "espipe") == 0;
		if (r != nullptr && strcmp(r, "espipe") == 0)
			plan.err = ESPIPE;
		if (r != nullptr && strncmp(r, "signal ", 7) == 0)
			plan.signal = atoi(r + 7);
		if (!plan.error)
			plan.limit = plan.signal != 0 ? (size_t)-1 : strtoul(r, nullptr, 10);
	}
	return plan;
}

bool watched(int fd)
{
	return fd >= 0 && fd < int(sizeof plan.watched) && get().watched[fd];
}

void opened(const char* path, int fd)
{
	Plan& p = get();
	if (fd < 0 || fd >= int(sizeof p.watched))
		return;
	const size_t n = p.path != nullptr ? strlen(p.path) : 0;
	if (n > 0 && p.path[n - 1] == '*')
		p.watched[fd] = strncmp(path, p.path, n - 1) == 0;
	else
		p.watched[fd] = p.path != nullptr && strcmp(path, p.path) == 0;
}

// Whether this call on fd is the one to spoil.
bool hit(const char* call, int fd)
{
	Plan& p = get();
	return watched(fd) && strcmp(p.call, call) == 0 && (++p.seen == p.when || (p.onward && p.seen > p.when));
}

template <class F>
F real(const char* name)
{
	return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

mode_t modearg(int flags, va_list ap)
{
	return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(ap, int)) : 0;
}

// Before the chosen open of the watched path, another file takes its place.
void swapin(const char* path)
{
	Plan& p = get();
	if (p.path != nullptr && strcmp(path, p.path) == 0 && strcmp(p.call, "open") == 0 && ++p.seen == p.when)
		rename(getenv("FAULT_RESULT"), path);
}

int doopen(const char* name, const char* path, int flags, mode_t mode)
{
	swapin(path);
	const int fd = real<int (*)(const char*, int, ...)>(name)(path, flags, mode);
	opened(path, fd);
	return fd;
}

int doopenat(const char* name, int dir, const char* path, int flags, mode_t mode)
{
	swapin(path);
	const int fd = real<int (*)(int, const char*, int, ...)>(name)(dir, path, flags, mode);
	opened(path, fd);
	return fd;
}

// Whether this read or write is spoilt into a failure (errno set); a spoilt
// one that does not fail moves at most the planned number of bytes.
bool spoilt(const char* call, int fd, size_t& n)
{
	if (!hit(call, fd))
		return false;
	if (plan.signal != 0) {
		raise(plan.signal);
		return false;
	}
	if (plan.error) {
		errno = plan.err;
		return true;
	}
	if (n > plan.limit)
		n = plan.limit;
	return false;
}

template <class Buf>
ssize_t transfer(const char* call, int fd, Buf buf, size_t n)
{
	if (spoilt(call, fd, n))
		return -1;
	return real<ssize_t (*)(int, Buf, size_t)>(call)(fd, buf, n);
}

// The same for a positioned one, counted as its plain call.
template <class Buf, class Off>
ssize_t ptransfer(const char* name, const char* call, int fd, Buf buf, size_t n, Off at)
{
	if (spoilt(call, fd, n))
		return -1;
	return real<ssize_t (*)(int, Buf, size_t, Off)>(name)(fd, buf, n, at);
}

// The same for a read or write of several buffers: a short one moves them
// up to the planned number of bytes.
template <class Off>
ssize_t vtransfer(const char* name, const char* call, int fd, const struct iovec* iov, int count, Off at)
{
	size_t n = 0;
	for (int k = 0; k < count; k++)
		n += iov[k].iov_len;
	if (spoilt(call, fd, n))
		return -1;
	struct iovec cut[1024];
	int k = 0;
	for (size_t left = n; k < count && k < 1024 && left > 0; k++) {
		cut[k] = iov[k];
		if (cut[k].iov_len > left)
			cut[k].iov_len = left;
		left -= cut[k].iov_len;
	}
	return real<ssize_t (*)(int, const struct iovec*, int, Off)>(name)(fd, cut, k, at);
}

template <class Off>
Off doseek(const char* name, int fd, Off at, int whence)
{
	if (hit("lseek", fd)) {
		errno = EIO;
		return -1;
	}
	return real<Off (*)(int, Off, int)>(name)(fd, at, whence);
}

}  // namespace

extern "C" {

int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dir, const char* path, int flags);
int __openat64_2(int dir, const char* path, int flags);
ssize_t __read_chk(int fd, void* buf, size_t n, size_t buflen);
ssize_t __pread_chk(int fd, void* buf, size_t n, off_t at, size_t buflen);
ssize_t __pread64_chk(int fd, void* buf, size_t n, off64_t at, size_t buflen);

#define OPENER(fn, sym)                                                                                                \
	int fn(const char* path, int flags, ...)                                                                       \
	{                                                                                                              \
		va_list ap;                                                                                            \
		va_start(ap, flags);                                                                                   \
		const mode_t mode = modearg(flags, ap);                                                                \
		va_end(ap);                                                                                            \
		return doopen(sym, path, flags, mode);                                                                 \
	}
#define OPENATER(fn, sym)                                                                                              \
	int fn(int dir, const char* path, int flags, ...)                                                              \
	{                                                                                                              \
		va_list ap;                                                                                            \
		va_start(ap, flags);                                                                                   \
		const mode_t mode = modearg(flags, ap);                                                                \
		va_end(ap);                                                                                            \
		return doopenat(sym, dir, path, flags, mode);                                                          \
	}

OPENER(open, "open")
OPENER(open64, "open64")
OPENATER(openat, "openat")
OPENATER(openat64, "openat64")

int __open_2(const char* path, int flags)
{
	return doopen("open", path, flags, 0);
}

int __open64_2(const char* path, int flags)
{
	return doopen("open64", path, flags, 0);
}

int __openat_2(int dir, const char* path, int flags)
{
	return doopenat("openat", dir, path, flags, 0);
}

int __openat64_2(int dir, const char* path, int flags)
{
	return doopenat("openat64", dir, path, flags, 0);
}

int creat(const char* path, mode_t mode)
{
	return doopen("open", path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

int creat64(const char* path, mode_t mode)
{
	return doopen("open64", path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

ssize_t read(int fd, void* buf, size_t n)
{
	return transfer("read", fd, buf, n);
}

ssize_t __read_chk(int fd, void* buf, size_t n, size_t)
{
	return transfer("read", fd, buf, n);
}

ssize_t write(int fd, const void* buf, size_t n)
{
	return transfer("write", fd, buf, n);
}

ssize_t pread(int fd, void* buf, size_t n, off_t at)
{
	return ptransfer("pread", "read", fd, buf, n, at);
}

ssize_t pread64(int fd, void* buf, size_t n, off64_t at)
{
	return ptransfer("pread64", "read", fd, buf, n, at);
}

ssize_t __pread_chk(int fd, void* buf, size_t n, off_t at, size_t)
{
	return ptransfer("pread", "read", fd, buf, n, at);
}

ssize_t __pread64_chk(int fd, void* buf, size_t n, off64_t at, size_t)
{
	return ptransfer("pread64", "read", fd, buf, n, at);
}

ssize_t preadv(int fd, const struct iovec* iov, int count, off_t at)
{
	return vtransfer("preadv", "read", fd, iov, count, at);
}

ssize_t preadv64(int fd, const struct iovec* iov, int count, off64_t at)
{
	return vtransfer("preadv64", "read", fd, iov, count, at);
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t at)
{
	return vtransfer("pwritev", "write", fd, iov, count, at);
}

ssize_t pwritev64(int fd, const struct iovec* iov, int count, off64_t at)
{
	return vtransfer("pwritev64", "write", fd, iov, count, at);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at)
{
	return ptransfer("pwrite", "write", fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at)
{
	return ptransfer("pwrite64", "write", fd, buf, n, at);
}

off_t lseek(int fd, off_t at, int whence)
{
	return doseek("lseek", fd, at, whence);
}

off64_t lseek64(int fd, off64_t at, int whence)
{
	return doseek("lseek64", fd, at, whence);
}

int flock(int fd, int op)
{
	const char* r = getenv("FAULT_RESULT");
	if (watched(fd) && strcmp(get().call, "flock") == 0 && r != nullptr && strcmp(r, "readonly") == 0) {
		if ((op & LOCK_EX) != 0 && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
			errno = EBADF;
			return -1;
		}
		return real<int (*)(int, int)>("flock")(fd, op);
	}
	if (hit("flock", fd)) {
		errno = ENOLCK;
		return -1;
	}
	return real<int (*)(int, int)>("flock")(fd, op);
}

int fsync(int fd)
{
	if (hit("fsync", fd)) {
		errno = EIO;
		return -1;
	}
	return real<int (*)(int)>("fsync")(fd);
}

// A failing close has still closed the descriptor, as on a network disk
// that reports a lost write late.
int close(int fd)
{
	const bool fail = hit("close", fd);
	if (watched(fd))
		plan.watched[fd] = false;
	const int r = real<int (*)(int)>("close")(fd);
	if (fail && r == 0) {
		errno = EIO;
		return -1;
	}
	return r;
}

}  // extern "C"
