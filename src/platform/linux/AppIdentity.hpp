#pragma once

#include "platform/AppInfo.hpp"
#include "platform/linux/xdg/DesktopEntries.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrel {

// What a window says about its program: its WM_CLASS, the executable of its process, and the
// application ids it states of itself.
struct WindowOwner {
    std::string wmClass;    // WM_CLASS class ("Gnome-calculator"), "" when unset
    std::string wmInstance; // WM_CLASS instance ("gnome-calculator"), "" when unset
    std::optional<std::filesystem::path> executable; // /proc/PID/exe as read, when readable
    // The ids the window gives itself, the most trusted first: a desktop-file id
    // ("org.xfce.mousepad"), or one with ".desktop" or a whole path, as toolkits write them.
    std::vector<std::string> statedIDs;
};

// The installed app a window belongs to, or how to show it when it is none.
struct IdentifiedApp {
    std::optional<std::string> id; // the desktop-file id; nothing when no installed app matches
    std::string name;              // the entry's shown Name, else the window's class (else instance)
    std::string path;              // the desktop file, else the executable, else ""

    friend bool operator==(const IdentifiedApp&, const IdentifiedApp&) = default;
};

// Which installed application a window belongs to, by the ways desktops tell it: the first id the
// window states that an entry has (exactly, else ignoring case); else the entry whose
// StartupWMClass is the window's class (else its instance); else the entry whose id is the class
// (else the instance), ignoring case; else the entry whose Exec program is the process's
// executable. Only Type=Application entries that are not Hidden count; NoDisplay ones do, since
// their windows still belong to them.
//
// Several entries often start one program (an app and its settings dialog, an office suite's
// parts): among them the one whose id or StartupWMClass is like the class or instance wins (case
// ignored, and an id "org.xfce.mousepad" is like "mousepad"), else the one whose Exec passes no
// argument but files, else the one not marked NoDisplay. When that still leaves several (an
// interpreter or "env" running different scripts), the executable tells nothing and matches none.
//
// It reads no window and no process: the caller passes what it read. The index is the snapshot
// it was given; a newer one needs a new AppIdentity.
//
// Threading: every member may be called from any thread. The executables of the entries are
// resolved once, at the first lookup that needs them.
class AppIdentity {
public:
    // environment gives the PATH that Exec programs are looked up in.
    AppIdentity(std::shared_ptr<const DesktopEntries> entries, AppInfo::Environment environment);

    IdentifiedApp identify(const WindowOwner& owner) const;

    const DesktopEntries& entries() const { return *entries_; }

    // The application a startup id names, as launchers following the startup-notification
    // library write it ("LAUNCHER/APP/PID-SEQUENCE-HOST_TIMESTAMP", the app often a desktop-file
    // id); nothing for ids of other forms ("_TIME123", "host+1-2-3_TIME4").
    static std::optional<std::string> startupApplication(std::string_view startupID);

private:
    // One entry that starts an executable, with what the tie-break between such entries reads.
    struct Starter {
        const DesktopEntry* entry = nullptr;
        bool plain = false; // its Exec passes nothing but the files it opens
    };

    const DesktopEntry* stated(const std::vector<std::string>& ids) const;
    const DesktopEntry* byExecutable(const WindowOwner& owner) const;

    std::shared_ptr<const DesktopEntries> entries_;
    AppInfo::Environment environment_;
    mutable std::once_flag resolved_;
    // Resolved executable -> the entries that start it, in scan order.
    mutable std::unordered_map<std::string, std::vector<Starter>> executables_;
};

} // namespace ostrel
