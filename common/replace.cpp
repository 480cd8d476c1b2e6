// Replacing a host file whole: the target found with its links followed,
// a temporary file beside it, the old file's attributes carried to it, the
// checked rename, and the clean-up, also when a signal ends the run.
#include "common/replace.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "common/lines.h"
#include "common/signals.h"

namespace common {

namespace {

inline constexpr int maxlinks = 40;  // as the kernel's own limit on a path
inline constexpr char accessacl[] = "system.posix_acl_access";

// The temporary file that a signal ending the run removes. A handler sees
// only what is static: this is the one piece of a run's state outside its
// object. Set before the file is made, armed once it is there.
volatile std::sig_atomic_t armed = 0;
const char* armedpath = nullptr;

void onsignal(int sig)
{
	if (armed)
		unlink(armedpath);
	// Then the signal does what it would have done: the run ends by it.
	std::signal(sig, SIG_DFL);
	std::raise(sig);
}

// Once, for the signals that end a run: a signal that was ignored when the
// program started (nohup), or that other code in the process handles,
// is left as it is. The handler goes in with the old action read in the
// same call, and the old action back where it was not the default; the
// signals are blocked meanwhile, and one that came is discarded where it
// is ignored again, as it would have been.
void catchsignals()
{
	static bool done = false;
	if (done)
		return;
	done = true;
	for (const int sig : endsignals) {
		struct sigaction sa {};
		struct sigaction old {};
		sa.sa_handler = onsignal;
		sigemptyset(&sa.sa_mask);
		if (sigaction(sig, &sa, &old) == 0 && ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL))
			sigaction(sig, &old, nullptr);
	}
}

bool copypath(Path& to, const char* from)
{
	const size_t n = std::strlen(from);
	if (n >= to.size())
		return false;
	std::memcpy(to.data(), from, n + 1);
	return true;
}

// The length of the folder part of a path, its last slash included.
size_t folderlength(const Path& path)
{
	const char* slash = std::strrchr(path.data(), '/');
	return slash == nullptr ? 0 : size_t(slash - path.data()) + 1;
}

// Replaces the link at r.path by the path it names, relative to the folder
// the link is in.
bool followlink(Replacement& r)
{
	const ssize_t n = readlink(r.path.data(), r.link.data(), r.link.size() - 1);
	if (n < 0)
		return false;
	r.link[size_t(n)] = '\0';
	if (r.link[0] == '/')
		return copypath(r.path, r.link.data());
	const size_t folder = folderlength(r.path);
	if (folder + size_t(n) >= r.path.size())
		return false;
	std::memcpy(r.path.data() + folder, r.link.data(), size_t(n) + 1);
	return true;
}

bool listed(const char* names, ssize_t n, const char* name)
{
	for (const char* p = names; p < names + n; p += std::strlen(p) + 1)
		if (std::strcmp(p, name) == 0)
			return true;
	return false;
}

// The old file's owner and group, or the group alone; whether either went.
bool giveowner(int fd, const struct stat& old)
{
	if (old.st_uid == geteuid() && old.st_gid == getegid())
		return true;
	return fchown(fd, old.st_uid, old.st_gid) == 0 || fchown(fd, uid_t(-1), old.st_gid) == 0;
}

// The old file's owner where the run may give it (root may; others keep
// files of their own, as any file they create, but may keep the group),
// its permission bits, then its ACLs and every other extended attribute.
// Where an ACL stands, st_mode's group bits are its mask: the bits alone
// would give the group's own entry the mask's rights, the ACL set after
// them gives each entry back its own, the mask the group's bits.
bool carry(Replacement& r, int fd)
{
	const struct stat& old = r.old;
	// An owner that is not the user's to give is not given: the file stays
	// the user's own, which is no failure.
	static_cast<void>(giveowner(fd, old));
	// The target is a regular file, never a link: findtarget() followed
	// them all.
	const ssize_t n = llistxattr(r.path.data(), r.names.data(), r.names.size());
	if (n < 0 && errno != ENOTSUP)
		return false;
	const ssize_t count = n < 0 ? 0 : n;
	// An ACL that the new file took from its folder's default ACL is none
	// of the old file's.
	if (!listed(r.names.data(), count, accessacl) && fremovexattr(fd, accessacl) != 0 && errno != ENODATA &&
	    errno != ENOTSUP)
		return false;
	if (fchmod(fd, old.st_mode & 07777) != 0)
		return false;
	for (const char* name = r.names.data(); name < r.names.data() + count; name += std::strlen(name) + 1) {
		// The security namespace (file capabilities above all) is root's
		// to set: for anyone else the new file goes without it, as a
		// write to the old file would have left it.
		if (geteuid() != 0 && std::strncmp(name, "security.", 9) == 0)
			continue;
		const ssize_t v = lgetxattr(r.path.data(), name, r.value.data(), r.value.size());
		if (v < 0 && errno == ENODATA)
			continue;  // gone from the old file meanwhile
		if (v < 0 || fsetxattr(fd, name, r.value.data(), size_t(v), 0) != 0)
			return false;
	}
	return true;
}

}  // namespace

bool findtarget(Replacement& r, const char* name)
{
	r.exists = r.inplace = false;
	r.old = {};
	struct stat st {};
	// An empty name names no file, new or old.
	if (name[0] == '\0' || !copypath(r.path, name))
		return false;
	// A name that finds nothing is a new file. Where its folder is missing,
	// making the temporary file says so.
	if (lstat(name, &st) != 0)
		return errno == ENOENT;
	// A link that ends in no regular file is written through the name as
	// given: /dev/stdout is a link to a link to a pipe that has no path.
	// Other links are followed, from the name's own lstat on.
	if (S_ISLNK(st.st_mode)) {
		struct stat to {};
		if (stat(name, &to) == 0 && !S_ISREG(to.st_mode)) {
			r.exists = r.inplace = true;
			r.old = to;
			return true;
		}
	}
	for (int links = 0;; links++) {
		if (!S_ISLNK(st.st_mode)) {
			r.exists = true;
			r.inplace = !S_ISREG(st.st_mode);
			r.old = st;
			return true;
		}
		if (links == maxlinks || !followlink(r))
			return false;
		// A new file named by a dangling link.
		if (lstat(r.path.data(), &st) != 0)
			return errno == ENOENT;
	}
}

namespace {

// The temporary file's name ".PREFIX.PID.N" in the target's folder, or
// false when it is too long for a path.
bool tempname(Replacement& r, const char* prefix, int n)
{
	const size_t folder = folderlength(r.path), len = std::strlen(prefix);
	std::array<char, 48> tail;  // ".PID.N"
	char* t = tail.data();
	*t++ = '.';
	t = putnumber(t, r.pid, 0);
	*t++ = '.';
	t = putnumber(t, n, 0);
	const size_t k = size_t(t - tail.data());
	if (folder + 1 + len + k >= r.temp.size())
		return false;
	char* p = r.temp.data();
	std::memcpy(p, r.path.data(), folder);
	p += folder;
	*p++ = '.';
	std::memcpy(p, prefix, len);
	p += len;
	std::memcpy(p, tail.data(), k);
	p[k] = '\0';
	return true;
}

int maketemp(Replacement& r, const char* prefix)
{
	// A new target's mode is what the umask makes of 0666; an existing
	// one's is set from the old file by keep().
	const mode_t mode = r.exists ? 0600 : 0666;
	if (r.pid == 0)
		r.pid = long(getpid());
	armedpath = r.temp.data();
	// The signals that would end the run wait from the open to the arming,
	// so that no file is made that nothing removes.
	sigset_t all, old;
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, &old);
	catchsignals();
	int fd = -1;
	for (int i = 0; i < 100 && tempname(r, prefix, i); i++) {
		fd = open(r.temp.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
		if (fd >= 0 || errno != EEXIST)
			break;
	}
	armed = fd >= 0;
	const int err = errno;
	sigprocmask(SIG_SETMASK, &old, nullptr);
	if (fd < 0)
		r.temp[0] = '\0';
	errno = err;
	return fd;
}

// Gives the complete temporary file fd what the old target has, and
// flushes it to the host's disk: a crash then leaves the old file or the
// new one, never a new name with its data still unwritten. False when any
// of it cannot be done (an owner that is not the run's to give aside).
bool keep(Replacement& r, int fd)
{
	// After the last write: a write by a user other than root takes away
	// the set-user-ID bit and the file capabilities that were set before.
	// Only an old file is at stake in a crash: a new one is renamed unflushed.
	return !r.exists || (carry(r, fd) && fsync(fd) == 0);
}

// Renames the closed temporary file over the target, only when the target
// is still a regular file or none at all: a device node replaced by a file
// is a broken system.
bool install(Replacement& r)
{
	// Whatever findtarget() saw: the target may have changed since.
	struct stat st {};
	const bool replaceable = lstat(r.path.data(), &st) == 0 ? S_ISREG(st.st_mode) : errno == ENOENT;
	if (!replaceable || std::rename(r.temp.data(), r.path.data()) != 0)
		return false;
	armed = 0;
	r.temp[0] = '\0';
	return true;
}

}  // namespace

void discard(Replacement& r)
{
	if (r.temp[0] == '\0')
		return;
	unlink(r.temp.data());
	armed = 0;
	r.temp[0] = '\0';
}

namespace {

// Whether the rename over an existing target would be refused: in a folder
// with the sticky bit only the file's owner, the folder's owner and root
// may replace it.
bool sticky(const Replacement& r)
{
	const uid_t me = geteuid();
	if (me == 0 || r.old.st_uid == me)
		return false;
	const int folder = int(folderlength(r.path));
	Path dir{};
	if (folder == 0)
		copypath(dir, ".");
	else
		std::snprintf(dir.data(), dir.size(), "%.*s", folder, r.path.data());
	struct stat st {};
	return stat(dir.data(), &st) == 0 && (st.st_mode & S_ISVTX) != 0 && st.st_uid != me;
}

}  // namespace

int opentarget(Replacement& r, const char* prefix)
{
	if (r.exists && !r.inplace && sticky(r))
		r.inplace = true;
	if (r.inplace)
		return open(r.path.data(), O_WRONLY | O_TRUNC | O_CLOEXEC);
	if (r.exists) {
		// The rename needs only the folder's leave: an existing file
		// must also let itself be written, as opening it does (its
		// mode, a read-only mount, a running program).
		const int fd = open(r.path.data(), O_WRONLY | O_CLOEXEC);
		if (fd < 0)
			return -1;
		close(fd);
	}
	return maketemp(r, prefix);
}

namespace {

// keep(), then the close closeit() makes of fd, then install().
template <class Close>
Step finishwith(Replacement& r, int fd, Close closeit)
{
	if (!r.inplace && !keep(r, fd)) {
		closeit();
		return Step::keep;
	}
	if (!closeit())
		return Step::close;
	return r.inplace || install(r) ? Step::done : Step::install;
}

}  // namespace

Step finish(Replacement& r, int fd)
{
	return finishwith(r, fd, [fd] { return close(fd) == 0; });
}

Step finish(Replacement& r, int fd, bool complete)
{
	if (complete)
		return finish(r, fd);
	close(fd);
	return Step::write;
}

Step finish(Replacement& r, std::FILE* fp)
{
	if (std::fflush(fp) != 0 || std::ferror(fp)) {
		std::fclose(fp);
		return Step::close;
	}
	return finishwith(r, fileno(fp), [fp] { return std::fclose(fp) == 0; });
}

}  // namespace common
