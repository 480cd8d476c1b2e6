// The image's records: each one costs one seek and one 128-byte transfer
// through recbuf, never gathered into blocks.
#include <unistd.h>

#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

namespace {

bool seekrecord(Ferry& f, unsigned block, int r)
{
	const off_t at = (off_t(block) << blockshift) + ((r & 7) << recshift);
	return lseek(f.fd, at, SEEK_SET) == at || fatal(f, msg::recseek, f.arg);
}

}  // namespace

bool getrecord(Ferry& f, unsigned block, int r)
{
	if (!seekrecord(f, block, r))
		return false;
	return read(f.fd, f.recbuf.data(), recsize) == recsize || fatal(f, msg::recread, f.arg);
}

bool putrecord(Ferry& f, unsigned block, int r)
{
	if (!seekrecord(f, block, r))
		return false;
	return write(f.fd, f.recbuf.data(), recsize) == recsize || fatal(f, msg::recwrite, f.arg);
}

}  // namespace ferry
