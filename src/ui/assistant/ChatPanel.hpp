#pragma once

#include "app/assistant/NuvoPlacement.hpp"

#include <QWidget>

#include <functional>

namespace ostrel::ui {

// The chat's floating panel beside the mascot: a thought bubble over a transparent window with a
// trail of two thought dots on the mascot's side, pointing at it, and the chat's area inside the
// bubble. Unlike the mascot it takes the keyboard when it is opened, so its text field can be
// typed in; it asks to close when it loses the keyboard to another window (only once it had it:
// the deactivation on the way up is no leave) and on Escape.
//
// Threading: the GUI thread only.
class ChatPanel final : public QWidget {
public:
    static constexpr int panelWidth = static_cast<int>(NuvoPlacement::chatWidth);
    static constexpr int panelHeight = static_cast<int>(NuvoPlacement::chatHeight);
    // The band on the mascot's side that the trail's dots take.
    static constexpr int trailRoom = 40;

    explicit ChatPanel(NuvoPlacement::Trail trail);

    // Asked for on a lost focus and on Escape.
    void setOnClose(std::function<void()> close) { close_ = std::move(close); }

    NuvoPlacement::Trail trail() const { return trail_; }
    // The bubble's inside, where the conversation goes.
    QWidget& chatArea() { return *area_; }
    // The bubble's outline in the panel's coordinates.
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
