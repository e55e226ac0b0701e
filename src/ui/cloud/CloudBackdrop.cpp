#include "ui/cloud/CloudBackdrop.hpp"

#include "ui/cloud/CloudArt.hpp"
#include "ui/cloud/WindowShape.hpp"
#include "ui/theme/Sky.hpp"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

namespace ostrel::ui {
namespace {

constexpr double cornerRadius = 24;
// Shapes kept for each picture: every window a student has open at once, and then some.
constexpr std::size_t keptShapes = 12;
// The insets the windows' scenes use: the tray's panel, every other window.
constexpr double panelInset = 26;
constexpr double windowInset = 42;

// One kind of picture, kept per shape, newest first.
template <typename Picture>
class Keeper {
public:
    using Draw = Picture (*)(const CloudBackdrop::Shape&, CloudArt&);
    explicit Keeper(Draw draw) : draw_(draw) {}

    void prepare(const CloudBackdrop::Shape& shape, CloudArt& art) {
        const std::lock_guard lock(mutex_);
        if (!working_ || find(shape) != kept_.end()) return;
        keep(shape, std::async(std::launch::async, draw_, shape, std::ref(art)).share());
    }

    Picture get(const CloudBackdrop::Shape& shape, CloudArt& art) {
        std::shared_future<Picture> picture;
        {
            const std::lock_guard lock(mutex_);
            auto found = find(shape);
            if (found != kept_.end()) {
                picture = found->second;
                kept_.splice(kept_.begin(), kept_, found);
            }
        }
        if (picture.valid()) return picture.get();
        Picture drawn = draw_(shape, art);
        std::promise<Picture> done;
        done.set_value(drawn);
        const std::lock_guard lock(mutex_);
        if (find(shape) == kept_.end()) keep(shape, done.get_future().share());
        return drawn;
    }

    void start() {
        const std::lock_guard lock(mutex_);
        working_ = true;
    }

    void stop() {
        std::list<std::pair<CloudBackdrop::Shape, std::shared_future<Picture>>> kept;
        {
            const std::lock_guard lock(mutex_);
            working_ = false;
            kept = kept_;
        }
        for (auto& [shape, picture] : kept) picture.wait();
    }

private:
    using Entry = std::pair<CloudBackdrop::Shape, std::shared_future<Picture>>;

    typename std::list<Entry>::iterator find(const CloudBackdrop::Shape& shape) {
        return std::find_if(kept_.begin(), kept_.end(), [&shape](const Entry& entry) { return entry.first == shape; });
    }
    void keep(const CloudBackdrop::Shape& shape, std::shared_future<Picture> picture) {
        kept_.emplace_front(shape, std::move(picture));
        // The oldest finished ones are dropped; one still drawing is not, since letting go of the
        // last hold on a worker's result waits for the worker.
        while (kept_.size() > keptShapes &&
               kept_.back().second.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            kept_.pop_back();
        }
    }

    Draw draw_;
    std::mutex mutex_;
    std::list<Entry> kept_;
    bool working_ = false;
};

Keeper<QImage>& skies() {
    static Keeper<QImage> keeper(&CloudBackdrop::drawSky);
    return keeper;
}

Keeper<QRegion>& outlines() {
    static Keeper<QRegion> keeper(&CloudBackdrop::drawOutline);
    return keeper;
}

QImage blankImage(QSize size, qreal ratio) {
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

// What waits for a shape's first use: each entry's work runs once, for the first of its shapes.
class FirstUses {
public:
    void add(std::vector<CloudBackdrop::Shape> shapes, std::function<void()> then) {
        const std::lock_guard lock(mutex_);
        waiting_.push_back({std::move(shapes), std::move(then)});
    }

    void used(const CloudBackdrop::Shape& shape) {
        std::vector<std::function<void()>> due;
        {
            const std::lock_guard lock(mutex_);
            if (waiting_.empty()) return;
            const auto first = std::stable_partition(waiting_.begin(), waiting_.end(), [&shape](const Entry& entry) {
                return std::find(entry.shapes.begin(), entry.shapes.end(), shape) == entry.shapes.end();
            });
            for (auto entry = first; entry != waiting_.end(); ++entry) due.push_back(std::move(entry->then));
            waiting_.erase(first, waiting_.end());
        }
        // Outside the lock: the work may well prepare other shapes.
        for (const auto& then : due) then();
    }

    static FirstUses& shared() {
        static FirstUses uses;
        return uses;
    }

private:
    struct Entry {
        std::vector<CloudBackdrop::Shape> shapes;
        std::function<void()> then;
    };
    std::mutex mutex_;
    std::vector<Entry> waiting_;
};

} // namespace

void CloudBackdrop::prepare(const Shape& shape, CloudArt& art) {
    if (shape.size.isEmpty()) return;
    outlines().prepare(shape, art);
    skies().prepare(shape, art);
}

void CloudBackdrop::prepare(const std::vector<Shape>& shapes, CloudArt& art) {
    for (const Shape& shape : shapes) prepare(shape, art);
}

QImage CloudBackdrop::sky(const Shape& shape, CloudArt& art) {
    if (shape.size.isEmpty()) return {};
    QImage picture = skies().get(shape, art);
    FirstUses::shared().used(shape);
    return picture;
}

QRegion CloudBackdrop::outline(const Shape& shape, CloudArt& art) {
    if (shape.size.isEmpty()) return {};
    QRegion picture = outlines().get(shape, art);
    FirstUses::shared().used(shape);
    return picture;
}

void CloudBackdrop::startWorkers() {
    outlines().start();
    skies().start();
}

void CloudBackdrop::stop() {
    outlines().stop();
    skies().stop();
}

namespace {

// The shapes of the window art whose names pass wanted, standing in by inset.
template <typename Wanted>
std::vector<CloudBackdrop::Shape> shapesOf(qreal ratio, double inset, Wanted wanted) {
    std::vector<CloudBackdrop::Shape> shapes;
    for (const CloudArt::Piece& piece : CloudArt::windowArt(ratio)) {
        if (piece.pixels.isEmpty() || !wanted(piece.name)) continue;
        shapes.push_back({(QSizeF(piece.pixels) / ratio).toSize(), ratio, inset, piece.name});
    }
    return shapes;
}

} // namespace

std::vector<CloudBackdrop::Shape> CloudBackdrop::firstWindows(qreal ratio) {
    return shapesOf(ratio, panelInset, [](const QString& name) { return name.startsWith(QLatin1String("menu-")); });
}

std::vector<CloudBackdrop::Shape> CloudBackdrop::fromPanel(qreal ratio) {
    return shapesOf(ratio, windowInset, [](const QString& name) { return name == QLatin1String("home-frame"); });
}

void CloudBackdrop::whenFirstUsed(std::vector<Shape> shapes, std::function<void()> then) {
    FirstUses::shared().add(std::move(shapes), std::move(then));
}

QPainterPath CloudBackdrop::skyShape(QSizeF size, double inset) {
    QPainterPath path;
    const QRectF rect = QRectF(QPointF(0, 0), size).adjusted(inset, inset, -inset, -inset);
    if (rect.isValid()) path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

QImage CloudBackdrop::drawSky(const Shape& shape, CloudArt& art) {
    const QSize size = shape.size;
    const qreal ratio = shape.ratio;
    QImage image = blankImage(size, ratio);
    QPainter painter(&image);
    QLinearGradient gradient(QPointF(size.width() / 2.0, 0), QPointF(size.width() / 2.0, size.height()));
    gradient.setColorAt(0, Sky::skyTop());
    gradient.setColorAt(1, Sky::skyBottom());
    painter.fillRect(QRectF(QPointF(0, 0), size), gradient);

    const QImage grain = art.image(QStringLiteral("grain"));
    if (!grain.isNull()) {
        // The tile at this screen's density once, so the tiles below are plain copies, not
        // dozens of scalings.
        const QSizeF tile = grain.deviceIndependentSize();
        QImage texture =
            grain.devicePixelRatio() == ratio
                ? grain
                : grain.scaled((tile * ratio).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        texture.setDevicePixelRatio(ratio);
        painter.setCompositionMode(QPainter::CompositionMode_Overlay);
        for (double y = 0; y < size.height(); y += tile.height()) {
            for (double x = 0; x < size.width(); x += tile.width()) {
                painter.drawImage(QPointF(x, y), texture);
            }
        }
    }

    // Cut the sky to its rounded shape last, with a smooth edge: what lies outside is wiped (a
    // composition mode only touches the pixels a shape covers, so the outside is the shape).
    QPainterPath outside;
    outside.addRect(QRectF(QPointF(0, 0), size).adjusted(-1, -1, 1, 1));
    outside = outside.subtracted(skyShape(size, shape.inset));
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outside, Qt::black);
    painter.end();
    return image;
}

QRegion CloudBackdrop::drawOutline(const Shape& shape, CloudArt& art) {
    // The sky's alpha as the background cuts it, and the frame as painted over it.
    QImage alpha(shape.size, QImage::Format_ARGB32_Premultiplied);
    alpha.fill(Qt::transparent);
    QPainter painter(&alpha);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(skyShape(shape.size, shape.inset), Qt::black);
    if (!shape.frame.isEmpty()) {
        QImage frame = art.image(shape.frame, (QSizeF(shape.size) * shape.ratio).toSize());
        if (!frame.isNull()) {
            frame.setDevicePixelRatio(shape.ratio);
            painter.drawImage(QPointF(0, 0), frame);
        }
    }
    painter.end();
    return WindowShape::opaque(alpha);
}

} // namespace ostrel::ui
