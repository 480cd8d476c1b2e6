// Makes blank disk images: 32768 bytes of 0xE5, a directory of 64 erased
// entries followed by blocks 2 to 31.
#include <array>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diskimage/diskimage.h"
#include "imgblank/blank.h"

namespace blank {

using diskimage::blanksize;

namespace {

std::array<unsigned char, blanksize> buf;

// Opens the file for writing, created if missing, and empties it only once
// it holds the lock that imgferry takes to change an image: emptied under a
// run of imgferry, it would get that run's directory back over the blank.
// The descriptor, or -1 after the message.
int openblank(const char* name, FILE* err, int lockwait)
{
	const int fd = open(name, O_WRONLY | O_CREAT, 0666);
	if (fd < 0) {
		std::fprintf(err, "cannot open %s\n", name);
		return -1;
	}
	if (common::lockimage(fd, true, lockwait) == common::Lock::busy) {
		std::fprintf(err, "disk file %s is in use\n", name);
		close(fd);
		return -1;
	}
	struct stat st;
	if (fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)) {
		std::fprintf(err, "cannot open %s\n", name);
		close(fd);
		return -1;
	}
	return fd;
}

}  // namespace

int run(int argc, char* argv[], FILE* err, int lockwait)
{
	if (argc < 2) {
		std::fputs("usage: imgblank file ...\n", err);
		return 2;
	}
	buf.fill(diskimage::erased);
	int status = 0;
	for (int i = 1; i < argc; i++) {
		const char* name = argv[i];
		const int fd = openblank(name, err, lockwait);
		if (fd < 0) {
			status = 1;
			continue;
		}
		if (write(fd, buf.data(), blanksize) != blanksize) {
			std::fprintf(err, "cannot write to %s\n", name);
			close(fd);
			status = 1;
			continue;
		}
		if (close(fd) != 0) {
			std::fprintf(err, "cannot close %s\n", name);
			status = 1;
		}
	}
	return status;
}

}  // namespace blank
