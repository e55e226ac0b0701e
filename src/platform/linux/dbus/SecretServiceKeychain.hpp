#pragma once

#include "platform/Keychain.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace ostrel {

// The user's secrets in the desktop's Secret Service (gnome-keyring, KWallet's bridge, KeePassXC),
// through libsecret. Each secret is one item of the default collection under our own schema
// ("org.ostrel.Ostrel.Secret", attributes "service" and "account"): items other programs stored
// with the same attributes are never read, replaced or removed. There is no fallback: without a
// Secret Service nothing is stored anywhere.
//
// Each call makes its own Secret Service proxy on the session bus, at the address libsecret and GIO
// take from the process environment (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus), so a
// keyring daemon that restarted or a bus that came later is simply found again; the bus going away
// never ends the process. Nothing runs on a GLib main loop of the application's: each call waits
// on a private one.
//
// Every call is bounded: past the time limit (60 s, long enough for the user to answer an unlock
// prompt) it is cancelled and fails instead of hanging.
//
// Threading: every member may be called from any thread and blocks until the service answered or
// the time limit passed; calls are independent of each other.
class SecretServiceKeychain final : public Keychain {
public:
    static constexpr std::chrono::milliseconds defaultTimeLimit{60'000};

    explicit SecretServiceKeychain(std::chrono::milliseconds timeLimit = defaultTimeLimit);

    // Whether the Secret Service answered the first time it was asked (opening a session with it);
    // asked once, on the first call, and remembered for the object's life.
    Availability availability() const override;
    // Nothing when none is stored, the store cannot be reached, stays locked or the time ran out.
    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    // unavailable when no Secret Service can be reached; failed when it refused or the time ran
    // out, leaving any earlier secret in place.
    Status write(const std::string& service, const std::string& account, const std::string& secret) override;
    // success also when nothing was stored; unavailable and failed as for write().
    Status remove(const std::string& service, const std::string& account) override;

private:
    std::chrono::milliseconds timeLimit_;
    mutable std::mutex lock_;
    mutable std::optional<Availability> availability_;
};

} // namespace ostrel
