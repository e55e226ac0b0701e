/*
 * Tests the editor's Chip widget, a one-line capsule showing an optional icon, an optional symbol,
 * its text and a cross. The tests check how these parts are laid out left to right and centred
 * vertically, how the chip's fixed size grows with its text, and the tooltips and accessible
 * names. A chip shown in a real window checks where clicks go, including a remove action that
 * deletes the chip, and offscreen renders check colours by sampling pixels. The layout tests
 * depend on Chip exposing each part's rectangle and its padding and spacing constants.
 */
#include "ui/editor/Chip.hpp"

#include "support/TestDeadline.hpp"
#include "support/WidgetImages.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

#include <QFontMetrics>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

int textAdvance(const QString& text) {
    // This is the text width at the chip's font, 13 point medium, and the tests expect the text
    // rectangle to be exactly this wide. A change to Chip's font must be matched here.
    return QFontMetrics(Fonts::font(13, Fonts::Weight::medium)).horizontalAdvance(text);
}

// Clicks as the window system would: the event goes to whichever widget is under the point.
void clickAt(QWidget& window, QPoint position) {
    // Sending the click to the window handle, not the chip, lets Qt route it to whichever child
    // lies under the point, as a real click would.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, position);
}

// A chip in a shown window, for clicks routed to its parts.
struct ShownChip {
    // The window is declared first, so it is destroyed last and deletes the chip as its child. The
    // QPointer becomes null if the chip is deleted earlier.
    QWidget window;
    QPointer<Chip> chip;

    ShownChip(const QString& text, Chip::Action action, Chip::Action tap) {
        chip = new Chip(text, "clock", QImage(), std::move(action), std::move(tap), &window);
        window.resize(chip->size());
        window.show();
        // EXPECT rather than ASSERT, because ASSERT can only return from void functions and this
        // is a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, test::testDeadlineMs(std::chrono::seconds(5))));
    }
};

// The parts are laid out as padding, an 18×18 icon, spacing, a 12×12 symbol, spacing, the text,
// spacing, a 9×9 cross and padding, with the absent parts and their spacing left out. The test
// builds x up the same way, so with padding 10, spacing 4 and 80 pixels of text the "both" case
// expects the cross at 10 + 22 + 16 + 84 = 132.
TEST(ChipTest, IconThenSymbolThenTextThenCross) {
    struct Case {
        const char* name;
        const char* symbol;
        bool icon;
    };
    const Case cases[] = {
        {"neither", "", false}, {"symbol", "clock", false}, {"icon", "", true}, {"both", "clock", true}};
    const QString text = "Mondays at 9:00";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chip chip(text, c.symbol, c.icon ? test::solid(Qt::red) : QImage(), [] {});
        EXPECT_EQ(chip.iconRect().isEmpty(), !c.icon);
        EXPECT_EQ(chip.symbolRect().isEmpty(), QString(c.symbol).isEmpty());
        int x = Chip::horizontalPadding;
        if (c.icon) {
            // Only x and size are checked here, with y taken from the chip itself, because
            // vertical placement is checked for all parts in the loop below.
            EXPECT_EQ(chip.iconRect(), QRect(x, chip.iconRect().y(), 18, 18));
            x += 18 + Chip::spacing;
        }
        if (!QString(c.symbol).isEmpty()) {
            EXPECT_EQ(chip.symbolRect().x(), x);
            EXPECT_EQ(chip.symbolRect().size(), QSize(12, 12));
            x += 12 + Chip::spacing;
        }
        EXPECT_EQ(chip.textRect().x(), x);
        EXPECT_EQ(chip.textRect().width(), textAdvance(text));
        x += textAdvance(text) + Chip::spacing;
        EXPECT_EQ(chip.crossRect(), QRect(x, chip.crossRect().y(), 9, 9));
        EXPECT_EQ(chip.size(), chip.sizeHint());
        EXPECT_EQ(chip.width(), x + 9 + Chip::horizontalPadding);
        // Everything is centred in a row padded 6 above and below.
        for (const QRect& part : {chip.iconRect(), chip.symbolRect(), chip.textRect(), chip.crossRect()}) {
            if (part.isEmpty())
                continue;
            EXPECT_GE(part.top(), Chip::verticalPadding);
            EXPECT_LE(part.bottom(), chip.height() - 1 - Chip::verticalPadding);
            // Allows 1 pixel because an even height cannot centre an odd-sized part exactly.
            EXPECT_LE(std::abs(part.center().y() - chip.rect().center().y()), 1);
        }
    }
}

TEST(ChipTest, AnUnknownSymbolTakesNoRoom) {
    // A symbol name the chip cannot draw is treated like no symbol, so the text starts right after
    // the padding.
    const Chip chip("Notes", "no.such.symbol", QImage(), [] {});
    EXPECT_TRUE(chip.symbolRect().isEmpty());
    EXPECT_EQ(chip.textRect().x(), Chip::horizontalPadding);
}

TEST(ChipTest, ALongTextStaysOnOneLineAndTheChipGrows) {
    const QString shortText = "Mail";
    const QString longText =
        "When I arrive at the library on the second floor near the windows, every single weekday";
    const Chip shortChip(shortText, "", QImage(), [] {});
    const Chip longChip(longText, "", QImage(), [] {});
    EXPECT_EQ(longChip.height(), shortChip.height());
    // The width difference equals the text advance difference exactly, so the chip neither elides
    // nor wraps, and nothing but the text depends on its length.
    EXPECT_EQ(longChip.width() - shortChip.width(), textAdvance(longText) - textAdvance(shortText));
    EXPECT_EQ(longChip.minimumSizeHint(), longChip.sizeHint());
    EXPECT_EQ(longChip.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(longChip.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

TEST(ChipTest, TheTooltipAndAccessibleNamesFollowTheText) {
    const Chip plain("Mail", "", QImage(), [] {});
    const Chip changeable(
        "Mail", "", QImage(), [] {}, [] {});
    EXPECT_TRUE(plain.wordsButton()->toolTip().isEmpty());
    EXPECT_TRUE(plain.toolTip().isEmpty());
    EXPECT_FALSE(plain.isTappable());
    EXPECT_EQ(changeable.wordsButton()->toolTip(), "Change it");
    EXPECT_TRUE(changeable.isTappable());
    for (const char* text : {"Mail", "Mondays at 9:00"}) {
        const Chip chip(text, "", QImage(), [] {});
        // The cross's accessible name is "Remove " followed by the chip's text.
        EXPECT_EQ(chip.removeButton()->accessibleName(), QString("Remove ") + text);
        EXPECT_TRUE(chip.removeButton()->toolTip().isEmpty());
    }
}

TEST(ChipTest, ClicksReachTheCrossAlwaysAndTheWordsOnlyWithATap) {
    struct Case {
        const char* name;
        bool withTap;
        bool onCross;
        int removes;
        int taps;
    };
    // The cross always reaches the remove action. A click on the words calls the tap only if one
    // was given, and never the remove action.
    const Case cases[] = {{"cross, with tap", true, true, 1, 0},
                          {"words, with tap", true, false, 0, 1},
                          {"cross, no tap", false, true, 1, 0},
                          {"words, no tap", false, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int removes = 0;
        int taps = 0;
        Chip::Action tap;
        if (c.withTap)
            tap = [&taps] { ++taps; };
        ShownChip shown(
            "Mondays at 9:00", [&removes] { ++removes; }, tap);
        const QRect target = c.onCross ? shown.chip->crossRect() : shown.chip->textRect();
        clickAt(shown.window, target.center());
        EXPECT_EQ(removes, c.removes);
        EXPECT_EQ(taps, c.taps);
    }
}

TEST(ChipTest, TheRemoveActionMayDeleteTheChip) {
    // As a section does when the draft loses the thing and the chips are made again.
    QWidget window;
    int removes = 0;
    Chip* chip = nullptr;
    chip = new Chip(
        "Mail", "", QImage(),
        [&chip, &removes] {
            ++removes;
            delete chip;
        },
        {}, &window);
    window.resize(chip->size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test::testDeadlineMs(std::chrono::seconds(5))));
    clickAt(window, chip->crossRect().center());
    EXPECT_EQ(removes, 1);
    EXPECT_TRUE(window.findChildren<Chip*>().isEmpty());
}

TEST(ChipTest, TheCapsuleIsHorizonAndTheIconIsStretchedInto18By18) {
    Chip chip("Mail", "clock", test::solid(Qt::red), [] {});
    // The icon being red at both corners of its rectangle shows the solid image is stretched to
    // the full 18×18. Rows 2 and height − 3 lie inside the capsule's straight middle but above and
    // below the content.
    const QImage image = test::rendered(chip);
    const QRect icon = chip.iconRect();
    EXPECT_EQ(image.pixelColor(icon.topLeft()), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(icon.bottomRight()), QColor(Qt::red));
    // Inside the capsule, above the content: the fill, exactly.
    EXPECT_EQ(image.pixel(chip.textRect().center().x(), 2), Sky::horizon().rgb());
    EXPECT_EQ(image.pixel(chip.width() / 2, chip.height() - 3), Sky::horizon().rgb());
    // Outside the rounded ends: what is behind the chip.
    EXPECT_EQ(image.pixel(0, 0), QColor(Qt::white).rgb());
    EXPECT_EQ(image.pixel(chip.width() - 1, chip.height() - 1), QColor(Qt::white).rgb());
}

// Whether some pixel of rect is near color (antialiased art has few exact pixels).
bool hasPixelNear(const QImage& image, const QRect& rect, QColor color) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
                    std::abs(pixel.blue() - color.blue()) <
                24)
                return true;
        }
    }
    return false;
}

QColor over(QColor color, QColor ground) {
    const double a = color.alphaF();
    return QColor::fromRgbF(static_cast<float>(color.redF() * a + ground.redF() * (1 - a)),
                            static_cast<float>(color.greenF() * a + ground.greenF() * (1 - a)),
                            static_cast<float>(color.blueF() * a + ground.blueF() * (1 - a)));
}

TEST(ChipTest, TheSymbolIsButtonBlueTheTextInkAndTheCrossSoftInk) {
    Chip chip("Mail", "clock", QImage(), [] {});
    const QImage image = test::rendered(chip);
    EXPECT_TRUE(hasPixelNear(image, chip.symbolRect(), Sky::button()));
    EXPECT_FALSE(hasPixelNear(image, chip.symbolRect(), Sky::ink()));
    EXPECT_TRUE(hasPixelNear(image, chip.textRect(), Sky::ink()));
    EXPECT_FALSE(hasPixelNear(image, chip.textRect(), Sky::button()));
    // The cross colour is compared after blending inkSoft's alpha over the horizon fill, because
    // that blend, not inkSoft itself, is what lands in the pixels.
    EXPECT_TRUE(hasPixelNear(image, chip.crossRect(), over(Sky::inkSoft(), Sky::horizon())));
    EXPECT_FALSE(hasPixelNear(image, chip.crossRect(), Sky::ink()));
}

} // namespace
} // namespace ostrel::ui
