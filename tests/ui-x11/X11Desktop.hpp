#pragma once

#include "support/ManagedDisplay.hpp"

#include <QImage>
#include <QRgb>

#include <string>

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

} // namespace ostrel::test
