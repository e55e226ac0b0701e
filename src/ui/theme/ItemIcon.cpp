#include "ui/theme/ItemIcon.hpp"

#include "platform/Logs.hpp"
#include "platform/linux/DesktopEntries.hpp"
#include "platform/linux/IconThemeFiles.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/QtWarningCatch.hpp"
#include "ui/theme/Sky.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <tuple>

namespace ostrel::ui::ItemIcon {
namespace {

const QString unknownSymbol = "questionmark.square.dashed";

QString fromPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QSize pixelsOf(QSize size, qreal dpr) {
    return (QSizeF(size) * dpr).toSize();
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

QImage symbolIcon(const QString& name, QColor color, QSize size, qreal dpr) {
    return Icons::image(name, size, color, dpr);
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

// How an icon name of the theme is drawn: by Qt's icon loader, from the theme's SVG drawn by us,
// from the theme's fixed sizes read by us (the one nearest the size asked for), or not at all.
// Decided at the first drawing of the name, since finding out that Qt cannot draw a picture means
// letting it try (and complain) once.
struct Choice {
    enum class Way { loader, svg, sizes, none };
    Way way = Way::none;
    QString svg;
    std::vector<IconThemeFiles::File> sizes; // the fixed sizes of the theme that has them first
};

// The choices made since the icon theme last changed.
struct Choices {
    QStringList searchPaths;
    QString theme;
    QHash<QString, Choice> byName;
};

Choices& choices() {
    static Choices kept;
    return kept;
}

// Points Qt's icon loader at the folders the environment names now and makes sure a theme is
// chosen; both are only set when they differ, since a change empties the loader's cache (and the
// choices made for the old theme go with it).
void prepareTheme() {
    const QStringList paths = themeSearchPaths();
    if (QIcon::themeSearchPaths() != paths)
        QIcon::setThemeSearchPaths(paths);
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName("hicolor");
    Choices& kept = choices();
    if (kept.searchPaths != paths || kept.theme != QIcon::themeName()) {
        kept.byName.clear();
        kept.searchPaths = paths;
        kept.theme = QIcon::themeName();
    }
}

std::optional<QImage> fromPixmapsFolders(const QString& name, QSize pixels, qreal dpr) {
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        for (const char* suffix : {".png", ".svg", ".xpm"}) {
            if (!QFileInfo::exists(data + "/pixmaps/" + name + suffix))
                continue;
            if (auto image = fromFile(data + "/pixmaps/" + name + suffix, pixels, dpr))
                return image;
        }
    }
    return std::nullopt;
}

QString filePathOf(const IconThemeFiles::File& file) {
    return QFile::decodeName(QByteArray::fromStdString(file.path.string()));
}

// The fixed size nearest above pixels, else the largest, read; the first theme that has sizes
// wins, as the loader would have it.
std::optional<QImage> fromSizes(std::vector<IconThemeFiles::File> sizes, QSize pixels, qreal dpr) {
    const int wanted = std::max(pixels.width(), pixels.height());
    const auto rank = [wanted](const IconThemeFiles::File& file) {
        const bool bigEnough = file.size >= wanted;
        return std::tuple(file.theme, !bigEnough, bigEnough ? file.size : -file.size);
    };
    std::stable_sort(sizes.begin(), sizes.end(), [&rank](const auto& a, const auto& b) { return rank(a) < rank(b); });
    for (const IconThemeFiles::File& file : sizes) {
        if (auto image = fromFile(filePathOf(file), pixels, dpr))
            return image;
    }
    return std::nullopt;
}

// Decides how name is drawn, and draws it this once.
std::pair<Choice, std::optional<QImage>> choose(const QString& name, QSize size, qreal dpr) {
    const QSize pixels = pixelsOf(size, dpr);
    QString complaint = "no picture";
    const QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull()) {
        const QtWarningCatch warnings;
        const QImage image = icon.pixmap(size, dpr).toImage();
        if (!warnings.caught() && drawsSomething(image))
            return {{Choice::Way::loader, {}, {}}, fitted(image, pixels, dpr)};
        complaint = warnings.caught() ? warnings.messages().front() : QString("nothing drawn");
    }
    // The theme's files read by us: its scalable picture drawn with a font QtSvg can size, else
    // its fixed sizes.
    std::vector<std::filesystem::path> folders;
    for (const QString& path : QIcon::themeSearchPaths())
        folders.emplace_back(QFile::encodeName(path).toStdString());
    Choice choice;
    for (IconThemeFiles::File& file :
         IconThemeFiles::find(folders, {QIcon::themeName().toStdString()}, name.toStdString())) {
        if (file.format != IconThemeFiles::File::Format::svg) {
            choice.sizes.push_back(std::move(file));
        } else if (choice.svg.isEmpty()) {
            if (auto image = fromFile(filePathOf(file), pixels, dpr)) {
                choice.way = Choice::Way::svg;
                choice.svg = filePathOf(file);
                choice.sizes.clear();
                iconsLog().debug("the icon loader cannot draw %{public}s (%{public}s): drawn from %{public}s",
                               name.toStdString(), complaint.toStdString(), choice.svg.toStdString());
                return {choice, image};
            }
        }
    }
    if (auto image = fromSizes(choice.sizes, pixels, dpr)) {
        choice.way = Choice::Way::sizes;
        iconsLog().debug("the icon loader cannot draw %{public}s (%{public}s): drawn from its fixed sizes",
                       name.toStdString(), complaint.toStdString());
        return {choice, image};
    }
    if (!icon.isNull()) {
        iconsLog().debug("no file of the icon %{public}s can be drawn (%{public}s)", name.toStdString(),
                       complaint.toStdString());
    }
    return {{Choice::Way::none, {}, {}}, std::nullopt};
}

std::optional<QImage> themed(const QString& name, QSize size, qreal dpr) {
    if (name.isEmpty())
        return std::nullopt;
    prepareTheme();
    QHash<QString, Choice>& byName = choices().byName;
    const auto found = byName.constFind(name);
    if (found == byName.cend()) {
        auto [choice, image] = choose(name, size, dpr);
        byName.insert(name, choice);
        return image;
    }
    switch (found->way) {
    case Choice::Way::loader: {
        const QImage image = QIcon::fromTheme(name).pixmap(size, dpr).toImage();
        if (image.isNull())
            return std::nullopt;
        return fitted(image, pixelsOf(size, dpr), dpr);
    }
    case Choice::Way::svg:
        return fromFile(found->svg, pixelsOf(size, dpr), dpr);
    case Choice::Way::sizes:
        return fromSizes(found->sizes, pixelsOf(size, dpr), dpr);
    case Choice::Way::none:
        break;
    }
    return std::nullopt;
}

// An Icon= value: a file when absolute, else an icon name (an old-style name may carry the
// image's extension, which the theme lookup does not want).
std::optional<QImage> fromIconKey(const std::string& value, QSize size, qreal dpr) {
    const QString key = fromPath(value);
    if (key.isEmpty())
        return std::nullopt;
    if (QDir::isAbsolutePath(key))
        return fromFile(key, pixelsOf(size, dpr), dpr);
    QString name = key;
    for (const char* suffix : {".png", ".svg", ".xpm"}) {
        if (name.endsWith(suffix))
            name.chop(4);
    }
    if (auto image = themed(name, size, dpr))
        return image;
    return fromPixmapsFolders(name, pixelsOf(size, dpr), dpr);
}

QImage appIcon(const std::string& appID, const Workspace& workspace, QSize size, qreal dpr) {
    const QImage unknown = symbolIcon(unknownSymbol, Sky::inkSoft(), size, dpr);
    const std::optional<std::string> path = workspace.applicationPath(appID);
    if (!path)
        return unknown;
    std::ifstream file(*path, std::ios::binary);
    if (!file)
        return unknown;
    std::ostringstream text;
    text << file.rdbuf();
    const std::optional<DesktopEntry> entry = DesktopEntries::parse(text.str(), "");
    if (!entry)
        return unknown;
    return fromIconKey(entry->icon, size, dpr).value_or(unknown);
}

QImage documentIcon(const std::string& path, QSize size, qreal dpr) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fromPath(path));
    if (auto image = themed(type.iconName(), size, dpr))
        return *image;
    if (auto image = themed(type.genericIconName(), size, dpr))
        return *image;
    return symbolIcon("doc", Sky::ink(), size, dpr);
}

} // namespace

QStringList themeSearchPaths() {
    QStringList paths{QDir::homePath() + "/.icons"};
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        paths << data + "/icons";
    }
    return paths;
}

QImage icon(const Item& item, const Workspace& workspace, QSize size, qreal dpr) {
    return std::visit(
        [&](const auto& value) -> QImage {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Item::App>) {
                return appIcon(value.bundleID, workspace, size, dpr);
            } else if constexpr (std::is_same_v<T, Item::Note>) {
                return appIcon(value.app, workspace, size, dpr);
            } else if constexpr (std::is_same_v<T, Item::Document>) {
                return documentIcon(value.path, size, dpr);
            } else {
                const QString name = Icons::has("globe") ? "globe" : unknownSymbol;
                return symbolIcon(name, Sky::ink(), size, dpr);
            }
        },
        item.value());
}

QString description(const Item& item) {
    return item.kind() == Item::Kind::page ? "Web page" : QString();
}

} // namespace ostrel::ui::ItemIcon
