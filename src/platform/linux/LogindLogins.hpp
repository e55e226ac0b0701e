#pragma once

#include "platform/LoginRecords.hpp"

#include "platform/linux/BusLink.hpp"
#include "platform/linux/BusNameWatch.hpp"
#include "platform/linux/BusThread.hpp"

#include <QDBusConnection>

#include <memory>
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
// Threading: every member may be called from any thread. Whether logind runs is followed on the bus
// thread (BusNameWatch) and answered at once; the constructor waits for the first answer at most
// timeoutMs, so that a read right after it sees the machine. records() asks logind afresh with
// blocking calls of at most timeoutMs each.
class LogindLogins final : public LoginRecords {
public:
    LogindLogins(BusThread& bus, const BusLink& system, int timeoutMs = 1000);

    // yes("logind") while logind owns its name on the system bus; no(reason) without a bus or
    // logind, or while the bus has not answered yet.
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
    std::unique_ptr<BusNameWatch> logind_; // only on a connected bus
};

} // namespace ostrel
