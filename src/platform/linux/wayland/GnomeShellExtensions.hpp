#pragma once

#include "platform/WindowAccessibility.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// A GNOME Shell extension turned on the way GNOME keeps it: the enabled-extensions key of
// org.gnome.shell (and out of disabled-extensions), which the Shell reads at every login, and the
// running Shell's Extensions service (org.gnome.Shell.Extensions on org.gnome.Shell), which
// starts an extension it knows at once. The Shell knows only the extensions it found at its
// start: one added later is refused by the service and loaded at the next login from the key.
//
// The key goes through the process's own GSettings (dconf on the session bus of the process's
// environment in a desktop session; GSETTINGS_BACKEND decides); the service is asked on the bus at
// the address given.
//
// Threading: any thread; every member blocks (a settings write waits until it is stored, a call
// for at most its time-out).
class GnomeShellExtensions {
public:
    // What the running Shell made of the extension.
    struct ShellAnswer {
        enum class Kind {
            running,  // enabled and started
            starting, // it knows it and turned it on; it starts as the settings change reaches it
            unknown,  // it does not know it: it was added after the Shell started
            noShell,  // no Shell answers on that bus
            busy,     // it took the call and did not answer in time: it may still start it, or not know it
            failed,   // it knows it and could not run it: detail says why
        };
        Kind kind = Kind::noShell;
        std::string detail = {};
    };

    // The keys as they are now.
    struct Keys {
        std::vector<std::string> enabled;
        std::vector<std::string> disabled;
        bool userExtensionsOff = false; // disable-user-extensions: the Extensions app's main switch
    };

    // Whether this process's GSettings has GNOME Shell's schema at all.
    static bool schemaInstalled();
    // org.gnome.shell's extension keys; nothing without the schema.
    static std::optional<Keys> keys();
    // Adds uuid to enabled-extensions after the others, takes it out of disabled-extensions, and
    // waits until the change is stored. Nothing when it is on, else a sentence why not: no schema,
    // keys locked by the administrator, or every user extension turned off in the Extensions app
    // (the keys are written all the same, so that it runs once they are turned on again).
    static std::optional<std::string> enableInSettings(const std::string& uuid);
    // Asks the Shell on the bus at busAddress to enable uuid, then how the extension stands.
    static ShellAnswer enableInShell(const std::string& busAddress, const std::string& uuid,
                                     std::chrono::milliseconds timeout);

    // How uuid stands now when it does not run: turned off (in the Extensions app, by the student
    // or any other program, or every user extension), or failed with the Shell's reason; nothing
    // while it runs, when no Shell answers, or when the Shell does not know it. Asks the Shell on
    // the bus at busAddress (GetExtensionInfo) and reads GNOME's keys.
    static std::optional<WindowHelperStatus> standing(const std::string& busAddress, const std::string& uuid,
                                                      std::chrono::milliseconds timeout);
};

} // namespace ostrel
