#pragma once

#include "core/episodes/Item.hpp"
#include "platform/Workspace.hpp"

#include <QImage>
#include <QSize>
#include <QString>

// The icon a routine item (or an installed app in the app chooser) is shown with, everywhere it
// is shown beside its name (ItemDisplay gives the name). Each call reads the app's desktop entry
// again, so a newly installed app shows its icon at once; of the icon theme, only how each icon
// name is drawn is kept, for as long as the theme and its search path stay the same (as Qt's
// icon loader keeps its own cache).
//
// An app (and a note, by its app): the Icon= of the desktop entry the workspace names for it: an
// absolute path is read as an image file, a name is looked up in the XDG icon theme (the
// desktop's theme, else "hicolor"; searched in ~/.icons and the "icons" folders of
// $XDG_DATA_HOME and $XDG_DATA_DIRS, then their "pixmaps" folders). Where Qt's icon loader cannot
// draw a theme's picture (an SVG whose text QtSvg cannot size, as XTerm's, or one that does not
// parse: Qt says so in its log and draws nothing), the theme's files are read by us instead: the
// SVG drawn with a font QtSvg can size, else the PNG sizes; that is found out once per icon name,
// with Qt's complaint held back, so no drawing logs a line. No entry, no Icon= or
// nothing found: the "questionmark.square.dashed" symbol in Sky::inkSoft. A document: the icon
// theme's icon of its MIME type (by name, and by contents when the file exists), then the type's
// generic icon, else the "doc" symbol. A page: the "globe" symbol. Symbols are drawn in Sky::ink.
//
// It never fails: whatever cannot be read gives the fallback of its kind.
//
// Threading: the GUI thread only (the icon theme is application-wide state).
namespace ostrel::ui::ItemIcon {

// The icon drawn to fill size logical pixels at dpr device pixels each (an image of size * dpr
// pixels, its devicePixelRatio set to dpr); a non-square image keeps its proportions, centred.
QImage icon(const Item& item, const Workspace& workspace, QSize size = {18, 18}, qreal dpr = 2);

// What assistive technology should be told the icon shows, where the name beside it does not
// say it: "Web page" for a page, empty otherwise.
QString description(const Item& item);

// The folders the icon theme is searched in now, from HOME, XDG_DATA_HOME and XDG_DATA_DIRS.
QStringList themeSearchPaths();

} // namespace ostrel::ui::ItemIcon
