// The image's records, moved a run at a time: the records of an entry that
// lie one after another in the file go in one positioned transfer through
// runbuf, a whole block and more where the file's blocks follow each other,
// less where a skew scatters them. Where a record lies is the format's
// mapping; each one fails, or reaches past the slice, as it would alone.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "common/io.h"
#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

long long recordof(const Ferry& f, const unsigned char* e, int q)
{
	const unsigned b = slot(f.lay, e, q >> f.lay.format->bsh);
	if (b == 0)
		return 0;
	const long long at = blockrecord(f.lay, b, q & (f.lay.blockrecs - 1));
	return f.lay.end != 0 && at + recsize > f.lay.end ? -1 : at;
}

namespace {

// A failed transfer; an image that cannot be positioned (a pipe) is a seek
// error, as it always was.
bool failed(Ferry& f, const char* msg, int err)
{
	return common::fatal(f.err, err == ESPIPE ? msg::recseek : msg, f.arg);
}

}  // namespace

bool badrun(Ferry& f, int err)
{
	return failed(f, msg::recread, err);
}

int getrun(Ferry& f, const unsigned char* e, int q, int max, int& err)
{
	err = 0;
	const long long at = recordof(f, e, q);
	if (at == 0) {
		std::fill_n(f.runbuf.begin(), recsize, 0);
		return 1;
	}
	if (at < 0) {
		err = EIO;
		return 0;
	}
	// A damaged slot may name a block that runs past the slice's end: the
	// run stops there, and the next record is refused as it would be alone.
	int cap = std::min(max, int(f.runbuf.size() / recsize));
	if (f.lay.end != 0)
		cap = int(std::min<long long>(cap, (f.lay.end - at) / recsize));
	// Without a skew the rest of a block lies right after its first record:
	// a block at a time is looked at.
	const int mask = f.lay.blockrecs - 1;
	const bool skewed = !blocksinorder(f.lay);
	int n = skewed ? 1 : std::min(cap, f.lay.blockrecs - (q & mask));
	while (n < cap && recordof(f, e, q + n) == at + (long long)n * recsize)
		n = skewed ? n + 1 : std::min(cap, n + f.lay.blockrecs - ((q + n) & mask));
	errno = 0;
	int got = int(std::max(0L, common::preadfull(f.fd, f.runbuf.data(), long(n) * recsize, off_t(at))) / recsize);
	// An error, not the end of the file: which record it is in, a record
	// at a time tells.
	if (got < n && errno != 0 && errno != ESPIPE)
		while (got < n && common::preadfull(f.fd, f.runbuf.data() + got * recsize, recsize,
						    off_t(at + got * recsize)) == recsize)
			got++;
	if (got < n)
		err = errno != 0 ? errno : EIO;
	return got;
}

bool putrun(Ferry& f, long long at, int n)
{
	errno = 0;
	const long bytes = long(n) * recsize;
	return common::pwritefull(f.fd, f.runbuf.data(), bytes, off_t(at)) == bytes || failed(f, msg::recwrite, errno);
}

}  // namespace ferry
