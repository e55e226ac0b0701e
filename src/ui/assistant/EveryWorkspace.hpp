#pragma once

class QWidget;

// Keeps a floating window of ours on every workspace and out of the task bar and the pager: on
// X11 it asks the window manager (EWMH) for the sticky state, the skip-taskbar and skip-pager
// states and the desktop 0xFFFFFFFF ("all"), as properties before the window is mapped and as
// requests to the root window once it is. Off X11 (Wayland, the offscreen platform) it does
// nothing: Qt's tool windows already stay out of task bars there.
//
// Threading: the GUI thread only.
namespace ostrel::ui::EveryWorkspace {

// Call after the window's flags are set; again after each show is harmless.
void pin(QWidget& window);

} // namespace ostrel::ui::EveryWorkspace
