/*
 * Keeps a queue of steps that a single-shot timer runs one per tick on the main loop. add starts
 * the timer when it is idle. runNext takes one step and runs it, then re-arms the timer or emits
 * finished once the queue is empty.
 */
#include "ui/WarmUp.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <stdexcept>

namespace ostrel::ui {

WarmUp::WarmUp(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(gapMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &WarmUp::runNext);
}

WarmUp& WarmUp::shared() {
    static QPointer<WarmUp> queue;
    if (!queue) {
        // The queue is parented to the application; the QPointer clears when it is deleted, so a
        // later call makes a new one.
        if (QCoreApplication::instance() == nullptr) throw std::logic_error("the warm-up needs the application object");
        queue = new WarmUp(QCoreApplication::instance());
    }
    return *queue;
}

void WarmUp::add(Step step) {
    steps_.push_back(std::move(step));
    if (!timer_.isActive()) timer_.start();
}

void WarmUp::drawAhead(const std::vector<QWidget*>& parts) {
    for (QWidget* part : parts) {
        if (part->isHidden() || part->size().isEmpty()) continue;
        const qreal ratio = part->devicePixelRatioF();
        // The image is sized in device pixels (widget size times ratio), so glyphs are drawn at
        // the screen's scale.
        QImage image(part->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        part->render(&image);
    }
}

void WarmUp::runNext() {
    if (steps_.empty()) return;
    // The step is popped before it runs, so a step that calls add queues behind the rest, and the
    // empty check below counts it.
    const Step step = std::move(steps_.front());
    steps_.pop_front();
    step();
    if (steps_.empty()) {
        Q_EMIT finished();
    } else {
        timer_.start();
    }
}

} // namespace ostrel::ui
