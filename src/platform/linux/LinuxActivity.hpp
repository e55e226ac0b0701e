#pragma once

#include "platform/AppInfo.hpp"
#include "platform/UserActivity.hpp"
#include "platform/linux/dbus/BusThread.hpp"

#include "platform/linux/dbus/BusLink.hpp"
#include "platform/linux/wayland/WaylandIdleMonitor.hpp"
#include "platform/linux/x11/X11InputAlarm.hpp"

#include <QDBusConnection>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace ostrel {

// The user's idle time and keeping the machine awake on a Linux desktop. Idle time comes from the
// X server's screen-saver extension on an X11 session and from Mutter's idle monitor on a Wayland
// one (Xwayland's idle time only counts input to X clients, so it is never asked there). KDE
// Plasma's Wayland session has no Mutter: there it is org.freedesktop.ScreenSaver's
// GetSessionIdleTime, served by KDE's screen locker, which answers in milliseconds and refuses with
// NotSupported where it cannot tell; on another Wayland desktop without Mutter that service is
// asked in Mutter's stead. Where it cannot say either (KWin 5.27 refuses), and for the next input
// there, the compositor's own idle notifications tell (WaylandIdleMonitor). Whether
// someone keeps the display awake is asked of logind's block inhibitors and of GNOME's session
// manager; holding the machine awake takes a logind "idle" inhibitor whose descriptor the WakeLock
// holds.
//
// It keeps no state of its own between reads beyond the X connection and the Wayland idle monitor
// (made at the first read or watch that needs it, and again after it broke): every answer is asked for
// when it is wanted, each call bounded by the time-out, and any failure reads as "cannot say"
// (absent, false, an empty WakeLock). It never starts a service or a display.
//
// Threading: every member may be called from any thread, the bus thread included; the X connection
// is used by one caller at a time.
class LinuxActivity final : public UserActivity {
public:
    // Where idle time comes from.
    struct IdleSource {
        enum class Kind { x11, mutter, screenSaver, none };

        Kind kind = Kind::none;
        std::string display; // the X display name (":0") for x11
        std::string reason;  // why there is none
        // The Wayland display whose idle notifications stand in where Mutter is missing and the
        // screen saver service cannot say (mutter, screenSaver); empty: none is asked.
        std::string wayland;

        static IdleSource x11(std::string display) { return {Kind::x11, std::move(display), {}, {}}; }
        static IdleSource mutter(std::string wayland = {}) { return {Kind::mutter, {}, {}, std::move(wayland)}; }
        static IdleSource screenSaver(std::string wayland = {}) {
            return {Kind::screenSaver, {}, {}, std::move(wayland)};
        }
        static IdleSource none(std::string reason) { return {Kind::none, {}, std::move(reason), {}}; }

        friend bool operator==(const IdleSource&, const IdleSource&) = default;
    };

    // A Wayland session (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland") gives Mutter even when
    // DISPLAY is set too, or the screen saver service where XDG_CURRENT_DESKTOP names KDE, each with
    // WAYLAND_DISPLAY (libwayland's "wayland-0" when unset) for the idle notifications; else a set
    // DISPLAY gives X11 on it; else none. Empty values count as unset.
    static IdleSource idleSourceFrom(const AppInfo::Environment& environment);

    // system: logind's bus; session: Mutter's and GNOME's session manager's bus. Either may be
    // disconnected. timeoutMs bounds each call and each X reply. The bus thread is not needed:
    // nothing here listens, every answer is a call of the caller's own.
    LinuxActivity(BusThread& bus, const BusLink& system, const BusLink& session, IdleSource source,
                  int timeoutMs = 1000);
    ~LinuxActivity() override;

    LinuxActivity(const LinuxActivity&) = delete;
    LinuxActivity& operator=(const LinuxActivity&) = delete;

    // By the idle source: yes for a display; for Mutter while it owns its name on the session bus,
    // and where it does not, the stand-in that reads the idle time now (the screen saver service,
    // the compositor's idle notifications) or no with why; yes for the screen saver service while the
    // session bus is connected, and for the screen saver service without one while a Wayland display
    // is named, else no with the reason; whether the display or the service answers shows in
    // idleSeconds().
    Availability availability() const override;
    // X11: the screen saver's time since the last input (opening the display on the first read and
    // again after it broke); Mutter: GetIdletime, or the screen saver's answer when Mutter is not on
    // the bus; the screen saver service: GetSessionIdleTime. Where the screen saver service cannot
    // say, the Wayland idle monitor's reading (0 within its standing time-out of the last input;
    // see WaylandIdleMonitor). Absent when every source fails, refuses or does not answer in time,
    // and always with no source.
    std::optional<double> idleSeconds() const override;
    // X11: yes while a display is named (a display that fails then calls the waiters back, as a
    // broken watch does); Mutter: yes while the session bus is connected; the screen saver service:
    // yes while a Wayland display is named (a compositor without idle notifications, or one that
    // goes, then calls back as a broken watch does); else no.
    Availability nextInputAvailability() const override;
    // X11: the display's SYNC alarm, made on the first watch and again after it broke; Mutter:
    // AddUserActiveWatch and its WatchFired signal, the watch removed when cancelled first, and
    // where Mutter is not on the bus the Wayland idle monitor's watch; the screen saver service: the
    // Wayland idle monitor's watch; any failure calls back. Without a way to tell, calls back at once.
    Subscription watchNextInput(Executor& executor, std::function<void()> callback) override;
    // True when logind lists an "idle" block inhibitor or GNOME's session manager says idle is
    // inhibited; false when neither does or neither answers. Our own WakeLocks count too.
    bool displayKeptAwake() const override;
    // A logind "idle" block inhibitor in our name; empty when logind refuses, is missing or does not
    // answer in time.
    WakeLock keepAwake(const std::string& reason) override;

private:
    std::optional<double> x11IdleSeconds() const;
    std::optional<double> mutterIdleSeconds() const;
    std::optional<double> screenSaverIdleSeconds() const;
    // Whether Mutter's idle monitor has an owner on the session bus; nothing when the bus does not say.
    std::optional<bool> mutterRuns() const;
    // Mutter's monitor where it runs; elsewhere the first stand-in that can say now, else why none.
    Availability mutterAvailability() const;
    std::optional<double> waylandIdleSeconds() const;
    Subscription mutterNextInput(Executor& executor, std::function<void()> callback);

    // The Wayland idle monitor, made on first use and again after it broke; shared with the watches
    // that fall back to it from Mutter's bus thread.
    struct WaylandMonitors {
        WaylandMonitors(std::string display, int timeoutMs) : display(std::move(display)), timeoutMs(timeoutMs) {}

        const std::string display;
        const int timeoutMs;
        std::mutex lock;
        std::shared_ptr<WaylandIdleMonitor> monitor; // guarded by lock

        std::shared_ptr<WaylandIdleMonitor> get();
    };

    struct XcbCloser {
        void operator()(xcb_connection_t* connection) const;
    };

    QDBusConnection system_;
    QDBusConnection session_;
    const std::string noSession_; // why, when session_ is not connected
    const IdleSource source_;
    BusThread& bus_;
    const int timeoutMs_;
    mutable std::mutex xLock_;
    mutable std::unique_ptr<xcb_connection_t, XcbCloser> x_; // guarded by xLock_
    mutable int screen_ = 0;                                  // x_'s default screen; guarded by xLock_
    std::mutex alarmLock_;
    std::unique_ptr<X11InputAlarm> alarm_; // guarded by alarmLock_
    const std::shared_ptr<WaylandMonitors> wayland_; // null without a Wayland display to ask
};

} // namespace ostrel
