#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace ostrel::ui {

// The base of the set-up flow's pictures: a passive widget (no clicks, no focus) that paints
// itself at a moment, the seconds since it came on screen. A live picture ticks about 30 times a
// second while it is visible; a still one (the shots, reduced motion) always paints moment 0 and
// never ticks.
//
// Threading: the GUI thread only.
class Diagram : public QWidget {
public:
    // The size every picture of the flow's screens is given: the window's width, 252 high.
    static constexpr QSize size{660, 252};
    // How far the widget reaches past that frame above and below, so that a glow or a shadow near
    // the frame's edge fades out instead of being cut: the picture is laid out in the frame and
    // only its soft edges spill over. Place the widget at frame top minus bleed.
    static constexpr int bleed = 40;

    explicit Diagram(bool live, QWidget* parent = nullptr);

    bool live() const { return live_; }
    // True while the picture ticks.
    bool isTicking() const { return timer_.isActive(); }
    // Where the frame's top-left corner is in the widget.
    static QPoint frameOrigin() { return {0, bleed}; }
    // The moment painted: seconds since shown while live, else 0.
    double moment() const;

protected:
    // Paints the picture at moment seconds, in the frame's coordinates (the widget's, less bleed).
    virtual void paintAt(QPainter& painter, double seconds) = 0;
    // Whether anything in the picture moves; a picture that does not never ticks.
    virtual bool moves() const { return true; }

    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool live_;
    QTimer timer_;
    QElapsedTimer shown_;
};

} // namespace ostrel::ui
