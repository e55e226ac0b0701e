#pragma once

#include "support/ManagedDisplay.hpp"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRgb>

#include <optional>
#include <string>

#include <xcb/xcb.h>

namespace ostrel::test {

// The X server these tests draw on: a virtual display with openbox, made by their main before the
// QApplication, which runs on it through Qt's xcb platform.
ManagedDisplay& x11Desktop();

// The desktop's wallpaper on that display: the root window's background and _XROOTPMAP_ID, which
// a compositor paints behind the windows, all of one colour.
void paintWallpaper(QRgb colour);

// What the screen shows now, read from the root window.
QImage screenImage();

// Writes image to $OSTREL_TEST_SHOTS/name.png when that folder is set, for a person to look at.
void keepShot(const QImage& image, const std::string& name);

// Where window is on the screen as the server has it; nothing while it is not viewable.
std::optional<QRect> shownAt(xcb_window_t window);

// The pointer moved to a point of the screen, and the first button pressed or released there, as
// a person's mouse does (XTEST).
void pointerTo(QPoint at);
void firstButton(bool press);

// Returns once the window manager has handled every event the server gave it before this call
// (the pointer's and buttons' included): it answers a _NET_REQUEST_FRAME_EXTENTS of a window of the
// test's own, in the order it reads its events. Throws std::runtime_error past the scaled limit.
void managerCaughtUp();

} // namespace ostrel::test
