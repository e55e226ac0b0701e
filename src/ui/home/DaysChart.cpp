/*
 * Draws a bar chart of one amount per day under a title: the columns run left to right, and each
 * holds a capsule bar with its amount above it and its day label below. The peak is computed once
 * in the constructor, and every bar's height is scaled against it by TimeTexts. The height is
 * fixed to sizeHint(), so only the width can stretch. Columns keep their measured widths and do
 * not share out the width.
 */
#include "ui/home/DaysChart.hpp"

#include "app/home/TimeTexts.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ostrel::ui {

namespace {

QFont daysTitleFont() {
    return Fonts::font(DaysChart::titleSize, Fonts::Weight::bold);
}

QFont amountFont() {
    return Fonts::font(DaysChart::amountSize, Fonts::Weight::semibold);
}

QFont dayFont() {
    return Fonts::font(DaysChart::daySize, Fonts::Weight::semibold);
}

} // namespace

// peak_ reads days_, so days_ must be declared before peak_ in the class to be initialised first.
DaysChart::DaysChart(std::vector<std::int64_t> days, Date firstDay, const Calendar& calendar, QWidget* parent)
    : QWidget(parent), days_(std::move(days)), firstDay_(firstDay), calendar_(calendar),
      peak_(TimeTexts::dayPeak(days_)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

int DaysChart::columnsTop() const {
    return QFontMetrics(daysTitleFont()).height() + titleSpacing;
}

QSize DaysChart::sizeHint() const {
    // With no days only the title line is drawn, so the fixed height shrinks to one title line.
    return {680, days_.empty() ? QFontMetrics(daysTitleFont()).height() : columnsTop() + columnHeight};
}

int DaysChart::columnWidth(int index) const {
    // A column is as wide as the widest of its bar and its two texts.
    return std::max({barWidth, QFontMetrics(amountFont()).horizontalAdvance(amount(index)),
                     QFontMetrics(dayFont()).horizontalAdvance(day(index))});
}

// A column's left edge is the sum of the earlier columns' widths plus one gap each; for example,
// widths 30 and 40 with a spacing of 8 put column 2 at 86.
QRect DaysChart::columnRect(int index) const {
    int left = 0;
    for (int i = 0; i < index; ++i) {
        left += columnWidth(i) + columnSpacing;
    }
    return {left, columnsTop(), columnWidth(index), columnHeight};
}

QRectF DaysChart::barRect(int index) const {
    const QRect column = columnRect(index);
    const double height = TimeTexts::dayBarHeight(days_[static_cast<std::size_t>(index)], peak_);
    // QRect::bottom() is one pixel above the true bottom edge, hence the +1; the bar stands on top
    // of the day label and its gap.
    const double bottom = column.bottom() + 1 - QFontMetrics(dayFont()).height() - stackSpacing;
    // The bar is centred in its column, which can be wider than the bar when a text is wider.
    return {column.left() + (column.width() - barWidth) / 2.0, bottom - height, static_cast<double>(barWidth), height};
}

QString DaysChart::amount(int index) const {
    return QString::fromStdString(TimeTexts::dayAmount(days_[static_cast<std::size_t>(index)]));
}

QString DaysChart::day(int index) const {
    return QString::fromStdString(TimeTexts::dayLabel(firstDay_, index, calendar_));
}

void DaysChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics title(daysTitleFont());
    painter.setFont(daysTitleFont());
    painter.setPen(Sky::ink());
    painter.drawText(QRect(0, 0, width(), title.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf8(TimeTexts::daysTitle.data(), static_cast<qsizetype>(TimeTexts::daysTitle.size())));

    const QFontMetrics amounts(amountFont());
    const QFontMetrics days(dayFont());
    for (int i = 0; i < columnCount(); ++i) {
        const QRect column = columnRect(i);
        const QRectF bar = barRect(i);
        QPainterPath capsule;
        // Half the shorter side rounds the ends fully; a zero-height bar gets radius 0.
        const double radius = std::min(bar.width(), bar.height()) / 2;
        capsule.addRoundedRect(bar, radius, radius);
        painter.fillPath(capsule, Sky::button());

        // The amount stands on the bar; an idle day keeps the line, empty.
        const QRectF amountPlace(column.left(), bar.top() - stackSpacing - amounts.height(), column.width(),
                                 amounts.height());
        painter.setFont(amountFont());
        painter.setPen(Sky::inkSoft());
        painter.drawText(amountPlace, Qt::AlignCenter, amount(i));

        // The day label sits flush with the bottom of the column, below the bar.
        const QRect dayPlace(column.left(), column.bottom() + 1 - days.height(), column.width(), days.height());
        painter.setFont(dayFont());
        painter.setPen(Sky::ink());
        painter.drawText(dayPlace, Qt::AlignCenter, day(i));
    }
}

} // namespace ostrel::ui
