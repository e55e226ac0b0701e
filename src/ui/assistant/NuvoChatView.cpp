/*
 * Builds the chat's column: either the three set-up steps, or the conversation in a scroll area
 * with a one-step set-up card above it while not talking. Up to three suggestion chips and the
 * text field with its send button follow. Every change talk reports goes refresh, read, showState,
 * rebuild, and each pass redraws from a Shown snapshot. drawConversation keeps each bubble whose
 * Drawn entry matches the previous one and drops the rest; drawChips remakes chips only when their
 * ids or labels change. After a rebuild, scrolling lays out at once and puts the target row's
 * bottom plus padding at the viewport's bottom.
 */
#include "ui/assistant/NuvoChatView.hpp"

#include "app/autopilot/Banner.hpp"
#include "ui/assistant/ChatPanel.hpp"
#include "ui/cloud/CloudFade.hpp"
#include "ui/onboarding/ConsentBox.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/LinkedText.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/QtValues.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyLink.hpp"
#include "ui/theme/Spinner.hpp"
#include "ui/theme/SunButton.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrel::ui {
namespace {

using Weight = Fonts::Weight;

// Text sizes in pixels. The font takes whole pixels only: the body text's 12.5 and the small
// print's 11.5 round up, so the body stays larger than the 12 px notes; an install problem's 11.5
// rounds down, so its three lines and the footer still fit under the steps.
constexpr int bodySize = 13;
constexpr int smallSize = 12;
constexpr int noteSize = 12;
constexpr int footerSize = 11;
constexpr int titleSize = 17;
constexpr int draftNameSize = 13;
constexpr int fieldSize = 13;
constexpr int badgeNumberSize = 11;

// The conversation's column: as wide as the chat's column less a thin scroll bar and its gap.
constexpr int scrollBarWidth = 6;
// With the 240 px column this is 230 px. A card is then 230 - 20 - 2 * 10 = 190 px wide, and the
// text inside its padding is 170 px.
constexpr int contentWidth = ChatPanel::column.width() - scrollBarWidth - 4;
constexpr int bubbleRadius = 14;
constexpr int cardPadding = 10;
constexpr int cardRadius = 12;
constexpr int chipRadius = 10;
constexpr int bubblePaddingX = 10;
constexpr int bubblePaddingY = 6;
constexpr int userIndent = 30;      // a user bubble never starts at the left edge
constexpr int assistantIndent = 20; // an assistant bubble never reaches the right edge
constexpr int fadeHeight = 18;
// A card fills an assistant bubble's inside.
constexpr int cardWidth = contentWidth - assistantIndent - 2 * bubblePaddingX;
constexpr int listPadding = 14; // above the first row and below the last, clear of the fades
// At most three chips show; further chips from talk are left out.
constexpr int shownChips = 3;
constexpr int stepMinimumHeight = 24;
constexpr int stepSpacing = 5;
constexpr int badgeSide = 20;
constexpr int sendSide = 20;
constexpr double disabledOpacity = 0.35;
constexpr double busyOpacity = 0.5;
constexpr double problemOpacity = 0.8;
constexpr double progressOpacity = 0.6;
constexpr double chipOpacity = 0.75;
constexpr int progressStepLines = 3;

// The label has no parent until a layout adopts it.
QLabel* label(const QString& text, int size, Weight weight, const QColor& colour) {
    QLabel* made = plainLabel(Fonts::font(size, weight), colour, nullptr);
    made->setText(text);
    return made;
}

// Height-for-width lets a layout give the wrapped label as many lines as its width needs; the
// Minimum vertical policy keeps it from being squeezed shorter than that.
QLabel* wrapping(QLabel* made) {
    made->setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    made->setSizePolicy(policy);
    return made;
}

QLabel* selectable(QLabel* made) {
    made->setTextInteractionFlags(Qt::TextSelectableByMouse);
    made->setCursor(Qt::IBeamCursor);
    return made;
}

// A wrapping text whose width fits its longest line, up to widest: a short message makes a
// small bubble, a long one wraps at the bubble's widest.
QLabel* fitted(QLabel* made, int widest) {
    // The width is the widest line plus 2 px of slack, capped at widest. Lines of 80 and 150 px
    // with widest 160 give 152; a single line of 300 px gives 160 and wraps.
    wrapping(made);
    const QFontMetrics metrics(made->font());
    int natural = 0;
    for (const QString& part : made->text().split(QLatin1Char('\n'))) {
        natural = std::max(natural, metrics.horizontalAdvance(part));
    }
    made->setFixedWidth(std::min(natural + 2, widest));
    return made;
}

// The text with a break opportunity (a zero-width space) inside every word too wide for width, so
// a long address wraps within it instead of widening what holds it.
QString breakable(const QString& text, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    QString result;
    QString word;
    const auto flush = [&] {
        if (metrics.horizontalAdvance(word) <= width) {
            result += word;
        } else {
            QString piece;
            for (const QChar c : word) {
                // A piece is cut only when it already holds a character, so even a single
                // character wider than width stands alone and the loop always advances.
                if (!piece.isEmpty() && metrics.horizontalAdvance(piece + c) > width) {
                    result += piece + QChar(0x200B);
                    piece.clear();
                }
                piece += c;
            }
            result += piece;
        }
        word.clear();
    };
    for (const QChar c : text) {
        if (c.isSpace()) {
            flush();
            result += c;
        } else {
            word += c;
        }
    }
    // The last word has no whitespace after it to flush it.
    flush();
    return result;
}

QWidget* plainWidget() {
    auto* made = new QWidget;
    // Lets the bubble painted behind show through.
    made->setAttribute(Qt::WA_TranslucentBackground);
    return made;
}

// Making the layout with a widget installs it as that widget's layout.
template <typename Layout>
Layout* laidOut(QWidget* on, int spacing, QMargins margins = {}) {
    auto* layout = new Layout(on);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

// A rounded rectangle of one colour behind its children.
class Box final : public QWidget {
public:
    Box(QColor fill, qreal radius) : fill_(std::move(fill)), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    QColor fill_;
    qreal radius_;
};

// The white capsule of the text field, outlined in the horizon's blue.
class Capsule final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half of the 1.5 px pen, so the outline's stroke stays inside the widget.
        const QRectF shape = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        painter.setPen(QPen(Sky::horizon(), 1.5));
        painter.setBrush(Qt::white);
        // A radius of half the height gives round ends.
        painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
    }
};

// A step's number, or its tick once done, on a small disc.
class Badge final : public QWidget {
public:
    Badge(int number, bool done) : number_(number), done_(done) { setFixedSize(badgeSide, badgeSide); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(done_ ? Sky::leaf() : Sky::horizon());
        painter.drawEllipse(QRectF(rect()));
        if (done_) {
            constexpr int tick = 10;
            // The 10 px tick is centred on the 20 px disc, at 5 px in from each side.
            painter.drawImage(QRectF((badgeSide - tick) / 2.0, (badgeSide - tick) / 2.0, tick, tick),
                              Icons::image(QStringLiteral("checkmark"), QSize(tick, tick), Qt::white));
        } else {
            painter.setPen(Sky::ink());
            painter.setFont(Fonts::font(badgeNumberSize, Weight::bold));
            painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
        }
    }

private:
    int number_;
    bool done_;
};

// The round arrow that sends, dimmed while it cannot.
class SendButton final : public QAbstractButton {
public:
    SendButton() {
        setFixedSize(sendSide, sendSide);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus); // Return in the field sends; Tab stays in the field
        setAccessibleName(QStringLiteral("Send"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Full strength normally, 0.75 while pressed, and disabledOpacity while sending is off.
        painter.setOpacity(isEnabled() ? (isDown() ? 0.75 : 1.0) : disabledOpacity);
        painter.drawImage(QRectF(rect()), Icons::image(QStringLiteral("arrow.up.circle.fill"), size(), Sky::button()));
    }
};

// A suggestion: its symbol, its label on one line, on a pale rounded rectangle that takes the click
// anywhere in it.
class ChipButton final : public QAbstractButton {
public:
    ChipButton(QString symbol, const QString& text) : symbol_(std::move(symbol)) {
        setText(text);
        setFont(Fonts::font(bodySize, Weight::semibold));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        // Prefers the column's full width; the height is the taller of a text line and the 16 px
        // symbol slot, plus 5 px above and below.
        return {ChatPanel::column.width(), std::max(QFontMetrics(font()).height(), symbolSlot) + 2 * paddingY};
    }
    // Can shrink to the symbol and its padding alone; the text is elided to fit.
    QSize minimumSizeHint() const override { return {symbolSlot + 2 * paddingX, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Sky::faded(Sky::horizon(), isDown() ? chipOpacity * 0.7 : chipOpacity));
        painter.drawRoundedRect(QRectF(rect()), chipRadius, chipRadius);
        const QRectF slot(paddingX, (height() - symbolSlot) / 2.0, symbolSlot, symbolSlot);
        constexpr int symbolSide = 12;
        painter.drawImage(QRectF(slot.center().x() - symbolSide / 2.0, slot.center().y() - symbolSide / 2.0,
                                 symbolSide, symbolSide),
                          Icons::image(symbol_, QSize(symbolSide, symbolSide), Sky::button()));
        // The text starts after the padding, the symbol slot and the gap: 9 + 16 + 7 = 32 px.
        const int textLeft = paddingX + symbolSlot + spacing;
        const QRect textRect(textLeft, 0, width() - textLeft - paddingX, height());
        painter.setPen(Sky::ink());
        painter.setFont(font());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textRect.width()));
    }

private:
    static constexpr int paddingX = 9;
    static constexpr int paddingY = 5;
    static constexpr int symbolSlot = 16;
    static constexpr int spacing = 7;
    QString symbol_;
};

// Whether the items hold a page; the scan stops at the first one.
bool opensPage(const std::vector<Item>& items) {
    return std::any_of(items.begin(), items.end(), [](const Item& item) { return item.kind() == Item::Kind::page; });
}

} // namespace

QString NuvoChatView::icon(const NuvoTalk::Chip& chip) {
    // The first match picks the symbol, in this order: a learned routine, an undo, then on a plan
    // a hand-off, a new routine, a routine, no setup, and for a setup a layout, a page, mute and
    // put-away, else the app badge. Any action that is neither of the first two is read as a
    // NuvoAsk::Plan.
    if (std::holds_alternative<LearnedRoutine>(chip.action)) return QStringLiteral("play.circle.fill");
    if (std::holds_alternative<NuvoTalk::Chip::Undo>(chip.action)) return QStringLiteral("arrow.uturn.backward");
    const NuvoAsk::Plan& plan = std::get<NuvoAsk::Plan>(chip.action);
    if (plan.handoff) return QStringLiteral("cursorarrow.rays");
    if (plan.newRoutine) return QStringLiteral("plus.circle.fill");
    if (plan.routine) return QStringLiteral("play.circle.fill");
    if (!plan.setup) return QStringLiteral("sparkles");
    const Routine& setup = *plan.setup;
    if (!setup.edits.layout.empty()) return QStringLiteral("rectangle.split.2x1");
    if (opensPage(setup.items)) return QStringLiteral("globe");
    if (setup.edits.mute) return QStringLiteral("speaker.slash.fill");
    if (!setup.edits.putAway.empty()) return QStringLiteral("eye.slash");
    return QStringLiteral("app.badge");
}

// Copies everything the view draws from, so showState can compare the old snapshot with the new.
// runningStep is set only while talk reports a running hand-off.
NuvoChatView::Shown NuvoChatView::read(const NuvoTalk& talk) {
    Shown shown;
    shown.lines = talk.lines();
    shown.chips = talk.chips();
    shown.confirming = talk.confirming();
    if (talk.running()) shown.runningStep = talk.running()->step;
    shown.thinking = talk.thinking();
    shown.codex = talk.codex();
    shown.enabled = talk.enabled();
    shown.installing = talk.installing();
    shown.signingIn = talk.signingIn();
    shown.installProblem = talk.installProblem();
    return shown;
}

NuvoChatView::NuvoChatView(NuvoTalk& talk, NuvoPlacement::Trail trail, Hooks hooks, QWidget* parent)
    : QWidget(parent), talk_(talk), trail_(trail), hooks_(std::move(hooks)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(ChatPanel::column.size());
    column_ = laidOut<QVBoxLayout>(this, 0);

    body_ = plainWidget();
    laidOut<QVBoxLayout>(body_, 0);
    column_->addWidget(body_, 1);

    // The content is resized to the area's width and there is no horizontal bar, so everything
    // inside must fit contentWidth.
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    // A transparent 6 px bar with a rounded translucent handle and no arrow buttons.
    scroll_->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: %1px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(28, 59, 94, 60); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
                               .arg(scrollBarWidth));
    // Soft edges of fadeHeight px; listPadding keeps the first and last rows clear of them.
    cloudFade(scroll_, fadeHeight);
    body_->layout()->addWidget(scroll_);
    // Content growing or shrinking changes the bar's range; a pending scroll target is applied
    // again then, once the new height is known.
    QObject::connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { applyScroll(); });

    chips_ = plainWidget();
    laidOut<QVBoxLayout>(chips_, 4, {0, 6, 0, 0});
    // Below the body: the chips, then the field's row.
    column_->addWidget(chips_);
    column_->addWidget(fieldRow());

    // Escape closes from anywhere in the panel, whatever has the keyboard.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Window-wide context: the shortcut fires whichever child has the keyboard.
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, this, [this] {
        if (hooks_.close) hooks_.close();
    });

    // Every property change refreshes; rebuild then remakes only what differs.
    watching_ = talk_.observe([this](NuvoTalk::Property) { refresh(); });
    // "Turn on" asks for the screen here, over the chat; a box left unanswered grants nothing.
    talk_.setScreenConsentAsker([this](std::function<void(bool)> answer) {
        // Parented to this view, so the box lies over the conversation and is destroyed along with
        // it.
        auto* box = new ConsentBox(OnboardingScreen::screenQuestion(), std::move(answer), this);
        // The card is nearly as wide as the chat: the conversation goes under a white veil
        // instead of peeking out beside it.
        box->setVeil({0, bubbleRadius, Sky::faded(Qt::white, 0.94)});
        box->show();
        box->raise();
        box->setFocus(Qt::OtherFocusReason);
    });
    // The first snapshot and build; the constructor does not scroll.
    shown_ = read(talk_);
    rebuild();
}

NuvoChatView::~NuvoChatView() {
    // Unhooks the asker so talk does not call back into a view that is gone.
    talk_.setScreenConsentAsker({});
}

void NuvoChatView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each show puts the keyboard in the field.
    field_->setFocus(Qt::OtherFocusReason);
}

void NuvoChatView::refresh() { showState(read(talk_)); }

void NuvoChatView::showState(Shown shown) {
    // Compared with the previous snapshot before it is replaced.
    const bool moreOrFewerLines = shown.lines.size() != shown_.lines.size();
    const bool startedThinking = shown.thinking && !shown_.thinking;
    shown_ = std::move(shown);
    // The position to restore when neither scroll below applies, since a rebuild can change the
    // range.
    const int before = scroll_->verticalScrollBar()->value();
    rebuild();
    // Clears an earlier target so a later range change does not scroll back to an old row.
    scrollTarget_ = nullptr;
    // Thinking wins over a changed line count: a sent message adds a line and starts thinking in
    // the same update, and the thinking row, which comes after every line, is the one brought into
    // view.
    if (startedThinking && shown_.talking()) {
        // Found by the object name conversationPart gives the thinking row.
        scrollTo(content_->findChild<QWidget*>(QStringLiteral("thinking")));
    } else if (moreOrFewerLines && conversationShown() && !rows_.empty()) {
        scrollTo(rows_.back().second);
    } else {
        // Nothing to scroll to: lay out now so the restored value fits the new range.
        layOut();
        scroll_->verticalScrollBar()->setValue(before);
    }
}

namespace {

// Hides a part that is no longer shown and deletes it once control is back in the event loop: one
// of its own buttons may be the one being clicked.
void drop(QWidget* part) {
    if (part != nullptr) {
        part->hide();
        part->deleteLater();
    }
}

// Compares the fields a bubble shows; a change in any of them draws that bubble again.
bool sameLine(const NuvoTalk::Line& a, const NuvoTalk::Line& b) {
    return a.id == b.id && a.who == b.who && a.text == b.text && a.draft == b.draft && a.saved == b.saved &&
           a.handoff == b.handoff;
}

} // namespace

bool NuvoChatView::Drawn::sameAs(const Drawn& other) const {
    // Parts without a line compare on key, flags and step only, so the greeting and the thinking
    // row always match their previous selves, and the running card matches while its step text is
    // unchanged.
    return key == other.key && line.has_value() == other.line.has_value() &&
           (!line || sameLine(*line, *other.line)) && confirming == other.confirming && blocked == other.blocked &&
           step == other.step;
}

void NuvoChatView::rebuild() {
    const bool talking = shown_.talking();
    // The set-up widget is made fresh on every rebuild. The old one leaves the layout first so it
    // takes no room before its deferred deletion.
    if (steps_ != nullptr) {
        body_->layout()->removeWidget(steps_);
        drop(steps_);
        steps_ = nullptr;
    }
    if (conversationShown()) {
        drawConversation();
        scroll_->show();
        if (!talking) {
            // What was said without the agent stays in sight, under the set-up step to do next.
            steps_ = setupCard();
            // Index 0 puts the card above the scroll area.
            static_cast<QVBoxLayout*>(body_->layout())->insertWidget(0, steps_);
            steps_->show();
        }
    } else {
        // The conversation stays as it was drawn, out of sight, until talking comes back.
        scroll_->hide();
        // The full steps go below the hidden scroll area.
        steps_ = setupSteps();
        body_->layout()->addWidget(steps_);
        steps_->show(); // now, not on the next turn of the event loop as a layout would
    }
    // Chips show only while talking, with chips to offer, and not while thinking.
    drawChips(talking && !shown_.chips.empty() && !shown_.thinking);
    updateSend();
}

void NuvoChatView::drawChips(bool shown) {
    std::vector<std::string> keys;
    if (shown) {
        const std::size_t count = std::min<std::size_t>(shown_.chips.size(), shownChips);
        for (std::size_t index = 0; index < count; ++index) {
            // Id and label joined by the unit separator 0x1f, so a change in either remakes the
            // chips.
            keys.push_back(shown_.chips[index].id + '\x1f' + shown_.chips[index].label);
        }
    }
    // Visibility is set before the early return, so hiding or showing alone never remakes the
    // buttons.
    chips_->setVisible(shown);
    if (keys == chipKeys_) {
        return;
    }
    chipKeys_ = keys;
    QLayout* chipLayout = chips_->layout();
    // Takes items until the layout is empty: each widget is dropped, then the layout item itself
    // is deleted.
    while (QLayoutItem* item = chipLayout->takeAt(0)) {
        drop(item->widget());
        delete item;
    }
    for (std::size_t index = 0; index < keys.size(); ++index) {
        // A copy of the chip goes into the click action, so it stays valid after shown_ is
        // replaced.
        const NuvoTalk::Chip chip = shown_.chips[index];
        auto* button = new ChipButton(icon(chip), qtext(chip.label));
        button->setObjectName(qtext(chip.id));
        onClick(button, [this, chip] { talk_.tap(chip); });
        chipLayout->addWidget(button);
        button->show();
    }
}

// Draws again only the parts whose content changed: a bubble whose line, card and buttons are as
// before stays the same widget, so a selection in its text, the keyboard focus in it and the
// scroll position live through every other change.
void NuvoChatView::drawConversation() {
    if (content_ == nullptr) {
        content_ = plainWidget();
        laidOut<QVBoxLayout>(content_, 8, {0, listPadding, 0, listPadding});
        scroll_->setWidget(content_);
        content_->setAutoFillBackground(false); // the bubble's white shows through
        content_->show();
    }
    std::vector<Drawn> wanted;
    if (shown_.lines.empty()) {
        // The greeting shows only while there are no lines.
        wanted.push_back({"greeting"});
    }
    for (const NuvoTalk::Line& line : shown_.lines) {
        // The key holds the line's id, so a line only matches an old part drawn for the same id.
        Drawn drawn{"line " + line.id, line};
        // Only the hand-off line whose id is being confirmed gets the card. While any step runs,
        // every hand-off line is blocked, and its button is left out.
        drawn.confirming = line.handoff && shown_.confirming == line.id;
        drawn.blocked = line.handoff && shown_.runningStep.has_value();
        wanted.push_back(std::move(drawn));
    }
    if (shown_.runningStep) {
        Drawn running{"running"};
        running.step = *shown_.runningStep;
        wanted.push_back(std::move(running));
    }
    if (shown_.thinking) {
        wanted.push_back({"thinking"});
    }

    for (Drawn& want : wanted) {
        // Each wanted part takes the first old part that matches and still has a widget. Nulling
        // that widget keeps it from being taken twice; a part with no match gets a new widget.
        const auto kept = std::find_if(drawn_.begin(), drawn_.end(),
                                       [&want](const Drawn& old) { return old.widget && old.sameAs(want); });
        if (kept != drawn_.end()) {
            want.widget = kept->widget;
            kept->widget = nullptr;
        } else {
            want.widget = conversationPart(want);
        }
    }
    // Old parts still holding a widget were not matched and are dropped; taken ones are null,
    // which drop ignores.
    for (const Drawn& old : drawn_) {
        drop(old.widget);
    }
    drawn_ = std::move(wanted);

    // The layout again only when its parts or their order changed.
    QLayout* layout = content_->layout();
    // The +1 is the stretch after the last part.
    bool same = layout->count() == static_cast<int>(drawn_.size()) + 1;
    for (std::size_t index = 0; same && index < drawn_.size(); ++index) {
        same = layout->itemAt(static_cast<int>(index))->widget() == drawn_[index].widget;
    }
    if (!same) {
        while (QLayoutItem* item = layout->takeAt(0)) {
            // Only the layout items are deleted; their widgets go back in below, in the new order.
            delete item; // the parts stay; the stretch under them is made again
        }
        for (const Drawn& part : drawn_) {
            layout->addWidget(part.widget);
            part.widget->show();
            // Children in the order they are laid out, as they would be had all been made anew:
            // what walks them (tests, assistive technologies) meets them as the student reads.
            part.widget->raise();
        }
        // The stretch keeps a short conversation at the top of the area.
        static_cast<QVBoxLayout*>(layout)->addStretch(1);
    }
    // Line id to row, rebuilt on every pass; used to scroll to the last line and by lineRow().
    rows_.clear();
    for (const Drawn& part : drawn_) {
        if (part.line) rows_.emplace_back(part.line->id, part.widget);
    }
}

std::vector<NuvoChatView::SetupStep> NuvoChatView::setupStepList() {
    // Each step is done once its stage is passed: getting once signed out or ready, signing in
    // once ready, turning on once talking. Each offers its button only at its own stage: Install
    // while missing, Sign in while signed out, Turn on while ready and not enabled. Those buttons
    // read "Installing…" or "Waiting…" and count as busy meanwhile. With no status yet, nothing is
    // done and no step has a button.
    const std::optional<Codex::Status> codex = shown_.codex;
    const bool ready = codex == Codex::Status::ready;
    return {
        {QStringLiteral("Get Codex"), codex == Codex::Status::signedOut || ready,
         codex == Codex::Status::missing
             ? std::optional(shown_.installing ? QStringLiteral("Installing…") : QStringLiteral("Install"))
             : std::nullopt,
         shown_.installing, [this] { talk_.install(); }},
        {QStringLiteral("Sign in to ChatGPT"), ready,
         codex == Codex::Status::signedOut
             ? std::optional(shown_.signingIn ? QStringLiteral("Waiting…") : QStringLiteral("Sign in"))
             : std::nullopt,
         shown_.signingIn, [this] { talk_.signIn(); }},
        {QStringLiteral("Turn on"), shown_.talking(),
         ready && !shown_.enabled ? std::optional(QStringLiteral("Turn on")) : std::nullopt, false,
         [this] { talk_.setEnabled(true); }},
    };
}

// A busy step's button is disabled and dimmed by an opacity effect that the button owns.
QWidget* NuvoChatView::stepRow(int number, const SetupStep& step) {
    QWidget* row = plainWidget();
    row->setMinimumHeight(stepMinimumHeight);
    auto* line = laidOut<QHBoxLayout>(row, 8);
    line->addWidget(new Badge(number, step.done), 0, Qt::AlignVCenter);
    line->addWidget(label(step.title, bodySize, Weight::semibold, step.done ? Sky::inkSoft() : Sky::ink()), 0,
                    Qt::AlignVCenter);
    line->addStretch(1);
    line->addSpacing(2);
    if (step.button) {
        auto* button = new SunButton(*step.button, true);
        button->setEnabled(!step.busy);
        if (step.busy) {
            auto* dimmed = new QGraphicsOpacityEffect(button);
            dimmed->setOpacity(busyOpacity);
            button->setGraphicsEffect(dimmed);
        }
        onClick(button, step.action);
        line->addWidget(button, 0, Qt::AlignVCenter);
    }
    return row;
}

QLabel* NuvoChatView::installProblem() {
    // Null when there is no problem to show.
    if (!shown_.installProblem) return nullptr;
    QColor red(Qt::red);
    red.setAlphaF(float(problemOpacity));
    QLabel* problem = wrapping(label(QString(), footerSize, Weight::regular, red));
    problem->setTextFormat(Qt::RichText);
    problem->setText(linkedText(qtext(*shown_.installProblem), Sky::button()));
    problem->setObjectName(QStringLiteral("installProblem"));
    problem->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // An activated link's address goes to openAddress, and nothing happens without that hook.
    QObject::connect(problem, &QLabel::linkActivated, this, [this](const QString& address) {
        if (hooks_.openAddress) hooks_.openAddress(address.toStdString());
    });
    return problem;
}

// Shows only the first step not yet done, numbered by its place: while signed out, getting is
// done, so it reads "step 2 of 3" over the Sign in row. Once every step is done, the last step's
// row is shown.
QWidget* NuvoChatView::setupCard() {
    auto* card = new Box(Sky::faded(Sky::horizon(), progressOpacity), cardRadius);
    card->setObjectName(QStringLiteral("setUp"));
    auto* layout = laidOut<QVBoxLayout>(card, 4, {cardPadding, 8, cardPadding, 8});
    const std::vector<SetupStep> steps = setupStepList();
    const auto next = std::find_if(steps.begin(), steps.end(), [](const SetupStep& step) { return !step.done; });
    const int number = static_cast<int>(next - steps.begin()) + 1;
    layout->addWidget(label(QStringLiteral("To ask me anything, step %1 of 3:").arg(number), noteSize,
                            Weight::semibold, Sky::inkSoft()));
    layout->addWidget(stepRow(number, next == steps.end() ? steps.back() : *next));
    if (QLabel* problem = installProblem()) layout->addWidget(problem);
    return card;
}

// The full set-up: title, intro, the three step rows numbered 1 to 3, any install problem, then
// the footer under a stretch.
QWidget* NuvoChatView::setupSteps() {
    QWidget* steps = plainWidget();
    auto* layout = laidOut<QVBoxLayout>(steps, stepSpacing, {0, 4, 0, 0});
    layout->addWidget(label(QStringLiteral("Talk to Nuvo"), titleSize, Weight::bold, Sky::ink()));
    layout->addWidget(wrapping(label(QStringLiteral("I answer with your own ChatGPT account, through Codex. Three steps:"),
                                     smallSize, Weight::regular, Sky::inkSoft())));
    int number = 1;
    for (const SetupStep& step : setupStepList()) {
        layout->addWidget(stepRow(number++, step));
    }
    if (QLabel* problem = installProblem()) layout->addWidget(problem);
    layout->addStretch(1);

    auto* footer = wrapping(new QLabel(QStringLiteral(
        "Needs ChatGPT Plus or higher. Once I'm on, Codex gets your screen, open apps and windows, browser tab, "
        "classes and routines each time you open this chat and each time you send a message. "
        "<a href=\"privacy\" style=\"color: %1; text-decoration: underline\">What I see</a>")
                                           .arg(Sky::button().name())));
    footer->setTextFormat(Qt::RichText);
    footer->setFont(Fonts::font(footerSize, Weight::regular));
    QPalette palette = footer->palette();
    palette.setColor(QPalette::WindowText, Sky::inkSoft());
    footer->setPalette(palette);
    footer->setObjectName(QStringLiteral("whatISee"));
    footer->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Any link in the footer calls whatISee, whatever its address.
    QObject::connect(footer, &QLabel::linkActivated, this, [this] {
        if (hooks_.whatISee) hooks_.whatISee();
    });
    layout->addWidget(footer);
    return steps;
}

// Makes the widget for one part, chosen by key: a line's bubble named by its id, the greeting, the
// running card, and for any other key the thinking row. The names are what showState and lineRow
// find them by.
QWidget* NuvoChatView::conversationPart(const Drawn& part) {
    if (part.line) {
        QWidget* row = lineBubble(*part.line);
        row->setObjectName(qtext(part.line->id));
        return row;
    }
    if (part.key == "greeting") {
        auto* greeting = wrapping(label(QStringLiteral("Hi! Ask me anything, or say what you're about to do."), bodySize,
                                        Weight::regular, Sky::inkSoft()));
        greeting->setContentsMargins(0, 6, 0, 0);
        greeting->setObjectName(QStringLiteral("greeting"));
        return greeting;
    }
    if (part.key == "running") {
        QWidget* card = progressCard(part.step);
        card->setObjectName(QStringLiteral("running"));
        return card;
    }
    QWidget* row = plainWidget();
    row->setObjectName(QStringLiteral("thinking"));
    auto* line = laidOut<QHBoxLayout>(row, 6);
    line->addWidget(new Spinner, 0, Qt::AlignVCenter);
    line->addWidget(label(QStringLiteral("Thinking…"), bodySize, Weight::regular, Sky::inkSoft()), 0, Qt::AlignVCenter);
    line->addStretch(1);
    return row;
}

QWidget* NuvoChatView::lineBubble(const NuvoTalk::Line& line) {
    QWidget* row = plainWidget();
    auto* layout = laidOut<QHBoxLayout>(row, 0);
    // A user bubble is pushed right by the stretch and keeps userIndent clear on its left. Its
    // text is at most 230 - 30 - 20 = 180 px wide.
    if (line.who == NuvoTalk::Line::Who::user) {
        auto* box = new Box(Sky::button(), bubbleRadius);
        laidOut<QVBoxLayout>(box, 0, {bubblePaddingX, bubblePaddingY, bubblePaddingX, bubblePaddingY})
            ->addWidget(fitted(selectable(label(qtext(line.text), bodySize, Weight::regular, Qt::white)),
                               contentWidth - userIndent - 2 * bubblePaddingX));
        layout->addStretch(1);
        layout->addSpacing(userIndent);
        layout->addWidget(box);
        return row;
    }

    auto* box = new Box(Sky::horizon(), bubbleRadius);
    auto* inside = laidOut<QVBoxLayout>(box, 8, {bubblePaddingX, bubblePaddingY, bubblePaddingX, bubblePaddingY});
    // 230 - 20 - 20 = 190 px, the same as cardWidth.
    constexpr int widest = contentWidth - assistantIndent - 2 * bubblePaddingX;
    QLabel* said = selectable(label(qtext(line.text), bodySize, Weight::regular, Sky::ink()));
    inside->addWidget(fitted(said, widest));
    QWidget* card = nullptr;
    // A draft's card comes before a hand-off. A hand-off shows the confirmation card while it is
    // being confirmed, else its button only while nothing is running.
    if (line.draft) {
        card = draftCard(line);
    } else if (line.handoff) {
        if (shown_.confirming == line.id) {
            card = confirmationCard(line);
        } else if (!shown_.runningStep) {
            auto* handOff = new SunButton(QStringLiteral("Let Codex do it"), true);
            const std::string id = line.id;
            onClick(handOff, [this, id] { talk_.setConfirming(id); });
            inside->addWidget(handOff, 0, Qt::AlignLeft);
        }
    }
    if (card != nullptr) {
        // A card takes the bubble's whole width, and so does the text above it.
        said->setFixedWidth(widest);
        inside->addWidget(card);
    }
    layout->addWidget(box);
    layout->addStretch(1);
    layout->addSpacing(assistantIndent);
    return row;
}

QWidget* NuvoChatView::draftCard(const NuvoTalk::Line& line) {
    auto* card = new Box(Qt::white, cardRadius);
    card->setObjectName(QStringLiteral("draft"));
    card->setFixedWidth(cardWidth);
    auto* layout = laidOut<QVBoxLayout>(card, 6, {cardPadding, cardPadding, cardPadding, cardPadding});
    const RoutineEdits& draft = *line.draft;
    const std::string name = draft.name.value_or("");
    layout->addWidget(wrapping(label(name.empty() ? QStringLiteral("New routine") : qtext(name), draftNameSize,
                                     Weight::bold, Sky::ink())));
    std::string opens;
    try {
        opens = Banner::names(draft.added, talk_.workspace(), talk_.calendar().locale());
    } catch (const BannerTextError&) {
        opens.clear(); // a locale ICU cannot read names nothing rather than something wrong
    }
    // The "Opens" line is left out when there are no names to show.
    if (!opens.empty()) {
        layout->addWidget(wrapping(label(QStringLiteral("Opens ") + qtext(opens), noteSize, Weight::regular, Sky::inkSoft())));
    }
    if (line.saved) {
        QWidget* saved = plainWidget();
        auto* row = laidOut<QHBoxLayout>(saved, 5);
        auto* tick = new QLabel;
        tick->setPixmap(QPixmap::fromImage(Icons::image(QStringLiteral("checkmark.circle.fill"), QSize(13, 13), Sky::leaf())));
        row->addWidget(tick, 0, Qt::AlignVCenter);
        row->addWidget(label(QStringLiteral("Saved to your routines"), noteSize, Weight::semibold, Sky::leaf()), 0,
                       Qt::AlignVCenter);
        row->addStretch(1);
        layout->addWidget(saved);
    } else {
        auto* save = new SunButton(QStringLiteral("Save"), true);
        const std::string id = line.id;
        onClick(save, [this, id] {
            // The line is looked up again by id at click time, so the newest copy is saved, and a
            // line that is gone by then saves nothing.
            if (const NuvoTalk::Line* shown = this->line(id)) talk_.save(*shown);
        });
        layout->addWidget(save, 0, Qt::AlignLeft);
    }
    return card;
}

QWidget* NuvoChatView::confirmationCard(const NuvoTalk::Line& line) {
    auto* card = new Box(Qt::white, cardRadius);
    card->setObjectName(QStringLiteral("confirmation"));
    // As wide as the bubble's inside and no wider: every text in it wraps, a long address too.
    card->setFixedWidth(cardWidth);
    auto* layout = laidOut<QVBoxLayout>(card, 6, {cardPadding, cardPadding, cardPadding, cardPadding});
    constexpr int textWidth = cardWidth - 2 * cardPadding;
    layout->addWidget(wrapping(label(QStringLiteral("Codex will use your computer to:"), noteSize, Weight::semibold,
                                     Sky::inkSoft())));
    QLabel* task = wrapping(label(QString(), bodySize, Weight::regular, Sky::ink()));
    // Cut to the 170 px text width so a long address wraps inside the card.
    task->setText(breakable(qtext(line.handoff->task), task->font(), textWidth));
    layout->addWidget(task);
    layout->addWidget(wrapping(label(QStringLiteral("It can click and type in your apps while it works. This can't be undone."),
                                     smallSize, Weight::regular, Sky::inkSoft())));
    QWidget* buttons = plainWidget();
    auto* row = laidOut<QHBoxLayout>(buttons, 12);
    auto* go = new SunButton(QStringLiteral("Go ahead"), true);
    const std::string id = line.id;
    onClick(go, [this, id] {
        // Same lookup by id at click time as Save: only a line still present starts.
        if (const NuvoTalk::Line* shown = this->line(id)) talk_.startHandoff(*shown);
    });
    auto* notNow = new SkyLink(QStringLiteral("Not now"));
    // Not now clears the confirmation; the next refresh puts the hand-off button back.
    onClick(notNow, [this] { talk_.setConfirming(std::nullopt); });
    row->addWidget(go, 0, Qt::AlignVCenter);
    row->addWidget(notNow, 0, Qt::AlignVCenter);
    row->addStretch(1);
    layout->addWidget(buttons);
    return card;
}

QWidget* NuvoChatView::progressCard(const std::string& step) {
    auto* card = new Box(Sky::faded(Sky::horizon(), progressOpacity), cardRadius);
    auto* row = laidOut<QHBoxLayout>(card, 8, {10, 10, 10, 10});
    auto* spinning = plainWidget();
    laidOut<QVBoxLayout>(spinning, 0, {0, 2, 0, 0})->addWidget(new Spinner);
    row->addWidget(spinning, 0, Qt::AlignTop);
    QWidget* words = plainWidget();
    auto* column = laidOut<QVBoxLayout>(words, 2);
    column->addWidget(label(QStringLiteral("Codex is working"), bodySize, Weight::semibold, Sky::ink()));
    QLabel* at = wrapping(label(qtext(step), noteSize, Weight::regular, Sky::inkSoft()));
    // Caps the step text at three lines' height; longer text is cut off by the cap.
    at->setMaximumHeight(QFontMetrics(at->font()).lineSpacing() * progressStepLines);
    column->addWidget(at);
    row->addWidget(words, 1, Qt::AlignTop);
    row->addSpacing(4);
    auto* stop = new SkyLink(QStringLiteral("Stop"));
    onClick(stop, [this] { talk_.stopHandoff(); });
    row->addWidget(stop, 0, Qt::AlignTop);
    return card;
}

QWidget* NuvoChatView::fieldRow() {
    QWidget* outside = plainWidget();
    auto* around = laidOut<QVBoxLayout>(outside, 0, {12, 8, 12, 0});
    auto* capsule = new Capsule;
    auto* row = laidOut<QHBoxLayout>(capsule, 8, {12, 7, 12, 7});
    field_ = new QLineEdit;
    field_->setFrame(false);
    field_->setFont(Fonts::font(fieldSize, Weight::regular));
    field_->setPlaceholderText(QStringLiteral("Ask Nuvo…"));
    // No platform focus outline; the capsule is the field's only frame.
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = field_->palette();
    // Transparent base so the white capsule painted behind shows.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Sky::ink());
    palette.setColor(QPalette::PlaceholderText, Sky::inkSoft());
    field_->setPalette(palette);
    QObject::connect(field_, &QLineEdit::textChanged, this, [this] { updateSend(); });
    QObject::connect(field_, &QLineEdit::returnPressed, this, [this] { send(); });
    send_ = new SendButton;
    QObject::connect(send_, &QAbstractButton::clicked, this, [this] { send(); });
    row->addWidget(field_, 1, Qt::AlignVCenter);
    row->addWidget(send_, 0, Qt::AlignVCenter);
    around->addWidget(capsule);
    return outside;
}

void NuvoChatView::onClick(QAbstractButton* button, std::function<void()> action) {
    // The action runs first and may rebuild, dropping the clicked button; drop only deletes it
    // later, so this handler still runs to the end.
    QObject::connect(button, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
        action();
        // A click on a control in the conversation hands the keyboard to the scroll area (or leaves
        // it on a button that is about to go): the next question is typed into the field again.
        field_->setFocus(Qt::OtherFocusReason);
    });
}

void NuvoChatView::updateSend() {
    const QString text = field_->text();
    // Only spaces and tabs count as blank; an empty field is blank too, since all_of over no
    // characters is true.
    const bool blank = std::all_of(text.begin(), text.end(),
                                   [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
    // Sending is also off while the assistant is thinking.
    send_->setEnabled(!blank && !shown_.thinking);
}

void NuvoChatView::send() {
    const std::string message = field_->text().toStdString();
    // Passes the screen from the hook, or none without it; the field is cleared after the call.
    talk_.send(message, hooks_.screen ? hooks_.screen() : std::nullopt);
    field_->clear();
}

void NuvoChatView::scrollTo(QWidget* target) {
    scrollTarget_ = target;
    applyScroll();
}

void NuvoChatView::layOut() {
    QWidget* content = scroll_->widget();
    // layingOut_ guards against re-entry: the layout request can change the bar's range, whose
    // signal calls applyScroll and so layOut again.
    if (content == nullptr || layingOut_) return;
    // Lay the new content out now instead of a turn of the event loop later, so a row has its
    // place; a scroll area sizes its content on a layout request.
    layingOut_ = true;
    // Activate the layout, make the scroll area size its content through a layout request, then
    // place the children in the content's new rect.
    content->layout()->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll_, &request);
    content->layout()->setGeometry(content->rect());
    layingOut_ = false;
}

void NuvoChatView::applyScroll() {
    if (!scrollTarget_ || layingOut_) return;
    layOut();
    QScrollBar* bar = scroll_->verticalScrollBar();
    // The row and the list's padding under it, so the soft bottom edge fades the padding rather
    // than the row: the end of the list when the row is the last.
    const int bottom = scrollTarget_->geometry().bottom() + 1 + listPadding;
    bar->setValue(std::clamp(bottom - scroll_->viewport()->height(), bar->minimum(), bar->maximum()));
}

// A linear search of talk's lines; null when no line has the id.
const NuvoTalk::Line* NuvoChatView::line(const std::string& id) const {
    for (const NuvoTalk::Line& each : talk_.lines()) {
        if (each.id == id) return &each;
    }
    return nullptr;
}

// Buttons visible within this view with exactly that text, in the order findChildren gives them.
std::vector<QAbstractButton*> NuvoChatView::buttons(const QString& text) const {
    std::vector<QAbstractButton*> found;
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        if (button->text() == text && button->isVisibleTo(this)) found.push_back(button);
    }
    return found;
}

// Texts of visible labels and buttons. Rich text is reduced to plain text, so link markup does not
// appear.
QStringList NuvoChatView::texts() const {
    QStringList all;
    for (const QObject* child : findChildren<QObject*>()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        if (widget == nullptr || !widget->isVisibleTo(this)) continue;
        if (const auto* shownLabel = qobject_cast<const QLabel*>(widget)) {
            const QString text = shownLabel->textFormat() == Qt::RichText
                                     ? QTextDocumentFragment::fromHtml(shownLabel->text()).toPlainText()
                                     : shownLabel->text();
            if (!text.isEmpty()) all.push_back(text);
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            if (!button->text().isEmpty()) all.push_back(button->text());
        }
    }
    return all;
}

std::vector<QAbstractButton*> NuvoChatView::chipButtons() const {
    std::vector<QAbstractButton*> found;
    // Empty while the chips are hidden.
    if (!chips_->isVisibleTo(this)) return found;
    for (QAbstractButton* button : chips_->findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(this)) found.push_back(button);
    }
    return found;
}

// Null when no row was recorded for the id on the last pass.
QWidget* NuvoChatView::lineRow(const std::string& lineID) const {
    for (const auto& [id, row] : rows_) {
        if (id == lineID) return row.data();
    }
    return nullptr;
}

} // namespace ostrel::ui
