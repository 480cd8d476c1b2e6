// imgblank: makes new, empty CP/M disk images.
#include "common/descriptors.h"
#include "imgblank/blank.h"

int main(int argc, char* argv[])
{
	if (!common::openstdfds())
		return 1;
	static blank::Blank b;
	b.lockwait = common::lockwait;
	return blank::run(b, argc, argv, stderr);
}
