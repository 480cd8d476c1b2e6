// Test harness: disk image fixtures built byte by byte, and a sandbox that
// runs the built programs in a fresh temporary directory.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

Bytes bytes(const std::string& s);
Bytes repeat(unsigned char c, size_t n);
Bytes operator+(Bytes a, const Bytes& b);

// "00000080  61 62 0d 0a ..." lines, so a failed comparison shows where.
std::string hexdump(const Bytes& b);

// A disk image under construction. Starts blank: every byte 0xE5.
struct Image {
	Bytes data;

	explicit Image(size_t size = 32768);
	static Image of(const Bytes& b);

	// Writes entry i. Name and type are filled up with blanks, or cut, to
	// 8 and 3 bytes; any byte value may stand in them, zero included.
	Image& entry(int i, int user, const std::string& name, const std::string& type,
		     int extent, int records, std::initializer_list<int> slots = {});
	// Writes record r (0 to 7) of block b, filled up with `fill` to 128 bytes.
	Image& record(int b, int r, const Bytes& content, unsigned char fill = 0);
	// All 64 entries in use by user 31 with distinct names, no blocks.
	Image& fulldir();

	Bytes dir() const;                     // bytes 0 to 2047
	Bytes entrybytes(int i) const;         // 32 bytes of entry i
	Bytes recordbytes(int b, int r) const; // 128 bytes, empty if beyond the end
};

struct Result {
	int status = -1;
	std::string out;
	std::string err;
};

// Runs imgferry's run() in this process on a fresh state, with standard
// output going to `out` (a temporary file, captured, when null) and the
// messages captured. An empty argv gives run() no arguments at all.
Result runferry(const std::vector<std::string>& argv, FILE* out = nullptr);
// The same for imgcheck's run(), with the lock's wait in seconds.
Result runcheck(const std::vector<std::string>& argv, int lockwait, FILE* out = nullptr);

// A fresh temporary directory, removed when the sandbox goes. Programs run
// with it as their working directory.
struct Sandbox {
	std::filesystem::path top;   // holds the captured streams
	std::filesystem::path dir;   // the programs' working directory

	Sandbox();
	~Sandbox();
	Sandbox(const Sandbox&) = delete;
	Sandbox& operator=(const Sandbox&) = delete;

	// Runs argv[0] (a path) with the rest as arguments, standard input from
	// /dev/null, and waits for it.
	Result run(const std::vector<std::string>& argv);
	// The built programs, at the paths IMGFERRY, IMGBLANK, IMGCHECK and IMGDISK.
	Result ferry(const std::vector<std::string>& args);   // the built imgferry
	Result blank(const std::vector<std::string>& args);   // the built imgblank
	Result check(const std::vector<std::string>& args);   // the built imgcheck
	Result disk(const std::vector<std::string>& args);    // the built imgdisk

	std::filesystem::path path(const std::string& name) const;
	void put(const std::string& name, const Bytes& content);
	void put(const std::string& name, const Image& image);
	void puttext(const std::string& name, const std::string& content);
	Bytes get(const std::string& name) const;
	std::string gettext(const std::string& name) const;
	bool exists(const std::string& name) const;
};
