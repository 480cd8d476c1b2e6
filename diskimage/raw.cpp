// The raw back-end: a file that is no other back-end's holds the records
// where the arithmetic puts them (layout.cpp), slices and partitions
// included, and each place is the byte of the file it names: read and
// written there. No file is probed for it: the medium serves one that no
// row of its table claims through it.
#include "diskimage/backend.h"

#include "common/io.h"

namespace diskimage {

long readplaces(const Medium&, int fd, const iovec* v, int k, long long at)
{
	if (k == 1)
		return common::preadfull(fd, v->iov_base, long(v->iov_len), off_t(at));
	return common::preadvsome(fd, v, k, off_t(at));
}

long writeplaces(const Medium&, int fd, const iovec* v, int k, long long at, bool once)
{
	if (k == 1 && once)
		return common::pwritesome(fd, v->iov_base, long(v->iov_len), off_t(at));
	if (k == 1)
		return common::pwritefull(fd, v->iov_base, long(v->iov_len), off_t(at));
	return common::pwritevsome(fd, v, k, off_t(at));
}

const Backend rawmedium = {nullptr, false, nullptr, nullptr, readplaces, writeplaces, nullptr, nullptr};

}  // namespace diskimage
