// The raw back-end: a file that is no other back-end's holds the records
// where the arithmetic puts them (layout.cpp), slices and partitions
// included, and each place is the byte of the file it names.
#include "diskimage/medium.h"

#include "common/io.h"

namespace diskimage {

namespace {

bool anyfile(const unsigned char*, long)
{
	return true;
}

void openraw(int, const unsigned char*, Medium& m)
{
	m.kind = Kind::raw;
}

long readraw(const Medium&, int fd, unsigned char* p, long n, long long at)
{
	return common::preadfull(fd, p, n, off_t(at));
}

}  // namespace

const Backend rawmedium = {nullptr, false, anyfile, openraw, readraw, nullptr, nullptr};

}  // namespace diskimage
