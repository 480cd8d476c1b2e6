// Erase mode end to end: which entries lose their files, that only their
// first byte changes, and that the directory goes back even when unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// BIG.DAT of user 0 in three extents out of order, the same name under
// user 4, another file, and records behind the directory.
Image fixture()
{
	Image im;
	im.entry(0, 0, "OTHER", "TXT", 0, 1, {2});
	im.entry(1, 0, "BIG", "DAT", 1, 128, {3, 4});
	im.entry(2, 4, "BIG", "DAT", 0, 1, {5});
	im.entry(3, 0, "BIG", "DAT", 0, 128, {6, 7});
	im.entry(5, 0, "BIG", "DAT", 2, 3, {8});
	im.record(2, 0, bytes("other\r\n"), 0x1A);
	im.record(3, 0, bytes("big extent 1"));
	im.record(5, 0, bytes("user 4"));
	im.record(8, 2, bytes("big extent 2"));
	return im;
}

Image erased(Image im, const std::vector<int>& entries)
{
	for (int i : entries)
		im.data[i * 32] = 0xE5;
	return im;
}

TEST(Erase, OnlyByteZeroOfTheFilesEntries)
{
	const struct {
		std::vector<std::string> args;
		std::vector<int> gone;
	} cases[] = {
		{{"big.dat"}, {1, 3, 5}},
		{{"BIG.DAT", "other.txt"}, {0, 1, 3, 5}},
		{{"-u", "4", "big.dat"}, {2}},
		{{"-u", "260", "big.dat"}, {2}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.args));
		Sandbox s;
		s.put("IMG", fixture());
		std::vector<std::string> args = {"-e", "-d", "IMG"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		const Result r = s.ferry(args);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(hexdump(s.get("IMG")), hexdump(erased(fixture(), c.gone).data));
		EXPECT_EQ(s.files(), std::vector<std::string>{"IMG"});
	}
}

TEST(Erase, SecondTimeNotFoundAndEchoFirst)
{
	Sandbox s;
	s.put("IMG", fixture());
	const Result r = s.ferry({"-v", "-e", "-d", "IMG", "big.dat", "missing", "big.dat", "other.txt"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "big.dat\n"
			 "missing\n"
			 "CP/M file missing not exist\n"
			 "big.dat\n"
			 "CP/M file big.dat not exist\n"
			 "other.txt\n");
	EXPECT_EQ(hexdump(s.get("IMG")), hexdump(erased(fixture(), {0, 1, 3, 5}).data));
	EXPECT_EQ(s.files(), std::vector<std::string>{"IMG"});
}

// Only the directory's records that change are written back: a run that
// changes none writes nothing, and the image keeps its time too.
TEST(Erase, NothingFoundWritesNothing)
{
	Sandbox s;
	s.put("IMG", fixture());
	const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
	fs::last_write_time(s.path("IMG"), old);
	const Result r = s.ferry({"-e", "-d", "IMG", "missing.txt"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "CP/M file missing.txt not exist\n");
	EXPECT_EQ(hexdump(s.get("IMG")), hexdump(fixture().data));
	EXPECT_EQ(fs::last_write_time(s.path("IMG")), old) << "an unchanged directory was written back";
}

}  // namespace
