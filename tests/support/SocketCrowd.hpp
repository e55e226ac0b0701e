#pragma once

#include "platform/UnixSocket.hpp"
#include "support/WaitUntil.hpp"

#include <sys/socket.h>

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::test {

// Peers that crowd a Unix socket: count connections, each of which sends says (nothing, half a
// word) and then holds on without another word until this goes. They are made on a thread of their
// own, since a listener that takes one connection at a time keeps most of them waiting in connect.
class SocketCrowd {
public:
    SocketCrowd(std::filesystem::path socket, int count, std::string says = {})
        : thread_([this, socket = std::move(socket), count, says = std::move(says)] {
              for (int index = 0; index < count; ++index) {
                  auto fd = UnixSocket::connectTo(socket);
                  if (!fd) {
                      return;
                  }
                  (void)::send(fd->get(), says.data(), says.size(), MSG_NOSIGNAL);
                  std::lock_guard guard(lock_);
                  held_.push_back(std::move(*fd));
              }
          }) {}
    ~SocketCrowd() { finish(); }

    SocketCrowd(const SocketCrowd&) = delete;
    SocketCrowd& operator=(const SocketCrowd&) = delete;

    // Waits until at least count connections are made.
    bool waitForAtLeast(std::size_t count) {
        return waitUntil([&] { return made() >= count; });
    }
    // Waits until the thread has made every connection it will (or could) make; how many that was.
    std::size_t finish() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return made();
    }

private:
    std::size_t made() {
        std::lock_guard guard(lock_);
        return held_.size();
    }

    std::mutex lock_;
    std::vector<FileDescriptor> held_;
    std::thread thread_;
};

} // namespace ostrel::test
