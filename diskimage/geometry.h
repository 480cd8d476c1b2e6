// The geometry record that a PCW or Spectrum +3 disk keeps in the first
// 16 bytes of its first sector: the disk says its own geometry and disk
// parameter block, and a disk whose first sector is still 0xE5 throughout
// is the 173K disk.
#pragma once

#include "diskimage/medium.h"
#include "diskimage/format.h"
#include "diskimage/line.h"

namespace diskimage {

// The format the disk in c, a medium that lists its sectors (read through
// fd), is of, as format f (Params::disk) reads it: f itself for a disk that
// says nothing, else own filled in from the geometry record. nullptr after
// the refusal in why.
const Format* ownformat(int fd, const Medium& c, const Format& f, const char* file, Format& own, Line& why);

}  // namespace diskimage
