#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace ostrel::test {

// Points the libraries that find the session bus in the environment (libsecret, GIO, Evolution Data
// Server's clients) at a private bus while it lives, and puts the test environment's value back
// afterwards.
class SessionBusAddress {
public:
    explicit SessionBusAddress(const std::string& address) {
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            old_ = old;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SessionBusAddress() {
        if (old_) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", old_->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }
    SessionBusAddress(const SessionBusAddress&) = delete;
    SessionBusAddress& operator=(const SessionBusAddress&) = delete;

private:
    std::optional<std::string> old_;
};

} // namespace ostrel::test
