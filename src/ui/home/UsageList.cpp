/*
 * Paints a titled list of usage rows; each row has an image, a name, a duration in words and a
 * capsule bar whose length is scaled against the list's peak usage. The constructor runs describe
 * once per entry to fix its image and name, then fixes the widget's height from sizeHint, so the
 * height depends only on the number of rows. rowRect, trackRect and barRect build on one another
 * and give the geometry that both paintEvent and setImage use. setImage replaces one row's image
 * and repaints just that row.
 */
#include "ui/home/UsageList.hpp"

#include "app/home/Duration.hpp"
#include "app/home/TimeTexts.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ostrel::ui {

namespace {

QFont usageTitleFont() {
    return Fonts::font(UsageList::titleSize, Fonts::Weight::bold);
}

QFont usageNameFont() {
    return Fonts::font(UsageList::nameSize, Fonts::Weight::medium);
}

QFont wordsFont() {
    return Fonts::font(UsageList::wordsSize, Fonts::Weight::regular);
}

void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& colour) {
    QPainterPath capsule;
    // The radius is half the shorter side, so the ends are fully round. Example: a 200×6 track
    // gets a radius of 3.
    const double radius = std::min(rect.width(), rect.height()) / 2;
    capsule.addRoundedRect(rect, radius, radius);
    painter.fillPath(capsule, colour);
}

} // namespace

UsageList::UsageList(const QString& title, std::vector<TimeReport::Usage> usage, const Describe& describe,
                     QWidget* parent)
    : QWidget(parent), title_(title), peak_(TimeTexts::usagePeak(usage)) {
    for (TimeReport::Usage& entry : usage) {
        Look look = describe(entry.key);
        rows_.push_back({std::move(entry), std::move(look)});
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

QString UsageList::words(int row) const {
    return QString::fromStdString(Duration::words(rows_[static_cast<std::size_t>(row)].usage.ms));
}

int UsageList::rowHeight() const {
    const int line = std::max(QFontMetrics(usageNameFont()).height(), QFontMetrics(wordsFont()).height());
    // A row is as tall as the image or as the text line plus lineSpacing plus the track, whichever
    // is taller.
    return std::max(imageSize, line + lineSpacing + trackHeight);
}

int UsageList::rowsTop() const {
    return QFontMetrics(usageTitleFont()).height() + spacing;
}

QSize UsageList::sizeHint() const {
    const int rows = static_cast<int>(rows_.size());
    // An empty list is just its title. Otherwise the rows are separated by spacing, with none
    // after the last. Example: 3 rows take rowsTop + 3 × rowHeight + 2 × spacing.
    const int height = rows == 0 ? QFontMetrics(usageTitleFont()).height() : rowsTop() + rows * rowHeight() + (rows - 1) * spacing;
    return {680, height};
}

QRect UsageList::rowRect(int row) const {
    // Example: the top of row n is rowsTop + n × (rowHeight + spacing).
    return {0, rowsTop() + row * (rowHeight() + spacing), width(), rowHeight()};
}

QRectF UsageList::trackRect(int row) const {
    const QRect place = rowRect(row);
    const double left = imageSize + imageSpacing;
    // The track ends on the row's last pixel line (QRect::bottom is top + height − 1, hence the
    // +1). It starts after the image and imageSpacing and runs to the right edge.
    return {left, static_cast<double>(place.bottom() + 1 - trackHeight), place.width() - left, trackHeight};
}

QRectF UsageList::barRect(int row) const {
    const QRectF track = trackRect(row);
    const double width =
        TimeTexts::usageBarWidth(track.width(), rows_[static_cast<std::size_t>(row)].usage.ms, peak_);
    return {track.left(), track.top(), width, track.height()};
}

void UsageList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setFont(usageTitleFont());
    painter.setPen(Sky::ink());
    painter.drawText(QRect(0, 0, width(), QFontMetrics(usageTitleFont()).height()), Qt::AlignLeft | Qt::AlignVCenter,
                     title_);

    const QFontMetrics names(usageNameFont());
    const QFontMetrics words(wordsFont());
    for (int i = 0; i < rowCount(); ++i) {
        const Row& row = rows_[static_cast<std::size_t>(i)];
        const QRect place = rowRect(i);
        const QRectF image(0, place.center().y() + 1 - imageSize / 2.0, imageSize, imageSize);
        // A row whose image is still null leaves the image slot empty until setImage fills it.
        if (!row.look.image.isNull()) {
            painter.drawImage(image, row.look.image);
        }

        // The line above the track: the time at the right, the name elided before it.
        const QRectF track = trackRect(i);
        const QString time = this->words(i);
        const int timeWidth = words.horizontalAdvance(time);
        const int lineHeight = std::max(names.height(), words.height());
        const double lineTop = track.top() - lineSpacing - lineHeight;
        painter.setFont(wordsFont());
        painter.setPen(Sky::inkSoft());
        painter.drawText(QRectF(track.right() - timeWidth, lineTop, timeWidth, lineHeight),
                         Qt::AlignRight | Qt::AlignBottom, time);
        // The name gets the track width less the time and an 8 px gap. The value is clamped at 0
        // for eliding when the time alone is wider than that.
        const int nameRoom = static_cast<int>(track.width()) - timeWidth - 8;
        painter.setFont(usageNameFont());
        painter.setPen(Sky::ink());
        painter.drawText(QRectF(track.left(), lineTop, nameRoom, lineHeight), Qt::AlignLeft | Qt::AlignBottom,
                         names.elidedText(row.look.name, Qt::ElideRight, std::max(nameRoom, 0)));

        // The full track is painted first, and the bar is painted over it at 75% opacity.
        fillCapsule(painter, track, Sky::horizon());
        QColor bar = Sky::button();
        bar.setAlphaF(0.75f);
        fillCapsule(painter, barRect(i), bar);
    }
}

void UsageList::setImage(int row, const QImage& image) {
    // row must be a valid index; only that row's rectangle is repainted.
    rows_[static_cast<std::size_t>(row)].look.image = image;
    update(rowRect(row));
}

} // namespace ostrel::ui
