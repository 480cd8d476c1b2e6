// Makes blank disk images: 32768 bytes of 0xE5, a directory of 64 erased
// entries followed by blocks 2 to 31.
#include <array>

#include <fcntl.h>
#include <unistd.h>

#include "diskimage/diskimage.h"
#include "imgblank/blank.h"

namespace blank {

using diskimage::blanksize;

namespace {

std::array<unsigned char, blanksize> buf;

}  // namespace

int run(int argc, char* argv[], FILE* err)
{
	if (argc < 2) {
		std::fputs("usage: imgblank file ...\n", err);
		return 2;
	}
	buf.fill(diskimage::erased);
	int status = 0;
	for (int i = 1; i < argc; i++) {
		const char* name = argv[i];
		const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
		if (fd < 0) {
			std::fprintf(err, "cannot open %s\n", name);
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
