#include "ui/theme/ItemPicture.hpp"

#include "platform/linux/xdg/DesktopEntries.hpp"
#include "platform/linux/xdg/IconThemeFiles.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/ItemIcon.hpp"
#include "ui/theme/QtWarningCatch.hpp"
#include "ui/theme/Sky.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>

namespace ostrel::ui::ItemPicture {
namespace {

QString decoded(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QSize pixelsOf(const Request& request) {
    return (QSizeF(request.size) * request.dpr).toSize();
}

// image scaled to fit pixels, keeping its proportions, centred on a transparent square.
QImage fitted(const QImage& image, QSize pixels, qreal dpr) {
    QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QImage scaled = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(1); // drawn pixel for pixel, whatever ratio the source had
    QPainter painter(&canvas);
    painter.drawImage(QPoint((pixels.width() - scaled.width()) / 2, (pixels.height() - scaled.height()) / 2),
                      scaled);
    painter.end();
    canvas.setDevicePixelRatio(dpr);
    return canvas;
}

bool drawsSomething(const QImage& image) {
    if (image.isNull())
        return false;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        if (std::any_of(line, line + pixels.width(), [](QRgb pixel) { return qAlpha(pixel) != 0; }))
            return true;
    }
    return false;
}

// An SVG file drawn to fill pixels. QtSvg sizes text against the painter's font in points, and
// the application's font is set in pixels (which reads as no point size at all), so the painter
// is given a font in points first: otherwise the text of an icon like XTerm's comes out as nothing.
QImage renderedSvg(const QString& path, QSize pixels) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    QFont font = painter.font();
    font.setPointSizeF(12);
    painter.setFont(font);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    painter.end();
    return canvas;
}

// A picture file fitted to pixels; nothing when it cannot be read, or when it is an SVG that Qt
// complains about or that draws nothing. Qt's complaints are held back: they would come again
// with every drawing.
std::optional<QImage> fromFile(const QString& path, QSize pixels, qreal dpr) {
    const QtWarningCatch warnings;
    if (path.endsWith(".svg", Qt::CaseInsensitive) || path.endsWith(".svgz", Qt::CaseInsensitive)) {
        const QImage image = renderedSvg(path, pixels);
        if (warnings.caught() || !drawsSomething(image))
            return std::nullopt;
        return fitted(image, pixels, dpr);
    }
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return fitted(image, pixels, dpr);
}

QString filePathOf(const IconThemeFiles::File& file) {
    return QFile::decodeName(QByteArray::fromStdString(file.path.string()));
}

// The fixed size nearest above pixels, else the largest, read.
std::optional<QImage> fromSizes(std::vector<IconThemeFiles::File> sizes, QSize pixels, qreal dpr) {
    const int wanted = std::max(pixels.width(), pixels.height());
    const auto rank = [wanted](const IconThemeFiles::File& file) {
        const bool bigEnough = file.size >= wanted;
        return std::tuple(!bigEnough, bigEnough ? file.size : -file.size);
    };
    std::stable_sort(sizes.begin(), sizes.end(), [&rank](const auto& a, const auto& b) { return rank(a) < rank(b); });
    for (const IconThemeFiles::File& file : sizes) {
        if (auto image = fromFile(filePathOf(file), pixels, dpr))
            return image;
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> themeFoldersOf(const Request& request) {
    std::vector<std::filesystem::path> folders;
    for (const QString& path : request.themeFolders)
        folders.emplace_back(QFile::encodeName(path).toStdString());
    return folders;
}

// An icon name of the theme: the first theme (in the order the themes inherit) that has a file
// for it that draws wins; within a theme its scalable picture first, drawn at exactly the pixels
// asked for, else its fixed size nearest above them.
std::optional<QImage> themed(const QString& name, const Request& request, const IconThemeFiles::Listing* listing) {
    if (name.isEmpty())
        return std::nullopt;
    std::vector<IconThemeFiles::File> files =
        listing != nullptr ? listing->find(name.toStdString())
                           : IconThemeFiles::find(themeFoldersOf(request), {request.theme.toStdString()}, name.toStdString());
    const QSize pixels = pixelsOf(request);
    for (auto first = files.begin(); first != files.end();) {
        const auto last = std::find_if(first, files.end(), [&](const auto& file) { return file.theme != first->theme; });
        std::vector<IconThemeFiles::File> sizes;
        for (auto file = first; file != last; ++file) {
            if (file->format != IconThemeFiles::File::Format::svg) {
                sizes.push_back(*file);
            } else if (auto image = fromFile(filePathOf(*file), pixels, request.dpr)) {
                return image;
            }
        }
        if (auto image = fromSizes(std::move(sizes), pixels, request.dpr))
            return image;
        first = last;
    }
    return std::nullopt;
}

std::optional<QImage> fromPixmapsFolders(const QString& name, const Request& request) {
    for (const QString& data : request.dataFolders) {
        for (const char* suffix : {".png", ".svg", ".xpm"}) {
            const QString path = data + "/pixmaps/" + name + suffix;
            if (!QFileInfo::exists(path))
                continue;
            if (auto image = fromFile(path, pixelsOf(request), request.dpr))
                return image;
        }
    }
    return std::nullopt;
}

// An Icon= value: a file when absolute, else an icon name (an old-style name may carry the
// image's extension, which the theme lookup does not want).
std::optional<QImage> fromIconKey(const std::string& value, const Request& request, const IconThemeFiles::Listing* listing) {
    const QString key = decoded(value);
    if (key.isEmpty())
        return std::nullopt;
    if (QDir::isAbsolutePath(key))
        return fromFile(key, pixelsOf(request), request.dpr);
    QString name = key;
    for (const char* suffix : {".png", ".svg", ".xpm"}) {
        if (name.endsWith(suffix))
            name.chop(4);
    }
    if (auto image = themed(name, request, listing))
        return image;
    return fromPixmapsFolders(name, request);
}

std::optional<QImage> fromEntry(const Request& request, const IconThemeFiles::Listing* listing) {
    std::ifstream file(request.path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    const std::optional<DesktopEntry> entry = DesktopEntries::parse(text.str(), "");
    if (!entry)
        return std::nullopt;
    return fromIconKey(entry->icon, request, listing);
}

std::optional<QImage> fromDocument(const Request& request, const IconThemeFiles::Listing* listing) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(decoded(request.path));
    if (auto image = themed(type.iconName(), request, listing))
        return image;
    return themed(type.genericIconName(), request, listing);
}

const std::string* entryAppOf(const Item& item) {
    if (const auto* app = std::get_if<Item::App>(&item.value()))
        return &app->bundleID;
    if (const auto* note = std::get_if<Item::Note>(&item.value()))
        return &note->app;
    return nullptr;
}

} // namespace

Request request(const Item& item, const Workspace& workspace, QSize size, qreal dpr) {
    Request request;
    request.size = size;
    request.dpr = dpr;
    if (const std::string* app = entryAppOf(item)) {
        request.fallback = Request::Fallback::unknown;
        if (std::optional<std::string> path = workspace.applicationPath(*app)) {
            request.source = Request::Source::entry;
            request.path = std::move(*path);
        }
    } else if (const auto* document = std::get_if<Item::Document>(&item.value())) {
        request.fallback = Request::Fallback::document;
        request.source = Request::Source::document;
        request.path = document->path;
    } else {
        request.fallback = Request::Fallback::page;
    }
    if (request.source != Request::Source::none) {
        request.themeFolders = ItemIcon::themeSearchPaths();
        request.dataFolders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        request.theme = QIcon::themeName().isEmpty() ? QString("hicolor") : QIcon::themeName();
    }
    return request;
}

std::optional<QImage> draw(const Request& request, const IconThemeFiles::Listing* listing) {
    switch (request.source) {
    case Request::Source::entry:
        return fromEntry(request, listing);
    case Request::Source::document:
        return fromDocument(request, listing);
    case Request::Source::none:
        break;
    }
    return std::nullopt;
}

std::unique_ptr<IconThemeFiles::Listing> listing(const Request& request) {
    return std::make_unique<IconThemeFiles::Listing>(themeFoldersOf(request),
                                                     std::vector<std::string>{request.theme.toStdString()});
}

QImage fallback(const Request& request) {
    switch (request.fallback) {
    case Request::Fallback::unknown:
        break;
    case Request::Fallback::document:
        return Icons::image("doc", request.size, Sky::ink(), request.dpr);
    case Request::Fallback::page:
        if (Icons::has("globe"))
            return Icons::image("globe", request.size, Sky::ink(), request.dpr);
        return Icons::image("questionmark.square.dashed", request.size, Sky::ink(), request.dpr);
    }
    return Icons::image("questionmark.square.dashed", request.size, Sky::inkSoft(), request.dpr);
}

} // namespace ostrel::ui::ItemPicture
