/*
 * Drives the mascot sprite on two clocks: executor tasks step through the mood's frames
 * (restartFrames, playFrames, scheduleTick, step), while a single-shot QTimer repaints only when
 * the bob and hop have moved the sprite by a step the screen can show (updateTicking,
 * scheduleRedraw, nextRedrawIn, redrawIfMoved). showMood, setPlaying and setAway reset this state,
 * then restart the frames and decide the redraw timer again. paintEvent draws the current frame
 * with a cached blurred shadow at the current lift. The mouse handlers turn a press into a click
 * or a drag of the whole window, and end a compositor move at the next pointer event.
 */
#include "ui/assistant/NuvoView.hpp"

#include <QContextMenuEvent>
#include <QMenu>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ostrel::ui {

namespace {

// The sprite's shadow: the art's silhouette in a deep blue-grey, at 0.35, blurred 3.5 points and
// dropped 1.5 points.
constexpr QColor shadowColour{33, 51, 82};
constexpr double shadowOpacity = 0.35;
constexpr double shadowRadius = 3.5;
constexpr double shadowDrop = 1.5;
// The moving sprite is drawn at most this often.
constexpr int redrawMilliseconds = 33;

// One pass of a box blur of the alpha channel along rows (or columns), radius r pixels.
void blurAlpha(QImage& image, int r, bool rows) {
    const int w = image.width();
    const int h = image.height();
    const int lines = rows ? h : w;
    const int length = rows ? w : h;
    std::vector<int> alpha(static_cast<std::size_t>(length));
    // A sliding window of 2r+1 samples per line; samples outside the line count as zero, so the
    // shadow fades out at the image's edges.
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> QRgb* {
            return reinterpret_cast<QRgb*>(image.scanLine(rows ? line : i)) + (rows ? i : line);
        };
        // The alphas are copied out first because the loop below overwrites the same pixels in
        // place.
        for (int i = 0; i < length; ++i) alpha[std::size_t(i)] = qAlpha(*at(i));
        int sum = 0;
        for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < length) ? alpha[std::size_t(i)] : 0;
        for (int i = 0; i < length; ++i) {
            // Example with r = 1 and alphas 0, 255, 255: at i = 0 the window holds 0 + 0 + 255,
            // giving 85; the colour is replaced by the shadow colour at that alpha.
            const int a = sum / (2 * r + 1);
            *at(i) = qPremultiply(qRgba(shadowColour.red(), shadowColour.green(), shadowColour.blue(), a));
            const int out = i - r;
            const int in = i + r + 1;
            if (out >= 0) sum -= alpha[std::size_t(out)];
            if (in < length) sum += alpha[std::size_t(in)];
        }
    }
}

// The square the art is drawn in, its aspect kept, centred in target.
QRectF fitted(const QImage& image, const QRectF& target) {
    // An empty image has no aspect to keep, so the whole target is used.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return target;
    // Example: a 256 × 256 frame in the 128 × 128 square gives a scale of 0.5.
    const double scale = std::min(target.width() / image.width(), target.height() / image.height());
    const QSizeF size(image.width() * scale, image.height() * scale);
    return {target.center() - QPointF(size.width() / 2, size.height() / 2), size};
}

} // namespace

NuvoView::NuvoView(Executor& main, NuvoArt& art, std::function<bool()> reduceMotion, QWidget* parent)
    : QWidget(parent), main_(main), art_(art), reduceMotion_(std::move(reduceMotion)) {
    setFixedSize(viewWidth, viewHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setAccessibleName(QStringLiteral("Nuvo, Ostrel's cloud"));
    redraw_.setSingleShot(true);
    connect(&redraw_, &QTimer::timeout, this, &NuvoView::redrawIfMoved);
    // Only on Wayland is a compositor move set up; elsewhere systemMove_ stays empty and
    // mouseMoveEvent moves the window itself.
    if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) {
        systemMove_ = [](QWindow& window) { return window.startSystemMove(); };
    }
}

NuvoView::~NuvoView() = default;

double NuvoView::now() const { return main_.clock().monotonic(); }

void NuvoView::showMood(PetState state) {
    // Returns early so that repeating the same mood leaves its frames, bob and hop running
    // undisturbed.
    if (state_ == state) {
        return;
    }
    state_ = state;
    frames_ = art_.frames(state);
    // The shadow cache is keyed by frame, so it is cleared whenever the frames change.
    shadows_.clear();
    index_ = 0;
    setFrame();
    restartFrames();
    // An empty reduceMotion counts as motion allowed.
    const bool reduced = reduceMotion_ && reduceMotion_();
    bob_ = NuvoMotion::bob(state, reduced);
    bobStart_ = now();
    hopStart_.reset();
    // The hop starts only on the change into celebrating, so it plays once per entry into that
    // mood.
    if (state == PetState::celebrating && !reduced) {
        hopStart_ = now();
    }
    updateTicking();
}

void NuvoView::setPlaying(bool playing) {
    if (playing_ == playing) {
        return;
    }
    playing_ = playing;
    restartFrames();
    updateTicking();
}

void NuvoView::setAway(bool away) {
    if (away_ == away) {
        return;
    }
    const bool wasStill = still();
    away_ = away;
    // A change of away that leaves stillness as it was, for example while a mood that does not
    // settle is shown, changes nothing else.
    if (still() == wasStill) {
        return;
    }
    if (still()) {
        index_ = 0; // the frame a waiting mood rests on
    } else {
        bobStart_ = now(); // the bob sets off again from where it stood still
    }
    setFrame();
    restartFrames();
    updateTicking();
}

bool NuvoView::still() const {
    return away_ && state_ && NuvoMotion::settles(*state_);
}

void NuvoView::restartFrames() {
    rest_.cancel();
    tick_.cancel();
    // With fewer than two frames there is nothing to advance; while still, no timer runs at all.
    if (!playing_ || !state_ || frames_.size() < 2 || still()) {
        return;
    }
    if (const auto pause = NuvoMotion::restPause(*state_)) {
        rest_ = main_.postAfter(*pause, guard_.wrap([this] { playFrames(); }));
    } else {
        playFrames();
    }
}

void NuvoView::playFrames() {
    tick_.cancel();
    if (!state_) return;
    const NuvoArt::Clip clip = art_.clip(*state_);
    // Example: a 12 fps clip ticks every 1/12 ≈ 0.083 s.
    scheduleTick(1 / clip.fps, clip.loop); // fps is at least 1
}

void NuvoView::scheduleTick(double interval, bool loop) {
    // Each tick posts the next one only when step returns true, so a one-shot end or a rest stops
    // the chain.
    tick_ = main_.postAfter(interval, guard_.wrap([this, interval, loop] {
        if (step(loop)) scheduleTick(interval, loop);
    }));
}

bool NuvoView::step(bool loop) {
    if (index_ + 1 < frames_.size()) {
        ++index_;
        setFrame();
        return true;
    }
    // A resting mood is checked before loop, so its clip's loop flag never applies: it goes back
    // to frame 0 and rests again.
    if (state_ && NuvoMotion::restPause(*state_)) {
        index_ = 0;
        setFrame();
        restartFrames(); // rests on the first frame, then plays again
        return false;
    }
    if (loop) {
        index_ = 0;
        setFrame();
        return true;
    }
    return false; // the last frame stays
}

void NuvoView::setFrame() { update(); }

void NuvoView::updateTicking() {
    // The redraw timer only serves the bob and the hop; frame changes repaint through setFrame.
    const bool moving = !still() && (bob_.has_value() || hopping());
    if (moving && isVisible()) {
        // An active timer is left alone so its chosen interval is kept.
        if (!redraw_.isActive()) scheduleRedraw();
    } else {
        redraw_.stop();
    }
}

void NuvoView::scheduleRedraw() {
    const std::optional<double> in = isVisible() ? nextRedrawIn() : std::nullopt;
    if (!in) {
        redraw_.stop();
        return;
    }
    // Rounded up, so that the sprite has moved when the timer fires.
    redraw_.start(static_cast<int>(std::ceil(*in * 1000.0)));
}

std::optional<double> NuvoView::nextRedrawIn() const {
    if (still() || (!bob_ && !hopping())) {
        return std::nullopt;
    }
    // Looks along a 33 ms grid for the first tick at which the rounded lift differs from now; 10 s
    // / 0.033 gives 303 ticks, and if none differs the timer wakes at the horizon to look again.
    const double tick = redrawMilliseconds / 1000.0;
    const double from = now();
    const double step = liftStep();
    const long shown = std::lround(liftAt(from) / step);
    const int ticks = static_cast<int>(redrawHorizon / tick);
    for (int ahead = 1; ahead <= ticks; ++ahead) {
        if (std::lround(liftAt(from + ahead * tick) / step) != shown) {
            return ahead * tick;
        }
    }
    return ticks * tick;
}

bool NuvoView::hopping() const {
    // hopStart_ is kept after the hop ends; hopOffset returns 0 from then on, so liftAt needs no
    // extra check.
    return hopStart_ && now() - *hopStart_ < NuvoMotion::hopDuration;
}

double NuvoView::lift() const { return liftAt(now()); }

double NuvoView::liftAt(double moment) const {
    if (still()) {
        // bobOffset at 0 is −amplitude, the bottom of the bob, and the hop is ignored while still.
        return bob_ ? NuvoMotion::bobOffset(*bob_, 0) : 0; // where the bob starts again
    }
    double up = 0;
    if (bob_) up += NuvoMotion::bobOffset(*bob_, moment - bobStart_);
    if (hopStart_) up += NuvoMotion::hopOffset(moment - *hopStart_);
    return up;
}

double NuvoView::liftStep() const {
    // A quarter of a device pixel: 0.25 pt at ratio 1, 0.125 pt at ratio 2; ratios below 1 are
    // treated as 1.
    return 0.25 / std::max(devicePixelRatioF(), 1.0);
}

long NuvoView::liftSteps() const {
    return std::lround(lift() / liftStep());
}

void NuvoView::redrawIfMoved() {
    // Before the first paint paintedLift_ is empty and never equals a value, so a repaint is asked
    // for.
    if (paintedLift_ != liftSteps()) {
        update();
    }
    scheduleRedraw();
}

const QImage& NuvoView::shadowOf(const QImage& frame) {
    // operator[] inserts an empty image on the first lookup, so each frame's shadow is blurred
    // once and reused.
    QImage& kept = shadows_[frame.cacheKey()];
    if (kept.isNull()) {
        const double ratio = frame.width() / double(viewWidth);
        // The blur radius is scaled to the frame's pixels; example: a 256-wide frame gives ratio
        // 2, r = lround(3.5 × 2 / 3) = 2 and pad = 6, room for three passes that each spread r
        // pixels.
        const int r = std::max(1, int(std::lround(shadowRadius * ratio / 3)));
        const int pad = 3 * r;
        QImage shadow(frame.width() + 2 * pad, frame.height() + 2 * pad, QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        {
            QPainter painter(&shadow);
            painter.drawImage(pad, pad, frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
        // Three box passes each way come close to a Gaussian blur of the radius.
        for (int pass = 0; pass < 3; ++pass) {
            blurAlpha(shadow, r, true);
            blurAlpha(shadow, r, false);
        }
        kept = std::move(shadow);
    }
    return kept;
}

void NuvoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (frames_.empty()) {
        return;
    }
    // Clamped so that an index past the end shows the last frame.
    const QImage& frame = frames_[std::min(index_, frames_.size() - 1)];
    // Stored so that redrawIfMoved repaints only when the rounded lift differs from what is on
    // screen.
    paintedLift_ = liftSteps();
    // The 128-point square sits 22 points down, filling the 150-point height; a positive lift
    // moves it up into that room.
    const QRectF square(0, hopRoom - double(*paintedLift_) * liftStep(), viewWidth, viewWidth);
    const QRectF art = fitted(frame, square);
    const QImage& shadow = shadowOf(frame);
    const double ratio = frame.width() / art.width();
    // The shadow's padding converted from frame pixels to points; example: a 256-pixel frame drawn
    // 128 points wide gives ratio 2, so a 6-pixel pad becomes 3 points.
    const double pad = (shadow.width() - frame.width()) / 2.0 / ratio;
    painter.setOpacity(shadowOpacity);
    painter.drawImage(art.adjusted(-pad, -pad, pad, pad).translated(0, shadowDrop), shadow);
    painter.setOpacity(1);
    painter.drawImage(art, frame);
}

void NuvoView::showFrame(std::size_t index) {
    index_ = frames_.empty() ? 0 : std::min(index, frames_.size() - 1);
    setFrame();
}

QImage NuvoView::picture() {
    QImage image(size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

void NuvoView::mousePressEvent(QMouseEvent* event) {
    // A new press means the compositor's move is over even though its release was never seen.
    if (systemMoving_) endSystemMove();
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    secondClick_ = false;
    dragStart_ = DragStart{event->globalPosition(), window()->pos()};
    dragged_ = false;
}

void NuvoView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The second press of a double click: it may still drag, but its release is no click.
    secondClick_ = true;
    dragStart_ = DragStart{event->globalPosition(), window()->pos()};
    dragged_ = false;
}

void NuvoView::mouseMoveEvent(QMouseEvent* event) {
    // A move with the left button up means the compositor's move has ended.
    if (systemMoving_ && !(event->buttons() & Qt::LeftButton)) {
        endSystemMove();
        return;
    }
    if (!dragStart_) return;
    const QPointF d = event->globalPosition() - dragStart_->mouse;
    if (dragged_) {
        // Not clamped while it moves: the owner keeps it inside on release.
        window()->move(dragStart_->origin + d.toPoint());
        return;
    }
    // The press must travel more than dragThreshold (3 points), measured as a straight-line
    // distance, before it turns into a drag.
    if (std::hypot(d.x(), d.y()) <= dragThreshold) return;
    dragged_ = true;
    if (hooks_.dragging) hooks_.dragging(true);
    window()->move(dragStart_->origin + d.toPoint());
    // The compositor moves the window from where it is against the pointer now (the travel so far
    // made just above, where a window can move itself) until the button is let go.
    QWindow* handle = window()->windowHandle();
    if (systemMove_ && handle && systemMove_(*handle)) {
        systemMoving_ = true;
        // From here the compositor moves the window, so further move events must not move it too;
        // the drag ends through endSystemMove.
        dragStart_.reset();
    }
}

void NuvoView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // The pointer comes back to the window as the compositor's move ends.
    if (systemMoving_ && !(QGuiApplication::mouseButtons() & Qt::LeftButton)) endSystemMove();
}

void NuvoView::endSystemMove() {
    systemMoving_ = false;
    dragged_ = false;
    if (hooks_.dragging) hooks_.dragging(false);
    if (hooks_.moved) hooks_.moved();
}

void NuvoView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (systemMoving_) {
        endSystemMove();
        return;
    }
    // Both flags are reset here, so the next press starts clean.
    const bool wasDrag = std::exchange(dragged_, false);
    const bool second = std::exchange(secondClick_, false);
    dragStart_.reset();
    if (wasDrag) {
        if (hooks_.dragging) hooks_.dragging(false);
        if (hooks_.moved) hooks_.moved();
    } else if (!second && hooks_.clicked) {
        hooks_.clicked();
    }
}

void NuvoView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTicking();
}

void NuvoView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateTicking();
}

void NuvoView::contextMenuEvent(QContextMenuEvent* event) {
    // menu_ is a QPointer, so a menu that was deleted, or never set, shows nothing.
    if (menu_) menu_->popup(event->globalPos());
}

} // namespace ostrel::ui
