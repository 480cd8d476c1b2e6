// The state of one imgdisk run and the steps that share it. Everything
// lives in fixed arrays inside one object: the program has no heap of its
// own, and a test can run it again on a fresh object. Every member starts
// as zero, so the object lies in memory the program never loads from its
// file: only the pages a run uses are ever in memory.
#pragma once

#include <array>
#include <climits>
#include <cstdio>

#include <sys/stat.h>

#include "common/messages.h"
#include "common/replace.h"
#include "diskimage/directory.h"
#include "diskimage/fit.h"
#include "diskimage/line.h"
#include "imgdisk/skew.h"

namespace disk {

struct Disk {
	// Settings from the command line.
	bool write = false;  // -w: the image goes into the disk
	const char* diskname = nullptr;  // the whole disk, as typed
	const char* imagename = nullptr;  // the data-area image, as typed
	FILE* err = nullptr;  // every message
	int lockwait = 0;  // seconds to wait for another run's
		// lock: main gives common::lockwait

	// The output: the image, or with -w the disk.
	const char* outname = nullptr;  // as typed, for messages
	common::Replacement out{};  // what and where it is, and its temporary file
	bool locked = false;  // lockfd holds the existing output's lock
	int lockfd = 0;  // from before it is read to after the rename
	const char* heldname = nullptr;  // the input locked before the output, if any
	int heldfd = 0;  // its descriptor, until it is read

	// The whole disk, in physical order as it is on disk or in logical
	// order while the data area is copied; one track of scratch.
	Whole buf{};
	Trackbuf scratch{};
	unsigned char probe = 0;  // one byte past the largest input

	// An input as the format library judges it: the whole disk as an
	// ibm-3740 disk, the image as a data disk.
	diskimage::Imagefile file{};
	diskimage::Layout lay{};
	diskimage::Dir dirbuf{};
	diskimage::Dir others{};  // other formats' directories, weighed against it
	diskimage::Line why{};
};

// Messages, word for word as users and their scripts see them; those that
// other programs say too are in common/messages.h.
namespace msg {
inline constexpr char usage[] = "usage: imgdisk [-w] disk image\n";
inline constexpr char read[] = "cannot read %s\n";
inline constexpr char same[] = "%s and %s are the same file\n";
inline constexpr char notdisk[] = "%s is not a whole 8-inch disk: %lld bytes, not 256256\n";
inline constexpr char longdisk[] = "%s is not a whole 8-inch disk: longer than 256256 bytes\n";
inline constexpr char notimage[] = "%s is not a disk image: %lld bytes, not 2048 to 248832\n";
inline constexpr char longimage[] = "%s is not a disk image: longer than 248832 bytes\n";
inline constexpr char container[] = "disk file %s is %s, not a data image\n";
// --help's lines, one an option.
inline constexpr const char* options[] = {
	"  -w         copy the image into the disk's data area (without it, out of it)",
	nullptr,
};
}  // namespace msg

// Takes the readers' lock on the input `name` and keeps its descriptor for
// readinput(): a run that locks two files locks them in one order.
bool holdinput(Disk& d, const char* name);
// Refuses a block device as the output of -w unless it holds a whole disk:
// a write that fails in the middle of a device cannot be undone.
bool devicefits(Disk& d);

// Reads all of the input `name` into p, which holds `max` bytes: n, the
// number of bytes read (min to max); false after the message. The size messages
// name the input as a disk when max is disksize, else as an image. A regular
// file is judged first as the format it is read as, and a container or an
// ImageDisk file is refused wherever it comes from: no byte of one is
// copied into a disk or an image.
bool readinput(Disk& d, const char* name, unsigned char* p, long min, long max, long& n);

// Finds the output named `name`: what it is, and where it is with every
// symbolic link followed.
bool findoutput(Disk& d, const char* name);
// Takes the lock on an existing regular output for the whole run, as
// imgferry takes it to change an image, through a descriptor that also
// shows the output may be written.
bool lockoutput(Disk& d);
// Whether fd, an open input, is the output whose lock the run holds.
bool isoutput(const Disk& d, int fd);
// Replaces the output by the n bytes at p: a regular file through a
// temporary file that gets the old file's mode, owner, ACLs and extended
// attributes and is renamed over it, anything else written in place.
bool putoutput(Disk& d, const unsigned char* p, long n);

int run(Disk& d, int argc, char* argv[], FILE* err);

}  // namespace disk
