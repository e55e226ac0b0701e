#pragma once

#include "platform/LoginRecords.hpp"

#include "platform/linux/BusLink.hpp"

#include <QDBusConnection>

#include <string>

namespace ostrel {

// The user's logins as systemd-logind knows them, in the shape of the login records: each local
// graphical session of this user ("Remote" false, Type x11, wayland or mir, Class "user") becomes
// one user-process record on the line "console" with the session's name and start time, so that
// the latest console record of the user is their latest graphical login. logind is asked because
// a Wayland or X session leaves no utmp entry of its own on many distributions.
//
// It does not list terminal, ssh or greeter sessions, other users' sessions or sessions without a
// start time; it keeps nothing between calls.
//
// Threading: every member may be called from any thread; each call asks logind afresh with
// blocking calls of at most timeoutMs each (no event loop needed).
class LogindLogins final : public LoginRecords {
public:
    explicit LogindLogins(const BusLink& system, int timeoutMs = 1000);

    // yes("logind") when logind owns its name on the system bus; no(reason) without a bus or logind.
    Availability availability() const override;
    // The records of this user's local graphical sessions, in logind's order; empty when logind
    // cannot be asked. A session that vanishes while it is read is left out.
    std::vector<LoginRecord> records() const override;
    // The login name of getuid(); empty when the password database has none.
    std::string userName() const override;
    // Seconds since boot, sleep included.
    double uptime() const override;

private:
    QDBusConnection system_;
    std::string noSystem_; // why, when system_ is not connected
    int timeoutMs_;
};

} // namespace ostrel
