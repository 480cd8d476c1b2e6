// The sector skew: where each logical sector of the data area lies.
#include "imgdisk/skew.h"

#include <cstring>

namespace disk {

long offset(int l)
{
	const int track = systracks + l / sectors;
	return (long(track) * sectors + xlt[l % sectors] - 1) * sectorsize;
}

void tological(Whole& buf, Track& scratch)
{
	for (int t = systracks; t < tracks; t++) {
		unsigned char* track = buf.data() + t * tracksize;
		std::memcpy(scratch.data(), track, tracksize);
		for (int s = 0; s < sectors; s++)
			std::memcpy(track + s * sectorsize, scratch.data() + (xlt[s] - 1) * sectorsize,
				    sectorsize);
	}
}

void tophysical(Whole& buf, Track& scratch)
{
	for (int t = systracks; t < tracks; t++) {
		unsigned char* track = buf.data() + t * tracksize;
		std::memcpy(scratch.data(), track, tracksize);
		for (int s = 0; s < sectors; s++)
			std::memcpy(track + (xlt[s] - 1) * sectorsize, scratch.data() + s * sectorsize,
				    sectorsize);
	}
}

}  // namespace disk
