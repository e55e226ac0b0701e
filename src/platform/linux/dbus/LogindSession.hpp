#pragma once

#include "platform/SessionEvents.hpp"
#include "platform/linux/dbus/BusLink.hpp"
#include "platform/linux/dbus/BusThread.hpp"

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace ostrel {

// Whether the user's session is locked, from the two places a Linux desktop says so: logind's
// LockedHint on the session (set by the desktop's lock screen, also seen by other programs) and the
// session bus's org.freedesktop.ScreenSaver (Active while the screen saver or lock shows). Either
// one locked makes the session locked; subscribers hear each change of that merged state once.
//
// The session is the one logind finds for pid; when pid is in none (a program started by the
// user's service manager), the user's display session, as logind names it for uid. A service that
// leaves the bus counts as not locked by it until it comes back, when it is read again.
//
// It does not lock or unlock anything and does not tell a blank screen from a locked one beyond
// what the two services report.
//
// Threading: every member may be called from any thread. The state is kept on the bus thread from
// the services' signals and read under a lock, so that no read waits for the bus; events reach
// each subscriber on its executor, in order. Destroy it before the BusThread.
class LogindSession final : public SessionEvents {
public:
    // Each bus call is bounded by timeoutMs. A bus that is not connected leaves its service out,
    // with the link's reason. Until the services first answer it is not available, with the reason.
    LogindSession(BusThread& bus, const BusLink& system, const BusLink& session, int pid, unsigned uid,
                  int timeoutMs = 1000);
    ~LogindSession() override;

    LogindSession(const LogindSession&) = delete;
    LogindSession& operator=(const LogindSession&) = delete;

    // Waits at most limit for both services' first answer, so that isLocked() right after is the
    // machine's, for a caller that may wait (not the main thread); returns at once on the bus thread.
    void waitForFirstAnswer(std::chrono::milliseconds limit) const;

    // yes("logind"), yes("screen saver") or yes("logind, screen saver") after what serves now;
    // no(reason) when neither does.
    Availability availability() const override;
    bool isLocked() const override;
    Subscription subscribe(Executor& executor, Callback callback) override;

private:
    // One of the two services, as the bus thread knows it.
    struct Source {
        bool serving = false;
        bool locked = false;
        bool answered = false; // has answered (or failed) once since the start
        std::string reason;
        std::uint64_t generation = 0; // replies of an older generation are stale
    };

    void start();
    void findSession();
    void findDisplaySession(std::uint64_t generation);
    void readDisplay(const QString& userPath, std::uint64_t generation);
    void followSession(const QString& path, std::uint64_t generation);
    void readHint(std::uint64_t generation);
    void logindFailed(const std::string& reason, std::uint64_t generation);
    void logindGone();
    void readScreenSaver();
    void screenSaverGone();
    // Merges the two, tells subscribers of a change and wakes whoever waits for the first answer.
    void publish();

    BusThread& bus_;
    QDBusConnection system_;
    QDBusConnection session_;
    const std::string noSystem_; // why, when a connection is not connected
    const std::string noSession_;
    const int pid_;
    const unsigned uid_;
    const int timeoutMs_;

    // Bus thread only.
    Source logind_;
    Source screenSaver_;
    QString sessionPath_;
    BusListener logindOwner_;
    BusListener hintChanges_;
    BusListener logindCall_;
    BusListener screenSaverOwner_;
    BusListener screenSaverChanges_;
    BusListener screenSaverCall_;

    mutable std::mutex lock_;
    mutable std::condition_variable answered_;
    bool locked_ = false;
    bool bothAnswered_ = false;
    Availability availability_;

    Subscribers<SessionEvent> subscribers_;
};

} // namespace ostrel
