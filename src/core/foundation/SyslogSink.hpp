#pragma once

#include "core/foundation/Logger.hpp"

#include <memory>
#include <string>

namespace ostrel {

// The log sink of a process whose standard error is no terminal: each entry goes as one datagram
// to the system log's socket (journald or rsyslog listen on /dev/log), "<priority>Ostrel[pid]:
// [category] message". glibc's syslog() drops a line it cannot deliver without a word, so in a
// container without a log daemon every line, "the store did not open" included, would vanish:
// where the socket is missing or refuses the line, the line goes to standard error instead, in the
// terminal's format. Each line goes to one place only. A socket that comes later (a log daemon
// started after the application) is used from the next line on. A command-line tool that says
// every failure in its own words passes `Fallback::drop`, so its standard error holds those words
// alone.
//
// Threading: may be called from several threads at once; copies share one socket.
class SyslogSink {
public:
    static constexpr const char* defaultSocket = "/dev/log";

    // Where a line goes that the system log does not take.
    enum class Fallback { standardError, drop };

    explicit SyslogSink(std::string socketPath = defaultSocket, Fallback fallback = Fallback::standardError);

    void operator()(const LogEntry& entry) const;

private:
    struct Socket;
    std::shared_ptr<Socket> socket_;
    Fallback fallback_;
};

} // namespace ostrel
