// The signals that end a run, where the run's writes must not be cut: a
// change of the image that spans several writes goes out with them held,
// and the file-size limit is a write error, not a signal.
#pragma once

#include <array>
#include <csignal>

namespace common {

// The signals that end a run: held by Hold, and caught where a
// replacement's temporary file must go with the run.
inline constexpr std::array<int, 5> endsignals = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};

// While it lives, the signals that end a run wait: one that comes
// meanwhile acts once it goes, as it would have at once, and ends the run
// by that signal then. A signal held already stays held.
class Hold {
public:
	Hold();
	~Hold();
	Hold(const Hold&) = delete;
	Hold& operator=(const Hold&) = delete;

private:
	sigset_t old;
};

// SIGXFSZ ignored: a write past the file-size limit then fails with EFBIG,
// and is said and cleaned up after as any failed write.
void ignorefilesize();

}  // namespace common
