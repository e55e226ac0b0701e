/*
 * Builds the status menu's panel from one MenuContent. A CloudScene sized to the content's row
 * count fills the widget, the header of caption, fitted title and wrapped line sits at
 * headerOrigin, and a column of MenuRow widgets sits at rowsOrigin. One current-row index is
 * shared by the pointer and the keyboard: rows report the pointer entering and leaving, while keys
 * and Tab step through the rows. Choosing the current row clicks it, so onChoose_ hears the same
 * action as from the mouse. Escape goes only to onEscape_.
 */
#include "ui/theme/PlainLabel.hpp"
#include "ui/shell/MenuPanel.hpp"

#include "ui/cloud/CloudScene.hpp"
#include "ui/shell/MenuRow.hpp"
#include "ui/theme/Elide.hpp"
#include "ui/theme/KeptShadow.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace ostrel::ui {
namespace {

// alpha runs from 0 to 1; the caption and line use it to sit a little softer than the pure white
// title.
QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); }

// The title on one line: the largest size down to the minimum that fits, else the minimum size
// with the end elided.
void fitTitle(QLabel* label, const QString& text) {
    // Tries at most titleSize - minimumTitleSize + 1 sizes, 20 down to 16. The size == minimum
    // test makes the last try always succeed, so the label is never left without a font.
    for (int size = MenuPanel::titleSize; size >= MenuPanel::minimumTitleSize; --size) {
        const QFont font = Fonts::font(size, Fonts::Weight::bold);
        if (QFontMetrics(font).horizontalAdvance(text) <= MenuPanel::headerWidth || size == MenuPanel::minimumTitleSize) {
            label->setFont(font);
            // At a size that fits, elidedText returns the text unchanged, so an ellipsis only
            // appears at the minimum size.
            label->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, MenuPanel::headerWidth));
            return;
        }
    }
}

} // namespace

MenuPanel::MenuPanel(const MenuContent& content, const Clock& clock, Appearance& appearance, QWidget* parent)
    : QWidget(parent), content_(content) {
    // The height follows the row count, for example 6 rows: (6 - 4) * 35 + 400 = 470.
    setFixedSize(MenuContent::width, content_.height());
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Ostrel"));
    setAccessibleName(QStringLiteral("Ostrel"));

    // The scene is made first, so the header and row column, made later as siblings, stack above
    // it.
    scene_ = new CloudScene(clock, appearance, this);
    scene_->setArt(QString::fromStdString(content_.art()));
    scene_->setBand(std::nullopt);
    scene_->setLive(true);
    scene_->setSkyInset(skyInset);
    scene_->setGeometry(rect());

    auto* header = new QWidget(this);
    auto* texts = new QVBoxLayout(header);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    QFont captionFont = Fonts::font(captionSize, Fonts::Weight::bold);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    caption_ = plainLabel(captionFont, white(0.85), header);
    // Upper-cased here; the content keeps the caption's own case.
    caption_->setText(QString::fromStdString(content_.header.caption).toUpper());
    title_ = plainLabel(Fonts::font(titleSize, Fonts::Weight::bold), Qt::white, header);
    fitTitle(title_, QString::fromStdString(content_.header.title));
    // A soft ink shadow keeps white text readable where the sky is at its palest.
    KeptShadow::under(title_, {Sky::faded(Sky::ink(), 0.25), 6, {0, 1}});
    line_ = plainLabel(Fonts::font(lineSize, Fonts::Weight::medium), white(0.95), header);
    line_->setText(elidedToLines(QString::fromStdString(content_.header.line), line_->font(), headerWidth, maxLines));
    // An empty line is hidden, so it takes no room in the layout.
    line_->setVisible(!content_.header.line.empty());
    texts->addWidget(caption_);
    texts->addWidget(title_);
    texts->addSpacing(2);
    texts->addWidget(line_);
    header->move(headerOrigin);
    // The height comes from the layout's hint after all texts are set; activate lays the labels
    // out now rather than on first show.
    header->setFixedSize(headerWidth, texts->sizeHint().height());
    texts->activate();

    auto* column = new QWidget(this);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(rowSpacing);
    for (const MenuItem& item : content_.items) {
        auto* row = new MenuRow(item, column);
        // The action is copied into the lambda, so the click does not depend on item after the
        // loop.
        const MenuAction action = item.action;
        connect(row, &QAbstractButton::clicked, this, [this, action] {
            if (onChoose_) onChoose_(action);
        });
        // Taken before push_back, so it equals the row's position in rows_ and in the layout.
        const int index = static_cast<int>(rows_.size());
        // The pointer makes a row current without the focus ring; setCurrent clears the ring and
        // highlight of every other row.
        connect(row, &MenuRow::pointerEntered, this, [this, index] { setCurrent(index, false); });
        connect(row, &MenuRow::pointerLeft, this, [this, index] {
            // Clears only if this row is still current and the keyboard is not on it, so a row
            // reached by the keys stays current when the pointer passes over it.
            if (current_ == index && !rows_[static_cast<std::size_t>(index)]->keyboardFocus()) setCurrent(-1, false);
        });
        rows->addWidget(row);
        rows_.push_back(row);
    }
    column->move(rowsOrigin);
    column->setFixedSize(rowsWidth, rows->sizeHint().height());
    rows->activate();
}

// The first row with that action; null when no row has it.
MenuRow* MenuPanel::row(MenuAction action) const {
    for (MenuRow* row : rows_) {
        if (row->item().action == action) return row;
    }
    return nullptr;
}

void MenuPanel::setCurrent(int row, bool byKeyboard) {
    current_ = row;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const bool isCurrent = static_cast<int>(i) == row;
        rows_[i]->setKeyboardFocus(isCurrent && byKeyboard);
        // The pointer's capsule follows the keyboard off a row, so one row shows at a time.
        if (!isCurrent) rows_[i]->setHighlighted(false);
    }
}

// Walks the rows from the current one, or picks an end when none is current.
void MenuPanel::step(int by) {
    const int count = static_cast<int>(rows_.size());
    if (count == 0) return;
    int next = 0;
    if (current_ < 0) {
        // With no current row, Down or Tab lands on the first row and Up lands on the last.
        next = by > 0 ? 0 : count - 1;
    } else {
        // C++ % keeps the sign of a negative left side, so count is added before the second %. For
        // example, with count 5, current 0 and by -1: (-1 % 5 + 5) % 5 = 4, the last row.
        next = ((current_ + by) % count + count) % count;
    }
    setCurrent(next, true);
}

void MenuPanel::chooseCurrent() {
    // -1 means no row is current, so nothing is chosen.
    if (current_ < 0 || current_ >= static_cast<int>(rows_.size())) return;
    // The row's own click, so a chosen row behaves as a clicked one.
    rows_[static_cast<std::size_t>(current_)]->click();
}

bool MenuPanel::focusNextPrevChild(bool next) {
    // Tab goes through the rows, as the arrow keys do; the panel keeps the keyboard.
    step(next ? 1 : -1);
    // Returning true tells Qt the move was handled, so focus never leaves the panel for another
    // widget.
    return true;
}

void MenuPanel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        if (onEscape_) onEscape_();
        return;
    case Qt::Key_Down:
        step(1);
        return;
    case Qt::Key_Up:
        step(-1);
        return;
    case Qt::Key_Home:
        // With no rows, both Home and End set -1; End gets it as size() - 1.
        setCurrent(rows_.empty() ? -1 : 0, true);
        return;
    case Qt::Key_End:
        setCurrent(static_cast<int>(rows_.size()) - 1, true);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        chooseCurrent();
        return;
    default:
        break;
    }
    // Any key not handled above goes on to QWidget's default handling.
    QWidget::keyPressEvent(event);
}

} // namespace ostrel::ui
