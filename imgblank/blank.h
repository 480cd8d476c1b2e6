// imgblank's run, apart from main so that tests can drive it.
#pragma once

#include <array>
#include <cstdio>

#include "common/imagelock.h"
#include "common/replace.h"
#include "diskimage/directory.h"
#include "diskimage/fit.h"
#include "diskimage/format.h"
#include "diskimage/slice.h"

namespace blank {

// The state of one run, in fixed arrays: no heap. Every member starts as
// zero, so that the object lies in memory the program never loads from
// its file.
struct Blank {
	FILE* err = nullptr;
	int lockwait = 0;  // seconds to wait for another run's lock
	const diskimage::Format* format = nullptr;
	bool named = false;  // -f gave the format
	bool sliced = false;  // -s: only that slice of each file
	int slice = 0;
	int status = 0;  // 1 once any file failed
	diskimage::Formatdef def{};
	// The file at hand as the judgement sees it: its medium (raw for a
	// file that lists no sectors) and its partition table.
	diskimage::Imagefile file{};
	diskimage::Dir scratch{};  // the directories of the formats it may hold
	diskimage::Line why{};  // why it is no blank-to-be
	common::Replacement out{};  // a whole blank's file and its temporary one
	// 0xE5, what every blank is made of; a new container's headers lie in
	// it only while they are written.
	std::array<unsigned char, 32768> buf{};
};

// Messages, word for word as users and their scripts see them; those that
// other programs say too are in common/messages.h.
namespace msg {
inline constexpr char usage[] = "usage: imgblank [-f format [-s slice]] file ...\n";
inline constexpr char cantclose[] = "cannot close %s\n";
// --help's lines, one an option.
inline constexpr const char* options[] = {
	"  -f format  the disk's format (data without it); see imgformats(5)",
	"  -s slice   make only that slice of each file blank",
	nullptr,
};
}  // namespace msg

int run(Blank& b, int argc, char* argv[], FILE* err);

}  // namespace blank
