// imgferry: copies files between a CP/M disk image and the host.
#include <array>

#include "common/help.h"
#include "common/imagelock.h"
#include "imgferry/ferry.h"

namespace {

// The usage line of --help, as msg::usfmt makes it of msg::usage for the
// usage message: made when the program is built, not on every run.
constexpr auto usage = [] {
	const auto& fmt = ferry::msg::usfmt;
	const auto& arg = ferry::msg::usage;
	std::array<char, sizeof fmt - 2 + sizeof arg> line{};
	size_t n = 0;
	for (size_t k = 0; fmt[k] != '\0'; k++) {
		if (fmt[k] == '%' && fmt[k + 1] == 's') {
			for (size_t a = 0; arg[a] != '\0'; a++)
				line[n++] = arg[a];
			k++;
		} else {
			line[n++] = fmt[k];
		}
	}
	return line;
}();

}  // namespace

int main(int argc, char* argv[])
{
	if (int status; common::startup(argc, argv, "imgferry", usage.data(), ferry::msg::options, 1, status))
		return status;
	static ferry::Ferry f;
	f.lockwait = common::lockwait;
	return ferry::run(f, argc, argv, stdout, stderr);
}
