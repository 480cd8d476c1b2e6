// The CP/M 3 directory's housekeeping entries, its stamp fields and the
// stamps' encoding.
#include "diskimage/cpm3.h"

#include <algorithm>

namespace diskimage {

namespace {

// Days from 1 January 1970 of a date of the Gregorian calendar (m 1 to 12).
long daysfrom1970(long y, long m, long d)
{
	y -= m <= 2;
	const long era = (y >= 0 ? y : y - 399) / 400;
	const long yoe = y - era * 400;
	const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
	const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
	return era * 146097 + doe - 719468;
}

// The stamps' day 1.
const long day1 = daysfrom1970(1978, 1, 1);

unsigned char tobcd(int n)
{
	return static_cast<unsigned char>(n / 10 << 4 | n % 10);
}

}  // namespace

Cpm3 cpm3of(const Layout& l, const Dir& dir)
{
	Cpm3 d;
	d.stamps = l.nentries > stampslot;
	for (int i = 0; i < l.nentries; i++) {
		const unsigned char* e = entry(dir, i);
		if (e[e_user] == labeluser && d.label < 0) {
			d.label = i;
			d.flags = e[e_flags];
		}
		if (i % 4 == stampslot && e[e_user] != stampuser)
			d.stamps = false;
	}
	d.on = d.label >= 0 || d.stamps;
	return d;
}

const unsigned char* fieldof(const Cpm3& d, const Dir& dir, int i)
{
	if (!d.on || i % 4 == stampslot)
		return nullptr;
	const unsigned char* s = entry(dir, i | stampslot);
	return s[e_user] == stampuser ? s + 1 + fieldsize * (i % 4) : nullptr;
}

unsigned char* fieldof(const Cpm3& d, Dir& dir, int i)
{
	return const_cast<unsigned char*>(fieldof(d, static_cast<const Dir&>(dir), i));
}

int passwordof(const Cpm3& d, const Layout& l, const Dir& dir, const unsigned char* key)
{
	if (!d.on || key[e_user] >= passworduser)
		return -1;
	Key k;
	std::copy_n(key, filekeylen, k.begin());
	k[e_user] = static_cast<unsigned char>(key[e_user] + passworduser);
	for (int i = 0; i < l.nentries; i++)
		if (samekey(entry(dir, i), k.data()))
			return i;
	return -1;
}

void ownerkey(const unsigned char* password, Key& k)
{
	std::copy_n(password, filekeylen, k.begin());
	k[e_user] = static_cast<unsigned char>(password[e_user] - passworduser);
}

Stamp stampof(const std::tm& t)
{
	const long day = daysfrom1970(t.tm_year + 1900L, t.tm_mon + 1L, t.tm_mday) - day1 + 1;
	if (day < 1 || day > 0xFFFF)
		return Stamp{};
	return {static_cast<unsigned char>(day), static_cast<unsigned char>(day >> 8), tobcd(t.tm_hour),
		tobcd(t.tm_min)};
}

void stamptext(const unsigned char* s, Stamptext& text)
{
	// From days to the civil date, the inverse of daysfrom1970.
	const long z = (s[0] | long(s[1]) << 8) - 1 + day1 + 719468;
	const long era = z / 146097;
	const long doe = z - era * 146097;
	const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
	const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
	const long mp = (5 * doy + 2) / 153;
	const long d = doy - (153 * mp + 2) / 5 + 1;
	const long m = mp < 10 ? mp + 3 : mp - 9;
	const long y = yoe + era * 400 + (m <= 2);
	// Written digit by digit, as a report writes a stamp for every file. BCD
	// reads as its hexadecimal digits, and a byte that is no BCD shows as it is.
	static constexpr char hex[] = "0123456789ABCDEF";
	char* p = text.data();
	for (const long v : {y / 1000 % 10, y / 100 % 10, y / 10 % 10, y % 10})
		*p++ = char('0' + v);
	*p++ = '-';
	*p++ = char('0' + m / 10);
	*p++ = char('0' + m % 10);
	*p++ = '-';
	*p++ = char('0' + d / 10);
	*p++ = char('0' + d % 10);
	*p++ = ' ';
	*p++ = hex[s[2] >> 4];
	*p++ = hex[s[2] & 15];
	*p++ = ':';
	*p++ = hex[s[3] >> 4];
	*p++ = hex[s[3] & 15];
	*p = '\0';
}

void newfield(const Cpm3& d, const Stamp& now, unsigned char* field)
{
	std::fill_n(field, fieldsize, 0);
	if ((d.flags & (createstamps | accessstamps)) != 0)
		std::copy(now.begin(), now.end(), field + f_first);
	if ((d.flags & updatestamps) != 0)
		std::copy(now.begin(), now.end(), field + f_update);
}

}  // namespace diskimage
