#pragma once

#include "core/episodes/Item.hpp"
#include "platform/Workspace.hpp"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>

// How an item's picture is found and drawn, in two halves: what to look for is gathered on the
// GUI thread (cheap: the workspace's index, the environment, the theme's name), and the looking
// (the app's desktop entry read, the theme's files found with IconThemeFiles, the picture read and
// drawn into a QImage) can then happen on any thread, since it touches no application-wide state:
// Qt's icon loader is never used, only image readers and the SVG renderer on images of our own.
//
// The symbols drawn where there is no picture (Icons) are the GUI thread's again.
namespace ostrel::IconThemeFiles {
class Listing;
}

namespace ostrel::ui::ItemPicture {

struct Request {
    // What is shown when nothing is found.
    enum class Fallback { unknown, document, page };

    // Whether there is anything to look for: an app's or note's desktop entry, or a document.
    enum class Source { none, entry, document };

    Source source = Source::none;
    Fallback fallback = Fallback::unknown;
    std::string path; // the desktop entry's, or the document's
    QStringList themeFolders; // the icon theme's search folders (ItemIcon::themeSearchPaths)
    QStringList dataFolders;  // $XDG_DATA_HOME and $XDG_DATA_DIRS, for their "pixmaps" folders
    QString theme;            // the desktop's icon theme; "hicolor" is searched after it anyway
    QSize size;
    qreal dpr = 2;

    friend bool operator==(const Request&, const Request&) = default;
};

// What to look for to show item at size and dpr. GUI thread (reads the icon theme's name).
Request request(const Item& item, const Workspace& workspace, QSize size, qreal dpr);

// The picture found for request, fitted to its size; nothing when there is none (show the
// fallback). Any thread; reads the file system. listing: the icon theme's files as listed for the
// request's themeFolders and theme, for drawing many pictures at once; none: the theme's folders
// are probed for this one.
std::optional<QImage> draw(const Request& request, const IconThemeFiles::Listing* listing = nullptr);

// The icon theme's files listed for request's themeFolders and theme, for draw(). Any thread.
std::unique_ptr<IconThemeFiles::Listing> listing(const Request& request);

// The symbol shown when draw() finds nothing. GUI thread.
QImage fallback(const Request& request);

} // namespace ostrel::ui::ItemPicture
