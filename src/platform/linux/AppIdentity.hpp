#pragma once

#include "platform/AppInfo.hpp"
#include "platform/linux/DesktopEntries.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ostrel {

// What a window says about its program: its WM_CLASS and the executable of its process.
struct WindowOwner {
    std::string wmClass;    // WM_CLASS class ("Gnome-calculator"), "" when unset
    std::string wmInstance; // WM_CLASS instance ("gnome-calculator"), "" when unset
    std::optional<std::filesystem::path> executable; // /proc/PID/exe as read, when readable
};

// The installed app a window belongs to, or how to show it when it is none.
struct IdentifiedApp {
    std::optional<std::string> id; // the desktop-file id; nothing when no installed app matches
    std::string name;              // the entry's shown Name, else the window's class (else instance)
    std::string path;              // the desktop file, else the executable, else ""

    friend bool operator==(const IdentifiedApp&, const IdentifiedApp&) = default;
};

// Which installed application a window belongs to, by the ways desktops tell it: the entry whose
// StartupWMClass is the window's class (else its instance); else the entry whose id is the class
// (else the instance), ignoring case; else the entry whose Exec program is the process's
// executable. Only Type=Application entries that are not Hidden count; NoDisplay ones do, since
// their windows still belong to them. An executable that several entries start (an interpreter,
// "env") tells nothing and matches none of them.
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

private:
    const DesktopEntry* byExecutable(const std::filesystem::path& executable) const;

    std::shared_ptr<const DesktopEntries> entries_;
    AppInfo::Environment environment_;
    mutable std::once_flag resolved_;
    // Resolved executable -> entry, or nullptr when several entries start it.
    mutable std::unordered_map<std::string, const DesktopEntry*> executables_;
};

} // namespace ostrel
