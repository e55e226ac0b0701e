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
// tries to reach it. Made to hold what it takes, it is a bus that accepts connections and stays
// silent (a stopped daemon): the client waits for an answer until it gives up.
//
// A thread of its own accepts; it is stopped, every connection it holds and the socket closed and
// its file removed when this goes. Throws std::runtime_error when the socket cannot be made.
//
// Threading: attempts(), count(), countSoFar() and closedByClients() may be called from any thread;
// the rest from one.
class RefusingSocket {
public:
    using Clock = std::chrono::steady_clock;

    enum class Taken {
        dropped, // closed at once
        held,    // kept open, never read from or written to
    };

    explicit RefusingSocket(std::filesystem::path path, Taken taken = Taken::dropped);
    ~RefusingSocket();

    RefusingSocket(const RefusingSocket&) = delete;
    RefusingSocket& operator=(const RefusingSocket&) = delete;

    // Puts the listening socket at another path at once (a rename, which replaces a file there):
    // clients find it there from then on, with no moment when the path is missing.
    void moveTo(const std::filesystem::path& path);

    // When each connection came, oldest first.
    std::vector<Clock::time_point> attempts() const;
    std::size_t count() const;
    // The connections made before this call, every one of them taken: it connects once itself and
    // waits (a test deadline) until the thread took that one too, which comes after all earlier
    // ones. Throws std::runtime_error when it cannot connect or its connection is not taken.
    std::size_t countSoFar() const;
    // Of the connections held (Taken::held), how many their clients have closed by now: a client
    // that gave up waiting for an answer.
    std::size_t closedByClients() const;

private:
    void run();

    std::filesystem::path path_;
    FileDescriptor listening_;
    FileDescriptor wake_; // an eventfd that stops the thread
    const Taken taken_;
    mutable std::mutex lock_;
    std::vector<Clock::time_point> attempts_;
    std::size_t markers_ = 0;          // countSoFar()'s connections taken
    std::vector<FileDescriptor> held_; // added by the thread, under lock_
    std::thread thread_;
};

} // namespace ostrel::test
