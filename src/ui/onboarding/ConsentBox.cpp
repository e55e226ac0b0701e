/*
 * Shows a real, clickable consent question over its parent. A full-size overlay paints a rounded
 * veil, places a non-live AlertDiagram as the card, and lays one BoxButton exactly over each
 * button the card draws. Clicks, Return and Escape all end in choose(). choose() takes the answer
 * callback out, hides the box, schedules its deletion and reports whether the first button was
 * chosen. event() claims Return and Escape before the window's shortcuts can see them.
 */
#include "ui/onboarding/ConsentBox.hpp"

#include "ui/onboarding/AlertDiagram.hpp"
#include "ui/onboarding/MockControls.hpp"
#include "ui/theme/Sky.hpp"

#include <QKeyEvent>
#include <QPainter>

namespace ostrel::ui {

namespace {

// A button of the box, drawn as the picture draws it.
class BoxButton : public QAbstractButton {
public:
    BoxButton(const QString& text, bool isDefault, QWidget* parent) : QAbstractButton(parent), default_(isDefault) {
        setText(text);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(text);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The button is dimmed while held down. Otherwise it has the face MockControls paints in
        // the pictures, with the first button as the default.
        painter.setOpacity(isDown() ? 0.75 : 1.0);
        MockControls::button(painter, QRectF(rect()), text(), default_);
    }

private:
    bool default_;
};

QStringList texts(const std::vector<std::string>& list) {
    QStringList out;
    for (const std::string& one : list) out << QString::fromStdString(one);
    return out;
}

} // namespace

ConsentBox::ConsentBox(const OnboardingScreen::Question& question, std::function<void(bool allowed)> answer,
                       QWidget* parent, std::optional<QPoint> cardAt)
    : QWidget(parent), veil_{58, 36, Sky::faded(Sky::ink(), 0.2)}, answer_(std::move(answer)) {
    // The box covers the whole parent, so the veil dims all of it and the overlay takes clicks
    // outside the card. The parent must not be null.
    setGeometry(parent->rect());
    setFocusPolicy(Qt::StrongFocus);
    // The card without a highlight: no ring, no pointer, only the question and its buttons.
    card_ = new AlertDiagram(QString::fromStdString(question.title),
                             question.message ? std::optional(QString::fromStdString(*question.message)) : std::nullopt,
                             texts(question.buttons), -1, false, this);
    // The card goes at cardAt when that is given, else in the centre. cardAt is in the parent's
    // coordinates, which equal this widget's because the box fills the parent.
    card_->move(cardAt.value_or(QPoint((width() - card_->width()) / 2, (height() - card_->height()) / 2)));
    for (std::size_t index = 0; index < question.buttons.size(); ++index) {
        auto* button = new BoxButton(QString::fromStdString(question.buttons.at(index)), index == 0, this);
        // The card's button rectangles are in frame coordinates. They are shifted by the card's
        // position and by the frame origin, the 40-point bleed, so that they land in this widget's
        // coordinates.
        button->setGeometry(
            card_->buttonRects().at(index).translated(card_->pos() + Diagram::frameOrigin()).toAlignedRect());
        const int chosen = static_cast<int>(index);
        // Each button's index is captured by value and handed to choose().
        connect(button, &QAbstractButton::clicked, this, [this, chosen] { choose(chosen); });
        buttons_.push_back(button);
    }
    setAccessibleName(QString::fromStdString(question.title));
}

void ConsentBox::setVeil(Veil veil) {
    veil_ = std::move(veil);
    update();
}

void ConsentBox::choose(int index) {
    // The callback is moved out and cleared before it runs. A second choose(), such as a click
    // that arrives after Escape, then finds it empty and answers nothing.
    std::function<void(bool)> answer = std::move(answer_);
    answer_ = nullptr;
    hide();
    // Deletion waits for the event loop, so this object and its buttons are still alive while the
    // answer runs.
    deleteLater();
    if (answer) {
        // Only index 0 allows; any other index refuses.
        answer(index == 0);
    }
}

void ConsentBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(veil_.colour);
    // Only over the sky, inside the window's cloud edge.
    const double inset = veil_.inset;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), veil_.radius, veil_.radius);
}

bool ConsentBox::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Accepting the override makes Qt deliver the key to keyPressEvent instead of firing a
        // matching shortcut of the window.
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void ConsentBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        choose(0);
    } else if (event->key() == Qt::Key_Escape) {
        // Escape passes an index one past the last button, which choose() treats as a refusal.
        choose(static_cast<int>(buttons_.size()));
    } else {
        QWidget::keyPressEvent(event);
    }
}

} // namespace ostrel::ui
