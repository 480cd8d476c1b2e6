// The record-to-offset mapping, slices, and the directory's transfers.
#include "diskimage/layout.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "common/io.h"

namespace diskimage {

namespace {

// The bits set in x, a nibble at a time from a table: std::popcount, on a
// CPU without the instruction, calls a helper of libgcc_s, a library the
// programs would load for that alone.
int bitcount(unsigned x)
{
	static constexpr unsigned char nibble[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
	int n = 0;
	for (; x != 0; x >>= 4)
		n += nibble[x & 15];
	return n;
}

}  // namespace

Layout layout(const Format& f, long long base)
{
	Layout l;
	l.format = &f;
	l.base = base;
	l.end = f.slice != 0 ? base + f.slice : 0;
	l.blockrecs = 1 << f.bsh;
	l.blocksize = 128 << f.bsh;
	l.nentries = f.drm + 1;
	l.dirbytes = l.nentries * entrysize;
	l.dirblocks = bitcount(unsigned(f.al0)) + bitcount(unsigned(f.al1));
	l.wide = f.dsm > 255;
	l.nslots = l.wide ? mapsize / 2 : mapsize;
	l.big = (long long)(f.dsm + 1) * l.blocksize > 512 * 1024;
	l.entryrecs = (f.exm + 1) * extentrecs;
	return l;
}

namespace {

// Record R's track, and its position within the track through the skew.
int position(const Format& f, long long R, long long& track)
{
	track = R / f.spt;
	const int s = int(R % f.spt);
	return f.skew != nullptr ? f.skew[s] : s;
}

}  // namespace

long long recordat(const Layout& l, const Medium& m, long long R)
{
	const Format& f = *l.format;
	long long track = 0;
	const int p = position(f, R, track);
	if (!listssectors(m))
		return l.base + (track * f.spt + p) * recsize;
	const int per = f.secsize / recsize;
	const Sectorat s = findsector(m, f, track, p / per);
	return readable(s.damage) ? s.at + (long long)(p % per) * recsize : -1;
}

Sectorat sectorof(const Layout& l, const Medium& m, long long R)
{
	const Format& f = *l.format;
	long long track = 0;
	const int p = position(f, R, track);
	return findsector(m, f, track, p / (f.secsize / recsize));
}

int insector(const Layout& l, const Medium& m, unsigned b, int r)
{
	const Format& f = *l.format;
	if (!listssectors(m) || f.skew != nullptr)
		return 1;
	// A track holds whole sectors, so a record's place in its sector is
	// its number's remainder.
	const int per = f.secsize / recsize;
	const long long R = diskrecord(l, b, r);
	return std::min(per - int(R % per), l.blockrecs - r);
}

int gapbefore(const Layout& l, const Medium& m, unsigned b, int r)
{
	if (!listssectors(m))
		return -1;
	const Sectorat s = sectorof(l, m, diskrecord(l, b, r));
	return s.damage == Damage::none && s.slot >= 0 ? gapbyte(m, s.slot) : -1;
}

long long blockrecord(const Layout& l, const Medium& m, unsigned b, int r)
{
	return recordat(l, m, diskrecord(l, b, r));
}

int slicenumber(const char* text)
{
	const char* p = text;
	int n = 0;
	for (; *p >= '0' && *p <= '9' && n <= maxslice; p++)
		n = n * 10 + (*p - '0');
	return p == text || *p != '\0' || n > maxslice ? -1 : n;
}

void sizenames(long long size, char* buf, int n)
{
	int found = 0;
	// A container's disk has no size of its own: the file holds headers too.
	const auto sized = [&](const Format& f) { return f.size == size && !containerformat(f); };
	for (const Format& f : builtins)
		found += sized(f);
	buf[0] = '\0';
	if (found == 0)
		return;
	const int from = std::snprintf(buf, size_t(n), "; it has the size of format%s ", found > 1 ? "s" : "");
	int at = from;
	for (const Format& f : builtins)
		if (sized(f))
			joinname(buf, n, from, at, f.name);
}

void joinname(char* buf, int n, int from, int& at, const char* name)
{
	if (at < 0 || at >= n)
		return;
	at += std::snprintf(buf + at, size_t(n - at), "%s%s", at == from ? "" : ", ", name);
}

namespace {

// The run of the directory's records from its byte `done` on that lie one
// after another in the file: where it starts, and its bytes.
long long dirrun(const Layout& l, const Medium& m, long done, long& n)
{
	const long long at = recordat(l, m, diskrecord(l, 0, done / recsize));
	n = 0;
	while (at >= 0 && done + n < l.dirbytes && recordat(l, m, diskrecord(l, 0, (done + n) / recsize)) == at + n)
		n = std::min<long>(n + recsize, l.dirbytes - done);
	return at;
}

}  // namespace

long getdir(int fd, const Layout& l, const Medium& m, unsigned char* dir, bool positioned)
{
	positioned = positioned || listssectors(m);
	long long pos = 0;
	long done = 0;
	while (done < l.dirbytes) {
		long n = 0;
		const long long at = dirrun(l, m, done, n);
		if (at < 0)
			return -1;
		// A directory reaching into the next slice is no directory of this one.
		if (l.end != 0 && at + n > l.end)
			break;
		if (!positioned && at != pos && lseek(fd, off_t(at), SEEK_SET) != off_t(at))
			return -1;
		// Read, not positioned: a data image's directory may come down a
		// pipe, which has no positions, from where it stands at its start.
		// A medium that lists its sectors is a regular file's, read by place.
		const long got =
			positioned ? readsectors(m, fd, dir + done, n, at) : common::readfull(fd, dir + done, n);
		if (got < 0)
			return -1;
		done += got;
		pos = at + got;
		if (got < n)
			break;
	}
	return done;
}

Dirwrite putdir(int fd, const Layout& l, const Medium& m, const unsigned char* dir, const unsigned char* was)
{
	const auto next = [&](long done) { return std::min<long>(done + recsize, l.dirbytes); };
	const auto changed = [&](long done) {
		return std::memcmp(dir + done, was + done, size_t(next(done) - done)) != 0;
	};
	for (long done = 0; done < l.dirbytes;) {
		if (!changed(done)) {
			done = next(done);
			continue;
		}
		long n = 0;
		const long long at = dirrun(l, m, done, n);
		if (at < 0 || (l.end != 0 && at + n > l.end))
			return Dirwrite::write;
		// The run ends at its first record that stays as it was: a write
		// torn by a crash then spoils no entry the run did not change.
		long k = 0;
		while (k < n && changed(done + k))
			k = next(done + k) - done;
		// One request a run: one the host cuts short is a failure, and the
		// directory on disk keeps what part of it went. An image that
		// cannot be positioned (a pipe) is a seek error, as its records'.
		errno = 0;
		if (writesectors(m, fd, dir + done, k, at, true) != k)
			return errno == ESPIPE ? Dirwrite::seek : Dirwrite::write;
		done += k;
	}
	return Dirwrite::ok;
}

}  // namespace diskimage
