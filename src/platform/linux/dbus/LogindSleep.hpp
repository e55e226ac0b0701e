#pragma once

#include "core/foundation/FileDescriptor.hpp"
#include "platform/Availability.hpp"
#include "platform/Executor.hpp"
#include "platform/Subscription.hpp"
#include "platform/Workspace.hpp"
#include "platform/linux/dbus/BusLink.hpp"
#include "platform/linux/dbus/BusThread.hpp"

#include <QDBusConnection>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace ostrel {

// The machine's sleep and wake from systemd-logind, as the workspace's willSleep and didWake
// events. While the machine is awake it holds a "delay" sleep inhibitor, so that logind waits for
// us before it suspends: on PrepareForSleep(true) every subscriber gets willSleep, and only once
// all of them have had it is the inhibitor let go (logind gives up waiting after its own limit,
// InhibitDelayMaxSec). On the way back it takes a new inhibitor and reports didWake. When logind
// restarts, the inhibitor is taken again from the new one.
//
// It never blocks or refuses sleep (no "block" inhibitor), never asks the machine to sleep, and
// reports nothing of lid or idle actions that do not end in a sleep.
//
// Threading: every member may be called from any thread; its state lives on the bus thread and
// events reach each subscriber on its executor, in order. Destroy it before the BusThread.
class LogindSleep {
public:
    static constexpr const char* defaultReason = "Noting the time the computer goes to sleep";

    // why: the reason logind shows for the inhibitor. Waits up to timeoutMs (when not called on the
    // bus thread) for the first inhibitor, so that availability() right after is the machine's.
    LogindSleep(BusThread& bus, const BusLink& system, std::string why = defaultReason, int timeoutMs = 1000);
    ~LogindSleep();

    LogindSleep(const LogindSleep&) = delete;
    LogindSleep& operator=(const LogindSleep&) = delete;

    // yes("logind") while logind is on the system bus (also when it refuses the inhibitor: the
    // events still come, without the delay); no(reason) without a bus that answers, or without logind.
    Availability availability() const;

    // willSleep and didWake events, without an app.
    Subscription subscribe(Executor& executor, Workspace::Callback callback);

private:
    void start();
    void takeInhibitor();
    void prepareForSleep(bool sleeping);
    void logindGone();
    void setServing(bool serving, std::string reason);

    BusThread& bus_;
    QDBusConnection system_;
    const std::string noSystem_; // why, when system_ is not connected
    const std::string why_;
    const int timeoutMs_;

    // Bus thread only.
    std::optional<FileDescriptor> inhibitor_;
    std::uint64_t generation_ = 0; // inhibitor replies of an older generation are let go at once
    BusListener logindOwner_;
    BusListener prepareForSleep_;
    BusListener inhibitCall_;

    mutable std::mutex lock_;
    std::condition_variable answered_;
    bool firstAnswer_ = false;
    Availability availability_;

    Subscribers<WorkspaceEvent> subscribers_;
};

} // namespace ostrel
