// Holding the signals that end a run, and the file-size limit's signal.
#include "common/signals.h"

namespace common {

Hold::Hold()
{
	sigset_t stops;
	sigemptyset(&stops);
	for (const int sig : endsignals)
		sigaddset(&stops, sig);
	sigprocmask(SIG_BLOCK, &stops, &old);
}

Hold::~Hold()
{
	sigprocmask(SIG_SETMASK, &old, nullptr);
}

void ignorefilesize()
{
	std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace common
