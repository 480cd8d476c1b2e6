// The storage a disk's sectors lie in: the medium. A raw file holds the
// records where the arithmetic puts them; a DSK or Extended DSK container
// (dsk.cpp) and an ImageDisk file (imagedisk.cpp) keep a disk track by
// track, each track listing its sectors' IDs, sizes and status in the order
// their data are stored. A record of such a disk lies in the sector of its
// track whose ID is the format's first plus its place in the track, found
// by that ID wherever the track stores it. Each kind of storage that lists
// its sectors is one back-end, one row of the table probe() looks a file
// up in (medium.cpp); a file no row claims is raw, served by the raw
// back-end (raw.cpp). Every byte of a disk's sectors is read and written
// through its medium's back-end.
#pragma once

#include <array>

#include <sys/stat.h>
#include <sys/uio.h>

#include "diskimage/format.h"
#include "diskimage/line.h"

namespace diskimage {

// The disk information block's one byte per track and side, from byte 52;
// a track information block's list of 8-byte entries, from byte 24.
inline constexpr int maxtrackblocks = 204;
inline constexpr int maxsectors = 29;
inline constexpr int infosize = 256;  // either information block

// One sector as its track lists it.
struct Stored {
	unsigned char id = 0, st1 = 0, st2 = 0;
	bool unavailable = false;  // its track says its data could not be read
	bool compressed = false;  // stored as one byte, fill, that every byte of it is
	unsigned char fill = 0;
	unsigned char type = 0;  // in an ImageDisk file, the type of its record
	int size = 0;  // the bytes its header gives it; 0 for a code no controller has
	int length = 0;  // the bytes of its data in the file
	long long at = 0;  // where they start: a place in the medium (readsectors)
};

// Absent is the zero value, so that a Medium{} is all zero.
enum class Trackstate : unsigned char {
	absent,  // past the tracks the file has
	ok,
	unformatted,  // a DSK container holds no block for it
	noheader,  // its block does not start as a track information block
	cut,  // the file ends before its track information block does
};

struct Track {
	Trackstate state = Trackstate::absent;
	int count = 0;  // sectors listed
	std::array<Stored, maxsectors> sector{};
};

// All zero, a raw file, until probe finds a medium that lists its sectors.
struct Backend;
struct Medium {
	const Backend* backend = nullptr;  // nullptr: raw
	int tracks = 0, sides = 0;
	long long filesize = 0;
	std::array<Track, maxtrackblocks> track{};
};

// What a sector a format needs is to a read or a write: the first four
// and the last are read (the first of several copies, of several entries,
// of an overlong store; a compressed sector's one byte repeated), only the
// first is written where it lies.
enum class Damage : unsigned char {
	none,
	copies,  // its data is stored more than once: they read differently
	twice,  // its track lists its ID more than once
	overlong,  // more of it is stored than its size, but no whole copies
	absent,  // its track is past the file's tracks
	unformatted,
	noheader,
	missing,  // its track lists no sector of its ID
	othersize,  // it is of another size than the format's
	isshort,  // fewer bytes of it are stored than its size
	pastend,  // the file ends inside it
	dataerror,  // bit 5 of ST1 or ST2: the drive read it with a data error
	unavailable,  // its track stores no data of it
	compressed,  // it is stored as one byte repeated: read, but written only anew
};
inline bool readable(Damage d)
{
	return d == Damage::none || d == Damage::copies || d == Damage::twice || d == Damage::overlong ||
	       d == Damage::compressed;
}

// Where logical track t of format f lies: a format of two sides
// alternates its tracks between them.
inline int cylinderof(const Format& f, long long t)
{
	return int(f.sides == 2 ? t / 2 : t);
}
inline int headof(const Format& f, long long t)
{
	return int(f.sides == 2 ? t % 2 : 0);
}

// The track block of medium m that holds cylinder cyl's side head: where
// the track table keeps that track.
inline int trackblock(const Medium& m, int cyl, int head)
{
	return cyl * m.sides + head;
}

// Sector `index` (0 on) of logical track t of format f: where its data
// lie, or its damage. The format's tracks alternate between the sides
// where it has two; one of one side is side 0 of the file.
struct Sectorat {
	Damage damage = Damage::none;
	int cylinder = 0, head = 0, id = 0;
	long long at = -1;  // its data, where readable
	long length = 0;  // the bytes stored of it
	int size = 0;  // the bytes its header gives it
	int fill = -1;  // stored compressed: its one byte
	int slot = -1;  // where its track table lists it: track block * maxsectors + place in the list
};
Sectorat findsector(const Medium& c, const Format& f, long long t, int index);

// The sectors a track of format f holds.
inline int sectorspertrack(const Format& f)
{
	return f.spt * 128 / f.secsize;
}
// The tracks of a whole disk of format f.
inline long long formattracks(const Format& f)
{
	return f.size / ((long long)f.spt * 128);
}

// The bytes from the file's start that its kind is told by: those a
// container's disk information block takes, read once for every back-end.
inline constexpr int probesize = infosize;

// How a message names the kind of the file m is: "a DSK container", "an
// ImageDisk file"; nullptr for a raw file.
const char* kindname(const Medium& m);
// The refusal of a file whose kind is not what the run takes: the file,
// then the kind's name.
inline constexpr char kindmsg[] = "disk file %s is %s\n";
// Whether m lists its sectors: no raw file.
inline bool listssectors(const Medium& m)
{
	return m.backend != nullptr;
}
// Whether medium m (not raw) can hold a disk of format f.
bool keepsformat(const Medium& m, const Format& f);
// Whether medium m (not raw) holds disks of the raw formats whose sectors
// are known, as an ImageDisk file does.
bool keepsrawformats(const Medium& m);

// The first of format f's sector IDs that the first track of c, a medium
// that lists its sectors, lists no sector of; -1 when it lists them all:
// the evidence of which format such a file holds.
int unlisted(const Medium& c, const Format& f);

// The medium of fd, which st describes: the first back-end whose kind the
// file's first bytes are, its track table read. Only a regular file has
// positions to read them at: anything else is raw, and so is a file of no
// back-end's kind or one that cannot be read. How many of the file's first
// probesize bytes were read (0 but for a regular file), -1 after an error.
long probe(int fd, const struct stat& st, Medium& c);
// Whether the n bytes at p start a file of a back-end's kind, as probe
// tells a regular file's: the kind's name, or nullptr for none.
const char* probekind(const unsigned char* p, long n);

// A change that writes a sector stored compressed writes the whole file
// anew. The sectors it could write are marked (marks[slot], the fill byte
// plus one; 0 unmarked), and the file read through m copied from `from`
// into `to`, every byte as it is but for the marked sectors: stored whole
// (compressed 02 as 01, 04 as 03), where settle is false, for a copy that
// takes the change's writes where its sectors lie; and, where settle is
// true, the marked sectors of that copy that still hold only their one
// byte stored compressed again, as they were.
inline constexpr int sectorslots = maxtrackblocks * maxsectors;
bool copyanew(const Medium& m, const short* marks, int from, int to, bool settle);
// Whether every marked sector of m is stored whole: so the copy's are.
bool expanded(const Medium& m, const short* marks);
// Whether m's back-end can write its file anew (copyanew).
bool rewritable(const Medium& m);
// The byte that lies between the data of the sector m lists before `slot`
// in its track and that sector's own, where one byte alone does and a
// write may put it again as it is; -1 otherwise.
int gapbyte(const Medium& m, int slot);

// The bytes of the medium from place `at` on into the k pieces of v one
// after another, one piece whole as preadfull reads it, several in one
// request: how many, -1 after an error. Every place a sector of m lies at,
// and the places in between of a raw file, are read through here.
// The bytes between two places of sectors stored whole, where no more
// than maxbetween lie between them, read through here too: a run read on
// over a container's track header or a sector's type byte.
inline constexpr int maxbetween = 512;
long readsectors(const Medium& m, int fd, const iovec* v, int k, long long at);
inline long readsectors(const Medium& m, int fd, void* p, long n, long long at)
{
	const iovec v = {p, size_t(n)};
	return readsectors(m, fd, &v, 1, at);
}
// A run written from place `at` on, where it lies in sectors stored whole
// (Damage::none) and the bytes between them that gapbyte gives: the k
// pieces of v one after another, one piece whole as pwritefull writes it,
// several in one request; or, `once`, one piece too in one request, what
// the host took of it, for a write whose every request must go whole or
// count as failed (the directory's). The bytes written, -1 after an error.
long writesectors(const Medium& m, int fd, const iovec* v, int k, long long at, bool once = false);
inline long writesectors(const Medium& m, int fd, const void* p, long n, long long at, bool once = false)
{
	const iovec v = {const_cast<void*>(p), size_t(n)};
	return writesectors(m, fd, &v, 1, at, once);
}

// Where a sector is: "track 3 sector C4", or in a file of two sides
// "cylinder 1 head 0 sector 04"; where its track is, "track 3" or
// "cylinder 1 head 0"; and why it cannot be read or written.
void sectorname(const Medium& c, const Sectorat& s, char* buf, int n);
void trackname(const Medium& c, const Sectorat& s, char* buf, int n);
void damagetext(const Format& f, const Sectorat& s, char* buf, int n);
// The same of a track whose every sector has s's damage; `ended`: the file
// has already ended at an earlier track, which no byte of this one reaches.
void trackdamagetext(const Format& f, const Sectorat& s, bool ended, char* buf, int n);
// Why sector s is damaged, as damagetext says it, and for a sector that
// imgferry reads but never writes, what that is to imgferry.
void sectordamagetext(const Format& f, const Sectorat& s, char* buf, int n);
// Whether two sectors' damage is worded alike for their track.
bool alike(const Format& f, const Sectorat& a, const Sectorat& b);
// How many copies of sector s of format f its track stores.
inline long copies(const Format& f, const Sectorat& s)
{
	return s.length / f.secsize;
}
// The refusal of a write that sector s cannot take, in file.
void unwritable(const Medium& c, const Format& f, const Sectorat& s, const char* file, Line& line);

// The bytes of a new Extended DSK container of format f: the disk
// information block, then a track block for each of the disk's tracks.
long long containersize(const Format& f);

// A blank of format f made anew: every sector's data 0xE5, in a new
// Extended DSK container naming `creator` for a format of containers. Its
// bytes, and the n of them from byte `at` on laid into p, so that a blank
// goes out in requests of any size (a multiple of 256 bytes, which no
// header is cut at).
long long blanksize(const Format& f);
void blankbytes(const Format& f, const char* creator, long long at, unsigned char* p, long n);
// A blank made in the sectors of a medium that lists them and has f's
// geometry (samegeometry): each run of f's sectors' data that lie one
// after another in the file, in the order they are stored, handed to
// visit(at, n, ctx); false as soon as visit says so.
bool eachrun(const Medium& m, const Format& f, bool (*visit)(long long at, long long n, void* ctx), void* ctx);

// Whether c, a medium that lists its sectors, has the geometry of a disk of
// format f, so that it takes the format's sectors where it stores its own:
// the format's cylinders and sides, and on each track that lists its
// sectors exactly the format's, of its size, their IDs first on in any
// order. A track whose list cannot be read (unformatted, without its
// header, cut short) is the damage of its sectors that findsector tells.
bool samegeometry(const Medium& c, const Format& f);

}  // namespace diskimage
