/*
 * Checks that SyslogSink sends each entry as one datagram, "<priority>Ostrel[pid]: [category]
 * message", to the Unix socket at the path it is given. When nothing listens there it writes
 * "Ostrel [category] level: message" lines to standard error, unless it was built with
 * Fallback::drop. logDaemonAt binds a datagram socket in a temporary folder, received reads it
 * without blocking, and CapturedStandardError points descriptor 2 at a file so the fallback can be
 * read. The last test stops and restarts the listener to show that the sink finds the new socket
 * on the next line.
 */
#include "core/foundation/SyslogSink.hpp"

#include "core/foundation/FileDescriptor.hpp"
#include "support/TempDir.hpp"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Fills only the fields the sink's output is checked against; format and arguments keep their
// defaults.
LogEntry entry(LogLevel level, std::string category, std::string message) {
    LogEntry made;
    made.level = level;
    made.subsystem = std::string(Logger::subsystem);
    made.category = std::move(category);
    made.message = std::move(message);
    return made;
}

// Standard error sent to a file while it lives, then put back.
class CapturedStandardError {
public:
    // Flushing first sends text already buffered by stdio to the real standard error, not into the
    // file.
    explicit CapturedStandardError(std::filesystem::path file) : file_(std::move(file)) {
        std::fflush(stderr);
        // O_TRUNC makes each capture start from an empty file.
        FileDescriptor target(::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        EXPECT_GE(target.get(), 0);
        ::dup2(target.get(), STDERR_FILENO);
    }
    ~CapturedStandardError() { restore(); }

    // Everything written so far; standard error is its own again after this.
    std::string text() {
        restore();
        std::ifstream in(file_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    void restore() {
        // saved_ is reset after the first restore, so text() followed by the destructor puts
        // descriptor 2 back only once.
        if (saved_.get() >= 0) {
            std::fflush(stderr);
            ::dup2(saved_.get(), STDERR_FILENO);
            saved_.reset();
        }
    }

    std::filesystem::path file_;
    // Members initialize before the constructor body runs, so the original standard error is
    // duplicated here before dup2 replaces it.
    FileDescriptor saved_{::dup(STDERR_FILENO)};
};

// A datagram socket bound at path, as the system log's daemon listens.
FileDescriptor logDaemonAt(const std::string& path) {
    FileDescriptor listening(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy writes no terminator; leaving the last byte of the zeroed address alone keeps sun_path
    // NUL-terminated and cuts off any longer path.
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    return listening;
}

std::string received(const FileDescriptor& listening) {
    char buffer[4096];
    // MSG_DONTWAIT makes an empty socket return -1 at once, which becomes an empty string, instead
    // of blocking the test.
    const ssize_t size = ::recv(listening.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
    return size < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(size));
}

TEST(SyslogSink, WithoutTheSystemLogsSocketEachLineGoesToStandardErrorOnce) {
    test::TempDir folder;
    // Nothing is bound at no-such-log, so every line takes the fallback.
    const SyslogSink sink((folder / "no-such-log").string());
    CapturedStandardError captured(folder / "stderr");
    sink(entry(LogLevel::error, "store", "the store did not open: disk I/O error"));
    sink(entry(LogLevel::info, "platform", "wifi via NetworkManager"));
    EXPECT_EQ(captured.text(), "Ostrel [store] error: the store did not open: disk I/O error\n"
                               "Ostrel [platform] info: wifi via NetworkManager\n");
}

TEST(SyslogSink, AToolThatSaysItsOwnFailuresDropsWhatTheSystemLogDoesNotTake) {
    test::TempDir folder;
    // With Fallback::drop, a line the socket does not take is lost instead of written to standard
    // error.
    const SyslogSink sink((folder / "no-such-log").string(), SyslogSink::Fallback::drop);
    CapturedStandardError captured(folder / "stderr");
    sink(entry(LogLevel::error, "settings", "settings.json did not read"));
    EXPECT_EQ(captured.text(), "");

    // Where the system log listens, the line still reaches it.
    const FileDescriptor daemon = logDaemonAt((folder / "log").string());
    const SyslogSink listened((folder / "log").string(), SyslogSink::Fallback::drop);
    listened(entry(LogLevel::error, "settings", "settings.json did not read"));
    EXPECT_NE(received(daemon).find("[settings] settings.json did not read"), std::string::npos);
}

TEST(SyslogSink, LinesGoToTheSystemLogWhileItListensAndToStandardErrorOnceItIsGone) {
    test::TempDir folder;
    const std::string socketPath = (folder / "log").string();
    FileDescriptor daemon = logDaemonAt(socketPath);
    const SyslogSink sink(socketPath);
    CapturedStandardError captured(folder / "stderr");

    sink(entry(LogLevel::error, "store", "the store did not open"));
    const std::string pid = std::to_string(::getpid());
    // LOG_USER (8) with LOG_ERR (3).
    EXPECT_EQ(received(daemon), "<11>Ostrel[" + pid + "]: [store] the store did not open");
    sink(entry(LogLevel::debug, "place", "asked"));
    // LOG_DEBUG is 7, so debug gives 8 + 7 = 15.
    EXPECT_EQ(received(daemon), "<15>Ostrel[" + pid + "]: [place] asked");

    // The daemon stops: its socket is gone, and the line is not lost.
    daemon.reset();
    // Removing the socket file as well makes sending to the path fail, so the notice takes the
    // fallback.
    std::filesystem::remove(socketPath);
    sink(entry(LogLevel::notice, "observer", "stopped"));

    // One that starts again is used from the next line on.
    FileDescriptor restarted = logDaemonAt(socketPath);
    sink(entry(LogLevel::fault, "store", "closed"));
    // LOG_CRIT is 2, so fault gives 8 + 2 = 10, and the same sink reaches the new socket without
    // being rebuilt.
    EXPECT_EQ(received(restarted), "<10>Ostrel[" + pid + "]: [store] closed");

    // Only the line sent while nothing listened reached standard error, and only once.
    EXPECT_EQ(captured.text(), "Ostrel [observer] notice: stopped\n");
}

} // namespace
} // namespace ostrel
