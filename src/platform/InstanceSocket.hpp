#pragma once

#include "core/foundation/FileDescriptor.hpp"
#include "platform/Executor.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

namespace ostrel {

// The socket could not be made (a path too long for a Unix socket, no permission).
class InstanceSocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The running copy's door: a Unix stream socket beside the single-instance lock, where a copy the
// user starts while another runs asks that one to do something instead of starting a second time.
// A message is one line ("open-panel\n", "open-home\n" ...); the running copy answers "ok\n" as
// soon as it has taken the request, before acting on it, so the asking copy can end at once.
//
// Only the copy holding the lock listens, so it may remove a socket file left by one that crashed.
// The socket file is made owner-only and a connection from another user is closed unanswered.
// Connections are served side by side, whatever the others do: a peer that says nothing (or not a
// whole line) is dropped after readWait, and while maxHeld are held the oldest makes room for the
// one that comes, so that a copy asking always gets in and is answered within its limit. A copy
// asking gives up at its limit, also when the running one takes no connection at all.
//
// Threading: the listener has a thread of its own, which the destructor stops and joins; requests
// are handed to the executor given, and none runs once the destructor has returned. ask() may be
// called from any thread.
class InstanceSocket {
public:
    // openPanel is what a second copy the student starts asks for. The others open one window each
    // as the student would from the panel (Home, Settings, the editor on a new routine), so a tool
    // can open them from outside the way a click does.
    enum class Request { openPanel, openHome, openSettings, newRoutine };
    static constexpr std::array<Request, 4> allRequests = {Request::openPanel, Request::openHome,
                                                           Request::openSettings, Request::newRoutine};

    static constexpr std::chrono::milliseconds readWait{1000};
    // Connections held at once.
    static constexpr std::size_t maxHeld = 64;

    // The line a request travels as, without its line feed, and back.
    static std::string_view toString(Request request);
    static std::optional<Request> requestFrom(std::string_view text);

    // Listens at path (an existing file there is replaced) and hands each request to received
    // on executor. Throws InstanceSocketError when the socket cannot be made.
    InstanceSocket(std::filesystem::path path, Executor& executor, std::function<void(Request)> received);
    ~InstanceSocket();

    InstanceSocket(const InstanceSocket&) = delete;
    InstanceSocket& operator=(const InstanceSocket&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Sends request to the copy listening at path and waits at most limit for its answer. True
    // once it answered; false when nobody listens there (no file, a file left by a copy that
    // ended, a copy still starting or quitting) or no answer came in time.
    static bool ask(const std::filesystem::path& path, Request request,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

private:
    struct Connection;
    void serve();
    void acceptWaiting(std::vector<Connection>& connections);
    // Reads what came; false once the connection is done with (answered or refused).
    bool readFrom(Connection& connection);
    void answer(int connection, std::string_view line);

    std::filesystem::path path_;
    Executor& executor_;
    std::function<void(Request)> received_;
    FileDescriptor listener_;
    FileDescriptor wake_; // an eventfd the destructor writes to stop the thread
    std::thread thread_;
    LifetimeGuard guard_; // requests posted before the end are dropped once this is destroyed
};

} // namespace ostrel
