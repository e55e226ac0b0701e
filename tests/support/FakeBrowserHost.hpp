#pragma once

#include "platform/UnixSocket.hpp"
#include "platform/linux/browser/BrowserReport.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace ostrel::test {

// Talks to the application's browser socket as our native messaging host does: one connection,
// open until close() or the end of this object, a report a line.
class FakeBrowserHost {
public:
    explicit FakeBrowserHost(const std::filesystem::path& socket) : fd_(UnixSocket::connectTo(socket)) {
        if (!fd_) {
            throw std::runtime_error("nobody listens at " + socket.string());
        }
    }

    // Sends bytes as they are; false when the application closed the connection.
    bool sendBytes(const std::string& bytes) {
        return fd_ && UnixSocket::sendAll(fd_->get(), bytes, UnixSocket::Steady::now() + std::chrono::seconds(5));
    }
    bool send(const BrowserReport& report) { return sendBytes(report.line() + "\n"); }
    void close() { fd_.reset(); }

private:
    std::optional<FileDescriptor> fd_;
};

} // namespace ostrel::test
