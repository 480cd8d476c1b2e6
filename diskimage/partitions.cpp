// Reading a master boot record and the chain of extended boot records.
#include "diskimage/partitions.h"

#include <unistd.h>

namespace diskimage {

namespace {

long long le32(const unsigned char* p)
{
	return (long long)p[0] | (long long)p[1] << 8 | (long long)p[2] << 16 | (long long)p[3] << 24;
}

bool extended(int type)
{
	return type == 0x05 || type == 0x0F;
}

// Sector `lba` of the file, if it holds a boot record's signature.
bool bootsector(int fd, long long lba, unsigned char* s)
{
	return pread(fd, s, lbasize, off_t(lba * lbasize)) == lbasize && s[510] == 0x55 && s[511] == 0xAA;
}

const unsigned char* tableentry(const unsigned char* s, int k)
{
	return s + 446 + 16 * k;
}

void add(Partitions& t, int number, int type, long long lba, long long count)
{
	if (t.n == maxpartitions)
		return;
	t.list[size_t(t.n++)] = Partition{number, type, lba * lbasize, (lba + count) * lbasize};
}

// The logical partitions: each extended boot record lists one, its start
// counted from that record, and the next record, counted from the
// extended partition's start. A chain that loops or runs long ends.
void logical(Partitions& t, int fd, long long first)
{
	unsigned char s[lbasize];
	long long ebr = first;
	for (int number = 5; t.n < maxpartitions && bootsector(fd, ebr, s); number++) {
		const unsigned char* p = tableentry(s, 0);
		if (p[4] != 0 && le32(p + 8) != 0)
			add(t, number, p[4], ebr + le32(p + 8), le32(p + 12));
		const unsigned char* next = tableentry(s, 1);
		const long long at = first + le32(next + 8);
		if (!extended(next[4]) || at <= ebr)
			break;
		ebr = at;
	}
}

}  // namespace

void readpartitions(int fd, Partitions& t)
{
	t = Partitions{};
	unsigned char s[lbasize];
	if (!bootsector(fd, 0, s))
		return;
	// Once an entry with a start makes it a table, every entry with a type
	// is a partition: one at sector 0 lies over the table itself. A RomWBW
	// partition with sectors makes it a table wherever it starts, so that
	// its slice 0 over the table is refused, not written.
	long long ext = 0;
	for (int k = 0; k < 4; k++) {
		const unsigned char* p = tableentry(s, k);
		t.table = t.table || (p[4] != 0 && le32(p + 8) != 0) || (p[4] == romwbwtype && le32(p + 12) != 0);
		if (p[4] == 0)
			continue;
		if (extended(p[4])) {
			if (ext == 0)
				ext = le32(p + 8);
			continue;
		}
		add(t, k + 1, p[4], le32(p + 8), le32(p + 12));
	}
	if (!t.table)
		t.n = 0;
	if (ext != 0)
		logical(t, fd, ext);
}

const Partition* romwbwpartition(const Partitions& t)
{
	for (int k = 0; k < t.n; k++)
		if (t.list[size_t(k)].type == romwbwtype)
			return &t.list[size_t(k)];
	return nullptr;
}

const Partition* overlapping(const Partitions& t, const Partition* self, long long from, long long to)
{
	for (int k = 0; k < t.n; k++) {
		const Partition& p = t.list[size_t(k)];
		if (&p != self && p.start < to && from < p.end)
			return &p;
	}
	return nullptr;
}

}  // namespace diskimage
