// The image's records: each one costs one seek and one 128-byte transfer
// through recbuf, never gathered into blocks. Where a record lies is the
// format's mapping.
#include <unistd.h>

#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

namespace {

// The record's offset, or -1 when it lies past the end of the slice: that
// is the next slice's.
off_t seekrecord(Ferry& f, unsigned block, int r)
{
	const off_t at = off_t(blockrecord(f.lay, block, r));
	if (f.lay.end != 0 && at + recsize > f.lay.end)
		return -1;
	if (lseek(f.fd, at, SEEK_SET) != at)
		return fatal(f, msg::recseek, f.arg), -2;
	return at;
}

}  // namespace

bool getrecord(Ferry& f, unsigned block, int r)
{
	const off_t at = seekrecord(f, block, r);
	if (at == -2)
		return false;
	return (at >= 0 && read(f.fd, f.recbuf.data(), recsize) == recsize) || fatal(f, msg::recread, f.arg);
}

bool putrecord(Ferry& f, unsigned block, int r)
{
	const off_t at = seekrecord(f, block, r);
	if (at == -2)
		return false;
	return (at >= 0 && write(f.fd, f.recbuf.data(), recsize) == recsize) || fatal(f, msg::recwrite, f.arg);
}

}  // namespace ferry
