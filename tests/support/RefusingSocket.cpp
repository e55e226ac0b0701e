/*
 * Runs a unix socket server that only counts connections. The constructor binds and listens on
 * path_, then starts a thread that polls the listening socket and an eventfd together. Each
 * accepted connection whose peer has no bound name is stamped with the steady clock time under
 * lock_. With Taken::held it is also kept in held_; otherwise its descriptor goes out of scope at
 * the end of that loop pass. countSoFar() learns how far the thread has got by connecting a socket
 * bound to an abstract name, which the thread counts in markers_ instead. The destructor signals
 * the eventfd and joins the thread before the members go.
 */
#include "support/RefusingSocket.hpp"
#include "support/WaitUntil.hpp"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ostrel::test {

RefusingSocket::RefusingSocket(std::filesystem::path path, Taken taken)
    : path_(std::move(path)), listening_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)),
      wake_(::eventfd(0, EFD_CLOEXEC)), taken_(taken) {
    // Both descriptors are checked after both calls, so errno comes from whichever call failed
    // last.
    if (listening_.get() < 0 || wake_.get() < 0) {
        throw std::runtime_error(std::string("cannot make a socket: ") + std::strerror(errno));
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path exactly as long as sun_path is
    // refused too.
    if (path_.string().size() >= sizeof address.sun_path) {
        throw std::runtime_error("socket path too long: " + path_.string());
    }
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    // bind fails if anything already exists at path_, so a socket file left behind there makes the
    // constructor throw.
    if (::bind(listening_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening_.get(), 16) != 0) {
        throw std::runtime_error("cannot listen on " + path_.string() + ": " + std::strerror(errno));
    }
    // The thread starts last, so any throw above leaves no joinable thread behind.
    thread_ = std::thread([this] { run(); });
}

RefusingSocket::~RefusingSocket() {
    const std::uint64_t one = 1;
    // Writing to the eventfd makes it readable, and run() returns as soon as it sees that.
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
    std::error_code error;
    // The thread is joined first, and the error_code form keeps a missing file from throwing in a
    // destructor.
    std::filesystem::remove(path_, error);
}

void RefusingSocket::moveTo(const std::filesystem::path& path) {
    // rename throws on failure, and path_ is changed only after it succeeded.
    std::filesystem::rename(path_, path);
    path_ = path;
}

std::vector<RefusingSocket::Clock::time_point> RefusingSocket::attempts() const {
    // The copy is made under lock_ while the thread may be appending, so the caller gets a stable
    // snapshot.
    std::lock_guard guard(lock_);
    return attempts_;
}

std::size_t RefusingSocket::count() const {
    std::lock_guard guard(lock_);
    return attempts_.size();
}

std::size_t RefusingSocket::countSoFar() const {
    // The marker is bound to a name, which is how the thread tells it from a client (whose socket
    // has none) and leaves it out of the count.
    static std::atomic<int> next{0};
    // The pid and a per-process counter keep the abstract name unique across test processes and
    // calls, so bind does not find it in use.
    const std::string name = "ostrel-test-marker-" + std::to_string(::getpid()) + "-" + std::to_string(next++);
    const FileDescriptor marker(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un own{};
    own.sun_family = AF_UNIX;
    // sun_path[0] stays zero from the {} initialiser, which puts the name in the abstract
    // namespace: no file is made.
    std::memcpy(own.sun_path + 1, name.data(), name.size());
    // The length covers the family, the leading NUL and the name, with no trailing NUL; for
    // example, a 25-character name gives 2 + 1 + 25 = 28 on Linux.
    const auto ownLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    std::size_t before = 0;
    {
        std::lock_guard guard(lock_);
        // The marker count is read before connecting, so only this call's own marker can raise it
        // past before.
        before = markers_;
    }
    // connect on a unix stream socket succeeds once the connection is queued, before the thread
    // accepts it.
    if (marker.get() < 0 || ::bind(marker.get(), reinterpret_cast<const sockaddr*>(&own), ownLength) != 0 ||
        ::connect(marker.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to " + path_.string() + ": " + std::strerror(errno));
    }
    // The listen queue is taken in order: once the marker is taken, so is every connection before it.
    if (!waitUntil([&] {
            std::lock_guard guard(lock_);
            return markers_ > before;
        })) {
        throw std::runtime_error("the connection to " + path_.string() + " was not taken");
    }
    // Connections that arrive after the marker may be counted as well, so the count is at least
    // the earlier ones.
    return count();
}

std::size_t RefusingSocket::closedByClients() const {
    // lock_ is held across the polls so held_ cannot grow and reallocate under the loop.
    std::lock_guard guard(lock_);
    std::size_t closed = 0;
    for (const FileDescriptor& connection : held_) {
        // The client's end closed: nothing more can come, whatever it wrote before is still unread.
        pollfd state{connection.get(), POLLRDHUP, 0};
        // A zero timeout only reads the current state; POLLHUP is reported whether it was asked
        // for or not.
        if (::poll(&state, 1, 0) > 0 && (state.revents & (POLLRDHUP | POLLHUP)) != 0) {
            ++closed;
        }
    }
    return closed;
}

void RefusingSocket::run() {
    for (;;) {
        pollfd ready[2] = {{listening_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        // The timeout of -1 blocks until either descriptor is ready; on any error other than EINTR
        // the thread ends and nothing more is counted.
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The wake check comes before accepting, so the destructor stops the thread even while
        // connections are still queued.
        if (ready[1].revents != 0) {
            return;
        }
        if ((ready[0].revents & POLLIN) != 0) {
            sockaddr_un peer{};
            socklen_t length = sizeof peer;
            FileDescriptor taken(::accept4(listening_.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
            // A failed accept is skipped and the loop polls again.
            if (taken.get() < 0) {
                continue;
            }
            std::lock_guard guard(lock_);
            // A peer with no bound name reports a length of only the family field; a named marker
            // reports more.
            if (length > static_cast<socklen_t>(offsetof(sockaddr_un, sun_path))) {
                ++markers_; // countSoFar()'s own, named
                continue;
            }
            // The time is when the thread accepts the connection, not when the client connected.
            attempts_.push_back(Clock::now());
            if (taken_ == Taken::held) {
                // A connection moved into held_ stays open until the object goes. Otherwise taken
                // closes it at the end of this pass.
                held_.push_back(std::move(taken));
            }
        }
    }
}

} // namespace ostrel::test
