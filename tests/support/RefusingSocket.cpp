#include "support/RefusingSocket.hpp"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace ostrel::test {

RefusingSocket::RefusingSocket(std::filesystem::path path)
    : path_(std::move(path)), listening_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)),
      wake_(::eventfd(0, EFD_CLOEXEC)) {
    if (listening_.get() < 0 || wake_.get() < 0) {
        throw std::runtime_error(std::string("cannot make a socket: ") + std::strerror(errno));
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.string().size() >= sizeof address.sun_path) {
        throw std::runtime_error("socket path too long: " + path_.string());
    }
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (::bind(listening_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening_.get(), 16) != 0) {
        throw std::runtime_error("cannot listen on " + path_.string() + ": " + std::strerror(errno));
    }
    thread_ = std::thread([this] { run(); });
}

RefusingSocket::~RefusingSocket() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
    std::error_code error;
    std::filesystem::remove(path_, error);
}

void RefusingSocket::moveTo(const std::filesystem::path& path) {
    std::filesystem::rename(path_, path);
    path_ = path;
}

std::vector<RefusingSocket::Clock::time_point> RefusingSocket::attempts() const {
    std::lock_guard guard(lock_);
    return attempts_;
}

std::size_t RefusingSocket::count() const {
    std::lock_guard guard(lock_);
    return attempts_.size();
}

void RefusingSocket::run() {
    for (;;) {
        pollfd ready[2] = {{listening_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (ready[1].revents != 0) {
            return;
        }
        if ((ready[0].revents & POLLIN) != 0) {
            const FileDescriptor taken(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (taken.get() >= 0) {
                std::lock_guard guard(lock_);
                attempts_.push_back(Clock::now());
            }
        }
    }
}

} // namespace ostrel::test
