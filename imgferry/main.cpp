// imgferry: copies files between a CP/M disk image and the host.
#include <algorithm>
#include <array>
#include <string_view>

#include "common/help.h"
#include "common/imagelock.h"
#include "imgferry/ferry.h"

namespace {

// The usage line of --help, as msg::usfmt makes it of msg::usage for the
// usage message: made when the program is built, not on every run.
constexpr auto usage = [] {
	constexpr std::string_view fmt = ferry::msg::usfmt, arg = ferry::msg::usage;
	constexpr size_t at = fmt.find("%s");
	static_assert(at != std::string_view::npos);
	std::array<char, fmt.size() - 2 + arg.size() + 1> line{};
	auto p = std::copy(fmt.begin(), fmt.begin() + at, line.begin());
	p = std::copy(arg.begin(), arg.end(), p);
	std::copy(fmt.begin() + at + 2, fmt.end(), p);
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
