#include "ui/cloud/CloudPanel.hpp"

#include "ui/Application.hpp"
#include "ui/WarmUp.hpp"
#include "ui/cloud/Prefault.hpp"
#include "ui/cloud/WindowShape.hpp"
#include "ui/theme/StaleFocus.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QWindow>
#include <QBackingStore>
#include <QImage>
#include <QLayout>

#include <cstddef>

namespace ostrel::ui {

CloudPanel::CloudPanel(QWidget* parent) : QWidget(parent) {
    // Minimisable although frameless: the window manager hides it on request (the minimise light).
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(false);
    WindowShape::follow(this);

    QPalette palette = lightPalette();
    palette.setColor(QPalette::Window, Qt::transparent);
    setPalette(palette);
    setStyle(lightStyle());
    // A click in the window leaves no keyboard focus ring behind on another control.
    StaleFocus::watch();
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland"))) {
        setSystemMove([](QWindow& window) { return window.startSystemMove(); }, MoveStart::atPress);
    } else if (platform != QLatin1String("xcb")) {
        setSystemMove([](QWindow& window) { return window.startSystemMove(); });
    }
}

void CloudPanel::pinStyle() {
    QStyle* style = lightStyle();
    // Restyling every child costs a repolish and a new layout of the whole window: not worth it
    // while the application's own style is the same kind (a desktop theme may switch it later).
    if (QApplication::style()->name() == style->name()) return;
    for (QWidget* child : findChildren<QWidget*>()) {
        if (!child->testAttribute(Qt::WA_SetStyle)) child->setStyle(style);
    }
}

void CloudPanel::closeEvent(QCloseEvent* event) {
    // Accepting hides the window; with delete-on-close off the object and its content stay.
    drag_.reset();
    event->accept();
}

void CloudPanel::showEvent(QShowEvent* event) {
    pinStyle();
    prefaultSurface();
    QWidget::showEvent(event);
}

void CloudPanel::prefaultSurface() {
    // The window's surface is fresh memory its first paint would map page by page (up to half of
    // that paint's time): sized now, it is mapped by a worker while the window is mapped and exposed.
    // On X11 only: there the surface is one picture made when sized; elsewhere (Wayland) its buffers
    // come with the paint, and asking for them before is not safe.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    QBackingStore* store = backingStore();
    if (store == nullptr) return;
    if (store->size() != size()) store->resize(size());
    QPaintDevice* device = store->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) return;
    const auto* image = static_cast<const QImage*>(device);
    if (!image->isNull()) prefaultOnWorker(image->constBits(), std::size_t(image->sizeInBytes()));
}

void CloudPanel::prepareAhead(WarmUp& warmUp, const std::function<CloudPanel*()>& pending) {
    warmUp.add([pending] {
        if (CloudPanel* window = pending()) window->winId();
    });
    warmUp.add([pending] {
        if (CloudPanel* window = pending()) window->prefaultSurface();
    });
    warmUp.add([pending] {
        CloudPanel* window = pending();
        if (window == nullptr) return;
        window->ensurePolished();
        if (QLayout* layout = window->layout()) layout->activate();
    });
}

void CloudPanel::mousePressEvent(QMouseEvent* event) {
    // Presses reach the window only when no control inside took them: this is the background. Where
    // the compositor moves windows it is asked now; elsewhere the press only arms a move and the
    // pointer's travel decides (mouseMoveEvent).
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    drag_.reset();
    if (moveStart_ == MoveStart::atPress && systemMove_) {
        if (QWindow* window = windowHandle(); window != nullptr && systemMove_(*window)) return;
    }
    drag_ = Drag{event->globalPosition().toPoint(), pos()};
}

void CloudPanel::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    event->accept();
    const QPoint pointer = event->globalPosition().toPoint();
    if (!drag_->following) {
        if ((pointer - drag_->pointerAtPress).manhattanLength() < QApplication::startDragDistance()) return;
        // Far enough to be a drag. On X11 (no move asked) the window follows the pointer itself: a
        // manager's move asked for now would start from where the pointer is, leaving the window
        // behind it by the drag distance. Where the window system's move is asked past the drag
        // distance, it moves the window from here; without one the window follows from here.
        QWindow* window = windowHandle();
        const bool moved = moveStart_ == MoveStart::pastDragDistance && window != nullptr && systemMove_ &&
                           systemMove_(*window);
        if (moved) {
            drag_.reset();
            return;
        }
        drag_->following = true;
    }
    move(drag_->windowAtPress + (pointer - drag_->pointerAtPress));
}

void CloudPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && drag_) {
        drag_.reset();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace ostrel::ui
