#pragma once

#include "core/assistant/PetState.hpp"
#include "platform/Executor.hpp"
#include "ui/assistant/NuvoArt.hpp"
#include "ui/assistant/NuvoMotion.hpp"

#include <QImage>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace ostrel::ui {

// The mascot's sprite: plays the frames of the mood it is told (NuvoArt), rests on the first frame
// between plays of a resting mood, bobs gently and hops once when it starts celebrating, with a
// soft shadow under the art. It turns the mouse into the owner's events: a press moved more than
// 3 points drags the whole window (the owner clamps and stores on release), a press released in
// place is a click (the second press of a double click is not), and a right press opens its menu.
// On Wayland the drag is the compositor's own move (a client cannot place its window): the window
// sees no release of it, so the drag ends at the first pointer event after it.
//
// Frames advance only while the owner says it is playing (the window is on screen and the
// displays are awake); the bob and the hop are left out when reduceMotion says so, the frames
// still play. While the owner says the user is away, a waiting mood (NuvoMotion::settles) holds
// still on its first frame at the bottom of its bob, with no timer at all, and carries on from
// there when the user is back; nobody is there to see it move. The frame and rest timers run on the given executor, so a test drives them in
// virtual time; the bob and hop are drawn at the executor's clock.
//
// Threading: the GUI thread only; the executor must be the GUI thread's.
class NuvoView final : public QWidget {
public:
    static constexpr int viewWidth = 128;
    static constexpr int viewHeight = 150;
    // The sprite's square sits at the bottom, leaving this much room above it for the hop.
    static constexpr int hopRoom = 22;
    // A press must move further than this, in points, to become a drag.
    static constexpr double dragThreshold = 3;

    struct Hooks {
        std::function<void()> clicked;
        std::function<void(bool)> dragging; // true as a drag starts, false as it ends
        std::function<void()> moved;        // after dragging(false)
    };

    // main, art and reduceMotion's subjects must outlive the view.
    NuvoView(Executor& main, NuvoArt& art, std::function<bool()> reduceMotion, QWidget* parent = nullptr);
    ~NuvoView() override;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    // Asks the window system to move the window with the pointer; false where it cannot.
    using SystemMove = std::function<bool(QWindow& window)>;
    // Replaces how a drag moves the window: by default the window system's own move on Wayland,
    // where no window can place itself, and elsewhere the window follows the pointer itself (an
    // empty move). For tests that stand in for a compositor.
    void setSystemMove(SystemMove move) { systemMove_ = std::move(move); }
    // Whether the window system moves the window for a drag now (its release not seen yet).
    bool systemMoving() const { return systemMoving_; }
    // Popped up on a right press; none: nothing happens.
    void setMenu(QMenu* menu) { menu_ = menu; }

    // Shows the mood; the mood shown already changes nothing (its frames, bob and hop go on).
    void showMood(PetState state);
    // Whether frames may advance; a change restarts them.
    void setPlaying(bool playing);
    bool playing() const { return playing_; }
    // Whether the user has left the computer alone; a change starts or stops the stillness.
    void setAway(bool away);
    // Held still now: the user is away and the mood shown is a waiting one.
    bool still() const;

    // What is shown, for the window, the pictures and the tests.
    std::optional<PetState> mood() const { return state_; }
    std::size_t frameIndex() const { return index_; }
    std::size_t frameCount() const { return frames_.size(); }
    // A rest is pending before the next play of the frames.
    bool resting() const { return rest_.isScheduled(); }
    // The frames are advancing.
    bool advancing() const { return tick_.isScheduled(); }
    // The bob running now, if any.
    std::optional<NuvoMotion::Bob> bob() const { return bob_; }
    // The hop is under way (its time has not run out).
    bool hopping() const;
    // The sprite's lift in points above its resting place now (bob and hop together).
    double lift() const;
    // The lift rounded to what the screen shows, in steps of liftStep(), and that step in points.
    long liftSteps() const;
    double liftStep() const;

    // The redraw timer's tick while the sprite moves: repaints when the sprite has moved by a step
    // the screen can show (a quarter of a device pixel), then sets the timer for nextRedrawIn().
    void redrawIfMoved();
    // Seconds until the sprite shows another step: the first tick of a 30-a-second grid from now
    // at which the bob and hop put it elsewhere, looked for up to redrawHorizon ahead (the timer
    // then looks again); nothing while nothing moves. A bob travels a few pixels in seconds, so the
    // timer wakes for the few ticks that paint instead of all 30 a second.
    std::optional<double> nextRedrawIn() const;
    // The redraw timer is set: the sprite moves and the view is on screen.
    bool redrawing() const { return redraw_.isActive(); }
    static constexpr double redrawHorizon = 10.0; // seconds

    // Shows frame index of the mood's frames (the last one past the end), for pictures.
    void showFrame(std::size_t index);

    // The view drawn at the executor's clock at twice its size, transparent around the sprite.
    QImage picture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void restartFrames();
    void playFrames();
    void scheduleTick(double interval, bool loop);
    // One frame on; false when the frames stop here (the end of a one-shot, or a rest begins).
    bool step(bool loop);
    void setFrame();
    void updateTicking();
    // Sets the redraw timer for nextRedrawIn(), or stops it when nothing moves.
    void scheduleRedraw();
    // The lift at a moment of the executor's monotonic clock.
    double liftAt(double moment) const;
    double now() const;
    const QImage& shadowOf(const QImage& frame);

    Executor& main_;
    NuvoArt& art_;
    std::function<bool()> reduceMotion_;
    Hooks hooks_;
    QPointer<QMenu> menu_;

    std::optional<PetState> state_;
    std::vector<QImage> frames_;
    std::size_t index_ = 0;
    bool playing_ = false;
    bool away_ = false;
    TaskHandle rest_;
    TaskHandle tick_;

    std::optional<NuvoMotion::Bob> bob_;
    double bobStart_ = 0;
    std::optional<double> hopStart_;
    QTimer redraw_; // single-shot: repaints while the sprite moves
    std::optional<long> paintedLift_; // the lift last painted, in steps of liftStep()

    struct DragStart {
        QPointF mouse;  // global
        QPoint origin;  // the window's
    };
    std::optional<DragStart> dragStart_;
    bool dragged_ = false;
    SystemMove systemMove_;
    bool systemMoving_ = false;
    // A drag the window system moved ends at the first pointer event seen after it.
    void endSystemMove();
    bool secondClick_ = false;

    // The blurred shadow of each frame of the mood shown, by the frame's cache key: made once per
    // frame, not at every frame change of a looping clip (the blur is most of a redraw's cost).
    std::map<qint64, QImage> shadows_;
    LifetimeGuard guard_; // last, so that it goes first
};

} // namespace ostrel::ui
