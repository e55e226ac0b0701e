#pragma once

#include "app/onboarding/OnboardingScreen.hpp"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace ostrel::ui {

class AlertDiagram;

// Our own consent box, asked in place over the set-up window: the sky behind it dimmed, and on it
// the very card the step's picture shows, in the picture's place, with its buttons real. The first button allows (and
// Return presses it), any other refuses, as does Escape; the box then closes itself and answers
// once. Its owner deletes it with the window; an unanswered box answers nothing.
//
// Threading: the GUI thread only.
class ConsentBox : public QWidget {
public:
    // cardAt: where the picture of this box stands in parent, so that the real box lands on its
    // picture; none: centred.
    ConsentBox(const OnboardingScreen::Question& question, std::function<void(bool allowed)> answer,
               QWidget* parent, std::optional<QPoint> cardAt = std::nullopt);

    // What is dimmed behind the card: parent's rectangle less inset on each side, rounded by
    // radius, in colour. The set-up window dims its sky lightly; a smaller window such as the chat
    // hides its own text under a nearly opaque veil, so nothing peeks out beside the card.
    struct Veil {
        int inset = 58;
        double radius = 36;
        QColor colour;
    };
    void setVeil(Veil veil);

    // The buttons, top to bottom.
    const std::vector<QAbstractButton*>& buttons() const { return buttons_; }
    // Answers as if the button at index were pressed (the first allows), and closes.
    void choose(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Return and Escape answer the box, ahead of a shortcut of the window it stands in.
    bool event(QEvent* event) override;

private:
    AlertDiagram* card_;
    Veil veil_;
    std::vector<QAbstractButton*> buttons_;
    std::function<void(bool)> answer_;
};

} // namespace ostrel::ui
