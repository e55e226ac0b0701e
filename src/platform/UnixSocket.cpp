/*
 * Unix-domain stream socket helpers for one local listener and its clients. listenAt binds a
 * non-blocking listener that only the owner can reach, and connectTo opens blocking client
 * sockets. peerIsOwnUser checks the connecting user. waitFor, sendAll and readLine exchange bytes
 * under one steady deadline by polling before each non-blocking send or recv. Setting up a
 * listener throws UnixSocketError, while a client's failures give nothing or false.
 */
#include "platform/UnixSocket.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace ostrel::UnixSocket {

namespace fs = std::filesystem;

namespace {

sockaddr_un addressOf(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The copy below includes the terminating NUL, so a path of sizeof sun_path bytes or more is
    // refused, as is an empty one.
    if (text.empty() || text.size() >= sizeof address.sun_path) {
        throw UnixSocketError("The socket path is too long for a Unix socket: " + text);
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

} // namespace

FileDescriptor listenAt(const fs::path& path) {
    const sockaddr_un address = addressOf(path);
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) {
        throw UnixSocketError(std::string("Couldn't make a socket: ") + std::strerror(errno));
    }
    ::unlink(path.c_str());
    // Owner-only (0600) from the start: the file exists between bind and any chmod.
    const mode_t before = ::umask(0177);
    // bind refuses a path where any file already exists, hence the unlink of a leftover socket
    // file just before.
    const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::umask(before);
    if (bound != 0) {
        throw UnixSocketError("Couldn't listen at " + path.string() + ": " + std::strerror(error));
    }
    // Up to 8 connections may wait to be accepted; beyond that, a connect waits or fails.
    if (::listen(fd.get(), 8) != 0) {
        throw UnixSocketError("Couldn't listen at " + path.string() + ": " + std::strerror(errno));
    }
    return fd;
}

namespace {

// A new stream socket and the address of path; nothing when either cannot be had.
std::optional<std::pair<FileDescriptor, sockaddr_un>> socketFor(const fs::path& path) {
    sockaddr_un address{};
    try {
        address = addressOf(path);
    } catch (const UnixSocketError&) {
        return std::nullopt;
    }
    // Unlike the listener, the client socket is blocking.
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    return std::make_pair(std::move(fd), address);
}

} // namespace

std::optional<FileDescriptor> connectTo(const fs::path& path) {
    auto made = socketFor(path);
    if (!made) {
        return std::nullopt;
    }
    auto& [fd, address] = *made;
    // A Unix socket connects at once or is refused: nobody listening is no reason to wait.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // No socket file or no listener gives nothing.
        return std::nullopt;
    }
    return std::move(fd);
}

std::optional<FileDescriptor> connectTo(const fs::path& path, Steady::time_point deadline) {
    auto made = socketFor(path);
    // Rounded up to microseconds: 1.2 ms left becomes 1200 µs, then a timeval of 0 s and 1200 µs.
    // A deadline already passed gives nothing.
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Steady::now()).count();
    if (!made || left <= 0) {
        return std::nullopt;
    }
    auto& [fd, address] = *made;
    // A Unix socket waits in connect only while the listener's backlog is full, and then no longer
    // than the send time-out.
    timeval limit{static_cast<time_t>(left / 1'000'000), static_cast<suseconds_t>(left % 1'000'000)};
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return std::nullopt;
    }
    // A zero time-out means no limit, so later sends on the returned socket are not cut short by
    // the connect's limit.
    limit = timeval{};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return std::move(fd);
}

// Kept apart from getsockopt so the rule can be checked with any credentials.
bool acceptsPeer(const ucred& peer, uid_t ownUid) { return peer.uid == ownUid; }

bool peerIsOwnUser(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // A failed query rejects the peer; the peer's uid is compared with this process's effective
    // uid.
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && acceptsPeer(peer, ::geteuid());
}

bool waitFor(int fd, short events, Steady::time_point deadline) {
    for (;;) {
        // Rounded up to whole milliseconds, so 0.3 ms left waits 1 ms instead of polling with no
        // wait. A time-out or EINTR loops back and recomputes what is left.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool isOpen(int fd) {
    pollfd entry{fd, POLLIN | POLLRDHUP, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // A failed poll reads as closed, and nothing pending reads as open.
    if (ready <= 0) {
        return ready == 0;
    }
    // POLLRDHUP reports that the peer has shut its sending side.
    if ((entry.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0) {
        return false;
    }
    char byte = 0;
    // Peeks one byte without using it up. Only a return of 0, an orderly end, reads as closed; an
    // error such as EAGAIN reads as open.
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
}

bool sendAll(int fd, std::string_view bytes, Steady::time_point deadline) {
    while (!bytes.empty()) {
        if (!waitFor(fd, POLLOUT, deadline)) {
            return false;
        }
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. Partial sends advance
        // through the loop.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // Any other error, or nothing sent, fails the whole send.
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::optional<std::string> readLine(int fd, std::size_t maxLine, Steady::time_point deadline) {
    std::string line;
    // Reads one byte per recv, so nothing after the newline is taken from the socket. With maxLine
    // 4, "abcd\n" gives "abcd" (no newline), while "abcde" gives nothing once the fifth byte is
    // read.
    while (line.size() <= maxLine) {
        if (!waitFor(fd, POLLIN, deadline)) {
            return std::nullopt;
        }
        char c = 0;
        const ssize_t got = ::recv(fd, &c, 1, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            // The end of the stream before a newline gives nothing, even after some bytes.
            return std::nullopt;
        }
        if (c == '\n') {
            return line;
        }
        line.push_back(c);
    }
    return std::nullopt;
}

} // namespace ostrel::UnixSocket
