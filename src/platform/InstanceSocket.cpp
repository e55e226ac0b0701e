#include "platform/InstanceSocket.hpp"

#include "platform/Logs.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t maxLine = 64;

using Steady = std::chrono::steady_clock;

sockaddr_un addressOf(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.empty() || text.size() >= sizeof address.sun_path) {
        throw InstanceSocketError("The socket path is too long for a Unix socket: " + text);
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

int listenAt(const fs::path& path) {
    const sockaddr_un address = addressOf(path);
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) {
        throw InstanceSocketError(std::string("Couldn't make a socket: ") + std::strerror(errno));
    }
    // Only the lock's holder gets here, so whatever is at the path was left by a copy that ended.
    ::unlink(path.c_str());
    // Owner-only from the start: the file exists between bind and any chmod.
    const mode_t before = ::umask(0077);
    const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::umask(before);
    if (bound != 0) {
        throw InstanceSocketError("Couldn't listen at " + path.string() + ": " + std::strerror(error));
    }
    if (::listen(fd.get(), 8) != 0) {
        throw InstanceSocketError("Couldn't listen at " + path.string() + ": " + std::strerror(errno));
    }
    return fd.release();
}

// Waits until fd is ready for events or the deadline passes.
bool waitFor(int fd, short events, Steady::time_point deadline) {
    for (;;) {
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

// Reads one line (without its line feed) of at most maxLine bytes before the deadline.
std::optional<std::string> readLine(int fd, Steady::time_point deadline) {
    std::string line;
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
            return std::nullopt;
        }
        if (c == '\n') {
            return line;
        }
        line.push_back(c);
    }
    return std::nullopt;
}

bool sendAll(int fd, std::string_view bytes, Steady::time_point deadline) {
    while (!bytes.empty()) {
        if (!waitFor(fd, POLLOUT, deadline)) {
            return false;
        }
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

} // namespace

std::string_view InstanceSocket::toString(Request request) {
    switch (request) {
    case Request::openPanel:
        return "open-panel";
    }
    return "open-panel";
}

std::optional<InstanceSocket::Request> InstanceSocket::requestFrom(std::string_view text) {
    if (text == toString(Request::openPanel)) {
        return Request::openPanel;
    }
    return std::nullopt;
}

InstanceSocket::InstanceSocket(fs::path path, Executor& executor, std::function<void(Request)> received)
    : path_(std::move(path)), executor_(executor), received_(std::move(received)), listener_(listenAt(path_)),
      wake_(::eventfd(0, EFD_CLOEXEC)) {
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

void InstanceSocket::serve() {
    for (;;) {
        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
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
        if ((fds[1].revents & POLLIN) == 0) {
            continue;
        }
        const FileDescriptor connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (connection.get() >= 0) {
            answer(connection.get());
        }
    }
}

void InstanceSocket::answer(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
        instanceLog().error("a connection to the instance socket from another user was closed");
        return;
    }
    const auto line = readLine(connection, Steady::now() + readWait);
    const auto request = line ? requestFrom(*line) : std::nullopt;
    if (!request) {
        instanceLog().info("the instance socket got no request it knows");
        return;
    }
    executor_.post(guard_.wrap([this, request = *request] { received_(request); }));
    sendAll(connection, "ok\n", Steady::now() + readWait);
}

bool InstanceSocket::ask(const fs::path& path, Request request, std::chrono::milliseconds limit) {
    sockaddr_un address{};
    try {
        address = addressOf(path);
    } catch (const InstanceSocketError&) {
        return false;
    }
    const auto deadline = Steady::now() + limit;
    const FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        return false;
    }
    // A Unix socket connects at once or is refused: nobody listening is no reason to wait.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return false;
    }
    std::string line(toString(request));
    line += '\n';
    if (!sendAll(fd.get(), line, deadline)) {
        return false;
    }
    const auto reply = readLine(fd.get(), deadline);
    return reply && *reply == "ok";
}

} // namespace ostrel
