#include "BrowserHost.hpp"

#include "platform/UnixSocket.hpp"
#include "platform/linux/NativeMessaging.hpp"

#include <chrono>
#include <iostream>

namespace ostrel {

namespace {

// A report that the application does not take within this long is dropped: the browser waits for
// nobody.
constexpr std::chrono::milliseconds sendWait{500};

} // namespace

BrowserFamily BrowserHost::familyFrom(const std::vector<std::string>& arguments) {
    if (!arguments.empty() && arguments.front().starts_with("chrome-extension://")) {
        return BrowserFamily::chromium;
    }
    return arguments.size() >= 2 ? BrowserFamily::firefox : BrowserFamily::chromium;
}

BrowserHost::BrowserHost(BrowserFamily family, std::filesystem::path socket)
    : family_(family), socket_(std::move(socket)) {}

int BrowserHost::run(int input) {
    for (;;) {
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

void BrowserHost::forward(const BrowserReport& report) {
    if (!connection_) {
        connection_ = UnixSocket::connectTo(socket_);
        if (!connection_) {
            return; // the application is not running: this report is dropped
        }
    }
    const std::string line = report.line() + '\n';
    if (!UnixSocket::sendAll(connection_->get(), line, UnixSocket::Steady::now() + sendWait)) {
        // The application went: the next report connects again.
        connection_.reset();
    }
}

} // namespace ostrel
