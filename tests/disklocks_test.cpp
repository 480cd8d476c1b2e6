// imgdisk and the files it cannot undo or wait out: a block device is
// checked before it is written, and two runs in opposite directions lock
// their two files in one order, so that neither waits for the other's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <cstring>

#include "harness.h"

namespace {

TEST(DiskLocks, OppositeRunsDoNotWaitForEachOther)
{
	Sandbox sb;
	sb.put("d.dsk", repeat(0xE5, 256256));
	sb.put("i.img", repeat(0xE5, 248832));
	const std::string d = sb.path("d.dsk").string(), i = sb.path("i.img").string();
	for (int round = 0; round < 20; round++) {
		SCOPED_TRACE(round);
		const auto t0 = std::chrono::steady_clock::now();
		const pid_t in = spawn(sb.dir, {IMGDISK, "-w", d, i});
		const pid_t out = spawn(sb.dir, {IMGDISK, d, i});
		ASSERT_GT(in, 0);
		ASSERT_GT(out, 0);
		EXPECT_EQ(reap(in), 0);
		EXPECT_EQ(reap(out), 0);
		// A run that waited for the other's lock waits 30 s, then fails.
		EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
	}
}

// A loop device over a file of the test's own; empty when the host gives
// none (not root, no loop driver).
struct Loop {
	std::string dev;
	explicit Loop(const std::string& file)
	{
		const std::string cmd = "losetup -f --show '" + file + "' 2>/dev/null";
		if (FILE* p = popen(cmd.c_str(), "r")) {
			char buf[64] = {};
			if (std::fgets(buf, sizeof buf, p) != nullptr)
				dev = std::string(buf, std::strcspn(buf, "\n"));
			pclose(p);
		}
	}
	~Loop()
	{
		if (!dev.empty())
			std::system(("losetup -d " + dev).c_str());
	}
};

// A block device too short for a whole disk is refused before a byte of it
// is written; one that holds it (whole 512-byte sectors: 501 of them) is
// written, and nothing of it past the disk.
TEST(DiskLocks, BlockDeviceCheckedBeforeItIsWritten)
{
	Sandbox sb;
	const Bytes image = Image().entry(0, 0, "A", "TXT", 0, 1, {2}).record(2, 0, bytes("a")).data;
	sb.put("i.img", image);
	for (const size_t size : {size_t(256000), size_t(256512)}) {
		SCOPED_TRACE(size);
		sb.put("back", repeat(0x55, size));
		Loop loop(sb.path("back").string());
		if (loop.dev.empty())
			GTEST_SKIP() << "no loop device here";
		const Result r = sb.disk({"-w", loop.dev, "i.img"});
		if (size < 256256) {
			EXPECT_EQ(r.status, 1);
			EXPECT_EQ(r.err, loop.dev + " is not a whole 8-inch disk: " + std::to_string(size) +
						 " bytes, not 256256\n");
			EXPECT_EQ(sb.get("back"), repeat(0x55, size)) << "the device was written";
		} else {
			EXPECT_EQ(r.status, 0);
			EXPECT_EQ(r.err, "");
			const Bytes got = sb.get("back");
			EXPECT_NE(Bytes(got.begin(), got.begin() + 256256), repeat(0x55, 256256));
			EXPECT_EQ(Bytes(got.begin() + 256256, got.end()), repeat(0x55, size - 256256));
		}
	}
}

}  // namespace
