#pragma once

#include "platform/AppInfo.hpp"
#include "platform/LoginItems.hpp"
#include "platform/Platform.hpp"
#include "platform/Settings.hpp"
#include "platform/linux/XdgAutostart.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The roles on a Linux desktop: the machine's services over D-Bus (logind, the screen saver,
// UPower, NetworkManager, GeoClue, the Secret Service), idle time from the X server or the
// compositor, starting at login through an autostart entry; every other role "not available"
// until it has a back end. Makes the bus thread and the connections to the standard buses (or to
// the buses an environment names); a role whose bus or service is missing answers "not available"
// and the system goes on as without that permission.
//
// Needs a QCoreApplication in the process (the application's, or one the caller makes). Build and
// destroy it on one thread; the roles may then be used from any thread.
class LinuxPlatform {
public:
    struct Options {
        Settings& settings; // the location consent
        XdgAutostart::Paths autostart = XdgAutostart::userPaths();
        // Where the buses are: DBUS_SYSTEM_BUS_ADDRESS, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR,
        // and DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE for the idle time.
        AppInfo::Environment environment = AppInfo::processEnvironment();
    };

    // One role's answer to "can it be used here", for the developer tool and the log.
    struct RoleState {
        std::string role;
        Availability availability;
    };

    // Connects and starts every back end; each waits (about a second at most) for its service's
    // first answer, so that a read right after this sees the machine and not the defaults.
    explicit LinuxPlatform(Options options);
    ~LinuxPlatform();

    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    Platform platform();
    LoginItems& loginItems();

    // Every role in a fixed order, each asked now.
    std::vector<RoleState> roles() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace ostrel
