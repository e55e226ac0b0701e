#pragma once

#include "platform/AppInfo.hpp"
#include "platform/LoginItems.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Starting at login on a Linux desktop: a desktop entry for this application in the user's
// autostart folder, which the session starts when the user logs in. Only the file named after the
// application id is ever written or removed; the other entries in the folder are the user's.
// Entries are read with BoundedFile, whole or not at all: one that is a pipe, a device or over
// 64 KiB reads as not starting the application, and says so in the log (category "autostart"),
// never holding the caller.
//
// Threading: every member may be called from any thread; two writers at once both leave a whole
// file, the last one wins.
class XdgAutostart final : public LoginItems {
public:
    struct Paths {
        std::filesystem::path folder;
        std::optional<std::filesystem::path> executable;
        std::vector<std::filesystem::path> systemFolders;
    };

    // The user's autostart folder ($XDG_CONFIG_HOME/autostart when that is absolute, else
    // $HOME/.config/autostart, the password database's home when HOME is unset or empty), this
    // process's own executable (nothing when /proc/self/exe cannot be read or names a deleted file)
    // and the system's autostart folders (autostart in each absolute folder of $XDG_CONFIG_DIRS,
    // /etc/xdg when unset or empty).
    static Paths userPaths(const AppInfo::Environment& environment = AppInfo::processEnvironment());

    // folder: the autostart folder (made on the first registration); executable: the program the
    // entry starts, nothing when it is unknown; systemFolders: where an entry of the same id may
    // start the application for every user, most important first (the user's entry overrides it).
    XdgAutostart(std::filesystem::path folder, std::optional<std::filesystem::path> executable,
                 std::vector<std::filesystem::path> systemFolders = {});
    explicit XdgAutostart(Paths paths)
        : XdgAutostart(std::move(paths.folder), std::move(paths.executable), std::move(paths.systemFolders)) {}

    Availability availability() const override { return Availability::yes("XDG autostart"); }
    // enabled when the entry the session reads for our id (the user's, else the system's) starts
    // our executable, which exists, and is not turned off.
    LoginItemStatus status() const override;
    // Whether the entry the session reads for our id starts program and is not turned off, whether
    // or not program is still there (a copy just moved or renamed away from it).
    bool entryStarts(const std::filesystem::path& program) const;
    void registerApp() override;
    // Removes the user's entry, or, when a system entry of our id would then start the application,
    // writes an entry turned off (Hidden=true) over it.
    void unregisterApp() override;

    // <folder>/<application id>.desktop
    const std::filesystem::path& entryPath() const { return entryPath_; }

    // The Exec value that runs executable with no arguments, as it is written in the file: quoted
    // when the path holds a reserved character, "%" doubled, then escaped as a desktop-file value.
    static std::string execValue(const std::filesystem::path& executable);

    // The whole entry for executable, whose TryExec names it too; turned off (Hidden=true) when
    // hidden.
    static std::string entryText(const std::filesystem::path& executable, bool hidden = false);

private:
    // The first system entry of our id, if any.
    std::optional<std::filesystem::path> systemEntry() const;

    std::filesystem::path folder_;
    std::optional<std::filesystem::path> executable_;
    std::vector<std::filesystem::path> systemFolders_;
    std::filesystem::path entryPath_;
};

} // namespace ostrel
