#pragma once

#include "platform/AppInfo.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

// Puts our compositor helper in place for the user when window watching is turned on in a Wayland
// session. On GNOME it writes the variant of the Shell extension that this Shell loads (asked with
// `gnome-shell --version`: the ES-module one from 45 on, the legacy one before) into
// $XDG_DATA_HOME/gnome-shell/extensions/ostrel@ostrel.org (replacing an older copy whole) and
// enables it with `gnome-extensions enable`; GNOME Shell on Wayland loads an extension it did not
// know at its start only at the next login, and the roles read it once it answers. Other desktops
// get nothing yet (no helper of ours serves them): install() says so.
//
// Threading: install() blocks for the copy and for gnome-extensions (at most Limits::run); call it
// off the main thread.
class CompositorHelperInstaller {
public:
    static constexpr const char* gnomeUUID = "ostrel@ostrel.org";

    // The two ways GNOME Shell loads an extension: legacy scripts (43, 44) or ES modules (45 on).
    enum class GnomeVariant { legacy, modules };

    // source: the extension's folder (extensionSource() for the installed or source tree's copy).
    // environment: XDG_DATA_HOME, HOME, XDG_CURRENT_DESKTOP and the PATH gnome-extensions is found in.
    CompositorHelperInstaller(std::filesystem::path source, AppInfo::Environment environment);

    // The extension shipped with the application: the installed copy beside the program when
    // there is one, else the source tree's.
    static std::filesystem::path extensionSource();

    // Installs and enables the helper of this desktop; nothing when it was done, else a short
    // sentence saying why not.
    std::optional<std::string> install() const;

    // Where the extension goes for this user.
    std::filesystem::path gnomeTarget() const;

    // The variant a `gnome-shell --version` answer ("GNOME Shell 45.2") loads: modules from 45 on,
    // legacy before and when the answer cannot be read.
    static GnomeVariant variantFor(const std::string& versionAnswer);
    // Writes that variant of the extension at source into folder (made, or emptied first): the
    // variant's metadata.json and extension.js, and the shared service.js as that variant imports
    // it. Nothing when done, else why not.
    static std::optional<std::string> writeVariant(const std::filesystem::path& source, GnomeVariant variant,
                                                   const std::filesystem::path& folder);

private:
    // The variant of the environment's gnome-shell.
    GnomeVariant shellVariant() const;

    std::filesystem::path source_;
    AppInfo::Environment environment_;
};

} // namespace ostrel
