#pragma once

#include "core/foundation/FileDescriptor.hpp"

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel::test {

// The listening side of the tests' fake servers: a TCP socket on 127.0.0.1 at a port the system
// chooses (or a given one), one thread that accepts, and one thread per connection that runs the
// server's own function with it. A connection's waits go through waitFor(), which also ends when
// stop() is called, so stop() (and the destructor) wakes every thread, joins them and closes the
// port; later connections are then refused.
//
// Threading: start() once, from the owner; the rest from any thread.
class LoopbackServer {
public:
    using Serve = std::function<void(FileDescriptor connection)>;
    using Deadline = std::chrono::steady_clock::time_point;

    // Listens at once, so port() is known before start(). port 0: the system chooses. Throws
    // std::invalid_argument for a port outside 0-65535, std::system_error when it cannot be had.
    explicit LoopbackServer(int port = 0);
    ~LoopbackServer();

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }

    // Accepts connections from now on and serves each on a thread of its own; serve closes the
    // connection by letting it go. An owner whose serve uses its own members calls stop() before
    // they go.
    void start(Serve serve);

    // Whether fd became ready for events (poll(2)'s) before the deadline and before stop().
    bool waitFor(int fd, short events, Deadline deadline) const;
    bool isStopped() const;

    // Wakes every wait, joins every thread and closes the port. Idempotent.
    void stop();

private:
    void acceptLoop();

    FileDescriptor listener_;
    FileDescriptor wakeRead_;
    FileDescriptor wakeWrite_;
    int port_ = 0;

    Serve serve_; // set before the acceptor starts, read only after
    mutable std::mutex lock_;
    std::vector<std::thread> connections_;
    bool stopped_ = false;
    std::thread acceptor_;
};

} // namespace ostrel::test
