/*
 * Checks a two-part heading widget, a bold 17-point title over an optional regular 13-point
 * detail, by its geometry, its height-for-width answers and its painted pixels. Expected heights
 * come from the line spacing of the same fonts, so the checks allow a few pixels of slack rather
 * than fixed numbers. The width test resizes one widget at falling widths, so each case is also
 * checked against the one before it through the growing height. Text changes are checked against a
 * freshly built widget instead of fixed heights.
 */
#include "ui/editor/SectionTitle.hpp"

#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

#include <QFontMetrics>

#include <gtest/gtest.h>

#include <vector>

namespace ostrel::ui {
namespace {

// Long enough to wrap at 400 and 160 pixels yet fit on one line at 2000, which the case table
// relies on.
const QString longDetail =
    "Everything here opens when the routine starts, in this order, and is put back where it "
    "was the last time you closed it.";

TEST(SectionTitleTest, TheDetailSits2UnderTheTitleAndWrapsAsTheWidthShrinks) {
    SectionTitle title("Opens", longDetail);
    // Both line heights come from the fonts the title and detail are expected to use, so one title
    // line is near titleLine and the detail is a whole number of detailLine.
    const int titleLine = QFontMetrics(Fonts::font(17, Fonts::Weight::bold)).lineSpacing();
    const int detailLine = QFontMetrics(Fonts::font(13, Fonts::Weight::regular)).lineSpacing();
    struct Case {
        int width;
        int minLines;
        int maxLines;
    };
    // Wide enough for one line, then narrower: the height follows the lines needed.
    const Case cases[] = {{2000, 1, 1}, {400, 2, 3}, {160, 4, 12}};
    // Heights must grow strictly from case to case; starting at 0 lets the first, widest case
    // pass.
    int previous = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // Resizing to exactly heightForWidth lays the widget out as a parent layout would, so the
        // rects below are read at that size.
        title.resize(c.width, title.heightForWidth(c.width));
        const QRect titleRect = title.titleRect();
        EXPECT_EQ(titleRect.topLeft(), QPoint(0, 0));
        EXPECT_EQ(titleRect.width(), c.width);
        EXPECT_LT(std::abs(titleRect.height() - titleLine), 3); // one line
        // QRect::bottom is top + height - 1, so bottom() + 1 is the first row under the title, and
        // the detail must start spacing pixels below that.
        EXPECT_EQ(title.detailRect().top(), titleRect.bottom() + 1 + SectionTitle::spacing);
        // Rounds the detail height to the nearest whole line by adding half a line before the
        // integer division: with detailLine 16, a height of 40 gives (40 + 8) / 16 = 3 lines.
        const int lines = (title.detailRect().height() + detailLine / 2) / detailLine;
        EXPECT_GE(lines, c.minLines);
        EXPECT_LE(lines, c.maxLines);
        // The detail is the last part laid out, so the whole height ends at its bottom edge with
        // no margin beneath.
        EXPECT_EQ(title.heightForWidth(c.width), title.detailRect().bottom() + 1);
        EXPECT_GT(title.heightForWidth(c.width), previous);
        previous = title.heightForWidth(c.width);
    }
}

// With no detail there is no detail rect and the height is the title's single line;
// height-for-width is reported both by the widget and by its size policy, which layouts consult.
TEST(SectionTitleTest, WithoutADetailItIsOneTitleLine) {
    const SectionTitle title("When");
    EXPECT_LT(std::abs(title.heightForWidth(300) -
                       QFontMetrics(Fonts::font(17, Fonts::Weight::bold)).lineSpacing()),
              3);
    EXPECT_TRUE(title.detailRect().isNull());
    EXPECT_TRUE(title.hasHeightForWidth());
    EXPECT_TRUE(title.sizePolicy().hasHeightForWidth());
}

TEST(SectionTitleTest, TitleInInkAndDetailInSoftInk) {
    SectionTitle title("Opens", "Apps");
    title.resize(300, title.heightForWidth(300));
    // Rendering onto an opaque white image makes each text colour show as it would blend on white,
    // which the comparison below relies on.
    QImage image(title.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    title.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The darkest pixel of each text shows its colour laid on white.
    const auto darkest = [&image](const QRect& rect) {
        // Starting from white, the scan keeps the lowest-lightness pixel in the rect, where the
        // glyph covers the pixel most fully.
        QColor best = Qt::white;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (image.pixelColor(x, y).lightness() < best.lightness())
                    best = image.pixelColor(x, y);
        return best;
    };
    const QColor ink = Sky::ink();
    const QColor soft = Sky::inkSoft();
    const double a = soft.alphaF();
    // Blends the soft ink over white channel by channel as c * a + 1 * (1 - a); a red of 0.2 at
    // alpha 0.6 gives 0.12 + 0.4 = 0.52.
    const QColor softOnWhite = QColor::fromRgbF(static_cast<float>(soft.redF() * a + 1 - a),
                                                static_cast<float>(soft.greenF() * a + 1 - a),
                                                static_cast<float>(soft.blueF() * a + 1 - a));
    const QColor titleColour = darkest(title.titleRect());
    const QColor detailColour = darkest(title.detailRect());
    // Only red and blue are compared, each within 6 of the ink, to allow for antialiasing on the
    // bold strokes.
    EXPECT_NEAR(titleColour.red(), ink.red(), 6);
    EXPECT_NEAR(titleColour.blue(), ink.blue(), 6);
    // The thin regular strokes hardly cover a whole pixel: never darker than the colour, a little
    // lighter at most, and far from the title's ink.
    EXPECT_GE(detailColour.red(), softOnWhite.red() - 2);
    EXPECT_LE(detailColour.red(), softOnWhite.red() + 16);
    EXPECT_GE(detailColour.blue(), softOnWhite.blue() - 2);
    EXPECT_LE(detailColour.blue(), softOnWhite.blue() + 16);
}

// Each change is applied with setTitle and setDetail to a widget whose height was already asked
// for at the same width; it must then match a widget built with the new text, so a height kept
// from before the change would show as a mismatch.
TEST(SectionTitleTest, AChangedTextIsMeasuredAnewAtTheSameWidth) {
    struct TextChange {
        const char* name;
        QString title;
        QString detail;
    };
    const std::vector<TextChange> changes = {
        {"a detail that wraps onto more lines", "Opens", longDetail + " " + longDetail},
        {"no detail at all", "Opens", QString()},
        {"a title that wraps", "Everything that opens when this routine starts, in order", QString("Apps")},
    };
    const int width = 200;
    for (const TextChange& change : changes) {
        SCOPED_TRACE(change.name);
        SectionTitle title("Opens", "Apps");
        const int before = title.heightForWidth(width);
        // Asking twice at one width must give the same answer, so the first result serves as the
        // baseline.
        ASSERT_EQ(title.heightForWidth(width), before);
        title.setTitle(change.title);
        title.setDetail(change.detail);
        const SectionTitle fresh(change.title, change.detail);
        // Guards the test itself: every change must alter the height at 200 pixels, or the next
        // check could pass on an unchanged height.
        EXPECT_NE(fresh.heightForWidth(width), before) << "the change must show in the height";
        EXPECT_EQ(title.heightForWidth(width), fresh.heightForWidth(width));
    }
}

} // namespace
} // namespace ostrel::ui
