// The image's records, moved a run at a time: the records of an entry that
// lie one after another in the file go in one positioned transfer through
// runbuf, a whole block and more where the file's blocks follow each other,
// less where a skew scatters them. In a container a run read goes on over
// what lies between its sectors (a track header, a sector's type byte),
// read past, and a run written over the one byte between two sectors,
// written again as it is. Where a record lies is the format's mapping;
// each one fails, or reaches past the slice, as it would alone.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <sys/uio.h>

#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

long long recordof(const Ferry& f, const unsigned char* e, int q)
{
	const unsigned b = slot(f.lay, e, q >> f.lay.format->bsh);
	if (b == 0)
		return 0;
	const long long at = blockrecord(f.lay, f.file.medium, b, q & (f.lay.blockrecs - 1));
	return f.lay.end != 0 && at + recsize > f.lay.end ? -1 : at;
}

namespace {

// A failed transfer; an image that cannot be positioned (a pipe) is a seek
// error, as it always was.
bool failed(Ferry& f, const char* msg, int err)
{
	return common::fatal(f.err, err == ESPIPE ? msg::recseek : msg, f.arg);
}

// The n records at p as the pieces of one request, into v: split before
// record first[k] of each of the m splits, the bytes that gap(k) gives
// between piece k and the next. How many pieces of v.
template <class Gap>
int interleave(iovec* v, unsigned char* p, int n, const int* first, int m, Gap gap)
{
	int k = 0, from = 0;
	for (int j = 0; j <= m; j++) {
		const int to = j < m ? first[j] : n;
		v[k++] = {p + long(from) * recsize, size_t(to - from) * recsize};
		if (j < m)
			v[k++] = gap(j);
		from = to;
	}
	return k;
}

// A run's records as the pieces of the file they lie in, one after
// another but for the gap between two: piece k starts at byte at[k] with
// record first[k] of the run.
constexpr int maxpieces = 64;
struct Pieces {
	int n = 1;
	std::array<long long, maxpieces> at{};
	std::array<int, maxpieces> first{};
};

// Reads the n records of the pieces into `into` (runbuf past the records
// held), the gaps between them into gapbuf, in one request; how many
// records it read whole. A request the host cuts short is read again piece
// by piece, to tell where it stopped.
int readpieces(Ferry& f, unsigned char* into, const Pieces& p, int n)
{
	const auto bytes = [&](int k) { return long((k + 1 < p.n ? p.first[k + 1] : n) - p.first[k]) * recsize; };
	if (p.n == 1)
		return int(std::max(0L, readsectors(f.file.medium, f.fd, into, bytes(0), p.at[0])) / recsize);
	std::array<iovec, 2 * maxpieces> iov;
	const int k = interleave(iov.data(), into, n, p.first.data() + 1, p.n - 1, [&](int j) {
		return iovec{f.gapbuf.data(), size_t(p.at[j + 1] - (p.at[j] + bytes(j)))};
	});
	long total = 0;
	for (int j = 0; j < k; j++)
		total += long(iov[size_t(j)].iov_len);
	if (readsectors(f.file.medium, f.fd, iov.data(), k, p.at[0]) == total)
		return n;
	int got = 0;
	for (int j = 0; j < p.n; j++) {
		const long r = readsectors(f.file.medium, f.fd, into + long(p.first[j]) * recsize, bytes(j), p.at[j]);
		got += int(std::max(0L, r) / recsize);
		if (r != bytes(j))
			break;
	}
	return got;
}

}  // namespace

bool badrun(Ferry& f, int err)
{
	return failed(f, msg::recread, err);
}

int getrun(Ferry& f, const unsigned char* e, int q, int max, int held, int& err)
{
	err = 0;
	unsigned char* into = f.runbuf.data() + long(held) * recsize;
	const long long at = recordof(f, e, q);
	if (at == 0) {
		std::fill_n(into, recsize, 0);
		return 1;
	}
	if (at < 0) {
		err = EIO;
		return 0;
	}
	// A damaged slot may name a block that runs past the slice's end: the
	// run stops there, and the next record is refused as it would be alone.
	int cap = std::min(max, runrecs - held);
	if (f.lay.end != 0)
		cap = int(std::min<long long>(cap, (f.lay.end - at) / recsize));
	// Without a skew the rest of a block lies right after its first record:
	// a block at a time is looked at; in a container a sector at a time, and
	// a record at a time where a skew scatters them.
	const int mask = f.lay.blockrecs - 1;
	const bool inorder = blocksinorder(f.lay, f.file.medium);
	const auto step = [&](int k) {
		const int r = (q + k) & mask;
		return inorder ? f.lay.blockrecs - r
			       : insector(f.lay, f.file.medium, slot(f.lay, e, (q + k) >> f.lay.format->bsh), r);
	};
	int n = std::min(cap, step(0));
	Pieces p;
	p.at[0] = at;
	for (; n < cap; n = std::min(cap, n + step(n))) {
		const long long next = recordof(f, e, q + n);
		const long long end = p.at[p.n - 1] + (long long)(n - p.first[p.n - 1]) * recsize;
		if (next == end)
			continue;
		// A container's next track, its sectors after its header, or its
		// next sector after the byte that gives its type.
		if (!listssectors(f.file.medium) || next < end || next - end > maxbetween || p.n == maxpieces)
			break;
		p.at[p.n] = next;
		p.first[p.n++] = n;
	}
	errno = 0;
	int got = readpieces(f, into, p, n);
	// An error, not the end of the file: which record it is in, a record
	// at a time tells.
	if (got < n && errno != 0 && errno != ESPIPE)
		while (got < n && readsectors(f.file.medium, f.fd, into + got * recsize, recsize,
					      recordof(f, e, q + got)) == recsize)
			got++;
	if (got < n)
		err = errno != 0 ? errno : EIO;
	return got;
}

bool putrun(Ferry& f, long long at, int n, const Gaps& gaps)
{
	errno = 0;
	const long bytes = long(n) * recsize;
	std::array<iovec, 2 * maxgaps + 1> iov;
	const int k = interleave(iov.data(), f.runbuf.data(), n, gaps.first.data(), gaps.n, [&](int j) {
		return iovec{const_cast<unsigned char*>(&gaps.byte[size_t(j)]), 1};
	});
	return writesectors(f.file.medium, f.fd, iov.data(), k, at) == bytes + gaps.n ||
	       failed(f, msg::recwrite, errno);
}

}  // namespace ferry
