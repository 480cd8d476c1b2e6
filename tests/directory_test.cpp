// Directory operations in-process: keys, lookups, the block map, erasure,
// and handing out entries and blocks, on directories built byte by byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "harness.h"
#include "imgferry/ferry.h"

using diskimage::Key;

namespace {

Key key(const char* arg, long user = 0)
{
	Key k{};
	diskimage::makekey(k, arg, user);
	return k;
}

// The directory of a data image: its first 2048 bytes.
diskimage::Dir dirof(const Image& im)
{
	diskimage::Dir d{};
	std::copy_n(im.data.begin(), 2048, d.begin());
	return d;
}

Bytes bytesof(const diskimage::Dir& d)
{
	return Bytes(d.begin(), d.begin() + 2048);
}

const diskimage::Layout data = diskimage::layout(diskimage::dataformat);

std::vector<int> marked(const diskimage::Blockmap& block)
{
	std::vector<int> v;
	for (int b = 0; b < 256; b++)
		if (block[b] != 0)
			v.push_back(b);
	return v;
}

std::vector<int> range(int from, int to)
{
	std::vector<int> v;
	for (int b = from; b <= to; b++)
		v.push_back(b);
	return v;
}

// Files that hold the blocks from..to, every slot filled (the last number
// repeated), so that no in-use entry marks block 0.
Image inuse(int from, int to)
{
	Image im;
	for (int i = 0; from <= to; i++) {
		std::vector<int> s;
		for (int k = 0; k < 16; k++)
			s.push_back(std::min(from + k, to));
		im.entry(i, 0, "U" + std::to_string(i), "", 0, 128);
		setslots(im, i, s);
		from += 16;
	}
	return im;
}

// A Ferry over a fixture's directory, its messages captured.
struct Session {
	ferry::Ferry f;
	char* buf = nullptr;
	size_t len = 0;

	explicit Session(const Image& im)
	{
		f.err = open_memstream(&buf, &len);
		f.dirbuf = dirof(im);
		f.lay = data;
		f.arg = "";
		diskimage::markblocks(f.lay, f.dirbuf, f.block);
	}
	~Session()
	{
		std::fclose(f.err);
		std::free(buf);
	}
	std::string err()
	{
		std::fflush(f.err);
		return std::string(buf, len);
	}
};

TEST(Makekey, NameAndType)
{
	const struct {
		const char* arg;
		const char* name;
		const char* type;
	} cases[] = {
		{"notes.txt", "NOTES   ", "TXT"},
		{"ReadMe.Txt", "README  ", "TXT"},
		{"read.me", "READ    ", "ME "},
		{"verylongname.txt", "VERYLONG", "TXT"},
		{"verylongname", "VERYLONG", "   "},
		{"abcdefghijk.l.mn", "ABCDEFGH", "L.M"},
		{"a.b.c", "A       ", "B.C"},
		{"x.tar.gz", "X       ", "TAR"},
		{"a.", "A       ", "   "},
		{".profile", "        ", "PRO"},
		{"", "        ", "   "},
		{"sub/readme.txt", "SUB/READ", "TXT"},
		{"../x.txt", "        ", "./X"},
		{"dir.d/f.txt", "DIR     ", "D/F"},
		{"my file.txt", "MY FILE ", "TXT"},
		{"C:/dir/x", "C:/DIR/X", "   "},
		// Only a to z change case: the neighbours of both ranges stay.
		{"@az[`{.~_-", "@AZ[`{  ", "~_-"},
		{"\xe4q\xfc"
		 "a"
		 "\x80.\xe9t\xff",
		 "\xe4Q\xfc"
		 "A"
		 "\x80   ",
		 "\xe9T\xff"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.arg);
		Key k{};
		k[12] = 0x77;
		diskimage::makekey(k, c.arg, 0);
		EXPECT_EQ(k[0], 0);
		EXPECT_EQ(std::string(k.begin() + 1, k.begin() + 9), c.name);
		EXPECT_EQ(std::string(k.begin() + 9, k.begin() + 12), c.type);
		EXPECT_EQ(k[12], 0x77) << "the extent number belongs to the caller";
	}
}

TEST(Makekey, UserByteIsLowEightBits)
{
	const struct {
		long user;
		int byte;
	} cases[] = {{0, 0}, {3, 3}, {255, 255}, {256, 0}, {300, 44}, {-1, 255}, {-256, 0}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.user);
		const Key k = key("notes.txt", c.user);
		EXPECT_EQ(k[0], c.byte);
		EXPECT_EQ(std::string(k.begin() + 1, k.begin() + 12), "NOTES   TXT");
	}
}

// One entry per lookup rule; the index of each is what findextent reports.
Image lookupfixture()
{
	Image im;
	im.entry(0, 3, "NOTES", "TXT", 0, 1, {2});
	im.entry(1, 0,
		 "\xc1"
		 "BC",
		 "T\xd8T", 0, 1, {3});
	im.entry(2, 0, "lower", "txt", 0, 1, {4});
	im.entry(3, 0, "ONLY2", "", 2, 1, {5});
	im.entry(4, 0, "SPLIT", "", 1, 1, {6});
	im.entry(5, 0, "SPLIT", "", 0, 128, {7});
	im.entry(6, 0, "DUP", "", 0, 1, {8});
	im.entry(7, 0, "DUP", "", 0, 1, {9});
	im.entry(8, 0xE5, "GONE", "TXT", 0, 1, {10});
	return im;
}

TEST(Lookup, FindnameMatchesAsCpmDoes)
{
	Session r(lookupfixture());
	const struct {
		const char* arg;
		long user;
		bool found;
	} cases[] = {
		{"notes.txt", 3, true},
		{"notes.txt", 259, true},
		{"notes.txt", 0, false},
		{"\xc1"
		 "bc.t\xd8t",
		 0, true},
		// Bit 7 of a name or type byte is no part of the name.
		{"\xc1"
		 "bc.txt",
		 0, true},
		{"abc.t\xd8t", 0, true},
		{"abc.txt", 0, true},
		{"\xe1"
		 "bc.t\xf8t",
		 0, false},
		{"abc.txt", 128, false},  // the user byte is matched whole
		{"lower.txt", 0, false},
		{"LOWER.TXT", 0, false},
		{"only2", 0, true},
		{"split", 0, true},
		{"gone.txt", 0, false},
		{"nosuch", 0, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << c.arg << " user " << c.user);
		Key k = key(c.arg, c.user);
		k[12] = 9;  // no entry has extent 9: findname must not look at it
		EXPECT_EQ(ferry::findname(r.f, k), c.found);
	}
}

TEST(Lookup, FindextentTakesFirstEqualEntry)
{
	const diskimage::Dir dir = dirof(lookupfixture());
	const struct {
		const char* arg;
		long user;
		int extent;
		int index;
	} cases[] = {
		{"notes.txt", 3, 0, 0},
		{"notes.txt", 0, 0, -1},
		{"notes.txt", 3, 1, -1},
		{"\xc1"
		 "bc.t\xd8t",
		 0, 0, 1},
		{"only2", 0, 0, -1},
		{"only2", 0, 2, 3},
		{"split", 0, 0, 5},
		{"split", 0, 1, 4},
		{"dup", 0, 0, 6},
		{"gone.txt", 0, 0, -1},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << c.arg << " user " << c.user << " extent " << c.extent);
		Key k = key(c.arg, c.user);
		k[12] = 9;  // the extent looked for is the argument's, not the key's
		EXPECT_EQ(diskimage::findextent(data, dir, k.data(), c.extent), c.index);
	}
}

// The tables of files by key and of a file's entries by extent give what
// the walks give, on full directories of every layout where keys repeat,
// collide and differ in bit 7 alone, and extents repeat and leave gaps.
TEST(Lookup, TablesAgreeWithTheWalks)
{
	for (const char* format : {"data", "hd1k", "z80pack-hd", "kaypro2"}) {
		SCOPED_TRACE(format);
		const diskimage::Layout l = diskimage::layout(*diskimage::builtin(format));
		std::srand(29);
		diskimage::Dir dir{};
		for (int i = 0; i < l.nentries; i++) {
			unsigned char* e = diskimage::entry(dir, i);
			const int r = std::rand();
			e[0] = r % 9 == 0 ? 0xE5 : static_cast<unsigned char>(r % 3);
			for (int k = 1; k < 12; k++)
				e[k] = ' ';
			e[1] = static_cast<unsigned char>('A' + r / 9 % 7);
			e[9] = static_cast<unsigned char>(r / 63 % 2 ? 0xC1 : 'A');
			e[12] = static_cast<unsigned char>(r / 126 % 32);
			e[14] = static_cast<unsigned char>(l.big ? r / 4032 % 3 : 0);
			e[15] = static_cast<unsigned char>(r / 12096 % 129);
		}
		diskimage::Filetable files{};
		diskimage::cleartable(files, l);
		diskimage::Extentmap m{};
		for (int i = 0; i < l.nentries; i++) {
			const unsigned char* e = diskimage::entry(dir, i);
			if (!diskimage::inuse(e))
				continue;
			int first = 0;
			while (!diskimage::inuse(diskimage::entry(dir, first)) ||
			       !diskimage::samekey(diskimage::entry(dir, first), e))
				first++;
			ASSERT_EQ(diskimage::firstof(files, dir, i), first) << "entry " << i;
			if (first != i)
				continue;
			// The file's extents, against findextent, past the last one any
			// entry names (95), and past the last one a reader can find.
			for (int j = i; j < l.nentries; j++)
				if (diskimage::inuse(diskimage::entry(dir, j)) &&
				    diskimage::samekey(diskimage::entry(dir, j), e))
					diskimage::takeextent(m, l, dir, j);
			for (long L = 0; L < 100; L++)
				ASSERT_EQ(diskimage::extententry(m, l, L), diskimage::findextent(l, dir, e, L))
					<< "entry " << i << " extent " << L;
			EXPECT_EQ(diskimage::extententry(m, l, diskimage::maxextent(l) + 1), -1);
			for (int j = i; j < l.nentries; j++)
				if (diskimage::inuse(diskimage::entry(dir, j)) &&
				    diskimage::samekey(diskimage::entry(dir, j), e))
					diskimage::dropextent(m, l, dir, j);
			EXPECT_EQ(m.entry, diskimage::Extentmap{}.entry);
		}
	}
}

TEST(Markblocks, AllSlotsOfInUseEntriesOnly)
{
	Image im;
	im.entry(0, 0, "A", "", 0, 1, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
	im.entry(1, 2, "B", "", 0, 0, {250});  // its 15 empty slots mark block 0
	im.entry(2, 0xE5, "OLD", "", 0, 8, {100, 101});
	im.entry(5, 0, "A", "", 1, 1, {20});
	for (int k = 0; k < 16; k++)
		im.data[3 * 32 + 16 + k] = 0xF0;  // an erased entry full of slots
	diskimage::Blockmap block{};
	diskimage::markblocks(data, dirof(im), block);
	std::vector<int> want = {0};
	for (int b : range(3, 18))
		want.push_back(b);
	want.push_back(20);
	want.push_back(250);
	EXPECT_EQ(marked(block), want);

	diskimage::Blockmap none{};
	diskimage::markblocks(data, dirof(Image()), none);
	EXPECT_EQ(marked(none), std::vector<int>{});
}

// Entries of users CP/M 2.2 cannot reach (16 to 31) and a later CP/M's
// label and date stamps (32, 33) are in use: their blocks are never handed
// out, whatever their record counts say.
TEST(Markblocks, EveryUserByteButTheErasedMark)
{
	for (const int user : {16, 31, 33, 0xE4, 0xE6}) {
		SCOPED_TRACE(user);
		Image im;
		im.entry(0, user, "HIGH", "", 0, 0, {2, 3});
		Session r(im);
		EXPECT_EQ(marked(r.f.block), (std::vector<int>{0, 2, 3}));
		EXPECT_EQ(ferry::allocblock(r.f), 4);
	}
}

// A label makes the directory CP/M 3's: its label, stamp and password
// entries name no blocks, whatever bytes they hold; a user 33 entry on a
// directory of neither (above) names them as a file's.
TEST(Markblocks, NoneForCpm3Housekeeping)
{
	Image im;
	im.label(0, "DISK", 0xB0).entry(1, 0, "A", "", 0, 1, {5});
	im.password(2, 0, "A", "", 0x80).entry(3, 33, "", "", 0, 0, {2, 3});
	setslots(im, 0, {2, 3, 4, 6});
	setslots(im, 2, {7, 8});
	Session r(im);
	EXPECT_EQ(marked(r.f.block), (std::vector<int>{0, 5}));
	EXPECT_EQ(ferry::allocblock(r.f), 2);
}

TEST(Erasefile, EveryExtentOnlyByteZeroBlocksKept)
{
	Image im;
	im.entry(0, 0, "OTHER", "TXT", 0, 1, {5});
	im.entry(1, 0, "BIG", "DAT", 1, 128, {2, 3});
	im.entry(2, 4, "BIG", "DAT", 0, 1, {6});
	im.entry(3, 0, "BIG", "DAT", 0, 128, {4, 7});
	im.entry(5, 0, "BIG", "DAT", 2, 3, {8});
	Session r(im);
	const diskimage::Dir& dir = r.f.dirbuf;
	const diskimage::Blockmap before = r.f.block;
	ferry::erasefile(r.f, key("big.dat"));

	Image want = im;
	for (int i : {1, 3, 5})
		want.data[i * 32] = 0xE5;
	EXPECT_EQ(hexdump(bytesof(dir)), hexdump(want.dir()));
	// The directory on disk still gives them to BIG.DAT until the run ends.
	EXPECT_EQ(marked(r.f.block), marked(before));
}

TEST(Allocblock, LowestFreeFromTwoTo242)
{
	Image lowfreed;
	lowfreed.entry(0, 0, "A", "", 0, 128);
	setslots(lowfreed, 0, {2, 3, 4, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
	lowfreed.entry(1, 0, "B", "", 0, 128);
	setslots(lowfreed, 1, std::vector<int>(16, 5));

	const struct {
		const char* what;
		Image image;
		const char* erase;  // erased before the first allocation
		std::vector<int> results;  // 0: the fatal return
		const char* err;
	} cases[] = {
		{"blank", Image(), nullptr, {2, 3, 4}, ""},
		{"5 erased in the run stays taken", lowfreed, "b", {10, 11}, ""},
		{"only 242 free", inuse(2, 241), nullptr, {242, 0}, "disk is full\n"},
		{"none free", inuse(2, 242), nullptr, {0}, "disk is full\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Session r(c.image);
		// Outside 2 to 242 nothing is marked, and none of it may be handed out.
		for (int b : {0, 1, 243, 250, 255})
			ASSERT_EQ(r.f.block[b], 0) << b;
		if (c.erase != nullptr)
			ferry::erasefile(r.f, key(c.erase));
		std::vector<int> got;
		for (size_t n = 0; n < c.results.size(); n++)
			got.push_back(ferry::allocblock(r.f));
		EXPECT_EQ(got, c.results);
		EXPECT_EQ(r.err(), c.err);
	}
}

TEST(Newentry, LowestErasedEntryClearedAndKeyed)
{
	Image im;
	im.entry(0, 0, "A", "", 0, 1, {2});
	im.entry(1, 0xE5, "OLD", "TXT", 3, 77, {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55});
	im.data[1 * 32 + 13] = 0x11;
	im.data[1 * 32 + 14] = 0x22;
	im.entry(2, 0, "B", "", 0, 1, {3});
	Session r(im);
	r.f.namekey = key("new.txt", 7);
	r.f.namekey[12] = 0x55;  // the extent comes from the argument alone

	EXPECT_EQ(ferry::newentry(r.f, 5), 1);
	EXPECT_EQ(ferry::newentry(r.f, 6), 3);
	ferry::erasefile(r.f, key("a"));
	EXPECT_EQ(ferry::newentry(r.f, 7), 0);

	Image want = im;
	want.entry(0, 7, "NEW", "TXT", 7, 0);
	want.entry(1, 7, "NEW", "TXT", 5, 0);
	want.entry(3, 7, "NEW", "TXT", 6, 0);
	EXPECT_EQ(hexdump(bytesof(r.f.dirbuf)), hexdump(want.dir()));
	EXPECT_EQ(r.err(), "");
}

TEST(Newentry, AllInUseIsFatal)
{
	Image im;
	im.fulldir();
	Session r(im);
	r.f.namekey = key("dir/x.txt");
	r.f.arg = "dir/x.txt";
	EXPECT_EQ(ferry::newentry(r.f, 0), -1);
	EXPECT_EQ(r.err(), "directory full on dir/x.txt\n");
	EXPECT_EQ(hexdump(bytesof(r.f.dirbuf)), hexdump(im.dir()));
}

// An entry past the last logical extent a reader finds would be written
// and never read back: 255 by byte 12 alone, 4095 with byte 14 above 512 KB.
TEST(Newentry, PastTheLastExtentIsFatal)
{
	const struct {
		const char* format;
		long last;
	} cases[] = {{"data", 255}, {"kaypro2", 255}, {"hd1k", 4095}, {"z80pack-hd", 4095}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.format);
		Session r(Image{});
		r.f.lay = diskimage::layout(*diskimage::builtin(c.format));
		r.f.namekey = key("big.dat");
		r.f.arg = "big.dat";
		EXPECT_EQ(ferry::newentry(r.f, c.last), 0);
		EXPECT_EQ(r.err(), "");
		EXPECT_EQ(ferry::newentry(r.f, c.last + 1), -1);
		EXPECT_EQ(r.err(), "big.dat is too long for a CP/M file\n");
	}
}

TEST(Writedir, AllOfTheDirectoryNothingAfterIt)
{
	Sandbox s;
	Image im(4096);
	for (size_t i = 0; i < 2048; i++)
		im.data[i] = 0xFF;
	im.record(2, 0, bytes("after the directory"));
	im.record(3, 7, bytes("end"), 0x42);
	s.put("IMG", im);

	Session r(Image{});
	for (size_t i = 0; i < 2048; i++)
		r.f.dirbuf[i] = static_cast<unsigned char>(i & 0x7F);
	r.f.fd = open(s.path("IMG").c_str(), O_WRONLY);
	ASSERT_GE(r.f.fd, 0);
	EXPECT_TRUE(ferry::writedir(r.f));
	close(r.f.fd);

	const Bytes rest(im.data.begin() + 2048, im.data.end());
	EXPECT_EQ(hexdump(s.get("IMG")), hexdump(bytesof(r.f.dirbuf) + rest));
	EXPECT_EQ(r.err(), "");
}

}  // namespace
