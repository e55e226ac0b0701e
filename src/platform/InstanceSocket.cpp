/*
 * Serves the listening end of a per-user socket on its own thread, and offers ask() for the other
 * end. The constructor opens the listener and an eventfd, then starts serve(), which polls the
 * eventfd, the listener and each held connection. The destructor signals the eventfd, joins the
 * thread and removes the socket file. A connection may send one line naming a request; a known
 * request is posted to the executor and answered "ok". The connection is then dropped, as it also
 * is when the line is unknown, too long or late.
 */
#include "platform/InstanceSocket.hpp"

#include "platform/Logs.hpp"
#include "platform/UnixSocket.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t maxLine = 64;

using Steady = std::chrono::steady_clock;
using UnixSocket::readLine;
using UnixSocket::sendAll;

int listenAt(const fs::path& path) {
    try {
        // Only the lock's holder gets here, so whatever is at the path was left by a copy that ended.
        return UnixSocket::listenAt(path).release();
    } catch (const UnixSocketError& error) {
        throw InstanceSocketError(error.what());
    }
}

} // namespace

std::string_view InstanceSocket::toString(Request request) {
    switch (request) {
    case Request::openPanel:
        return "open-panel";
    case Request::openHome:
        return "open-home";
    case Request::openSettings:
        return "open-settings";
    case Request::newRoutine:
        return "new-routine";
    }
    return "open-panel";
}

std::optional<InstanceSocket::Request> InstanceSocket::requestFrom(std::string_view text) {
    for (const Request request : allRequests) {
        if (text == toString(request)) {
            return request;
        }
    }
    return std::nullopt;
}

InstanceSocket::InstanceSocket(fs::path path, Executor& executor, std::function<void(Request)> received)
    : path_(std::move(path)), executor_(executor), received_(std::move(received)), listener_(listenAt(path_)),
      wake_(::eventfd(0, EFD_CLOEXEC)) {
    // A constructor that throws runs no destructor, so the socket file made by listenAt is removed
    // here.
    if (wake_.get() < 0) {
        ::unlink(path_.c_str());
        throw InstanceSocketError(std::string("Couldn't make an eventfd: ") + std::strerror(errno));
    }
    thread_ = std::thread([this] { serve(); });
}

InstanceSocket::~InstanceSocket() {
    guard_.invalidate();
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    thread_.join();
    ::unlink(path_.c_str());
}

struct InstanceSocket::Connection {
    FileDescriptor fd;
    std::string buffer;
    Steady::time_point dropAt;
};

void InstanceSocket::serve() {
    std::vector<Connection> connections;
    for (;;) {
        // The layout is fixed: index 0 is the eventfd, index 1 is the listener, and connection i
        // sits at i + 2, which the sweep below relies on.
        std::vector<pollfd> fds{{wake_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
        std::optional<Steady::time_point> next;
        for (const Connection& connection : connections) {
            fds.push_back({connection.fd.get(), POLLIN, 0});
            next = next ? std::min(*next, connection.dropAt) : connection.dropAt;
        }
        // Sleeps until the earliest drop time, rounded up so poll does not wake just before it.
        // With 1.2 ms left the wait is 2 ms; a time already past gives 0; no connections gives -1,
        // which waits for ever.
        const int timeout = next ? static_cast<int>(std::max<std::int64_t>(
                                       0, std::chrono::ceil<std::chrono::milliseconds>(*next - Steady::now()).count()))
                                 : -1;
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            instanceLog().error("the instance socket stopped: %{public}s", std::strerror(errno));
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        const auto now = Steady::now();
        std::vector<Connection> kept;
        for (std::size_t index = 0; index < connections.size(); ++index) {
            Connection& connection = connections[index];
            // Done means readFrom has finished with the connection. A connection that is not done
            // is kept only while its drop time lies ahead; otherwise it is logged as timed out and
            // let go.
            const bool done = fds[index + 2].revents != 0 && !readFrom(connection);
            if (!done && now < connection.dropAt) {
                kept.push_back(std::move(connection));
            } else if (!done) {
                instanceLog().info("the instance socket got no request in time");
            }
        }
        connections = std::move(kept);
        // Accepting after the sweep means new connections, which are not yet in fds, join the next
        // turn's poll.
        if ((fds[1].revents & POLLIN) != 0) {
            acceptWaiting(connections);
        }
    }
}

// Takes what waits at the listener, a bounded number a turn; with maxHeld held, the oldest goes.
void InstanceSocket::acceptWaiting(std::vector<Connection>& connections) {
    // At most 64 accepts happen in a turn, so a flood of connections cannot keep the loop from its
    // other work. EINTR and ECONNABORTED still use up a turn, and any other failure, EAGAIN
    // included, ends the batch.
    for (int turn = 0; turn < 64; ++turn) {
        FileDescriptor fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (fd.get() < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        if (!UnixSocket::peerIsOwnUser(fd.get())) {
            instanceLog().error("a connection to the instance socket from another user was closed");
            continue;
        }
        if (connections.size() >= maxHeld) {
            connections.erase(connections.begin());
        }
        connections.push_back(Connection{std::move(fd), {}, Steady::now() + readWait});
    }
}

bool InstanceSocket::readFrom(Connection& connection) {
    // The buffer is one byte past maxLine, so a 65-byte read with no newline is already over the
    // limit.
    char chunk[maxLine + 1];
    const ssize_t got = ::recv(connection.fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (got <= 0) {
        instanceLog().info("the instance socket got no request it knows");
        return false;
    }
    connection.buffer.append(chunk, static_cast<std::size_t>(got));
    const std::size_t end = connection.buffer.find('\n');
    if (end == std::string::npos) {
        if (connection.buffer.size() <= maxLine) {
            return true;
        }
        instanceLog().info("the instance socket got no request it knows");
        return false;
    }
    // Only the text before the first newline counts; anything after it is ignored, and the
    // connection ends.
    answer(connection.fd.get(), std::string_view(connection.buffer).substr(0, end));
    return false;
}

// Hands the request on and says so; the answer is a few bytes into an empty socket, never a wait.
void InstanceSocket::answer(int connection, std::string_view line) {
    const auto request = requestFrom(line);
    if (!request) {
        instanceLog().info("the instance socket got no request it knows");
        return;
    }
    executor_.post(guard_.wrap([this, request = *request] { received_(request); }));
    (void)::send(connection, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Connects, sends the request's word and a newline, then waits for one reply line, all within one
// deadline; it returns true only when the reply is exactly "ok".
bool InstanceSocket::ask(const fs::path& path, Request request, std::chrono::milliseconds limit) {
    const auto deadline = Steady::now() + limit;
    // Bounded too: a copy that takes no connection (stopped, or its backlog full) holds no one up.
    const std::optional<FileDescriptor> fd = UnixSocket::connectTo(path, deadline);
    if (!fd) {
        return false;
    }
    std::string line(toString(request));
    line += '\n';
    if (!sendAll(fd->get(), line, deadline)) {
        return false;
    }
    const auto reply = readLine(fd->get(), maxLine, deadline);
    return reply && *reply == "ok";
}

} // namespace ostrel
