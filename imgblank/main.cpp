// imgblank: makes new, empty CP/M disk images.
#include "common/help.h"
#include "common/imagelock.h"
#include "imgblank/blank.h"

int main(int argc, char* argv[])
{
	if (int status; common::startup(argc, argv, "imgblank", blank::msg::usage, blank::msg::options, 1, status))
		return status;
	static blank::Blank b;
	b.lockwait = common::lockwait;
	return blank::run(b, argc, argv, stderr);
}
