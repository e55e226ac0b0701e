#pragma once

#include "platform/linux/dbus/BusProbe.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace ostrel {

// Keeps QtDBus's own default session connection off a session bus that takes connections but does
// not answer. QtDBus makes that connection on whichever thread first asks (the GUI thread, for
// Qt's tray icon and menus) and waits for the bus with no limit of ours; a connection that is not
// connected, registered first under the name it looks for, is what it then finds.
//
// The bus is probed (BusProbe: connect, authenticate, Hello, at most the deadline) on a thread of
// the guard's own from the moment the guard is made, so the main thread goes on with its start
// meanwhile (the QApplication, the fonts, the single-instance lock, the preferences). settle()
// waits for the answer where Qt may first reach for the bus: before the main loop first turns.
//
// Threading: make it on any thread; call settle() and destroy it on one thread, settle() once a
// QCoreApplication exists. The destructor joins the probe's thread, which ends by the deadline.
class QtSessionBusGuard {
public:
    // address: the session bus of the process's environment; none, and nothing is probed.
    QtSessionBusGuard(std::optional<std::string> address, std::chrono::milliseconds deadline);
    ~QtSessionBusGuard();

    QtSessionBusGuard(const QtSessionBusGuard&) = delete;
    QtSessionBusGuard& operator=(const QtSessionBusGuard&) = delete;

    // Waits for the probe and, when the bus stayed silent, keeps QtDBus's default session
    // connection off it. Gives what the probe found, for the platform made later
    // (StandardBuses::Addresses::sessionAnswer); nothing without an address. Later calls give the
    // same answer and wait no more.
    std::optional<BusProbe::Answer> settle();

    // Registers the connection that is not connected under QtDBus's name for its default session
    // connection, unless QtDBus made that connection already (then it says so in the log).
    static void keepQtOffTheSessionBus();

private:
    std::optional<std::string> address_;
    std::optional<BusProbe::Result> result_; // the probe's thread writes it, settle() reads it after the join
    std::thread probe_;
    bool settled_ = false;
};

} // namespace ostrel
