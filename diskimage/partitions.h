// The partition table a card image may start with: the master boot
// record's four entries and the logical partitions of an extended one.
// A file holds a table when sector 0 ends in 0x55 0xAA and lists at least
// one partition with a type and a start, or a RomWBW partition with
// sectors wherever it starts; only then does any of it count, and then
// every entry with a type, wherever it starts.
#pragma once

#include <array>

namespace diskimage {

inline constexpr int lbasize = 512;
inline constexpr int romwbwtype = 0x2E;  // RomWBW's partition of hd1k slices
inline constexpr int maxpartitions = 64;  // primary and logical, together

struct Partition {
	int number = 0;  // 1 to 4 by the entry in sector 0, then 5, 6, ... for logical ones
	int type = 0;
	long long start = 0;  // bytes
	long long end = 0;
};

struct Partitions {
	bool table = false;
	int n = 0;  // listed partitions; extended ones only hold others, so they are not listed
	std::array<Partition, maxpartitions> list{};
};

// The table of the file read through fd; none where sector 0 cannot be
// read in place (a pipe).
void readpartitions(int fd, Partitions& t);

// The first RomWBW partition, primary ones before logical ones; nullptr
// when there is none.
const Partition* romwbwpartition(const Partitions& t);

// A listed partition other than `self` that bytes from to to - 1 overlap,
// or nullptr.
const Partition* overlapping(const Partitions& t, const Partition* self, long long from, long long to);

}  // namespace diskimage
