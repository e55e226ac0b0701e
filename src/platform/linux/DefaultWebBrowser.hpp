#pragma once

#include "platform/AppInfo.hpp"
#include "platform/linux/DesktopEntries.hpp"

#include <optional>
#include <string>

namespace ostrel {

// The browser the desktop opens web links with, as the desktop's own tool says: what
// `xdg-settings get default-web-browser` prints (it asks GNOME, KDE, Xfce or the freedesktop
// lists, each in its own way), when that entry is installed; else, where xdg-settings is missing
// or names nothing installed, the entry whose Exec program is the one Debian's x-www-browser
// alternative leads to; else nothing (the caller goes by the MIME associations then).
//
// xdg-settings runs with the environment's desktop, home, configuration and data folders and
// PATH only, for at most two seconds; nothing is kept between calls, so a change the user makes in
// the desktop's settings counts at the next.
//
// Threading: any thread; find() blocks while xdg-settings runs.
namespace DefaultWebBrowser {

inline constexpr double toolSeconds = 2;

// The desktop-file id ("firefox-esr") of the default browser among entries.
std::optional<std::string> find(const DesktopEntries& entries, const AppInfo::Environment& environment);

} // namespace DefaultWebBrowser

} // namespace ostrel
