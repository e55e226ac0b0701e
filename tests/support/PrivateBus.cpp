#include "support/PrivateBus.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ostrel::test {

namespace {

std::string busConfiguration(const std::string& folder, PrivateBus::Answers answers) {
    const bool external = answers != PrivateBus::Answers::noExternalLogin;
    // A denied reply is dropped by the daemon even when it was asked for, its own to Hello too.
    const std::string dropReplies = answers == PrivateBus::Answers::noReplies
                                        ? "    <deny receive_type=\"method_return\" receive_requested_reply=\"true\"/>\n"
                                        : "";
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir=" +
           folder +
           "</listen>\n"
           "  <auth>" +
           (external ? "EXTERNAL" : "ANONYMOUS") +
           "</auth>\n" + (external ? "" : "  <allow_anonymous/>\n") +
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n" +
           dropReplies +
           "  </policy>\n"
           "</busconfig>\n";
}

// Display numbers come from a counter shared by every test process, so a number is not handed
// out again soon after its server stopped: a test that stops its server and connects again must
// find nothing there, not another test's new server. Without the counter file, nullopt: Xvfb
// picks the number.
std::optional<int> nextDisplayNumber() {
    constexpr int first = 100;
    constexpr int last = 30000;
    // One way out: with early returns of std::nullopt, GCC 12 at -O1 falsely warned of an
    // uninitialized read (maybe-uninitialized, an error under OSTREL_WERROR).
    std::optional<int> handed;
    const int fd = ::open("/tmp/ostrel-test-displays", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::flock(fd, LOCK_EX); // released by close
        char text[32] = {};
        const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
        int number = got > 0 ? std::atoi(text) : 0;
        if (number < first || number >= last) {
            number = first;
        }
        const int length = std::snprintf(text, sizeof text, "%d\n", number + 1);
        if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text, static_cast<size_t>(length), 0) == length) {
            handed = number;
        }
        ::close(fd);
    }
    return handed;
}

} // namespace

PrivateBus::PrivateBus(Answers answers) {
    const std::string file = folder_.write("bus.conf", busConfiguration(folder_.path().string(), answers));
    daemon_ = std::make_unique<StartedProgram>(
        "/usr/bin/dbus-daemon", std::vector<std::string>{"--config-file=" + file, "--nofork", "--print-address=1"});
    const auto line = daemon_->readLine(std::chrono::seconds(10));
    if (!line || line->empty()) {
        throw std::runtime_error("the private dbus-daemon did not start");
    }
    address_ = *line;
}

PrivateBus::~PrivateBus() { stop(); }

void PrivateBus::stop() {
    if (daemon_) {
        resume(); // a paused daemon would only take the SIGTERM once it runs again
        daemon_->signal(SIGTERM);
        daemon_->finish(std::chrono::seconds(5));
        daemon_.reset();
    }
}

void PrivateBus::pause() {
    if (daemon_ && !paused_) {
        daemon_->signal(SIGSTOP);
        paused_ = true;
    }
}

void PrivateBus::resume() {
    if (daemon_ && paused_) {
        daemon_->signal(SIGCONT);
        paused_ = false;
    }
}

VirtualDisplay::VirtualDisplay(int width, int height) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd writes the display number once the server accepts clients; a number in use
    // makes Xvfb exit at once, and the next one is tried.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::optional<int> number = nextDisplayNumber();
        std::vector<std::string> arguments{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen};
        if (number) {
            arguments.insert(arguments.begin(), ":" + std::to_string(*number));
        }
        auto server = std::make_unique<StartedProgram>("/usr/bin/Xvfb", arguments);
        const auto line = server->readLine(std::chrono::seconds(20));
        if (line && !line->empty()) {
            server_ = std::move(server);
            name_ = ":" + *line;
            return;
        }
        server->signal(SIGTERM);
        server->finish(std::chrono::seconds(5));
        if (!number) {
            break;
        }
    }
    throw std::runtime_error("Xvfb did not start");
}

VirtualDisplay::~VirtualDisplay() {
    server_->signal(SIGTERM);
    server_->finish(std::chrono::seconds(5));
}

} // namespace ostrel::test
