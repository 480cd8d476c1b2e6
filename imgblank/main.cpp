// imgblank: makes new, empty CP/M disk images.
#include "imgblank/blank.h"

int main(int argc, char* argv[])
{
	return blank::run(argc, argv, stderr);
}
