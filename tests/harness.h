// Test harness: the image fixtures of image.h, the programs' run() in-process,
// and a sandbox that runs the built programs in a fresh temporary directory.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/imagelock.h"
#include "image.h"

struct Result {
	int status = -1;
	std::string out;
	std::string err;
};

// Runs imgferry's run() in this process on a fresh state, with standard
// output going to `out` (a temporary file, captured, when null) and the
// messages captured; it waits `lockwait` seconds for another run's lock. An
// empty argv gives run() no arguments at all.
Result runferry(const std::vector<std::string>& argv, FILE* out = nullptr,
		int lockwait = common::lockwait);
// The same for the runs of imgcheck, imgdisk and imgblank, with the lock's
// wait in seconds.
Result runcheck(const std::vector<std::string>& argv, int lockwait, FILE* out = nullptr);
Result rundisk(const std::vector<std::string>& argv, int lockwait);
Result runblank(const std::vector<std::string>& argv, int lockwait);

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
	// Runs the program at path with args.
	Result program(const char* path, const std::vector<std::string>& args);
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
