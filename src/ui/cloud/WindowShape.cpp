#include "ui/cloud/WindowShape.hpp"

#include "ui/XSelectionWatch.hpp"
#include "ui/cloud/CloudScene.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QWidget>
#include <QWindow>

#include <vector>

namespace ostrel::ui {

XSelectionWatch& WindowShape::compositor() {
    // Made on first use, after the application, and kept for the process.
    static XSelectionWatch* watch = new XSelectionWatch("_NET_WM_CM_S", QCoreApplication::instance());
    return *watch;
}

bool WindowShape::composited() {
    const XSelectionWatch& watch = compositor();
    return !watch.onX11() || watch.owned();
}

QRegion WindowShape::opaque(const QImage& source) {
    if (source.isNull()) return {};
    const QImage image = source.devicePixelRatio() == 1 ? source : [&] {
        QImage logical = source.scaled(source.deviceIndependentSize().toSize(), Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation);
        logical.setDevicePixelRatio(1);
        return logical;
    }();
    const QImage argb = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    // Each row's runs of half-opaque pixels; rows with the same runs make one band, so the region
    // is built already in the banded form QRegion keeps, without a union per rectangle.
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> band;
    std::vector<std::pair<int, int>> row;
    int bandTop = 0;
    const auto flush = [&](int bottom) {
        for (const auto& [left, right] : band) rects.emplace_back(QPoint(left, bandTop), QPoint(right, bottom));
    };
    for (int y = 0; y < argb.height(); ++y) {
        row.clear();
        const auto* pixels = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width();) {
            while (x < argb.width() && qAlpha(pixels[x]) < 128) ++x;
            if (x == argb.width()) break;
            const int left = x;
            while (x < argb.width() && qAlpha(pixels[x]) >= 128) ++x;
            row.emplace_back(left, x - 1);
        }
        if (row != band) {
            flush(y - 1);
            band.swap(row);
            bandTop = y;
        }
    }
    flush(argb.height() - 1);
    QRegion region;
    if (!rects.empty()) region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

namespace {
// While a window is painted to find its outline: an opaque window's matte would fill it all.
bool findingOutline = false;
} // namespace

QRegion WindowShape::rendered(QWidget& window) {
    if (window.size().isEmpty()) return {};
    findingOutline = true;
    const auto done = qScopeGuard([] { findingOutline = false; });
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Not clipped to the mask the window has now: a window that grew would keep its old outline.
    window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::IgnoreMask);
    return opaque(image);
}

QRegion WindowShape::outline(QWidget& window) {
    // The scene that fills the window draws its whole face: its sky and its cloud frame. What the
    // content draws lies on the sky, inside that outline.
    const QRect whole(QPoint(), window.size());
    for (CloudScene* scene : window.findChildren<CloudScene*>()) {
        if (scene->isVisibleTo(&window) && QRect(scene->mapTo(&window, QPoint()), scene->size()) == whole) {
            return scene->outline();
        }
    }
    return rendered(window);
}

void WindowShape::follow(QWidget* window, Outline outline) {
    window->setAttribute(Qt::WA_TranslucentBackground, composited());
    auto* shape = new WindowShape(window, std::move(outline));
    window->installEventFilter(shape);
    connect(&compositor(), &XSelectionWatch::ownerChanged, shape, &WindowShape::update);
}

WindowShape::WindowShape(QWidget* window, Outline outline)
    : QObject(window), window_(window), outline_(std::move(outline)) {}

bool WindowShape::translucent(const QWidget& window) { return window.testAttribute(Qt::WA_TranslucentBackground); }

bool WindowShape::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    if (event->type() == QEvent::Show || event->type() == QEvent::Resize) {
        if (window_->isVisible()) update();
    } else if (event->type() == QEvent::Paint && !translucent(*window_) && !findingOutline) {
        // Under everything the window paints: its own paint comes after the filter.
        QPainter painter(window_);
        painter.fillRect(static_cast<QPaintEvent*>(event)->rect(), QColor::fromRgba(matte));
    }
    return false;
}

QRegion WindowShape::shapeOf(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle != nullptr ? handle->mask() : QRegion();
}

void WindowShape::update() {
    // The native window's shape only: a widget mask would also clip every paint inside the window
    // to the cloud's hundreds of rectangles, and what is painted outside the shape is never seen.
    QWindow* handle = window_->windowHandle();
    if (composited() && translucent(*window_)) {
        if (handle != nullptr && !handle->mask().isEmpty()) handle->setMask(QRegion());
        return;
    }
    // A hidden window is shaped when it is shown.
    if (!window_->isVisible() || handle == nullptr) return;
    const QRegion shape = outline_ ? outline_(window_->size()) : outline(*window_);
    if (shape != handle->mask()) handle->setMask(shape);
}

} // namespace ostrel::ui
