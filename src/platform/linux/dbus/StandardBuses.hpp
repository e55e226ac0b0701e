#pragma once

#include "platform/linux/dbus/BusLink.hpp"
#include "platform/linux/dbus/BusProbe.hpp"
#include "platform/linux/dbus/BusThread.hpp"

#include <QString>

#include <chrono>
#include <optional>
#include <string>

namespace ostrel {

// The system and session buses of one LinuxPlatform, each on a QtDBus connection of its own name.
//
// Connecting runs on the bus thread, never on the caller's: both buses are first asked at once
// whether they answer (BusProbe: connect, authenticate, Hello) within the deadline, and only a bus
// that answered is handed to QtDBus, whose own connect waits for the bus with no limit of ours
// and lets libdbus abort the process when Hello goes unanswered. The constructor returns once
// both are settled, or at the deadline plus a short grace for QtDBus; a bus that is missing,
// refused us or stayed silent gives a link that is not connected and says why ("the session bus
// does not answer"), and its roles turn off with that reason while the rest start.
//
// QtDBus's own default session connection (which Qt's tray icon and menus open on the GUI thread,
// again with no limit) goes to the session bus of the process's environment. When that is the bus
// that did not answer, a connection that is not connected is put in its place, so that those
// parts of Qt go without the bus instead of hanging the application.
//
// A bus is probed once in a process: the answer the guard of Qt's connection got before the main
// loop first turned (QtSessionBusGuard) is handed in (Addresses::sessionAnswer) and that bus is not
// asked again, so a silent session bus costs one deadline, not one for the guard and one for the
// platform.
//
// Going, it closes both connections and waits (a bounded time) until QtDBus's own thread has
// deleted them, so that none is left for that thread to tear down while the process exits. Every
// copy of the links' connections must be gone by then: destroy the back ends first.
//
// Threading: make it and destroy it on threads other than the bus thread (the application makes it
// on its worker, so that the wait never holds the main loop); the links may be copied to any
// thread.
class StandardBuses {
public:
    struct Addresses {
        std::optional<std::string> system; // none: there is no system bus to reach
        std::optional<std::string> session;
        // Whether session is the bus of the process's environment, which QtDBus's default session
        // connection would reach.
        bool sessionIsQtDefault = false;
        // What a probe of the process already found of the session bus; used when it is of the
        // same address, which is then not probed again.
        std::optional<BusProbe::Answer> sessionAnswer = std::nullopt;
    };

    // How long connecting may take, and the wait for QtDBus to let go when this goes.
    static constexpr std::chrono::milliseconds defaultDeadline{2000};

    StandardBuses(BusThread& bus, const Addresses& addresses, std::chrono::milliseconds deadline = defaultDeadline);
    ~StandardBuses();

    // QtSessionBusGuard's probe and settle() at once, waiting on the caller's thread: probes the
    // session bus at address (at most the deadline) and, when it takes connections but does not
    // answer, keeps QtDBus's own default connection off it. Gives what the probe found, for the
    // platform made later (Addresses::sessionAnswer); nothing without an address.
    static std::optional<BusProbe::Answer> keepQtOffASilentSessionBus(const std::optional<std::string>& address,
                                                                      std::chrono::milliseconds deadline = defaultDeadline);

    StandardBuses(const StandardBuses&) = delete;
    StandardBuses& operator=(const StandardBuses&) = delete;

    const BusLink& system() const { return *system_; }
    const BusLink& session() const { return *session_; }

private:
    struct Connecting;

    void release();

    const std::chrono::milliseconds deadline_;
    QString systemName_;
    QString sessionName_;
    std::optional<BusLink> system_;
    std::optional<BusLink> session_;
};

} // namespace ostrel
