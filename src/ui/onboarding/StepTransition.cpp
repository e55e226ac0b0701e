/*
 * Runs one change between set-up screens at a time on the main executor. start records the pages
 * and the start time and posts a frame; each frame reads progress from the executor's monotonic
 * clock and posts the next one. draw sets opacity, position and an opacity mask on the pages.
 * finish, reached when progress gets to 1 or called directly, removes the effects and deletes the
 * leaving page. Pages are held by QPointer, so a page deleted elsewhere reads as null and is
 * skipped.
 */
#include "ui/onboarding/StepTransition.hpp"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ostrel::ui {

namespace {

double opacityOf(const QWidget& page) {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(page.graphicsEffect());
    // A page without an effect counts as fully opaque.
    return effect != nullptr ? effect->opacity() : 1.0;
}

QGraphicsOpacityEffect& opacityEffect(QWidget& page) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page.graphicsEffect());
    if (effect == nullptr) {
        // The effect is parented to the page and installed on it; reusing an installed effect
        // keeps its opacity and mask from frame to frame.
        effect = new QGraphicsOpacityEffect(&page);
        page.setGraphicsEffect(effect);
    }
    return *effect;
}

// A screen on its way out is only a picture: clicks pass through it and the keyboard cannot
// reach its buttons, which would act on a step the model has left.
void makeInert(QWidget& page, QWidget& host) {
    page.setAttribute(Qt::WA_TransparentForMouseEvents);
    const QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && page.isAncestorOf(focused)) {
        // Focus moves to the host only when it lies inside the page; focus elsewhere is left
        // alone.
        host.setFocus(Qt::OtherFocusReason);
    }
    page.setFocusPolicy(Qt::NoFocus);
    // Every descendant is changed too, so Tab can reach none of the page's buttons.
    for (QWidget* child : page.findChildren<QWidget*>()) {
        child->setFocusPolicy(Qt::NoFocus);
    }
}

} // namespace

StepTransition::StepTransition(QWidget& host, Executor& main, int border)
    : host_(host), main_(main), border_(border) {}

StepTransition::~StepTransition() {
    // A pending frame is cancelled; the pages are left as they stand.
    next_.cancel();
}

double StepTransition::spring(double seconds) {
    if (seconds <= 0) {
        return 0;
    }
    // Critically damped: x = 1 − (1 + ωt)e^(−ωt) with ω = 2π/0.4 ≈ 15.7. At 0.1 s x ≈ 0.47, and at
    // 0.6 s, ωt ≈ 9.42 gives about 0.9992.
    const double omega = 2 * std::numbers::pi / response;
    return 1 - (1 + omega * seconds) * std::exp(-omega * seconds);
}

double StepTransition::progress() const {
    if (!running()) {
        return 1;
    }
    const double elapsed = main_.clock().monotonic() - started_;
    // From duration on the result is exactly 1, so frame ends the change rather than waiting on
    // the spring's tail.
    return elapsed >= duration ? 1.0 : spring(elapsed);
}

void StepTransition::start(QWidget* leaving, QWidget* entering, QWidget* appearing) {
    // Any change under way is wound up first: its pending frame is cancelled and its leaving
    // screen deleted.
    next_.cancel();
    dropLeaving();
    if (appearing_ != nullptr && appearing_ != appearing) {
        appearing_->setGraphicsEffect(nullptr);
    }
    appearing_ = appearing;
    if (entering_ != nullptr && entering_ != leaving) {
        // Not the screen on show: it can only be stale, and goes at once.
        entering_->hide();
        entering_->deleteLater();
    }
    // A screen caught halfway in fades out from where it got to.
    entering_ = nullptr;
    if (leaving != nullptr) {
        // The fade starts from the leaving screen's present opacity, so it never jumps up to 1
        // first.
        leavingFrom_ = opacityOf(*leaving);
        makeInert(*leaving, host_);
        leaving_ = leaving;
    }
    entering_ = entering;
    started_ = main_.clock().monotonic();
    // Drawing at 0 at once puts the entering page at the trailing edge, invisible, before the
    // first posted frame.
    draw(0);
    scheduleFrame();
}

void StepTransition::replaceEntering(QWidget* page) {
    if (!running() || page == entering_) {
        return;
    }
    // started_ is untouched, so the new page takes over at the same progress.
    entering_->hide();
    entering_->deleteLater();
    entering_ = page;
    draw(progress());
}

void StepTransition::finish() {
    next_.cancel();
    dropLeaving();
    if (appearing_ != nullptr) {
        appearing_->setGraphicsEffect(nullptr);
        appearing_ = nullptr;
    }
    if (entering_ != nullptr) {
        entering_->setGraphicsEffect(nullptr);
        // The page goes back to x 0 in either direction, and removing the effect removes its mask
        // too.
        entering_->move(0, entering_->y());
        entering_ = nullptr;
    }
}

void StepTransition::frame() {
    if (progress() >= 1) {
        finish();
        return;
    }
    draw(progress());
    scheduleFrame();
}

void StepTransition::draw(double progress) {
    if (leaving_ != nullptr) {
        opacityEffect(*leaving_).setOpacity(leavingFrom_ * (1 - progress));
    }
    if (appearing_ != nullptr) {
        opacityEffect(*appearing_).setOpacity(progress);
    }
    if (entering_ != nullptr) {
        const bool rightToLeft = host_.layoutDirection() == Qt::RightToLeft;
        // With a width of 600 and progress 0.5 the offset is 300, so the page's left edge stands
        // at 300, or at −300 right to left.
        const int offset = static_cast<int>(std::lround(host_.width() * (1 - progress)));
        const int x = rightToLeft ? -offset : offset;
        entering_->move(x, entering_->y());
        QGraphicsOpacityEffect& effect = opacityEffect(*entering_);
        effect.setOpacity(progress);
        // Hidden under the border, faded in over the stretch inside it; in the page's own
        // coordinates, which move with it.
        const double edge = rightToLeft ? border_ : host_.width() - border_;
        const double inside = rightToLeft ? edge + fade : edge - fade;
        // In page coordinates the mask runs from opaque at inside to transparent at edge, and it
        // stays transparent beyond edge. With a width of 600, a border of 20 and x at 300, edge is
        // 580 and inside is 520, so the fade covers page x 220 to 280.
        QLinearGradient mask(inside - x, 0, edge - x, 0);
        mask.setColorAt(0, Qt::black);
        mask.setColorAt(1, Qt::transparent);
        effect.setOpacityMask(mask);
    }
}

void StepTransition::scheduleFrame() {
    // Each frame posts the next, and next_ holds it so it can be cancelled.
    next_ = main_.postAfter(frameSeconds, guard_.wrap([this] { frame(); }));
}

void StepTransition::dropLeaving() {
    if (leaving_ != nullptr) {
        leaving_->hide();
        leaving_->deleteLater();
        leaving_ = nullptr;
    }
}

} // namespace ostrel::ui
