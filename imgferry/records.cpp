// The image's records: each one costs one positioned transfer of 128 bytes
// through recbuf, never gathered into blocks. Where a record lies is the
// format's mapping.
#include <cerrno>

#include <unistd.h>

#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

namespace {

// The record's offset, or -1 when it lies past the end of the slice: that
// is the next slice's.
off_t recordoffset(const Ferry& f, unsigned block, int r)
{
	const off_t at = off_t(blockrecord(f.lay, block, r));
	return f.lay.end != 0 && at + recsize > f.lay.end ? -1 : at;
}

// A failed or short transfer; an image that cannot be positioned (a pipe)
// is a seek error, as it always was.
bool failed(Ferry& f, const char* msg)
{
	return fatal(f, errno == ESPIPE ? msg::recseek : msg, f.arg);
}

}  // namespace

bool getrecord(Ferry& f, unsigned block, int r)
{
	const off_t at = recordoffset(f, block, r);
	errno = 0;
	return (at >= 0 && pread(f.fd, f.recbuf.data(), recsize, at) == recsize) || failed(f, msg::recread);
}

bool putrecord(Ferry& f, unsigned block, int r)
{
	const off_t at = recordoffset(f, block, r);
	errno = 0;
	return (at >= 0 && pwrite(f.fd, f.recbuf.data(), recsize, at) == recsize) || failed(f, msg::recwrite);
}

}  // namespace ferry
