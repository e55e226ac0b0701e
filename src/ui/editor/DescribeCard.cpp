/*
 * Lets the user describe a routine in words and ask a DescribeFill to fill the form in, keeping
 * the card and that model in step both ways. Typing pushes the text into the fill and resizes the
 * field. The observer registered in the constructor sends each changed property to refresh, which
 * updates just the matching part: the button and spinner, the notes, the failure line, or the swap
 * between the usable form and the unavailable reason with its settings link. Showing the card asks
 * the fill to probe, and fitField keeps the field between three and five wrapped lines tall.
 */
#include "ui/editor/DescribeCard.hpp"

#include "ui/theme/FocusRing.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/QtValues.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyLink.hpp"
#include "ui/theme/Spinner.hpp"
#include "ui/theme/SunButton.hpp"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrel::ui {
namespace {

// Text sizes in pixels. The small ones are rounded to whole pixels (the font takes no halves):
// the privacy line down to 11 so it stays quieter than the 12 px notes under it.
constexpr int titleSize = 17;
constexpr int fieldSize = 14;
constexpr int lineSize = 11;
constexpr int noteSize = 12;
constexpr int reasonSize = 13;

constexpr int headerSpacing = 6;
constexpr int symbolSide = 18;
constexpr int noteSymbolSide = 14;
constexpr int fieldPadding = 10;
constexpr qreal fieldRadius = 12;
constexpr qreal borderOpacity = 0.25;
constexpr int minimumLines = 3;
constexpr int maximumLines = 5;
constexpr qreal disabledOpacity = 0.5;

// A fixed square label holding an Icons picture drawn in the given colour.
QLabel* symbol(const QString& name, int side, const QColor& colour) {
    auto* label = new QLabel;
    label->setPixmap(QPixmap::fromImage(Icons::image(name, QSize(side, side), colour)));
    label->setFixedSize(side, side);
    return label;
}

// A word-wrapping label whose height follows its width, so a column gives its wrapped lines room.
QLabel* wrapping(QLabel* label) {
    label->setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true); // a new policy would drop the wrapped label's own
    label->setSizePolicy(policy);
    return label;
}

// A symbol ahead of a wrapping text, top-aligned so a second line hangs under the first.
QWidget* symbolRow(const QString& name, const QString& text, const QColor& colour, QLabel** textLabel = nullptr) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(headerSpacing);
    auto* label = wrapping(plainLabel(Fonts::font(noteSize, Fonts::Weight::regular), colour, row));
    label->setText(text);
    // The symbol sits on the first line's middle.
    const int lift = std::max(0, (label->fontMetrics().height() - noteSymbolSide) / 2);
    auto* icon = symbol(name, noteSymbolSide, colour);
    icon->setContentsMargins(0, 0, 0, 0);
    auto* iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, lift, 0, 0);
    iconColumn->addWidget(icon);
    // The stretch keeps the symbol at the top when the text wraps onto more lines.
    iconColumn->addStretch();
    layout->addLayout(iconColumn);
    layout->addWidget(label, 1);
    // Hands the text label back when asked, so the caller can change the words later.
    if (textLabel != nullptr) *textLabel = label;
    return row;
}

// The text field: Return and Enter are its own (a new line), so they are claimed before any
// shortcut or default button of the window sees them.
class DescribeField : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Only a plain Return or Enter, with at most Shift or the keypad flag, is claimed;
            // with Ctrl or another modifier the key stays free for shortcuts.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier) {
                event->accept();
                return true;
            }
        }
        return QPlainTextEdit::event(event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // Inserts the newline itself, so Shift+Return starts the same new block as Return,
            // which fitField then counts.
            insertPlainText(QStringLiteral("\n"));
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    // The box around it draws the focus ring.
    void focusInEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusInEvent(event);
        // The box paints the ring based on where focus is, so it has to repaint whenever focus
        // enters or leaves.
        parentWidget()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusOutEvent(event);
        parentWidget()->update();
    }
};

// The white rounded ground of the field with its thin blue edge, stroked inside.
class FieldBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel so the 1 px stroke lands inside the widget; the radius shrinks by
        // the same half pixel.
        const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(Sky::faded(Sky::button(), borderOpacity), 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(edge, fieldRadius - 0.5, fieldRadius - 0.5);
        // Focus on any descendant counts, so the ring shows while the text field or its viewport
        // holds focus.
        if (const QWidget* focused = QApplication::focusWidget(); focused != nullptr && isAncestorOf(focused)) {
            FocusRing::paint(painter, QRectF(rect()), fieldRadius, FocusRing::Ground::pale);
        }
    }
};

} // namespace

DescribeCard::DescribeCard(DescribeFill& fill, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), fill_(fill), openSettings_(std::move(openSettings)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    auto* header = new QHBoxLayout;
    header->setSpacing(headerSpacing);
    header->addWidget(symbol("sparkles", symbolSide, Sky::button()), 0, Qt::AlignVCenter);
    auto* title = plainLabel(Fonts::font(titleSize, Fonts::Weight::bold), Sky::ink(), this);
    title->setText(QStringLiteral("Say what you want"));
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch();
    column->addLayout(header);

    fieldBox_ = new FieldBox(this);
    auto* boxLayout = new QVBoxLayout(fieldBox_);
    boxLayout->setContentsMargins(fieldPadding, fieldPadding, fieldPadding, fieldPadding);
    field_ = new DescribeField(fieldBox_);
    field_->setFont(Fonts::font(fieldSize, Fonts::Weight::regular));
    field_->setFrameShape(QFrame::NoFrame);
    field_->setPlaceholderText(QString::fromUtf8(placeholder));
    // Tab moves the focus on instead of typing a tab character.
    field_->setTabChangesFocus(true);
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->document()->setDocumentMargin(0);
    // The unfilled viewport and the transparent base let the box's white ground and edge show
    // through.
    field_->viewport()->setAutoFillBackground(false);
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Sky::ink());
    palette.setColor(QPalette::PlaceholderText, Sky::faded(Sky::inkSoft(), 0.75));
    field_->setPalette(palette);
    boxLayout->addWidget(field_);
    column->addWidget(fieldBox_);

    actions_ = new QWidget(this);
    auto* actionRow = new QHBoxLayout(actions_);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    auto* line = wrapping(plainLabel(Fonts::font(lineSize, Fonts::Weight::regular), Sky::inkSoft(), actions_));
    line->setText(QString::fromUtf8(privacyLine));
    actionRow->addWidget(line, 1, Qt::AlignVCenter);
    spinner_ = new Spinner(actions_);
    actionRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    button_ = new SunButton(QStringLiteral("Fill it in"), true, actions_);
    // The opacity effect is owned by the button and always set; showWorking switches it on only
    // while the button is disabled.
    auto* dimmed = new QGraphicsOpacityEffect(button_);
    dimmed->setOpacity(disabledOpacity);
    button_->setGraphicsEffect(dimmed);
    actionRow->addWidget(button_, 0, Qt::AlignVCenter);
    column->addWidget(actions_);

    notes_ = new QWidget(this);
    noteRows_ = new QVBoxLayout(notes_);
    noteRows_->setContentsMargins(0, 0, 0, 0);
    noteRows_->setSpacing(spacing);
    column->addWidget(notes_);

    // The failure row hands back its text label, so showFailure can set the words later.
    failure_ = symbolRow("exclamationmark.triangle", QString(), Sky::ink(), &failureLabel_);
    failure_->setParent(this);
    column->addWidget(failure_);

    reason_ = wrapping(plainLabel(Fonts::font(reasonSize, Fonts::Weight::regular), Sky::inkSoft(), this));
    column->addWidget(reason_);
    settingsLink_ = new SkyLink(QStringLiteral("Open Settings"), this);
    settingsLink_->setSymbol(QStringLiteral("gearshape"));
    settingsLink_->setFocusPolicy(Qt::TabFocus);
    // openSettings may be empty, in which case a click does nothing; showAvailability also hides
    // the link then.
    connect(settingsLink_, &QAbstractButton::clicked, this, [this] {
        if (openSettings_) openSettings_();
    });
    column->addWidget(settingsLink_, 0, Qt::AlignLeft);

    // Every edit goes to the fill and refits the height. This does not loop, because refresh
    // compares the texts before setting them back.
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        fill_.setWords(field_->toPlainText().toStdString());
        fitField();
    });
    connect(button_, &QAbstractButton::clicked, this, [this] { fill_.fill(); });
    // From here on, each change in the fill reaches refresh.
    watching_ = fill_.observe([this](DescribeFill::Property property) { refresh(property); });

    // Starts from the fill's current state. This setPlainText also fires textChanged, which writes
    // the same words back to the fill.
    field_->setPlainText(qtext(fill_.words()));
    fitField();
    showAvailability();
    showWorking();
    showNotes();
    showFailure();
}

DescribeCard::~DescribeCard() = default;

QStringList DescribeCard::noteTexts() const {
    QStringList texts;
    // Blank labels are skipped, so the symbol labels (pictures, no text) are left out.
    for (QLabel* label : notes_->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) texts.push_back(label->text());
    }
    return texts;
}

// A hidden failure row reports empty text, even when its label still holds words.
QString DescribeCard::failureText() const { return failure_->isHidden() ? QString() : failureLabel_->text(); }

int DescribeCard::fieldHeight(int lines) const {
    // For example, one line is raised to 3; with a 20 px line spacing that gives 3 × 20 + 20 = 80.
    const int shown = std::clamp(lines, minimumLines, maximumLines);
    return shown * field_->fontMetrics().lineSpacing() + 2 * fieldPadding;
}

void DescribeCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The card's ground is a faded horizon colour in a rounded rectangle, drawn with no edge.
    painter.setBrush(Sky::faded(Sky::horizon(), fillOpacity));
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void DescribeCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A change of width rewraps the text, so the field's height is worked out again.
    fitField();
}

void DescribeCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Calls probe on the fill every time the card is shown, not only once.
    fill_.probe();
}

void DescribeCard::refresh(DescribeFill::Property property) {
    switch (property) {
    case DescribeFill::Property::words:
        // Rewrites the field only when its text differs, which keeps the cursor in place while
        // typing and ends the round trip through textChanged.
        if (field_->toPlainText().toStdString() != fill_.words()) field_->setPlainText(qtext(fill_.words()));
        // New words can change whether filling is possible, so the button state is refreshed as
        // well.
        showWorking();
        break;
    case DescribeFill::Property::working:
        showWorking();
        break;
    case DescribeFill::Property::notes:
        showNotes();
        break;
    case DescribeFill::Property::failure:
        showFailure();
        break;
    case DescribeFill::Property::availability:
        showAvailability();
        break;
    }
}

void DescribeCard::showAvailability() {
    const bool usable = fill_.usable();
    reason_->setText(qtext(fill_.unavailableReason()));
    reason_->setVisible(!usable);
    // The link shows only when the fill is unusable, settings can help, and there is a callback to
    // open them.
    settingsLink_->setVisible(!usable && fill_.settingsCanHelp() && openSettings_);
    fieldBox_->setVisible(usable);
    actions_->setVisible(usable);
    // Notes and the failure line also depend on whether the fill is usable, so they are checked
    // again here.
    showNotes();
    showFailure();
}

void DescribeCard::showWorking() {
    const bool working = fill_.working();
    spinner_->setVisible(working);
    button_->setText(working ? QStringLiteral("Thinking…") : QStringLiteral("Fill it in"));
    button_->setEnabled(fill_.canFill());
    // The sun button has no disabled look of its own; the effect is on only while it is disabled.
    button_->graphicsEffect()->setEnabled(!button_->isEnabled());
    // The two labels differ in width, so the layout is asked to measure the button again.
    button_->updateGeometry();
}

void DescribeCard::showNotes() {
    // Each call deletes every note row and its layout item, then builds the rows again from the
    // fill's list.
    while (QLayoutItem* item = noteRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const std::string& note : fill_.notes()) {
        noteRows_->addWidget(symbolRow("info.circle", qtext(note), Sky::inkSoft()));
    }
    notes_->setVisible(fill_.usable() && !fill_.notes().empty());
}

void DescribeCard::showFailure() {
    failureLabel_->setText(fill_.failure() ? qtext(*fill_.failure()) : QString());
    // The label keeps its text either way; the row shows only while the fill is usable and a
    // failure is set.
    failure_->setVisible(fill_.usable() && fill_.failure().has_value());
}

void DescribeCard::fitField() {
    // Count the lines the text wraps to at the field's width; the field grows from 3 to 5 of them
    // and scrolls beyond.
    const qreal lineWidth = std::max(1, (width() > 0 ? width() : DescribeCard::formWidth) - 2 * (padding + fieldPadding));
    int lines = 0;
    for (QTextBlock block = field_->document()->begin(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), field_->font());
        QTextOption option;
        // Wraps at word boundaries, breaking inside a word only when that word alone is wider than
        // the line.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int blockLines = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(lineWidth);
            ++blockLines;
        }
        layout.endLayout();
        // An empty block still takes one line, so an empty field counts 1 and a trailing newline
        // adds one more.
        lines += std::max(1, blockLines);
    }
    // For example, blocks wrapping to 2, 1 and 4 lines give 7, which fieldHeight clamps to 5; the
    // field scrolls the rest.
    fieldBox_->setFixedHeight(fieldHeight(lines));
}

} // namespace ostrel::ui
