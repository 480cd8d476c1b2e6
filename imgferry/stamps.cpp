// The stamps a CP/M 3 directory gives a new or replaced file: the host's
// clock as local time, and what a replacement keeps of the old file (its
// read-only and system bits, its password mode and its first stamp).
#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

// SOURCE_DATE_EPOCH, where it is a count of seconds, stands for the clock,
// so that a run can be repeated to the byte.
Stamp clock()
{
	std::time_t t = std::time(nullptr);
	const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
	char* end = nullptr;
	if (epoch != nullptr && *epoch >= '0' && *epoch <= '9') {
		const long long s = std::strtoll(epoch, &end, 10);
		if (*end == '\0')
			t = std::time_t(s);
	}
	std::tm tm{};
	if (localtime_r(&t, &tm) == nullptr)
		return Stamp{};
	return stampof(tm);
}

// The attributes as its first entry in directory order has them; the stamp
// field of the entry that holds its extent 0, which CP/M 3 reads.
void keepold(Ferry& f, const Key& key)
{
	f.kept = Kept{};
	for (int i = 0; i < f.lay.nentries; i++) {
		const unsigned char* e = entry(f.dirbuf, i);
		if (!samekey(e, key.data()))
			continue;
		f.kept.attrs = attrsof(e) & (1 << a_readonly | 1 << a_system);
		break;
	}
	const int first = findextent(f.lay, f.dirbuf, key.data(), 0);
	const unsigned char* field = first >= 0 ? fieldof(f.cpm3, f.dirbuf, first) : nullptr;
	f.kept.hasfield = field != nullptr;
	if (field != nullptr)
		std::copy_n(field, fieldsize, f.kept.field.begin());
}

// The new file was made without attributes, its archive bit clear as a
// changed file's is, and with the stamps of a new file: it gets the old
// one's field, its update stamp new where the label keeps those.
void givekept(Ferry& f, const Key& key)
{
	for (int i = 0; i < f.lay.nentries; i++) {
		unsigned char* e = entry(f.dirbuf, i);
		if (!samekey(e, key.data()))
			continue;
		setattrs(e, f.kept.attrs, 0);
	}
	const int first = findextent(f.lay, f.dirbuf, key.data(), 0);
	unsigned char* field = first >= 0 ? fieldof(f.cpm3, f.dirbuf, first) : nullptr;
	if (field == nullptr || !f.kept.hasfield)
		return;
	const bool update = (f.cpm3.flags & updatestamps) != 0;
	std::copy(f.kept.field.begin(), f.kept.field.end(), field);
	if (update)
		std::copy(f.now.begin(), f.now.end(), field + f_update);
}

}  // namespace ferry
