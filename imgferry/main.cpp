// imgferry: copies files between a CP/M disk image and the host.
#include "imgferry/ferry.h"

int main(int argc, char* argv[])
{
	static ferry::Ferry f;
	return ferry::run(f, argc, argv, stdout, stderr);
}
