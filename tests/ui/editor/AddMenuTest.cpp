/*
 * Tests the AddMenu button: its fixed size, which comes from its label plus padding, and the
 * dashed capsule border and empty trailing space, both sampled pixel by pixel from an offscreen
 * rendering. It also checks how the menu is refilled from a builder callback or kept as the caller
 * filled it. The size and picture tests work on an unshown widget through the support helpers,
 * while the click test shows the button in a real window so the mouse event reaches it through the
 * window system.
 */
#include "ui/editor/AddMenu.hpp"

#include "support/TestDeadline.hpp"
#include "support/WidgetImages.hpp"
#include "ui/theme/ButtonLabel.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

#include <QAction>
#include <QDeadlineTimer>
#include <QTest>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

// Flattens a menu into its entries' texts, with "---" for each separator, so a whole menu can be
// compared in one equality check.
QStringList entries(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << (action->isSeparator() ? "---" : action->text());
    return texts;
}

// Counts a pixel as ground when every channel is above 250, so faint antialiasing at a stroke's
// edge still counts as ink.
bool isWhite(QRgb pixel) {
    return qRed(pixel) > 250 && qGreen(pixel) > 250 && qBlue(pixel) > 250;
}

// The padding is 11 on each side and 6 above and below, hence +22 and +12 after rounding the
// label's fractional size up: a label of 80.3 by 17.6 gives 103 by 30. Equal size, minimum and
// hint, plus a fixed horizontal policy, mean a layout can neither stretch nor squeeze it.
TEST(AddMenuTest, ItIsExactlyItsLabelPadded11By6) {
    const AddMenu add("Add an app");
    const QSizeF label = ButtonLabel{"Add an app", "plus", Fonts::font(13, Fonts::Weight::semibold)}.size();
    EXPECT_EQ(add.sizeHint(), QSize(int(std::ceil(label.width())) + 22, int(std::ceil(label.height())) + 12));
    EXPECT_EQ(add.size(), add.sizeHint());
    EXPECT_EQ(add.minimumSizeHint(), add.sizeHint());
    EXPECT_EQ(add.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

TEST(AddMenuTest, TheBorderIsDashed4On3OffInFadedButtonBlue) {
    AddMenu add("Add an app to open");
    const QImage image = test::rendered(add);
    // Along the straight top edge (the stroke covers the top pixel row): the start of each dash.
    const int from = add.height() / 2 + 2;
    // The scan starts and ends half the height in from each end, where the rounded caps begin,
    // plus 2 pixels, so only the straight run of the top edge is read.
    const int to = add.width() - add.height() / 2 - 2;
    std::vector<int> starts;
    bool on = false;
    int gapPixels = 0;
    for (int x = from; x <= to; ++x) {
        const QRgb pixel = image.pixel(x, 0);
        // Red below 215 counts as stroke. A start is recorded only on an off-to-on change after
        // the first column, so a dash already running at from is not taken for a start.
        const bool inked = qRed(pixel) < 215;
        if (inked && !on && x > from)
            starts.push_back(x);
        if (isWhite(pixel))
            ++gapPixels;
        on = inked;
    }
    ASSERT_GE(starts.size(), 4u);
    // The white gaps must cover more than a seventh of the run, a loose bound against antialiasing
    // when 3 of every 7 pixels are off.
    EXPECT_GT(gapPixels, (to - from) / 7);
    // The period is the mean distance from the first start to the last: starts at 20, 27, 34 and
    // 41 give 21 / 3 = 7.
    const double period = double(starts.back() - starts.front()) / double(starts.size() - 1);
    EXPECT_NEAR(period, AddMenu::dash + AddMenu::gap, 0.5);
    // Within a dash the colour is the button blue at 45 % over the ground.
    const QColor expected = QColor::fromRgbF(static_cast<float>(0.45 * Sky::button().redF() + 0.55),
                                             static_cast<float>(0.45 * Sky::button().greenF() + 0.55),
                                             static_cast<float>(0.45 * Sky::button().blueF() + 0.55));
    // With a white ground each expected channel is 0.45·c + 0.55, so a channel of 0.2 becomes
    // 0.64. The sample is taken one pixel past the second start, inside the dash rather than on
    // its antialiased leading edge.
    const QColor middle = image.pixelColor(starts[1] + 1, 0);
    EXPECT_NEAR(middle.red(), expected.red(), 12);
    EXPECT_NEAR(middle.green(), expected.green(), 12);
    EXPECT_NEAR(middle.blue(), expected.blue(), 12);
    // Nothing fills the capsule.
    EXPECT_TRUE(isWhite(image.pixel(add.width() / 2, 3)));
}

TEST(AddMenuTest, NothingIsDrawnAfterTheLabel) {
    AddMenu add("Add a cue");
    const QImage image = test::rendered(add);
    const QRectF label = add.labelRect();
    bool labelInked = false;
    // This first proves that the label row has ink, so the blank check below cannot pass on an
    // empty render.
    for (int x = int(label.left()); x < int(label.right()); ++x)
        labelInked |= !isWhite(image.pixel(x, add.height() / 2));
    EXPECT_TRUE(labelInked);
    // Between the label's end and the border: no chevron, nothing at all.
    for (int y = add.height() / 2 - 4; y <= add.height() / 2 + 4; ++y) {
        // The scan runs from one pixel past the label's rounded-up right edge to 3 pixels short of
        // the width, leaving out the border stroke, over the rows within 4 of the middle.
        for (int x = int(std::ceil(label.right())) + 1; x < add.width() - 3; ++x) {
            EXPECT_TRUE(isWhite(image.pixel(x, y))) << x << "," << y;
        }
    }
}

TEST(AddMenuTest, TheBuilderRefillsTheMenuEachTime) {
    AddMenu add("Add an app");
    int builds = 0;
    QStringList chosen;
    // The builder runs on every buildMenu and starts from an empty menu. Each action captures
    // builds by value, so triggering the current first action yields "2", which shows that menu()
    // holds the latest build.
    add.setMenuBuilder([&](QMenu& menu) {
        ++builds;
        menu.addAction("Build " + QString::number(builds),
                       [&chosen, builds] { chosen << QString::number(builds); });
        menu.addSeparator();
        menu.addAction("Choose…");
    });
    EXPECT_EQ(entries(*add.buildMenu()), QStringList({"Build 1", "---", "Choose…"}));
    EXPECT_EQ(entries(*add.buildMenu()), QStringList({"Build 2", "---", "Choose…"}));
    add.menu()->actions().front()->trigger();
    EXPECT_EQ(chosen, QStringList({"2"}));
}

TEST(AddMenuTest, WithoutABuilderTheMenuKeepsWhatTheCallerPutIn) {
    AddMenu add("Add a moment");
    add.menu()->addAction("Morning");
    add.menu()->addAction("Evening");
    // With no builder set, buildMenu leaves the caller's entries alone, and calling it twice
    // neither duplicates nor drops them.
    EXPECT_EQ(entries(*add.buildMenu()), QStringList({"Morning", "Evening"}));
    EXPECT_EQ(entries(*add.buildMenu()), QStringList({"Morning", "Evening"}));
}

TEST(AddMenuTest, AClickBuildsAndShowsTheMenuUnlessItIsEmpty) {
    for (const bool withEntries : {true, false}) {
        SCOPED_TRACE(withEntries);
        QWidget window;
        auto* add = new AddMenu("Add an app", &window);
        int builds = 0;
        add->setMenuBuilder([&](QMenu& menu) {
            ++builds;
            if (withEntries)
                menu.addAction("Mail");
        });
        // The window is sized to the button, so the click at its centre lands on it. The menu is
        // closed afterwards so that no popup outlives the iteration.
        window.resize(add->size());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test::testDeadlineMs(std::chrono::seconds(5))));
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, add->rect().center());
        EXPECT_EQ(builds, 1);
        EXPECT_EQ(add->menu()->isVisible(), withEntries);
        add->menu()->close();
    }
}

} // namespace
} // namespace ostrel::ui
