#include "core/foundation/SyslogSink.hpp"

#include "core/foundation/FileDescriptor.hpp"

#include <mutex>

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace ostrel {

namespace {

int syslogPriority(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return LOG_DEBUG;
    case LogLevel::info:
        return LOG_INFO;
    case LogLevel::notice:
        return LOG_NOTICE;
    case LogLevel::error:
        return LOG_ERR;
    case LogLevel::fault:
        return LOG_CRIT;
    }
    return LOG_NOTICE;
}

// The line as the system log reads it: the priority, then who sent it, as glibc's syslog() writes
// it without the time (journald and rsyslog stamp the line when it arrives).
std::string datagram(const LogEntry& entry) {
    std::string line = "<" + std::to_string(LOG_USER | syslogPriority(entry.level)) + ">";
    line += Logger::subsystem;
    line += "[" + std::to_string(::getpid()) + "]: [";
    line += entry.category;
    line += "] ";
    line += entry.message;
    return line;
}

} // namespace

struct SyslogSink::Socket {
    explicit Socket(std::string path) : path(std::move(path)) {}

    // A datagram socket connected to path; nothing when there is no such socket or it refuses.
    bool connect() {
        descriptor.reset();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.empty() || path.size() >= sizeof(address.sun_path)) {
            return false;
        }
        path.copy(address.sun_path, path.size());
        FileDescriptor made(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (made.get() < 0
            || ::connect(made.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            return false;
        }
        descriptor = std::move(made);
        return true;
    }

    bool sendOnce(const std::string& line) {
        return descriptor.get() >= 0 && ::send(descriptor.get(), line.data(), line.size(), MSG_NOSIGNAL) >= 0;
    }

    // Sends line; a log daemon that restarted is reached by connecting again once.
    bool send(const std::string& line) {
        std::lock_guard guard(lock);
        return sendOnce(line) || (connect() && sendOnce(line));
    }

    const std::string path;
    std::mutex lock;
    FileDescriptor descriptor{-1};
};

SyslogSink::SyslogSink(std::string socketPath, Fallback fallback)
    : socket_(std::make_shared<Socket>(std::move(socketPath))), fallback_(fallback) {}

void SyslogSink::operator()(const LogEntry& entry) const {
    if (!socket_->send(datagram(entry)) && fallback_ == Fallback::standardError) {
        Logger::writeToStandardError(entry);
    }
}

} // namespace ostrel
