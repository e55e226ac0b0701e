/*
 * Checks the icon lookup by symbol name. Each name the windows use must exist and render at the
 * requested size times the device pixel ratio, with some ink but not a full fill. Unknown names
 * and zero sizes give null images. The art is tinted with the requested colour, including its
 * alpha, while art drawn white comes out transparent.
 */
#include "ui/theme/Icons.hpp"

#include "support/WidgetImages.hpp"

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

// Every symbol the windows name.
const char* const symbolNames[] = {
    "xmark", "minus", "plus", "checkmark", "checkmark.circle.fill", "circle", "cloud.fill", "gearshape",
    "gearshape.fill", "wifi", "mappin", "questionmark.square.dashed", "sun.max.fill", "globe", "calendar", "sparkles",
    "info.circle", "exclamationmark.triangle", "exclamationmark.circle.fill", "arrow.up.circle.fill", "arrow.up",
    "arrow.left", "arrow.right", "arrow.uturn.backward", "chevron.left", "chevron.right",
    "person.crop.circle.badge.checkmark", "power", "play.circle", "play.circle.fill", "pause.circle",
    "plus.circle.fill", "rectangle.fill", "rectangle.lefthalf.filled", "rectangle.righthalf.filled",
    "rectangle.split.2x1", "speaker.slash.fill", "lock.shield", "hand.tap", "hand.raised", "eye.slash",
    "cursorarrow.rays", "chart.bar", "battery.75percent", "app.badge", "clock", "display", "headphones", "app",
    "macwindow", "doc"};

TEST(IconsTest, EverySymbolTheWindowsNameRendersAtTheAskedSize) {
    for (const char* name : symbolNames) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Icons::has(name));
        // A 20 by 16 request at ratio 2 gives a 40 by 32 pixel image that keeps the ratio, so it
        // paints at 20 by 16 logical pixels.
        const QImage image = Icons::image(name, QSize(20, 16), Qt::black, 2);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(40, 32));
        EXPECT_DOUBLE_EQ(image.devicePixelRatio(), 2);
        // Some ink, and not a filled square: the art drew something.
        const int inked = test::pixelsOver(image, 128);
        // The count from test::pixelsOver at 128 must exceed 40 and stay below three quarters of
        // the 40 * 32 = 1280 pixels, that is 960.
        EXPECT_GT(inked, 40);
        EXPECT_LT(inked, 40 * 32 * 3 / 4);
    }
}

TEST(IconsTest, UnknownNamesAndEmptySizesGiveNullImages) {
    // Names with a path or a file extension count as unknown, like the empty name.
    for (const char* name : {"", "no.such.symbol", "../Clouds/nuvo-1", "xmark.svg"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Icons::has(name));
        EXPECT_TRUE(Icons::image(name, QSize(18, 18), Qt::black).isNull());
    }
    // A known name with a zero width still gives a null image.
    EXPECT_TRUE(Icons::image("plus", QSize(0, 18), Qt::black).isNull());
}

TEST(IconsTest, InkTakesTheAskedColourAndWhiteArtIsAHole) {
    const QColor red(220, 30, 40);
    const QImage plus = Icons::image("plus", QSize(24, 24), red, 1);
    EXPECT_EQ(plus.pixelColor(12, 12), red); // where the two bars cross
    EXPECT_EQ(qAlpha(plus.pixel(2, 2)), 0);

    const QColor halfBlue(0, 0, 255, 128);
    const QImage faded = Icons::image("rectangle.fill", QSize(24, 24), halfBlue, 1);
    // A translucent ink keeps its alpha, 128 within one, and its full blue in the filled centre.
    EXPECT_NEAR(faded.pixelColor(12, 12).alpha(), 128, 1);
    EXPECT_EQ(faded.pixelColor(12, 12).blue(), 255);

    // The filled circle is ink; its check mark, drawn white, is cut out of it.
    const QImage check = Icons::image("checkmark.circle.fill", QSize(24, 24), red, 1);
    EXPECT_EQ(check.pixelColor(12, 4), red);
    EXPECT_EQ(qAlpha(check.pixel(10, 15)), 0); // the corner of the check mark
}

} // namespace
} // namespace ostrel::ui
