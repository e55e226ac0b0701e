/*
 * Tests Pill's text, size and drawing. Text wider than Pill::maxTextWidth in the 13-point medium
 * font is cut in the middle. The width hint adds padding, an 18-pixel icon, spacing and the text
 * width. The size policy is fixed both ways, and the tooltip holds the full text when the shown
 * text differs. test::solid supplies a red icon, so the drawn icon can be found by color.
 */
#include "ui/theme/Pill.hpp"

#include "support/WidgetImages.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

#include <QFontMetrics>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

TEST(PillTest, ALongTextIsCutInTheMiddleAtTheMaximumWidth) {
    const QString text = "Introduction to Linear Algebra, Lecture Notes Week 7.pdf";
    const Pill pill(test::solid(Qt::red), text);
    const QString shown = pill.shownText();
    // U+2026 is the ellipsis character; its index splits the shown text into the kept head and
    // tail.
    const int ellipsis = static_cast<int>(shown.indexOf(QChar(0x2026)));
    // Together with the next check, this requires at least four characters on each side of the
    // ellipsis: more than 3 before it, and size minus index minus 1 of at least 4 after it.
    ASSERT_GT(ellipsis, 3);
    EXPECT_LT(ellipsis, shown.size() - 4);
    EXPECT_TRUE(text.startsWith(shown.left(ellipsis)));
    EXPECT_TRUE(text.endsWith(shown.mid(ellipsis + 1)));
    EXPECT_LE(QFontMetrics(Fonts::font(13, Fonts::Weight::medium)).horizontalAdvance(shown), Pill::maxTextWidth);
    // 7 padding, 18 icon, 6 spacing, 150 text, 11 padding.
    EXPECT_EQ(pill.sizeHint().width(), 7 + 18 + 6 + 150 + 11);
    EXPECT_EQ(pill.toolTip(), text);
}

TEST(PillTest, AShortTextStaysWholeAndSetsTheWidth) {
    const Pill pill(test::solid(Qt::red), "Mail");
    const QFontMetrics metrics(Fonts::font(13, Fonts::Weight::medium));
    EXPECT_EQ(pill.shownText(), "Mail");
    // The height is the taller of the icon (18) and the font's line height, plus 10.
    EXPECT_EQ(pill.sizeHint(), QSize(7 + 18 + 6 + metrics.horizontalAdvance("Mail") + 11, std::max(18, metrics.height()) + 10));
    EXPECT_EQ(pill.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(pill.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

TEST(PillTest, TheIconIsStretchedInto18By18OnTheHorizonCapsule) {
    Pill pill(test::solid(Qt::red), "A much longer name than fits in a pill, surely, by now");
    // Resizing to the hint first makes iconRect match the laid-out place.
    pill.resize(pill.sizeHint());
    const QRect icon = pill.iconRect();
    EXPECT_EQ(icon.size(), QSize(18, 18));
    QImage image(pill.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    pill.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Red at both opposite corners shows the icon covers the whole 18 by 18 rect.
    EXPECT_EQ(image.pixelColor(icon.topLeft()), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(icon.bottomRight()), QColor(Qt::red));
    // Two pixels out on either side is the capsule's horizon color, not the white the image was
    // filled with.
    EXPECT_EQ(image.pixel(icon.right() + 2, icon.center().y()), Sky::horizon().rgb());
    EXPECT_EQ(image.pixel(icon.left() - 2, icon.center().y()), Sky::horizon().rgb());
}

// The text is measured once, not on every size query: a new text or a new font measures it again.
TEST(PillTest, ANewTextOrFontGivesTheSizeAndCutOfTheNewText) {
    const QString longText = "Introduction to Linear Algebra, Lecture Notes Week 7.pdf";
    const QFont bigger = Fonts::font(17, Fonts::Weight::medium);
    const struct {
        const char* change;
        std::function<void(Pill&)> apply;
        QString text;
        QFont font;
    } cases[] = {
        {"a longer text", [&](Pill& pill) { pill.setText(longText); }, longText, Fonts::font(13, Fonts::Weight::medium)},
        {"a shorter text", [](Pill& pill) { pill.setText("Mail"); }, "Mail", Fonts::font(13, Fonts::Weight::medium)},
        {"a bigger font", [&](Pill& pill) { pill.setFont(bigger); }, "Calculator", bigger},
    };
    for (const auto& one : cases) {
        Pill pill(test::solid(Qt::red), "Calculator");
        const QSize before = pill.sizeHint();
        one.apply(pill);
        const QFontMetrics metrics(one.font);
        // Long text is capped at maxTextWidth, so the longer text adds at most 150 to the width.
        const int width = std::min(metrics.horizontalAdvance(one.text), Pill::maxTextWidth);
        EXPECT_EQ(pill.sizeHint().width(), 7 + 18 + 6 + width + 11) << one.change;
        // Every change must alter the hint, so a hint still measured from "Calculator" would fail
        // here.
        EXPECT_NE(pill.sizeHint(), before) << one.change;
        EXPECT_EQ(pill.shownText(), metrics.elidedText(one.text, Qt::ElideMiddle, Pill::maxTextWidth)) << one.change;
        // An empty tooltip is expected when the whole text fits.
        EXPECT_EQ(pill.toolTip(), pill.shownText() == one.text ? QString() : one.text) << one.change;
    }
}

} // namespace
} // namespace ostrel::ui
