#pragma once

#include "core/foundation/FileDescriptor.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel::test {

// A unix socket that takes every connection and drops it at once, noting when each came: a server
// that is there to be tried and never answers, so a test can count how often and when a client
// tries to reach it.
//
// A thread of its own accepts; it is stopped, the socket closed and its file removed when this
// goes. Throws std::runtime_error when the socket cannot be made.
//
// Threading: attempts() and count() may be called from any thread; the rest from one.
class RefusingSocket {
public:
    using Clock = std::chrono::steady_clock;

    explicit RefusingSocket(std::filesystem::path path);
    ~RefusingSocket();

    RefusingSocket(const RefusingSocket&) = delete;
    RefusingSocket& operator=(const RefusingSocket&) = delete;

    // Puts the listening socket at another path at once (a rename, which replaces a file there):
    // clients find it there from then on, with no moment when the path is missing.
    void moveTo(const std::filesystem::path& path);

    // When each connection came, oldest first.
    std::vector<Clock::time_point> attempts() const;
    std::size_t count() const;

private:
    void run();

    std::filesystem::path path_;
    FileDescriptor listening_;
    FileDescriptor wake_; // an eventfd that stops the thread
    mutable std::mutex lock_;
    std::vector<Clock::time_point> attempts_;
    std::thread thread_;
};

} // namespace ostrel::test
