#include "BrowserHost.hpp"

#include "platform/BrowserDesktopIds.hpp"
#include "platform/UnixSocket.hpp"
#include "platform/linux/browser/NativeMessaging.hpp"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>

namespace ostrel {

namespace {

// A report that the application does not take within this long is dropped: the browser waits for
// nobody.
constexpr std::chrono::milliseconds sendWait{500};

// How often, between messages, the host looks whether the application is still there, or there
// again, to say hello to it.
constexpr int lookAgainMs = 1000;

} // namespace

BrowserFamily BrowserHost::familyFrom(const std::vector<std::string>& arguments) {
    if (!arguments.empty() && arguments.front().starts_with("chrome-extension://")) {
        return BrowserFamily::chromium;
    }
    return arguments.size() >= 2 ? BrowserFamily::firefox : BrowserFamily::chromium;
}

std::string BrowserHost::browserFrom(const std::filesystem::path& executable) {
    return BrowserDesktopIds::fromExecutable(executable).value_or("");
}

BrowserHost::BrowserHost(BrowserFamily family, std::filesystem::path socket, std::string browser)
    : family_(family), browser_(std::move(browser)), socket_(std::move(socket)) {
    hello_.family = family_;
    hello_.hello = true;
    hello_.desktopID = browser_;
    hello_.browser = browser_;
}

int BrowserHost::run(int input) {
    keepInTouch(); // the browser started us: whoever listens learns so now
    for (;;) {
        pollfd waiting{input, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, lookAgainMs);
        if (ready < 0 && errno != EINTR) {
            std::cerr << "ostrel-browser-host: " << std::strerror(errno) << '\n';
            return 1;
        }
        if (ready <= 0) {
            keepInTouch();
            continue;
        }
        std::optional<std::string> message;
        try {
            message = NativeMessaging::read(input);
        } catch (const NativeMessageError& error) {
            std::cerr << "ostrel-browser-host: " << error.what() << '\n';
            return 1;
        }
        if (!message) {
            return 0;
        }
        try {
            forward(BrowserReport::fromMessage(family_, *message));
        } catch (const BrowserReportError& error) {
            std::cerr << "ostrel-browser-host: a message that is no report: " << error.what() << '\n';
            return 1;
        }
    }
}

void BrowserHost::keepInTouch() {
    if (connection_ && UnixSocket::isOpen(connection_->get())) {
        return;
    }
    connection_.reset();
    if (hello_.desktopID.empty()) {
        return; // nothing to say yet of which browser this is
    }
    connection_ = UnixSocket::connectTo(socket_);
    if (connection_ && !UnixSocket::sendAll(connection_->get(), hello_.line() + '\n', UnixSocket::Steady::now() + sendWait)) {
        connection_.reset();
    }
}

void BrowserHost::forward(BrowserReport report) {
    if (!browser_.empty()) {
        report.desktopID = browser_;
    } else if (!report.isPrivate) {
        // The extension names its browser by the engine's brand; only a browser of this family counts.
        const auto& ids = family_ == BrowserFamily::firefox ? BrowserDesktopIds::firefox() : BrowserDesktopIds::chromium();
        if (ids.contains(report.browser)) {
            report.desktopID = BrowserDesktopIds::canonical(report.browser);
        }
    }
    if (!report.desktopID.empty() && !report.isPrivate) {
        hello_.desktopID = report.desktopID;
        hello_.browser = report.browser;
    }
    const std::string line = report.line() + '\n';
    // Once more on a new connection when the one we had is gone: an application that started
    // again hears this report, not the next one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (connection_ && !UnixSocket::isOpen(connection_->get())) {
            connection_.reset();
        }
        if (!connection_) {
            connection_ = UnixSocket::connectTo(socket_);
            if (!connection_) {
                return; // the application is not running: this report is dropped
            }
        }
        if (UnixSocket::sendAll(connection_->get(), line, UnixSocket::Steady::now() + sendWait)) {
            return;
        }
        connection_.reset();
    }
}

} // namespace ostrel
