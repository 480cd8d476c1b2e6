// The sector skew: where each logical sector of the data area lies, by
// the ibm-3740 format's table.
#include "imgdisk/skew.h"

#include <cstring>

namespace disk {

void tological(Whole& buf, Trackbuf& scratch)
{
	for (int t = systracks; t < tracks; t++) {
		unsigned char* track = buf.data() + t * tracksize;
		std::memcpy(scratch.data(), track, tracksize);
		for (int s = 0; s < sectors; s++)
			std::memcpy(track + s * sectorsize, scratch.data() + whole.skew[s] * sectorsize, sectorsize);
	}
}

void tophysical(Whole& buf, Trackbuf& scratch)
{
	for (int t = systracks; t < tracks; t++) {
		unsigned char* track = buf.data() + t * tracksize;
		std::memcpy(scratch.data(), track, tracksize);
		for (int s = 0; s < sectors; s++)
			std::memcpy(track + whole.skew[s] * sectorsize, scratch.data() + s * sectorsize, sectorsize);
	}
}

}  // namespace disk
