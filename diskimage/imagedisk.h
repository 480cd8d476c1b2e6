// ImageDisk's files: a disk kept sector by sector behind a header of their
// own, which no format of this library reads. Every program knows one by
// its signature and refuses it, so that no write goes over its track data.
#pragma once

namespace diskimage {

// The bytes from the file's start that the signature is looked for in:
// those a container's disk information block takes, read once for both.
inline constexpr int imagediskprobe = 256;

// Whether the n bytes at p start an ImageDisk file: "IMD ", a version,
// ": ", the date and time ("dd/mm/yyyy hh:mm:ss"), then a comment ended
// by 0x1A, which may run past the probe's bytes when n reaches it.
bool imagedisk(const unsigned char* p, long n);

}  // namespace diskimage
