#include "support/WidgetImages.hpp"
#include "ui/onboarding/AlertDiagram.hpp"
#include "ui/onboarding/MockControls.hpp"
#include "ui/onboarding/SettingsDiagram.hpp"
#include "ui/onboarding/StepPictures.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/Sun.hpp"

#include <gtest/gtest.h>

#include <QPainter>

namespace ostrel::ui {
namespace {

// How many pixels of rect (in the frame's coordinates) are close to colour.
int pixelsNear(const QImage& image, QRectF rect, const QColor& colour, int tolerance = 24) {
    const QRect area = rect.translated(Diagram::frameOrigin()).toAlignedRect().intersected(image.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                             std::abs(c.blue() - colour.blue()) <= tolerance
                         ? 1
                         : 0;
        }
    }
    return count;
}

TEST(DiagramTest, TheBoxHighlightsTheButtonToClickAndNothingForAnIndexOutsideItsButtons) {
    struct Case {
        int highlighted;
        std::optional<int> lit;
        QString spoken;
    };
    const Case cases[] = {
        {0, 0, "A box will ask: “Ostrel” would like full access to your calendar. Click Allow Full Access."},
        {1, 1, "A box will ask: “Ostrel” would like full access to your calendar. Click Don't Allow."},
        {2, std::nullopt, "A box will ask: “Ostrel” would like full access to your calendar."},
        {-1, std::nullopt, "A box will ask: “Ostrel” would like full access to your calendar."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.highlighted);
        AlertDiagram box("“Ostrel” would like full access to your calendar.", std::nullopt,
                         {"Allow Full Access", "Don't Allow"}, c.highlighted, false);
        EXPECT_EQ(box.highlighted(), c.lit);
        EXPECT_EQ(box.accessibleName(), c.spoken);
        const QImage image = test::rendered(box);
        ASSERT_EQ(box.buttonRects().size(), 2U);
        for (int index = 0; index < 2; ++index) {
            const QRectF button = box.buttonRects().at(static_cast<std::size_t>(index));
            // The default button is filled with the accent; any other is a faint grey.
            const int accent = pixelsNear(image, button.adjusted(2, 2, -2, -2), MockControls::accent());
            EXPECT_EQ(accent > button.width() * button.height() / 3, c.lit == index) << "button " << index;
            // The ring hugs the highlighted button alone.
            const QRectF ring(button.left() - 6, button.top() + 4, 4, button.height() - 8);
            EXPECT_EQ(pixelsNear(image, ring, Sky::sun(), 40) > 0, c.lit == index) << "button " << index;
        }
        // The pointer stands beside the card, partly outside it, and only with a highlight.
        EXPECT_EQ(box.pointerRect().has_value(), c.lit.has_value());
        if (box.pointerRect()) {
            EXPECT_GT(box.pointerRect()->right(), box.cardRect().right());
            EXPECT_GT(pixelsNear(image, *box.pointerRect(), Sky::sun(), 30), 0);
        }
    }

    // Without a message the buttons follow the title directly: 14 under it.
    AlertDiagram plain("A question.", std::nullopt, {"Allow", "Don't Allow"}, 0, false);
    AlertDiagram told("A question.", QString("Why we ask."), {"Allow", "Don't Allow"}, 0, false);
    EXPECT_GT(told.buttonRects().front().top() - told.cardRect().top(),
              plain.buttonRects().front().top() - plain.cardRect().top());
    EXPECT_EQ(plain.cardRect().width(), AlertDiagram::cardWidth);
}

TEST(DiagramTest, TheSettingsPageShowsTheOtherAppOnAndOursOffWithThePointerOutsideTheCard) {
    SettingsDiagram page({SettingsDiagram::Page::Frame::desktop, "Privacy", "Location", "Location Services", "mappin",
                          std::nullopt},
                         false);
    EXPECT_EQ(page.accessibleName(), "In the desktop's settings, Location: turn on the switch next to Location Services.");
    const QImage image = test::rendered(page);
    const QRectF toggle = page.toggleRect();
    // Ours is off: its knob (white) on the left half, no accent on the track.
    EXPECT_GT(pixelsNear(image, QRectF(toggle.left() + 3, toggle.top() + 4, 10, 10), Qt::white, 6), 40);
    EXPECT_EQ(pixelsNear(image, toggle, MockControls::accent(), 20), 0);
    // The other app's is on: the accent, dimmed, on its track.
    const QRectF other(toggle.left(), page.otherRowRect().center().y() - 9, 32, 18);
    const QColor accent = MockControls::accent();
    const QColor dimmed = QColor::fromRgbF(0.6f * accent.redF() + 0.4f, 0.6f * accent.greenF() + 0.4f,
                                           0.6f * accent.blueF() + 0.4f); // at 0.6 over the white list
    EXPECT_GT(pixelsNear(image, other.adjusted(2, 4, -20, -4), dimmed, 16), 10);
    EXPECT_GT(page.pointerRect().right(), page.cardRect().right());
    EXPECT_EQ(page.cardRect().width(), SettingsDiagram::cardWidth);
}

TEST(DiagramTest, StillPicturesNeverTickAndLiveOnesOnlyWhenTheyMove) {
    StepPicture still(StepPicture::Kind::move, false);
    still.show();
    EXPECT_FALSE(still.isTicking());
    EXPECT_EQ(still.moment(), 0);
    StepPicture moving(StepPicture::Kind::move, true);
    moving.show();
    EXPECT_TRUE(moving.isTicking());
    moving.hide();
    EXPECT_FALSE(moving.isTicking());
    StepPicture sunrise(StepPicture::Kind::sunrise, true);
    sunrise.show();
    EXPECT_FALSE(sunrise.isTicking()); // nothing in it moves

    // The icon glides from 70 left of the arrow, opaque, towards 70 right, fading.
    EXPECT_EQ(StepPicture::moveOffset(0).x(), -70);
    EXPECT_EQ(StepPicture::moveOpacity(0), 1);
    EXPECT_NEAR(StepPicture::moveOffset(0.7).x(), 0, 1e-9);
    EXPECT_NEAR(StepPicture::moveOffset(1.4).x(), -70, 1e-9); // and starts again
    // The pointer swings 8 points and back in 1.2 s.
    EXPECT_EQ(MockControls::pointerShift(0), 4);
    EXPECT_NEAR(MockControls::pointerShift(0.6), -4, 1e-9);
    EXPECT_NEAR(MockControls::pointerShift(1.2), 4, 1e-9);
}

TEST(DiagramTest, ASymbolTheSetDoesNotKnowLeavesTheCloudAlone) {
    StepPicture known(StepPicture::Kind::symbol, false, nullptr, "power");
    StepPicture unknown(StepPicture::Kind::symbol, false, nullptr, "no.such.symbol");
    const QImage withSymbol = test::rendered(known);
    const QImage without = test::rendered(unknown);
    const QRectF middle(Diagram::size.width() / 2.0 - 25, Diagram::size.height() / 2.0 - 9, 50, 50);
    EXPECT_GT(pixelsNear(withSymbol, middle, Sky::button(), 30), 20);
    EXPECT_EQ(pixelsNear(without, middle, Sky::button(), 30), 0);
    EXPECT_GT(pixelsNear(without, middle, Qt::white, 30), 100); // the cloud is there
}

TEST(DiagramTest, TheSunTakesTwoPointTwoDiametersAndNothingAtZero) {
    EXPECT_EQ(Sun::footprint(60), 132);
    EXPECT_EQ(Sun::footprint(0), 0);
    QImage image(140, 140, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        Sun::paint(painter, QPointF(70, 70), 0);
    }
    EXPECT_EQ(test::pixelsOver(image, 0), 0);
    {
        QPainter painter(&image);
        Sun::paint(painter, QPointF(70, 70), 60);
    }
    // The disc's centre is near-white, its rim the sun's orange, and the glow is gone 66 out.
    EXPECT_GT(image.pixelColor(70, 70).blue(), 200);
    EXPECT_LT(image.pixelColor(70 + 28, 70).blue(), 120);
    EXPECT_EQ(qAlpha(image.pixel(70 + 68, 70)), 0);
    EXPECT_GT(qAlpha(image.pixel(70 + 50, 70)), 0);
}

} // namespace
} // namespace ostrel::ui
