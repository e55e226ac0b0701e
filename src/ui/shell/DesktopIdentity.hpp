#pragma once

class QApplication;

namespace ostrel::ui::DesktopIdentity {

// The desktop-file id every window of the application carries, so that the desktop finds its entry
// (org.ostrel.Ostrel.desktop) and shows its name and icon in the dock, the task switcher and the
// window list instead of a generic one.
inline constexpr const char* desktopID = "org.ostrel.Ostrel";

// Makes every window of application say which app it is, from the first call on:
// - on Wayland, the toplevel's app id is the desktop id (Qt sends it from the desktop file name);
// - on X11, WM_CLASS is ("ostrel", "Ostrel"), which the entry names as its StartupWMClass, and
//   every top-level window also carries the id in _GTK_APPLICATION_ID (read by GNOME Shell) and
//   _KDE_NET_WM_DESKTOP_FILE (read by KWin), which Qt does not set itself;
// - everywhere, the window icon is the application's own, for desktops that draw _NET_WM_ICON.
// Later calls do nothing.
//
// Threading: the GUI thread only, after the QApplication is made and before its first window.
void apply(QApplication& application);

} // namespace ostrel::ui::DesktopIdentity
