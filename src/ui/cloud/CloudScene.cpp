/*
 * Paints a cloud window's backdrop in three layers: the sky kept from CloudBackdrop, the drifting
 * clouds clipped to the sky's rounded shape, and the frame art over all. A timer repaints the
 * scene while its clouds move. The appearance subscription's notices reach the GUI thread through
 * a process-wide executor and switch reduced motion on or off. Each resize asks CloudBackdrop to
 * prepare the new shape, so that the paint and outline() that follow find the sky and outline
 * drawn or under way.
 */
#include "ui/cloud/CloudScene.hpp"

#include "ui/cloud/CloudBackdrop.hpp"
#include "ui/cloud/Drift.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThread>
#include <cmath>
#include <memory>

namespace ostrel::ui {
namespace {

// Gives the timer an interval of ceil(1000 / 30) = 34 ms.
constexpr int framesPerSecond = 30;

// Carries the appearance notice onto the GUI thread. One for the process, so it outlives every
// subscription that may still name it; a notice whose scene is gone finds its subscription
// cancelled and does nothing.
class GuiThread final : public Executor {
public:
    static GuiThread& shared() {
        static GuiThread executor;
        return executor;
    }

    const std::string& label() const override { return label_; }
    const Clock& clock() const override { return clock_; }

    void post(Task task) override {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    }

    // The timer is set from inside a posted task, so it is armed on the GUI thread whichever
    // thread calls. The shared flag lets the returned handle cancel the task, and exchange lets it
    // run at most once. Negative delays count as 0, and 0.0015 s rounds up to 2 ms.
    TaskHandle postAfter(double seconds, Task task, TimeBase) override {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        const int milliseconds = static_cast<int>(std::ceil(std::max(seconds, 0.0) * 1000));
        post([cancelled, milliseconds, task = std::move(task)]() mutable {
            QTimer::singleShot(milliseconds, QCoreApplication::instance(),
                               [cancelled, task = std::move(task)] {
                                   if (!cancelled->exchange(true))
                                       task();
                               });
        });
        return TaskHandle(cancelled);
    }

    // A deadline becomes a delay from the clock's now; one already past comes out negative and
    // runs as soon as possible.
    TaskHandle postAt(Date deadline, Task task) override {
        return postAfter(deadline - clock_.now(), std::move(task), TimeBase::monotonic);
    }

    // False before the application exists, since there is no GUI thread yet to compare with.
    bool isCurrent() const override {
        return QCoreApplication::instance() != nullptr &&
               QThread::currentThread() == QCoreApplication::instance()->thread();
    }

private:
    std::string label_ = "gui";
    SystemClock clock_;
};

// The backdrop says nothing to a screen reader: its accessible face is invisible and has no role.
class HiddenFromAccessibility final : public QAccessibleWidget {
public:
    explicit HiddenFromAccessibility(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

// Answers only for scenes; null for every other class lets other factories and Qt's defaults
// answer.
QAccessibleInterface* sceneAccessibility(const QString& className, QObject* object) {
    if (className == QLatin1String("ostrel::ui::CloudScene") && object->isWidgetType()) {
        return new HiddenFromAccessibility(static_cast<QWidget*>(object));
    }
    return nullptr;
}

} // namespace

CloudScene::CloudScene(const Clock& clock, Appearance& appearance, QWidget* parent, CloudArt& art)
    : QWidget(parent), clock_(clock), appearance_(appearance), cloudArt_(art) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // The static's initialiser runs once, so the factory is installed by the first scene made and
    // never again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(sceneAccessibility);
        return true;
    }();
    (void)factoryInstalled;
    timer_.setInterval(static_cast<int>(std::ceil(1000.0 / framesPerSecond)));
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));

    reduceMotion_ = appearance_.reduceMotion();
    // Guards the notice against a scene destroyed after it was posted.
    QPointer<CloudScene> self(this);
    appearanceNotices_ = appearance_.subscribe(GuiThread::shared(), [self](const AppearanceChange&) {
        if (!self)
            return;
        self->reduceMotion_ = self->appearance_.reduceMotion();
        self->updateTicking();
        self->update();
    });
}

CloudScene::~CloudScene() = default;

void CloudScene::setArt(const QString& art) {
    if (art == art_)
        return;
    art_ = art;
    frame_ = {};
    outlineSize_ = {};
    update();
}

void CloudScene::setBand(std::optional<Band> band) {
    if (band == band_)
        return;
    band_ = band;
    updateTicking();
    update();
}

void CloudScene::setLive(bool live) {
    if (live == live_)
        return;
    live_ = live;
    updateTicking();
    update();
}

// The frame art does not depend on the inset, so frame_ is kept; the sky and the outline are drawn
// against the inset and are dropped.
void CloudScene::setSkyInset(double inset) {
    if (inset == skyInset_)
        return;
    skyInset_ = inset;
    background_ = {};
    outlineSize_ = {};
    update();
}

bool CloudScene::moving() const {
    return live_ && !reduceMotion_;
}

double CloudScene::cloudTime() const {
    return moving() ? Drift::secondsSinceReference(clock_.now()) : 0.0;
}

// A running timer is left alone rather than restarted, so a repeated call does not push its next
// tick back.
void CloudScene::updateTicking() {
    // Without a band there are no clouds to move, and a hidden scene is not drawn at all.
    const bool tick = isVisible() && band_.has_value() && moving();
    if (tick && !timer_.isActive())
        timer_.start();
    if (!tick)
        timer_.stop();
}

void CloudScene::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTicking();
}

void CloudScene::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateTicking();
}

// Kept while the logical size and ratio match; otherwise CloudBackdrop::sky hands over the drawing
// prepared at resize, waits for it, or draws it now.
const QImage& CloudScene::background(QSize size, qreal ratio) {
    if (!background_.isNull() && background_.deviceIndependentSize().toSize() == size &&
        background_.devicePixelRatio() == ratio) {
        return background_;
    }
    background_ = CloudBackdrop::sky(shape(size, ratio), cloudArt_);
    return background_;
}

CloudBackdrop::Shape CloudScene::shape(QSize size, qreal ratio) const {
    return {size, ratio, skyInset_, art_ + QStringLiteral("-frame")};
}

const QImage& CloudScene::frame(QSize size, qreal ratio) {
    if (!frame_.isNull() && frame_.deviceIndependentSize().toSize() == size &&
        frame_.devicePixelRatio() == ratio) {
        return frame_;
    }
    // Drawn at this size and density once for the process (most often ahead, by the art's worker).
    QImage art = cloudArt_.image(art_ + QStringLiteral("-frame"), (QSizeF(size) * ratio).toSize());
    if (art.isNull()) {
        // Nothing to draw (the art keeps the miss, so asking again is cheap).
        frame_ = {};
        return frame_;
    }
    art.setDevicePixelRatio(ratio);
    frame_ = std::move(art);
    return frame_;
}

// An empty outlineSize_ (cleared by setArt and setSkyInset) never matches, which forces a new
// outline.
QRegion CloudScene::outline() {
    if (outlineSize_ == size() && outlineSize_.isValid()) return outline_;
    outlineSize_ = size();
    outline_ = CloudBackdrop::outline(shape(size(), devicePixelRatioF()), cloudArt_);
    return outline_;
}

// Runs before the first paint of a new size, so the workers get a head start on what background()
// and outline() will ask for.
void CloudScene::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Known now: the sky and the outline are drawn by workers while the window is built.
    CloudBackdrop::prepare(shape(size(), devicePixelRatioF()), cloudArt_);
}

// The order of layers matters: the frame is drawn last so its edge covers both the sky and the
// clouds that drift out to the sky's border.
void CloudScene::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0)
        return;
    const qreal ratio = devicePixelRatioF();
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), background(size(), ratio));

    if (band_) {
        const double t = cloudTime();
        painter.save();
        painter.setClipPath(CloudBackdrop::skyShape(size(), skyInset_));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A cloud whose art is missing is skipped. Each cloud is placed by Drift::offset for the
        // scene's width, the band and t, and drawn nuvo.width wide and nuvo.width × heightRatio
        // tall. With t at 0 every cloud stands at its starting place.
        for (const Drift::Nuvo& nuvo : Drift::nuvos) {
            const QImage image = cloudArt_.image(
                QString::fromUtf8(nuvo.image.data(), static_cast<qsizetype>(nuvo.image.size())));
            if (image.isNull())
                continue;
            const Drift::Offset at = Drift::offset(nuvo, width(), *band_, t);
            painter.drawImage(QRectF(at.x, at.y, nuvo.width, nuvo.width * Drift::heightRatio), image);
        }
        painter.restore();
    }

    painter.drawImage(QPointF(0, 0), frame(size(), ratio));
}

} // namespace ostrel::ui
