// AMSDOS and +3DOS headers on the way out (-H: the file without its
// header, at the length it gives) and on the way in (-A: a header put
// before the host file's bytes); the header rules are the format
// library's (diskimage/header.h).
#include <algorithm>

#include <sys/stat.h>

#include "common/io.h"
#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

bool cutof(Ferry& f, Cut& cut)
{
	cut = Cut{};
	const Opening o = openingof(f.extents, f.lay, f.dirbuf);
	const Extent& x = o.first;
	if (x.entry < 0 || x.records == 0)
		return true;
	int err = 0;
	if (getrun(f, entry(f.dirbuf, x.entry), x.first, 1, 0, err) < 1)
		return err == 0 || badrun(f, err);
	const Filehead h = readhead(f.runbuf.data(), o.stored);
	if (h.kind != Headkind::none)
		cut = Cut{headsize, h.length};
	return true;
}

bool emitcut(Cut& cut, const unsigned char* p, long n, FILE* out)
{
	const long skip = long(std::min<long long>(cut.skip, n));
	cut.skip -= skip;
	const long take = long(std::min<long long>(n - skip, cut.left));
	fwrite_unlocked(p + skip, 1, size_t(take), out);
	cut.left -= take;
	return cut.left == 0;
}

// The header gives the host file's length, so the file must have one
// before it is read: a regular file's. Its first record is read into
// hostbuf, where the insertion takes it up.
bool sethead(Ferry& f, FILE* in)
{
	struct stat st;
	if (fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode))
		return common::fatal(f.err, msg::headfile, f.arg);
	while (f.hostlen < size_t(headsize)) {
		const long n =
			common::readsome(fileno(in), f.hostbuf.data() + f.hostlen, long(f.hostbuf.size() - f.hostlen));
		if (n < 0)
			return common::fatal(f.err, msg::hostread, f.arg);
		if (n == 0)
			break;
		f.hostlen += size_t(n);
	}
	const auto* first = reinterpret_cast<const unsigned char*>(f.hostbuf.data());
	if (f.hostlen >= size_t(headsize) && readhead(first, st.st_size).kind != Headkind::none)
		return true;  // stored as it is
	if (!makehead(f.headrec.data(), f.head, st.st_size, f.namekey))
		return common::fatal(f.err, msg::headlong, f.arg, headname(f.head.kind));
	f.headnext = true;
	return true;
}

}  // namespace ferry
