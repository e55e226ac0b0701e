#include "support/LoopbackServer.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace ostrel::test {

LoopbackServer::LoopbackServer(int port)
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), wakeRead_(-1), wakeWrite_(-1) {
    if (port < 0 || port > 65535) {
        throw std::invalid_argument("a port is a number from 0 to 65535");
    }
    int pipeEnds[2];
    if (listener_.get() < 0 || ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "fake server socket");
    }
    wakeRead_ = FileDescriptor(pipeEnds[0]);
    wakeWrite_ = FileDescriptor(pipeEnds[1]);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then reads the chosen port back into address.
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t size = sizeof address;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 64) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::system_error(errno, std::generic_category(), "fake server listen");
    }
    // sin_port is in network byte order, hence ntohs.
    port_ = ntohs(address.sin_port);
}

LoopbackServer::~LoopbackServer() {
    stop();
}

void LoopbackServer::start(Serve serve) {
    serve_ = std::move(serve);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

bool LoopbackServer::isStopped() const {
    std::lock_guard guard(lock_);
    return stopped_;
}

void LoopbackServer::stop() {
    {
        std::lock_guard guard(lock_);
        if (stopped_) {
            return;
        }
        // Set before the wake, so an acceptor that got a connection meanwhile sees it under the
        // same lock and drops it instead of starting a thread the joins below would miss.
        stopped_ = true;
    }
    // Never read: once written, the pipe stays readable and wakes every waiting thread.
    const char byte = 0;
    while (::write(wakeWrite_.get(), &byte, 1) < 0 && errno == EINTR) {
    }
    // Joined before the swap, so the acceptor can no longer add to connections_.
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(lock_);
        threads.swap(connections_);
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Later connections are refused rather than left waiting in the backlog.
    listener_.reset();
}

bool LoopbackServer::waitFor(int fd, short events, Deadline deadline) const {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a millisecond left rounds down to 0 and counts as past the deadline.
        if (left.count() <= 0) {
            return false;
        }
        pollfd fds[2] = {{fd, events, 0}, {wakeRead_.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Any event on the wake pipe means stop() and gives false, even when fd became ready in
        // the same poll.
        if (ready < 0 || fds[1].revents != 0) {
            return false;
        }
        if (fds[0].revents != 0) {
            return true;
        }
    }
}

void LoopbackServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
        // Bounded by stop(), which wakes this poll through the pipe.
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || fds[1].revents != 0) {
            return;
        }
        FileDescriptor connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.get() < 0) {
            // A failed accept skips that connection and keeps the loop running.
            continue;
        }
        std::lock_guard guard(lock_);
        if (stopped_) {
            return;
        }
        // The thread owns the connection and moves it into serve_, so it closes when serve lets it
        // go.
        connections_.emplace_back(
            [this, connection = std::move(connection)]() mutable { serve_(std::move(connection)); });
    }
}

} // namespace ostrel::test
