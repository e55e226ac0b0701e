#pragma once

#include "core/episodes/Item.hpp"
#include "platform/Workspace.hpp"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

// The icon a routine item (or an installed app in the app chooser) is shown with, everywhere it
// is shown beside its name (ItemDisplay gives the name).
//
// An app (and a note, by its app): the Icon= of the desktop entry the workspace names for it: an
// absolute path is read as an image file, a name is looked up in the XDG icon theme (the
// desktop's theme, else "hicolor"; searched in ~/.icons and the "icons" folders of
// $XDG_DATA_HOME and $XDG_DATA_DIRS, then their "pixmaps" folders). The theme's files are read by
// us (ItemPicture), not by Qt's icon loader: its scalable picture drawn with a font QtSvg can size
// (XTerm's letter would otherwise be nothing), else its fixed size nearest above the pixels; a
// picture that does not parse counts as none, and Qt's complaint about it is held back. No entry,
// no Icon= or nothing found: the "questionmark.square.dashed" symbol in Sky::inkSoft. A document:
// the icon theme's icon of its MIME type (by name, and by contents when the file exists), then the
// type's generic icon, else the "doc" symbol. A page: the "globe" symbol. Symbols are drawn in
// Sky::ink.
//
// Windows ask through kept() or follow(): the pictures are found once, on a worker, and kept for
// the process (ItemIconKeeper), so opening a window never waits for the file system; a picture
// not kept yet shows as a transparent placeholder of the same size until it arrives. A kept
// picture is looked for again in the background now and then (a newly installed app, a changed
// entry), and swapped when it changed.
//
// It never fails: whatever cannot be read gives the fallback of its kind.
//
// Threading: the GUI thread only.
namespace ostrel::ui::ItemIcon {

// The icon drawn to fill size logical pixels at dpr device pixels each (an image of size * dpr
// pixels, its devicePixelRatio set to dpr); a non-square image keeps its proportions, centred.
// Found now, on this thread: for tools and tests, never on a window's opening.
QImage icon(const Item& item, const Workspace& workspace, QSize size = {18, 18}, qreal dpr = 2);

// The same icon as kept, at once: the placeholder when it is not found yet (it is asked for
// then, and ItemIconKeeper::arrived() says when it comes).
QImage kept(const Item& item, const Workspace& workspace, QSize size = {18, 18}, qreal dpr = 2);

// Calls show with the kept icon (or the placeholder) now, and again with each picture that
// arrives for it later, for as long as context lives.
void follow(QObject* context, const Item& item, const Workspace& workspace, QSize size, qreal dpr,
            std::function<void(const QImage&)> show);

// What assistive technology should be told the icon shows, where the name beside it does not
// say it: "Web page" for a page, empty otherwise.
QString description(const Item& item);

// The folders the icon theme is searched in now, from HOME, XDG_DATA_HOME and XDG_DATA_DIRS.
QStringList themeSearchPaths();

} // namespace ostrel::ui::ItemIcon
