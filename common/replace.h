// Replacing a host file whole. A regular file is never written where it
// is: a new temporary file beside it gets the new contents and everything
// the old file had (its permission bits, its owner where the run may give
// it, its ACLs and every other extended attribute), is flushed to the
// host's disk where an old file is at stake, and only then renamed over it.
// So a failure at any point, or a signal, leaves the old file as it was. A
// device or a FIFO cannot be replaced that way (the rename would replace the
// node itself) and is written in place.
//
// One protocol: findtarget(), then opentarget() for the descriptor to
// write; once all is written, finish(), which gives the temporary file
// the old one's attributes, closes it and renames it over the target; on
// any failure discard(). A target written in place (inplace) is only
// closed.
#pragma once

#include <array>
#include <climits>
#include <cstdio>

#include <sys/stat.h>

namespace common {

using Path = std::array<char, PATH_MAX>;

// The largest list of attribute names and the largest value that Linux
// gives one file (XATTR_LIST_MAX and XATTR_SIZE_MAX).
inline constexpr int attrlistmax = 65536;
inline constexpr int attrsizemax = 65536;

struct Replacement {
	bool exists = false;  // the target is there already
	bool inplace = false;  // written where it is: no regular file, or not ours to replace
	struct stat old {};  // what the target is, when it exists
	long pid = 0;  // the run's, in the temporary file's name
	Path path{};  // where it is, links followed (as given when in place)
	Path temp{};  // the temporary file beside it, while there is one
	Path link{};  // one link's contents
	std::array<char, attrlistmax> names{};  // the old file's attribute names
	std::array<char, attrsizemax> value{};  // one attribute's value
};

// Finds the target `name`: what it is, and where it is with every symbolic
// link followed. A name that stat() finds to be no regular file is written
// in place through the name as given: /dev/stdout is a link to a link to a
// pipe that has no path. False when the target cannot be had: a loop of
// links, a path too long, a folder that cannot be searched.
bool findtarget(Replacement& r, const char* name);

// Removes the temporary file, if there is one.
void discard(Replacement& r);

// Puts the complete temporary file fd in the target's place: the old
// file's attributes given and flushed (keep), the close, the rename
// (install); for a target written in place the close alone. fd is
// closed either way: the step that failed, if any, for discard() after.
// A file whose writing failed (not complete) is only closed, whatever the
// close says: write.
enum class Step { done, keep, close, install, write };
Step finish(Replacement& r, int fd);
Step finish(Replacement& r, int fd, bool complete);
// The same for a stream written through fp, whose close is its flush and
// fclose: a buffer that did not all go out fails the close, before the
// attributes are given.
Step finish(Replacement& r, std::FILE* fp);

// The open descriptor to write the target that findtarget() found through:
// the node itself, opened for writing and emptied, when it is not a
// regular file or when it may be written but not replaced (another user's
// file in a folder with the sticky bit, such as /tmp, where only its owner
// may rename over it); else a new temporary file beside it, once an
// existing target has shown that it may be written, as opening it would.
// The temporary file is never one that was there: made with O_EXCL as
// ".PREFIX.PID.N" in the target's folder, it cannot be a link planted to
// make the run write elsewhere. Its mode is what the umask makes of 0666
// for a new target, 0600 until finish() gives it the old one's. Until
// finish() or discard(), a signal that ends the run removes it. -1 when the target
// cannot be opened so.
int opentarget(Replacement& r, const char* prefix);

}  // namespace common
