/*
 * Builds an overlay the size of the editor that holds a card at a fixed place, with a title, a
 * wrapped detail and a row of discard, cancel and save buttons; each click is passed on as a
 * signal. The overlay starts hidden. ask fills in every text, stretches the overlay again over the
 * editor's current rect, and shows it on top with the keyboard on save. Painting covers only
 * veilRect, and the mouse and key handlers keep the veiled part inert while Return acts on the
 * focused button.
 */
#include "ui/editor/CloseQuestion.hpp"

#include "ui/theme/Fonts.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyLink.hpp"
#include "ui/theme/SunButton.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ostrel::ui {

namespace {

constexpr qreal veilRadius = 28;
constexpr qreal cardRadius = 18;

// The question's white card with a faint edge and shadow, like the pop-ups over the form.
class QuestionCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The card is inset from the widget's edges, most of all at the bottom, to leave room for
        // the shadow.
        const QRectF card = QRectF(rect()).adjusted(4, 2, -4, -8);
        // Four faint ink layers, each one pixel lower and wider with a larger radius, stack into a
        // soft shadow that falls below the card.
        for (int i = 1; i <= 4; ++i) {
            QPainterPath shadow;
            shadow.addRoundedRect(card.adjusted(-i + 2, i, i - 2, i + 1), cardRadius + i, cardRadius + i);
            painter.fillPath(shadow, Sky::faded(Sky::ink(), 0.035));
        }
        QPainterPath path;
        path.addRoundedRect(card, cardRadius, cardRadius);
        // White fill over the shadow, then a thin edge stroked along the same path.
        painter.fillPath(path, Qt::white);
        painter.setPen(QPen(Sky::faded(Sky::button(), 0.25), 1));
        painter.drawPath(path);
    }
};

} // namespace

CloseQuestion::CloseQuestion(QWidget* editor) : QWidget(editor) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Covers the whole editor so it can veil and sit over everything; ask sets the geometry again
    // in case the editor has been resized since.
    setGeometry(editor->rect());

    card_ = new QuestionCard(this);
    card_->setGeometry(cardRect);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(24, 20, 24, 26);
    column->setSpacing(6);
    title_ = plainLabel(Fonts::font(17, Fonts::Weight::bold), Sky::ink(), card_);
    column->addWidget(title_);
    detail_ = plainLabel(Fonts::font(13, Fonts::Weight::regular), Sky::inkSoft(), card_);
    detail_->setWordWrap(true);
    column->addWidget(detail_);
    column->addStretch();

    auto* row = new QHBoxLayout;
    row->setSpacing(18);
    // The button texts start empty; ask sets all of them each time.
    discard_ = new SkyLink(QString(), card_);
    // The links take Tab focus, so keyPressEvent can see which one the keyboard is on.
    discard_->setFocusPolicy(Qt::TabFocus);
    row->addWidget(discard_, 0, Qt::AlignVCenter);
    row->addStretch();
    cancel_ = new SkyLink(QString(), card_);
    cancel_->setFocusPolicy(Qt::TabFocus);
    row->addWidget(cancel_, 0, Qt::AlignVCenter);
    save_ = new SunButton(QString(), false, card_);
    row->addWidget(save_, 0, Qt::AlignVCenter);
    column->addLayout(row);

    connect(save_, &QAbstractButton::clicked, this, &CloseQuestion::saveChosen);
    connect(discard_, &QAbstractButton::clicked, this, &CloseQuestion::discardChosen);
    connect(cancel_, &QAbstractButton::clicked, this, &CloseQuestion::cancelChosen);
    // Stays hidden until ask.
    hide();
}

void CloseQuestion::ask(const QString& title, const QString& detail, const QString& save, const QString& discard,
                        const QString& cancel) {
    title_->setText(title);
    detail_->setText(detail);
    save_->setText(save);
    discard_->setText(discard);
    discard_->setAccessibleName(discard);
    cancel_->setText(cancel);
    cancel_->setAccessibleName(cancel);
    setGeometry(parentWidget()->rect());
    show();
    // raise puts it above sibling widgets of the editor that were added after it.
    raise();
    // With focus on save, a plain Return saves.
    save_->setFocus(Qt::OtherFocusReason);
}

void CloseQuestion::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath veil;
    veil.addRoundedRect(QRectF(veilRect), veilRadius, veilRadius);
    // Only the veil is painted; the rest of the overlay stays transparent, so the sky shows
    // through.
    painter.fillPath(veil, QColor::fromRgbF(1, 1, 1, 0.72f));
}

void CloseQuestion::mousePressEvent(QMouseEvent* event) {
    // The veiled form takes no clicks while the question is up; the sky still drags the window.
    if (veilRect.contains(event->position().toPoint())) {
        event->accept();
        return;
    }
    // An ignored press goes on to the parent editor.
    event->ignore();
}

void CloseQuestion::keyPressEvent(QKeyEvent* event) {
    // Return presses the button the keyboard is on, else the save button, as the editor's own
    // Return saves.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        if (discard_->hasFocus()) {
            discard_->click();
        } else if (cancel_->hasFocus()) {
            cancel_->click();
        } else {
            save_->click();
        }
        return;
    }
    // Any other key goes to the base handler, which passes it on to the editor.
    QWidget::keyPressEvent(event);
}

} // namespace ostrel::ui
