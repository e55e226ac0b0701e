/*
 * Measures and paints a section heading whose height follows its width. Each text's height comes
 * from wrapping it with the same flags the painter later uses, so the measured lines and the
 * painted lines agree. heightForWidth adds the title's height to the spacing and the detail's
 * height, and caches the answer until setTitle or setDetail clears it through textChanged.
 * sizeHint offers a one-line width, and paintEvent draws both texts into titleRect and detailRect
 * at the widget's current width.
 */
#include "ui/editor/SectionTitle.hpp"

#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <climits>

namespace ostrel::ui {
namespace {

// A detail longer than this asks for no more width: the section gives it what it has and it wraps.
constexpr int preferredDetailWidth = 320;
// Measuring and drawing share these flags; if one changed without the other, the painted text
// would overflow its rectangle or leave gaps.
constexpr int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

QFont titleFont() {
    return Fonts::font(SectionTitle::titleSize, Fonts::Weight::bold);
}
QFont detailFont() {
    return Fonts::font(SectionTitle::detailSize, Fonts::Weight::regular);
}

// An empty text still takes one line of the font, so an empty title keeps its row. A width of zero
// or less is measured as 1, and the tall rectangle lets only the width decide where lines break.
int wrappedHeight(const QFont& font, const QString& text, int width) {
    const QFontMetrics metrics(font);
    if (text.isEmpty())
        return metrics.height();
    return metrics.boundingRect(QRect(0, 0, std::max(width, 1), INT_MAX / 2), textFlags, text).height();
}

} // namespace

SectionTitle::SectionTitle(const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent), titleText(title), detailText(detail) {
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(title);
    setAccessibleDescription(detail);
}

void SectionTitle::setTitle(const QString& title) {
    titleText = title;
    setAccessibleName(title);
    textChanged();
}

void SectionTitle::setDetail(const QString& detail) {
    detailText = detail;
    setAccessibleDescription(detail);
    textChanged();
}

void SectionTitle::textChanged() {
    // Dropping the cached width makes the next heightForWidth wrap the new text even at the same
    // width; updateGeometry asks the layout to measure again.
    measuredWidth_ = -1;
    updateGeometry();
    update();
}

int SectionTitle::titleHeight(int width) const {
    return wrappedHeight(titleFont(), titleText, width);
}

int SectionTitle::detailHeight(int width) const {
    return detailText.isEmpty() ? 0 : wrappedHeight(detailFont(), detailText, width);
}

int SectionTitle::heightForWidth(int width) const {
    if (width != measuredWidth_) {
        // For example, a title wrapping to 22 px and a detail to 34 px give 22 + 2 + 34 = 58; with
        // no detail the height is just 22.
        measuredHeight_ = titleHeight(width) + (detailText.isEmpty() ? 0 : spacing + detailHeight(width));
        measuredWidth_ = width;
    }
    return measuredHeight_;
}

QSize SectionTitle::sizeHint() const {
    const int titleWidth = QFontMetrics(titleFont()).horizontalAdvance(titleText);
    const int detailWidth =
        std::min(QFontMetrics(detailFont()).horizontalAdvance(detailText), preferredDetailWidth);
    // For example, a 150 px title and a 500 px detail give min(500, 320) = 320. The 1 keeps the
    // width positive when both texts are empty.
    const int width = std::max({titleWidth, detailWidth, 1});
    return {width, heightForWidth(width)};
}

QSize SectionTitle::minimumSizeHint() const {
    // Any width will do: the texts wrap (a single long word is cut at the edge).
    return {0, heightForWidth(sizeHint().width())};
}

QRect SectionTitle::titleRect() const {
    return {0, 0, width(), titleHeight(width())};
}

QRect SectionTitle::detailRect() const {
    if (detailText.isEmpty())
        return {};
    // The detail starts below the title's wrapped height plus the spacing, the same sum
    // heightForWidth uses.
    return {0, titleHeight(width()) + spacing, width(), detailHeight(width())};
}

void SectionTitle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(titleFont());
    painter.setPen(Sky::ink());
    painter.drawText(titleRect(), textFlags, titleText);
    if (detailText.isEmpty())
        return;
    painter.setFont(detailFont());
    painter.setPen(Sky::inkSoft());
    painter.drawText(detailRect(), textFlags, detailText);
}

} // namespace ostrel::ui
