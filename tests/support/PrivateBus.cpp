#include "support/PrivateBus.hpp"

#include <chrono>
#include <csignal>
#include <stdexcept>

namespace ostrel::test {

namespace {

std::string configuration(const std::string& folder) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir=" +
           folder +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

} // namespace

PrivateBus::PrivateBus() {
    const std::string file = folder_.write("bus.conf", configuration(folder_.path().string()));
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
        daemon_->signal(SIGTERM);
        daemon_->finish(std::chrono::seconds(5));
        daemon_.reset();
    }
}

VirtualDisplay::VirtualDisplay() {
    // -displayfd picks a free display number and writes it once the server accepts clients.
    server_ = std::make_unique<StartedProgram>(
        "/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    const auto line = server_->readLine(std::chrono::seconds(20));
    if (!line || line->empty()) {
        throw std::runtime_error("Xvfb did not start");
    }
    name_ = ":" + *line;
}

VirtualDisplay::~VirtualDisplay() {
    server_->signal(SIGTERM);
    server_->finish(std::chrono::seconds(5));
}

} // namespace ostrel::test
