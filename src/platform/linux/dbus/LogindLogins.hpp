#pragma once

#include "platform/LoginRecords.hpp"

#include "platform/linux/dbus/BusCalls.hpp"
#include "platform/linux/dbus/BusLink.hpp"
#include "platform/linux/dbus/BusNameWatch.hpp"
#include "platform/linux/dbus/BusThread.hpp"

#include <QDBusConnection>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The user's logins as systemd-logind knows them, in the shape of the login records: each local
// graphical session of this user ("Remote" false, Type x11, wayland or mir, Class "user") becomes
// one user-process record on the line "console" with the session's name and start time, so that
// the latest console record of the user is their latest graphical login. logind is asked because
// a Wayland or X session leaves no utmp entry of its own on many distributions.
//
// It does not list terminal, ssh or greeter sessions, other users' sessions or sessions without a
// start time.
//
// The records are read on the bus thread and kept: when this is made, again whenever logind says a
// session began or ended, and when logind comes back to the bus; a read that timed out is asked
// again, so a bus that stops answering for a while is read as soon as it answers.
//
// Threading: every member may be called from any thread and answers at once from what the bus
// thread has kept; nothing waits for the bus but waitForFirstAnswer(). Make and destroy it on any
// thread; destroy it before the BusThread.
class LogindLogins final : public LoginRecords {
public:
    LogindLogins(BusThread& bus, const BusLink& system, int timeoutMs = 1000);
    ~LogindLogins() override;

    LogindLogins(const LogindLogins&) = delete;
    LogindLogins& operator=(const LogindLogins&) = delete;

    // Waits at most limit until whether logind runs and its first records are known, for a caller
    // that reads right after making it and may wait (not the main thread); returns at once on the
    // bus thread.
    void waitForFirstAnswer(std::chrono::milliseconds limit) const;

    // yes("logind") while logind owns its name on the system bus; no(reason) without a bus or
    // logind, or while the bus has not answered yet.
    Availability availability() const override;
    // The records of this user's local graphical sessions, in logind's order, as last read; empty
    // while logind is not running or has not answered yet. A session that vanishes while it is read
    // is left out.
    std::vector<LoginRecord> records() const override;
    // The login name of getuid(); empty when the password database has none.
    std::string userName() const override;
    // Seconds since boot, sleep included.
    double uptime() const override;

private:
    // All on the bus thread.
    void start();
    void read();
    void readSession(std::size_t index, const QString& path);
    void settleWhenRead();
    void keep(std::vector<LoginRecord> records);

    BusThread& bus_;
    QDBusConnection system_;
    std::string noSystem_; // why, when system_ is not connected
    int timeoutMs_;
    std::unique_ptr<BusNameWatch> logind_; // only on a connected bus

    // The bus thread's.
    std::unique_ptr<BusCalls> calls_;
    BusListener sessionNew_;
    BusListener sessionRemoved_;
    BusListener owner_;
    std::vector<std::optional<LoginRecord>> reading_; // the round in flight, in logind's order

    // Shared, under lock_.
    mutable std::mutex lock_;
    mutable std::condition_variable read_;
    bool hasRead_ = false;
    std::vector<LoginRecord> records_;
};

} // namespace ostrel
