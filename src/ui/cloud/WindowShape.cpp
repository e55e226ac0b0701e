#include "ui/cloud/WindowShape.hpp"

#include "ui/XSelectionWatch.hpp"

#include <QBitmap>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QWidget>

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

QRegion WindowShape::outline(QWidget& window) {
    if (window.size().isEmpty()) return {};
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // One bit a pixel, set where alpha is at least half.
    return QRegion(QBitmap::fromImage(image.createAlphaMask(Qt::ThresholdAlphaDither)));
}

void WindowShape::follow(QWidget* window) {
    auto* shape = new WindowShape(window);
    window->installEventFilter(shape);
    connect(&compositor(), &XSelectionWatch::ownerChanged, shape, &WindowShape::update);
}

WindowShape::WindowShape(QWidget* window) : QObject(window), window_(window) {}

bool WindowShape::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::Show || event->type() == QEvent::Resize)) {
        if (window_->isVisible()) update();
    }
    return false;
}

void WindowShape::update() {
    if (composited()) {
        if (!window_->mask().isEmpty()) window_->clearMask();
        return;
    }
    // A hidden window is shaped when it is shown.
    if (!window_->isVisible()) return;
    window_->setMask(outline(*window_));
}

} // namespace ostrel::ui
