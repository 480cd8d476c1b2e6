// -a: the read-only, system and archive bits (bit 7 of the three type
// bytes) set or cleared on every entry of a file. Its value is one or more
// groups, each a sign and one or more of r, s and a: "+r", "-r+s", "+rs".
#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

bool parseattributes(Ferry& f)
{
	const char* p = f.attrtext;
	if (*p != '+' && *p != '-')
		return false;
	while (*p != '\0') {
		const bool set = *p++ == '+';
		const char* letters = p;
		for (; *p != '\0' && *p != '+' && *p != '-'; p++) {
			const int k = *p == 'r' ? a_readonly : *p == 's' ? a_system : *p == 'a' ? a_archive : -1;
			if (k < 0)
				return false;
			// A later group undoes an earlier one's letter.
			const auto bit = static_cast<unsigned char>(1 << k);
			f.attrset = static_cast<unsigned char>(set ? f.attrset | bit : f.attrset & ~bit);
			f.attrclear = static_cast<unsigned char>(set ? f.attrclear & ~bit : f.attrclear | bit);
		}
		if (p == letters)
			return false;
	}
	return true;
}

// The stamps stay: the file's data has not changed.
void setattributes(Ferry& f, const Key& key)
{
	for (int i = 0; i < f.lay.nentries; i++)
		if (unsigned char* e = entry(f.dirbuf, i); samekey(e, key.data()))
			giveattributes(f, e);
}

void giveattributes(const Ferry& f, unsigned char* e)
{
	setattrs(e, f.attrset, f.attrclear);
}

}  // namespace ferry
