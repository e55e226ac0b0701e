#pragma once

#include "platform/AppInfo.hpp"
#include "platform/LoginItems.hpp"
#include "platform/Platform.hpp"
#include "platform/Settings.hpp"
#include "platform/linux/dbus/BusProbe.hpp"
#include "platform/linux/dbus/QtSessionBusGuard.hpp"
#include "platform/linux/xdg/XdgAutostart.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class DesktopAppIndex;

// The roles on a Linux desktop: the machine's services over D-Bus (logind, the screen saver,
// UPower, NetworkManager, GeoClue, the Secret Service), idle time from the X server or the
// compositor, running apps, windows and screens from the X server and its window manager in an X11
// session, and in a Wayland session apps, windows and screens from our compositor helper
// (org.ostrel.Compositor1, see README.md; not available, with its reason, until it answers; the
// screens come from the application's own Qt while it does not), sound from the PulseAudio server (also
// PipeWire's), opening through the desktop's opener, starting at login through an autostart
// entry, less motion from GNOME's settings (in a desktop session), the front browser tab through
// our browser extension, the desktop's calendars from Evolution Data Server. Makes
// the bus thread, the connections to the standard buses (or to the buses an environment names)
// and to the X display; a role whose bus, display or service is missing, or whose bus does not
// answer in time, answers "not available" with the reason and the system goes on as without that
// permission.
//
// Needs a QCoreApplication in the process (the application's, or one the caller makes). Build it on
// one thread and destroy it on that one or another (the application builds it on its worker and
// destroys it on the main thread), never both at once; the roles may be used from any thread.
// Destroying it stops every back end and its threads, closes the buses and joins the bus thread, in
// that order, before it returns: destroy it before the QCoreApplication, and before main returns.
class LinuxPlatform {
public:
    struct Options {
        Settings& settings; // the location consent
        XdgAutostart::Paths autostart = XdgAutostart::userPaths();
        // Where the buses are: DBUS_SYSTEM_BUS_ADDRESS, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR,
        // and DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE for the idle time.
        AppInfo::Environment environment = AppInfo::processEnvironment();
        // The screens as the application's own toolkit sees them, for a session whose X11 back end
        // cannot say (Wayland); may be null. Outlives the platform.
        Displays* screens = nullptr;
        // The desktop entries of the applications folders, already read: the application makes
        // the index on a worker so that its main thread reads no desktop file. When null the
        // platform makes one of the environment's folders, reading them on the calling thread.
        std::shared_ptr<DesktopAppIndex> applications = nullptr;
        // What guardQtSessionBus() found of the session bus: that bus is then not probed again.
        std::optional<BusProbe::Answer> sessionAnswer = std::nullopt;
        // The user's zone (an IANA id), where the desktop calendars' floating and all-day times
        // are read; the host's when empty.
        std::string calendarZone = {};
    };

    // One role's answer to "can it be used here", for the developer tool and the log.
    struct RoleState {
        std::string role;
        Availability availability;
    };

    // Connects and starts every back end. Connecting to the buses runs on the bus thread and takes
    // at most about two seconds, whatever the buses do; the back ends then ask their services on
    // the bus thread, and until a service answers its role reads as not available (or not yet
    // read). Nothing here waits for a service.
    explicit LinuxPlatform(Options options);

    // Waits, limit at most (a second for the application's start), until the services first
    // answered, so that a read right after this sees the machine and not the defaults: for a caller
    // that reads once at its start. Call it off the main thread in the application (its wait would
    // hold the main loop).
    void waitForFirstAnswers(std::chrono::milliseconds limit = std::chrono::seconds(1)) const;
    // For a quit, before the services that read go: the desktop's calendars end the reads under
    // way and find nothing from now on, so that nobody waits on a calendar service that hangs.
    void stopReadingCalendars();

    // The guard of QtDBus's own default connection for the session bus of the process's
    // environment, its probe already under way on a thread of its own: settle() it before the main
    // loop first runs, and hand what it gives to Options::sessionAnswer of the platform made later
    // in the process. Make it early (before the QApplication) so that the probe, at most
    // StandardBuses::defaultDeadline, runs while the main thread starts.
    static std::unique_ptr<QtSessionBusGuard> guardQtSessionBus();
    ~LinuxPlatform();

    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    Platform platform();
    LoginItems& loginItems();
    // In a Wayland session, asks our compositor helper to keep the window of this process with
    // that title above every other window, once it has reached the helper (CompositorKeepAbove).
    // Elsewhere nothing: an X11 window manager takes the request from the window itself. Any thread.
    void keepOwnWindowAbove(const std::string& title);
    // Whether our compositor helper places and reports this process's windows (a Wayland session).
    bool placesOwnWindows() const;
    // In a Wayland session, through our compositor helper (CompositorOwnWindows): where the
    // compositor shows the window of this process with that title (top-left origin, y downward),
    // its frames as they change, and putting it at a frame. Elsewhere nothing, no reports, and
    // nothing is done: the window reads and sets its own place. Any thread.
    std::optional<Rect> ownWindowFrame(const std::string& title) const;
    [[nodiscard]] Subscription watchOwnWindow(const std::string& title, Executor& executor,
                                              std::function<void(const Rect& frame)> callback);
    void placeOwnWindow(const std::string& title, const Rect& frame);
    // The desktop entries of the applications folders, kept up to date.
    const DesktopAppIndex& applications() const;

    // Every role in a fixed order, each asked now.
    std::vector<RoleState> roles() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace ostrel
