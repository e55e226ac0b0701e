#include "platform/InstanceSocket.hpp"

#include "platform/Logs.hpp"
#include "platform/UnixSocket.hpp"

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
    if (!UnixSocket::peerIsOwnUser(connection)) {
        instanceLog().error("a connection to the instance socket from another user was closed");
        return;
    }
    const auto line = readLine(connection, maxLine, Steady::now() + readWait);
    const auto request = line ? requestFrom(*line) : std::nullopt;
    if (!request) {
        instanceLog().info("the instance socket got no request it knows");
        return;
    }
    executor_.post(guard_.wrap([this, request = *request] { received_(request); }));
    sendAll(connection, "ok\n", Steady::now() + readWait);
}

bool InstanceSocket::ask(const fs::path& path, Request request, std::chrono::milliseconds limit) {
    const auto deadline = Steady::now() + limit;
    const std::optional<FileDescriptor> fd = UnixSocket::connectTo(path);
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
