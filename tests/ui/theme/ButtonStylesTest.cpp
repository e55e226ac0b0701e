/*
 * Checks the themed buttons by what they draw and report. Size hints are compared with the font
 * metrics of the label plus fixed padding and shadow margins. Colours are read from pixels after
 * rendering each widget over white. Pressed states are set with setDown; for SkyButton the press
 * animation is either jumped to its end with finishAnimation or driven by real mouse events and
 * waited on. Expected pressed colours come from blending the theme colour at an opacity over
 * white, compared within one step per channel.
 */
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyButton.hpp"
#include "ui/theme/SkyLink.hpp"
#include "ui/theme/SunButton.hpp"

#include <QAccessible>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace ostrel::ui {
namespace {

// color at opacity over an opaque background, as 8-bit channels.
QRgb overBackground(QColor color, double opacity, QColor background) {
    // Blends one channel in 0..1 floating point, then scales to 0..255 and rounds; e.g. top 0.5,
    // bottom 1.0 at opacity 0.8 gives (0.4 + 0.2) * 255 = 153.
    auto mix = [&](double top, double bottom) { return static_cast<int>(std::lround((top * opacity + bottom * (1 - opacity)) * 255)); };
    return qRgb(mix(color.redF(), background.redF()), mix(color.greenF(), background.greenF()), mix(color.blueF(), background.blueF()));
}

// Allows one step per channel because the rendering and the blend in overBackground round
// separately; alpha is not compared.
void expectNearRgb(QRgb actual, QRgb expected) {
    EXPECT_NEAR(qRed(actual), qRed(expected), 1);
    EXPECT_NEAR(qGreen(actual), qGreen(expected), 1);
    EXPECT_NEAR(qBlue(actual), qBlue(expected), 1);
}

// The widget drawn over an opaque white ground.
QImage onWhite(QWidget& widget) {
    // The premultiplied image is filled opaque white first so translucent paint reads as its blend
    // over white, the same ground overBackground assumes.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // An empty region renders the whole widget, and DrawChildren without DrawWindowBackground
    // leaves the white fill under whatever the widget does not paint.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Rounds the advance and the line height up separately, the way the expected hints are built from
// a font at a pixel size and weight.
QSize labelSize(const QString& text, int pixels, Fonts::Weight weight) {
    const QFontMetricsF metrics(Fonts::font(pixels, weight));
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text))), static_cast<int>(std::ceil(metrics.height()))};
}

// For the long text the expected width is the label width plus 68 plus the left and right shadow
// margins; "Go" is short enough that the 240 by 46 minimum sets both sides.
TEST(SkyButtonTest, IsAtLeast240By46PlusItsShadowAndGrowsWithItsText) {
    const SkyButton shortOne("Go");
    EXPECT_EQ(shortOne.sizeHint(), QSize(240, 46).grownBy(SkyButton::shadowMargins()));
    const QString longText = "Continue with the calendar you already use every day";
    const SkyButton longOne(longText);
    EXPECT_EQ(longOne.sizeHint().width(),
              labelSize(longText, 16, Fonts::Weight::semibold).width() + 68 + SkyButton::shadowMargins().left() +
                  SkyButton::shadowMargins().right());
}

// Each button is renamed after its first check, and the name is read again through the same
// accessible interface to show it follows setText.
TEST(ButtonStylesTest, TheAccessibleNameFollowsTheText) {
    SkyButton sky("Sign in with Google");
    SkyLink link("Not now");
    SunButton sun("Set up now", true);
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{&sky, &link, &sun}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), button->text());
        EXPECT_EQ(accessible->role(), QAccessible::Button);
        button->setText("Open the sign-in again");
        EXPECT_EQ(accessible->text(QAccessible::Name), "Open the sign-in again");
    }
}

TEST(SkyButtonTest, PressingDimsTheCapsuleAndShrinksItAfterTheEaseOut) {
    SkyButton button("Continue");
    button.resize(button.sizeHint());
    const QRect capsule = button.capsuleRect();
    const QPoint sample(capsule.left() + 14, capsule.center().y()); // inside the padding, clear of the text
    // At rest the capsule's padding shows the sky button colour unblended.
    expectNearRgb(onWhite(button).pixel(sample), Sky::button().rgb());

    button.setDown(true);
    // finishAnimation jumps to the end of the press animation, so the pressed look is checked
    // without running the event loop.
    button.finishAnimation();
    EXPECT_DOUBLE_EQ(button.pressedness(), 1);
    const QImage pressed = onWhite(button);
    // Pressed, the capsule fill is the button colour at 0.8 opacity over white.
    expectNearRgb(pressed.pixel(sample), overBackground(Sky::button(), 0.8, Qt::white));
    // Shrunk by 0.97 about the centre: the capsule's left end moves in by 1.5% of its width.
    const int inset = static_cast<int>(std::floor(capsule.width() * 0.015));
    // Only the pale shadow lies where the capsule's end was.
    EXPECT_GT(qRed(pressed.pixel(capsule.left() + inset - 2, capsule.center().y())), 200);
}

// Real mouse events run the animation: just after the press the button is down but pressedness is
// below 1, then it is awaited up to 2000 ms to reach 1, and after the release, which emits clicked
// once, to fall back to 0.
TEST(SkyButtonTest, ThePressAnimatesTowardsTheDownStateAndBack) {
    SkyButton button("Continue");
    button.resize(button.sizeHint());
    button.show();
    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_TRUE(button.isDown());
    EXPECT_LT(button.pressedness(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(button.pressedness(), 1.0, 2000);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(clicked.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(button.pressedness(), 0.0, 2000);
}

TEST(SkyLinkTest, MediumInkSoftTextWithoutPaddingDimmedToHalfWhenPressed) {
    SkyLink link("Not now");
    // The hint is the label's own metrics at 14 px medium, with no padding added.
    EXPECT_EQ(link.sizeHint(), labelSize("Not now", 14, Fonts::Weight::medium));
    link.resize(link.sizeHint());
    // The darkest pixel of the label is the text colour (inkSoft over white, or half of it).
    auto darkest = [](const QImage& image) {
        // Starts from white so any darker pixel replaces it; darkness is compared by qGray.
        QRgb best = qRgb(255, 255, 255);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < qGray(best)) best = image.pixel(x, y);
        return best;
    };
    expectNearRgb(darkest(onWhite(link)), overBackground(Sky::ink(), 0.68, Qt::white));
    link.setDown(true);
    // Pressed, the text opacity halves from 0.68 to 0.34.
    expectNearRgb(darkest(onWhite(link)), overBackground(Sky::ink(), 0.34, Qt::white));
}

TEST(SkyLinkTest, TheWholeLabelRectangleTakesTheClick) {
    SkyLink link("Not now");
    link.resize(link.sizeHint());
    link.show();
    QSignalSpy clicked(&link, &QAbstractButton::clicked);
    // The far corner, where no glyph is drawn.
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(link.width() - 1, link.height() - 1));
    // One click is counted though the point hits no glyph, so the whole rectangle takes the press
    // and release.
    EXPECT_EQ(clicked.count(), 1);
}

TEST(SunButtonTest, SmallAndRegularMetrics) {
    struct Case {
        bool small;
        int pixels;
        QMargins padding;
    };
    // Regular uses 14 px with 16 by 7 padding, small 12 px with 12 by 4; each hint is the bold
    // label grown by its padding.
    for (const Case& c : {Case{false, 14, QMargins(16, 7, 16, 7)}, Case{true, 12, QMargins(12, 4, 12, 4)}}) {
        SCOPED_TRACE(c.small ? "small" : "regular");
        const SunButton button("Set up now", c.small);
        EXPECT_EQ(button.padding(), c.padding);
        EXPECT_EQ(button.sizeHint(), labelSize("Set up now", c.pixels, Fonts::Weight::bold).grownBy(c.padding));
    }
}

TEST(SunButtonTest, PressingDimsTheFillTo075AndShrinksTo096) {
    SunButton button("Undo", true);
    button.resize(button.sizeHint());
    const QPoint sample(6, button.height() / 2); // in the left padding, clear of the text
    expectNearRgb(onWhite(button).pixel(sample), Sky::sun().rgb());
    // At rest the capsule fills the whole widget rectangle.
    EXPECT_EQ(button.capsuleRect(), QRectF(button.rect()));

    button.setDown(true);
    expectNearRgb(onWhite(button).pixel(sample), overBackground(Sky::sun(), 0.75, Qt::white));
    const QRectF shrunk = button.capsuleRect();
    // Scaled by 0.96 about the same centre; e.g. a button 100 wide gives 96, leaving 2 on each
    // side, so its outermost column turns white.
    EXPECT_DOUBLE_EQ(shrunk.width(), button.width() * 0.96);
    EXPECT_DOUBLE_EQ(shrunk.height(), button.height() * 0.96);
    EXPECT_EQ(shrunk.center(), QRectF(button.rect()).center());
    // The very edge of the rest capsule is now outside the shrunk one.
    expectNearRgb(onWhite(button).pixel(0, button.height() / 2), qRgb(255, 255, 255));
}

} // namespace
} // namespace ostrel::ui

namespace ostrel::ui {
namespace {

TEST(ButtonStylesTest, ALeadingSymbolWidensTheLabelAndAnUnknownOneTakesNoRoom) {
    SunButton plain("Undo", true);
    SunButton withSymbol("Undo", true);
    withSymbol.setSymbol("arrow.uturn.backward");
    SunButton unknown("Undo", true);
    unknown.setSymbol("no.such.symbol");
    // A known symbol must widen the hint by more than 6 + 8 and keep the height, while an unknown
    // name leaves the hint exactly as the plain button's.
    EXPECT_GT(withSymbol.sizeHint().width(), plain.sizeHint().width() + 6 + 8);
    EXPECT_EQ(withSymbol.sizeHint().height(), plain.sizeHint().height());
    EXPECT_EQ(unknown.sizeHint(), plain.sizeHint());
}

} // namespace
} // namespace ostrel::ui
