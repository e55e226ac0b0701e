#pragma once

namespace ostrel {

// SIGPIPE ignored for the whole process, so that writing to a peer that went away (the X server, a
// bus, a socket or pipe whose reader ended) fails with EPIPE, which every write of ours handles,
// instead of ending the process. The signal cannot be kept off per call everywhere: libraries
// write on their own sockets (xcb to the X server) without MSG_NOSIGNAL.
//
// Call it first thing in main, in every executable (and in test programs that drive the same
// code). Children started through DesktopExec or ProcessCommandRunner get the default action
// back, as a fresh process has it.
void ignoreBrokenPipes();

} // namespace ostrel
