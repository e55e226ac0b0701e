/*
 * Sets SIGPIPE to be ignored process-wide, with no extra signals blocked while the disposition
 * applies.
 */
#include "platform/BrokenPipes.hpp"

#include <csignal>

namespace ostrel {

void ignoreBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

} // namespace ostrel
