#pragma once

#include "app/assistant/NuvoPlacement.hpp"

#include <QPointF>
#include <QRect>
#include <QWidget>

#include <functional>

namespace ostrel::ui {

// The chat's floating panel beside the mascot: the "thought-frame" bubble over a transparent
// window with a trail of two thought dots in the band on the mascot's side, pointing at it, and
// the chat's area inside the bubble. Unlike the mascot it takes the keyboard when it is opened, so
// its text field can be typed in; it asks to close when it loses the keyboard to another window
// (only once it had it: the deactivation on the way up is no leave) and on Escape.
//
// Threading: the GUI thread only.
class ChatPanel final : public QWidget {
public:
    static constexpr int panelWidth = static_cast<int>(NuvoPlacement::chatWidth);
    // Its title, by which our compositor helper finds it (the mascot's is "Nuvo").
    static constexpr const char* windowTitle = "Nuvo chat";
    static constexpr int panelHeight = static_cast<int>(NuvoPlacement::chatHeight);
    // The band on the mascot's side that the trail's dots take; the bubble fills the rest.
    static constexpr int trailRoom = panelHeight - 340;
    // The chat's column inside the bubble, clear of its lumpy rim.
    static constexpr QRect column{45, 40, 240, 264};

    // The centres of the two thought dots: the big one next to the bubble, the small one next to
    // the mascot, both on the line from a point just inside the bubble's edge (55 % of the way from
    // its centre line towards the mascot) to the panel's edge at the trail's x.
    struct Dots {
        QPointF big;
        QPointF small;
    };
    static Dots dots(NuvoPlacement::Trail trail);
    static constexpr int bigDotSide = 38;
    static constexpr int smallDotSide = 22;

    explicit ChatPanel(NuvoPlacement::Trail trail);

    // Asked for on a lost focus and on Escape.
    void setOnClose(std::function<void()> close) { close_ = std::move(close); }

    NuvoPlacement::Trail trail() const { return trail_; }
    // The bubble's inside, where the conversation goes.
    QWidget& chatArea() { return *area_; }
    // The bubble in the panel's coordinates: 330 x 340, moved down by the trail's band when the
    // panel hangs below the mascot.
    QRectF bubble() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    NuvoPlacement::Trail trail_;
    std::function<void()> close_;
    QWidget* area_;
    bool hadFocus_ = false;
};

} // namespace ostrel::ui
