#pragma once

#include "platform/AppInfo.hpp"
#include "platform/linux/xdg/DesktopAppIndex.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// An installed app that opens some kind of file or address.
struct AssociatedApp {
    std::string id;   // the desktop-file id, without ".desktop"
    std::string name; // its shown Name

    friend bool operator==(const AssociatedApp&, const AssociatedApp&) = default;
};

// Which app the desktop opens a file type or a URL scheme with, by the freedesktop associations:
// the mimeapps.list files (each desktop's own "<desktop>-mimeapps.list" before the shared one) of
// the user's and the system's configuration folders, then of the applications folders. The first
// installed entry that a [Default Applications] line names wins; else the first of the [Added
// Associations] and of the entries whose MimeType lists the type, less the [Removed
// Associations]; else the same for the type's parent types (text/x-csrc falls back to text/plain).
//
// It does not launch anything, and keeps nothing between calls: every call reads the lists again,
// so a change the user makes in the settings counts at once. The lists are read with BoundedFile:
// one that is a pipe, a device or too large adds nothing (and is logged, category "apps"), and a
// line over a mebibyte is skipped while the others count.
//
// Threading: every member may be called from any thread.
class MimeAssociations {
public:
    // index: the installed entries (and the applications folders their lists sit in), must
    // outlive this object; environment: HOME, XDG_CONFIG_HOME, XDG_CONFIG_DIRS and
    // XDG_CURRENT_DESKTOP.
    MimeAssociations(const DesktopAppIndex& index, AppInfo::Environment environment);

    // The app for "https", "mailto" (x-scheme-handler/<scheme>, case ignored).
    std::optional<AssociatedApp> forScheme(const std::string& scheme) const;
    // The app for the file's type, told by its content and name; nothing when the file is not there.
    std::optional<AssociatedApp> forFile(const std::filesystem::path& path) const;
    // The app for a MIME type ("text/plain"), its aliases and then its parents.
    std::optional<AssociatedApp> forType(const std::string& mimeType) const;

    // How near the installed app's entry comes to listing the file's type (told as forFile tells
    // it): 0 for the type or one of its aliases, n for a parent n generations up. Nothing when it
    // lists none of them, or the file or the app is not there. The lists' associations do not
    // count (this is what the app says of itself), nor does application/octet-stream, which every
    // file is.
    std::optional<int> typeDistance(const std::string& appID, const std::filesystem::path& path) const;

    // The mimeapps.list files in the order they count, whether or not they exist.
    std::vector<std::filesystem::path> listFiles() const;

private:
    std::optional<AssociatedApp> lookup(const std::vector<std::string>& names) const;

    const DesktopAppIndex& index_;
    AppInfo::Environment environment_;
};

} // namespace ostrel
