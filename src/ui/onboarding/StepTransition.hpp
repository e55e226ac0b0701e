#pragma once

#include "platform/Executor.hpp"

#include <QPointer>
#include <QWidget>

namespace ostrel::ui {

// The change from one set-up screen to the next: the new screen moves in from the host's trailing
// edge while it fades in, and the old one fades out where it stands, both along one critically
// damped spring (response 0.4 s), which is at rest after `duration`. The new screen comes out
// from under the host's border (`border` pixels wide at the trailing edge), fading in over the
// `fade` pixels inside it, rather than drawn over the border. The old screen takes no
// clicks and no keyboard focus while it fades, and is deleted at the end; the new one works from
// the first frame. Frames are posted on the main executor and read its monotonic clock, so a test
// drives them in virtual time.
//
// Threading: the GUI thread, which is the main executor's. The host and the executor must outlive
// this object.
class StepTransition {
public:
    static constexpr double response = 0.4;
    static constexpr double duration = 0.6; // the spring is within 0.1 % of rest by then
    static constexpr double frameSeconds = 1.0 / 60;

    static constexpr int fade = 60;

    StepTransition(QWidget& host, Executor& main, int border);
    ~StepTransition();

    StepTransition(const StepTransition&) = delete;
    StepTransition& operator=(const StepTransition&) = delete;

    // Starts moving `entering` in and fading `leaving` out; `appearing`, when given, is a part
    // outside the screens that the new step brings (the step dots), faded in alongside. When a
    // change is already under way, its leaving screen goes at once and its entering one fades out
    // from where it stands.
    void start(QWidget* leaving, QWidget* entering, QWidget* appearing = nullptr);
    // Puts `page` in the entering screen's place at the same point of the change: the same step,
    // drawn again, neither restarts nor skips the change. `page` replaces nothing when no change
    // is under way.
    void replaceEntering(QWidget* page);
    // Ends a change under way at once: the entering screen in place and opaque, the leaving one gone.
    void finish();

    bool running() const { return entering_ != nullptr; }
    // How far the change has come, 0 to 1 (1 when none runs).
    double progress() const;
    // The screen fading out, while one does.
    QWidget* leaving() const { return leaving_; }

    // The spring's position after `seconds`, 0 at the start and 1 at rest.
    static double spring(double seconds);

private:
    void frame();
    void draw(double progress);
    void scheduleFrame();
    void dropLeaving();

    QWidget& host_;
    Executor& main_;
    int border_;
    QPointer<QWidget> leaving_;
    QPointer<QWidget> entering_;
    QPointer<QWidget> appearing_;
    double leavingFrom_ = 1; // the leaving screen's opacity when its fading began
    double started_ = 0;     // monotonic seconds
    TaskHandle next_;
    // Last: frames already posted do nothing once this is gone.
    LifetimeGuard guard_;
};

} // namespace ostrel::ui
