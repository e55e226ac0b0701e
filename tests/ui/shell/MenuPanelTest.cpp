// The status menu's panel: where the header and rows sit, how a long title shrinks then elides,
// the line's two-line limit, and the colours a row shows at rest, under the pointer and with a
// badge.

#include "ui/shell/MenuPanel.hpp"

#include "platform/sim/VirtualTime.hpp"
#include "support/UnreducedMotion.hpp"
#include "ui/shell/MenuIcon.hpp"
#include "ui/shell/MenuRow.hpp"
#include "ui/theme/Sky.hpp"

#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

// Fixture that builds each panel with a virtual clock and an UnreducedMotion. content() is just
// MenuContent::of, so panels show exactly what the content tests check.
class MenuPanelTest : public ::testing::Test {
protected:
    MenuContent content(MenuStatus status) { return MenuContent::of(status); }

    VirtualTime time;
    test::UnreducedMotion motion;
};

// A when of "Now" makes the header show the title with the plan alone as its line, so these tests
// control those two texts directly.
UpcomingEvent upcomingNow(std::string title, std::string plan) {
    UpcomingEvent next;
    next.event.title = std::move(title);
    next.when = "Now";
    next.plan = std::move(plan);
    return next;
}

TEST_F(MenuPanelTest, LaysTheHeaderAndRowsOutOverTheSky) {
    MenuStatus status;
    status.setupRemaining = 3;
    status.lastRunName = "Calculus";
    MenuPanel panel(content(status), time.clock(), motion);
    // Polishing applies the style before any geometry is read, so positions and sizes reflect
    // styled fonts and margins.
    panel.ensurePolished();

    // Three setup rows left plus an undo give seven rows, hence 505 tall, matching the content's
    // height for seven rows.
    EXPECT_EQ(panel.size(), QSize(380, 505));
    EXPECT_EQ(panel.captionLabel()->text(), "OSTREL");
    EXPECT_EQ(panel.titleLabel()->text(), "Nothing else today");
    EXPECT_EQ(panel.captionLabel()->mapTo(&panel, QPoint(0, 0)), MenuPanel::headerOrigin);
    ASSERT_EQ(panel.rows().size(), 7u);
    for (std::size_t i = 0; i < panel.rows().size(); ++i) {
        const MenuRow* row = panel.rows()[i];
        SCOPED_TRACE(row->text().toStdString());
        // Rows stack from y 200 at a pitch of rowHeight plus rowSpacing. x 48 and width 284 leave
        // 48 pixels on each side of the 380-wide panel.
        EXPECT_EQ(QRect(row->mapTo(&panel, QPoint(0, 0)), row->size()),
                  QRect(48, 200 + static_cast<int>(i) * (MenuRow::rowHeight + MenuPanel::rowSpacing), 284, MenuRow::rowHeight));
    }
    // The last row ends above the art's bottom edge, with the sky's inset to spare.
    const MenuRow* last = panel.rows().back();
    // Mapping the point at the row's own height gives its bottom edge in panel coordinates.
    EXPECT_LE(last->mapTo(&panel, QPoint(0, last->height())).y(), panel.height() - 2 * MenuPanel::skyInset);
    // The header's texts end before the rows begin.
    const QLabel* line = panel.lineLabel();
    // Uses the size hint rather than the label's current height, so text that wants more room than
    // it was given still counts.
    EXPECT_LE(line->mapTo(&panel, QPoint(0, line->sizeHint().height())).y(), MenuPanel::rowsOrigin.y());
}

TEST_F(MenuPanelTest, ALongTitleShrinksThenElidesOnOneLine) {
    struct Case {
        std::string title;
        int largest;
        int smallest;
        bool elided;
    };
    // A short title keeps titleSize. A medium one shrinks somewhere between titleSize - 1 and
    // minimumTitleSize without eliding. A very long one sits at minimumTitleSize and ends in an
    // ellipsis (U+2026).
    const std::vector<Case> cases = {
        {"Calculus", MenuPanel::titleSize, MenuPanel::titleSize, false},
        {"Introduction to Linear Algebra", MenuPanel::titleSize - 1, MenuPanel::minimumTitleSize, false},
        {"Introduction to Computational Linear Algebra and Numerical Methods", MenuPanel::minimumTitleSize,
         MenuPanel::minimumTitleSize, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.title);
        MenuStatus status;
        status.nextUp = upcomingNow(test.title, "Opens Notes");
        MenuPanel panel(content(status), time.clock(), motion);
        const QLabel* title = panel.titleLabel();
        EXPECT_LE(title->font().pixelSize(), test.largest);
        EXPECT_GE(title->font().pixelSize(), test.smallest);
        EXPECT_FALSE(title->text().contains('\n'));
        EXPECT_EQ(title->text().endsWith(QChar(0x2026)), test.elided);
        QString shown = title->text();
        // Dropping the ellipsis leaves the visible part, which must be a prefix of the full title,
        // so eliding only cuts the end.
        if (test.elided) shown.chop(1);
        EXPECT_TRUE(QString::fromStdString(test.title).startsWith(shown)) << shown.toStdString();
        EXPECT_LE(title->sizeHint().width(), MenuPanel::headerWidth);
    }
}

TEST_F(MenuPanelTest, TheLineKeepsToTwoLinesAndAnEmptyOneIsNotShown) {
    MenuStatus status;
    status.nextUp = upcomingNow(
        "Calculus", "Opens Notes, Firefox, the class page, the lecture slides, the problem set, the "
                    "reading list and the group chat");
    MenuPanel wordy(content(status), time.clock(), motion);
    // A plan too long for two lines wraps into exactly maxLines lines joined by '\n', and the last
    // line ends in an ellipsis.
    const QStringList lines = wordy.lineLabel()->text().split('\n');
    EXPECT_EQ(lines.size(), MenuPanel::maxLines);
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));

    status.nextUp = upcomingNow("Calculus", "");
    MenuPanel bare(content(status), time.clock(), motion);
    // An empty plan hides the line label rather than leaving an empty line in the header.
    EXPECT_TRUE(bare.lineLabel()->isHidden());
}

// The colour at a point of a row drawn alone, over white.
QColor sample(MenuRow& row, QPoint point) {
    // The image starts white. Rendering with only DrawChildren leaves out the window background,
    // so any part the row doesn't paint stays white.
    QImage image(row.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    row.render(&image, {}, {}, QWidget::DrawChildren);
    return image.pixelColor(point);
}

TEST_F(MenuPanelTest, ARowShowsItsCapsuleUnderThePointerAndItsBadgeOnTheSun) {
    MenuStatus status;
    status.setupRemaining = 12;
    MenuPanel panel(content(status), time.clock(), motion);
    MenuRow& setup = *panel.rows().front();
    // A point just inside the right end of the title area and two pixels from the top, where no
    // text falls, so its colour shows only the capsule.
    const QPoint emptyPart(setup.titleRect().right() - 2, 2);
    EXPECT_EQ(sample(setup, emptyPart).rgb(), QColor(Qt::white).rgb());
    setup.setHighlighted(true);
    EXPECT_EQ(sample(setup, emptyPart).rgb(), Sky::horizon().rgb());

    const QRect badge = setup.badgeRect();
    ASSERT_FALSE(badge.isEmpty());
    // QRect::right() is left + width - 1, so the badge ends exactly paddingX from the row's right
    // edge.
    EXPECT_EQ(badge.right(), setup.width() - MenuRow::paddingX - 1);
    // Three pixels inside the badge's left edge, at its vertical centre, lies on the badge's fill,
    // which is the sun colour.
    EXPECT_EQ(sample(setup, QPoint(badge.left() + 3, badge.center().y())).rgb(), Sky::sun().rgb());
    EXPECT_LE(setup.titleRect().right(), badge.left());

    // The pointer moving in and out drives the capsule.
    MenuRow& pause = *panel.row(MenuAction::pause);
    // An enter event alone highlights the row and a Leave event clears it; no mouse movement is
    // needed.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&pause, &enter);
    EXPECT_TRUE(pause.highlighted());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&pause, &leave);
    EXPECT_FALSE(pause.highlighted());
}

TEST_F(MenuPanelTest, EscapeIsReportedAndARowClickNamesItsAction) {
    MenuPanel panel(content(MenuStatus{}), time.clock(), motion);
    std::vector<std::string> log;
    panel.setOnChoose([&](MenuAction action) { log.emplace_back(toString(action)); });
    panel.setOnEscape([&] { log.emplace_back("escape"); });
    // Key_A is ignored: only Escape and the two clicks reach the log, in that order.
    QTest::keyClick(&panel, Qt::Key_Escape);
    QTest::keyClick(&panel, Qt::Key_A);
    // A click near the corner and a click at the centre both choose; the callback receives the
    // action, logged here by its name.
    QTest::mouseClick(panel.row(MenuAction::time), Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(panel.row(MenuAction::routines), Qt::LeftButton);
    EXPECT_EQ(log, (std::vector<std::string>{"escape", "time", "routines"}));
}

// With setupRemaining 2, the six rows are finish setup, pause, routines, time, settings and quit.
// Keys move currentRow, and the ring shows on that row only.
TEST_F(MenuPanelTest, TheKeysMoveAVisibleFocusThroughTheRowsInOrderAndReturnChooses) {
    MenuStatus status;
    status.setupRemaining = 2;
    MenuPanel panel(content(status), time.clock(), motion);
    std::vector<std::string> chosen;
    panel.setOnChoose([&](MenuAction action) { chosen.emplace_back(toString(action)); });
    const auto focused = [&panel] {
        std::vector<int> rows;
        for (std::size_t i = 0; i < panel.rows().size(); ++i) {
            if (panel.rows()[i]->keyboardFocus()) rows.push_back(static_cast<int>(i));
        }
        return rows;
    };
    ASSERT_EQ(panel.rows().size(), 6u);
    EXPECT_EQ(focused(), std::vector<int>{}) << "no row until a key is pressed";

    // Down and Tab move forward, Up and Backtab move back, and both wrap: Up from row 0 goes to 5,
    // and Down from 5 returns to 0. Home and End jump to the ends.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int row;
    } presses[] = {
        {Qt::Key_Down, {}, 0}, {Qt::Key_Down, {}, 1},          {Qt::Key_Tab, {}, 2},      {Qt::Key_Up, {}, 1},
        {Qt::Key_Backtab, Qt::ShiftModifier, 0}, {Qt::Key_Up, {}, 5}, // round to the last
        {Qt::Key_Down, {}, 0},                   {Qt::Key_End, {}, 5}, {Qt::Key_Home, {}, 0},
    };
    for (const auto& press : presses) {
        QTest::keyClick(&panel, press.key, press.modifiers);
        EXPECT_EQ(panel.currentRow(), press.row) << QKeySequence(press.key).toString().toStdString();
        EXPECT_EQ(focused(), std::vector<int>{press.row});
    }
    EXPECT_TRUE(chosen.empty()) << "moving chooses nothing";

    // The ring shows: the row's capsule edge is the ring's blue, not the horizon.
    MenuRow& first = *panel.rows()[0];
    // Samples one pixel below the top edge, where the ring is drawn. Its blue must exceed its red
    // by more than 0.2.
    const QColor edge = sample(first, QPoint(first.width() / 2, 1));
    EXPECT_NE(edge.rgb(), Sky::horizon().rgb());
    EXPECT_GT(edge.blueF(), edge.redF() + 0.2) << edge.name().toStdString();
    // Inside the row the horizon colour remains, so a keyboard-focused row shows its capsule with
    // the ring drawn around it.
    EXPECT_EQ(sample(first, QPoint(first.titleRect().right() - 2, first.height() / 2)).rgb(), Sky::horizon().rgb());

    // From row 0, Return chooses finish setup. Down then moves to pause and Space chooses it, and
    // Down moves to routines and Enter chooses it.
    QTest::keyClick(&panel, Qt::Key_Return);
    QTest::keyClick(&panel, Qt::Key_Down);
    QTest::keyClick(&panel, Qt::Key_Space);
    QTest::keyClick(&panel, Qt::Key_Down);
    QTest::keyClick(&panel, Qt::Key_Enter);
    EXPECT_EQ(chosen, (std::vector<std::string>{"finishSetup", "pause", "routines"}));

    // The pointer takes the current row with it, and the keys carry on from there.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Entering settings, row 4, makes it current and removes the ring. Routines, the current row
    // until then, loses its highlight.
    QCoreApplication::sendEvent(panel.row(MenuAction::settings), &enter);
    EXPECT_EQ(panel.currentRow(), 4);
    EXPECT_EQ(focused(), std::vector<int>{}) << "a pointer's row shows its capsule, not the ring";
    EXPECT_FALSE(panel.rows()[2]->highlighted());
    // Down carries on from the pointer's row to row 5, shows the ring there and unhighlights
    // settings.
    QTest::keyClick(&panel, Qt::Key_Down);
    EXPECT_EQ(focused(), std::vector<int>{5});
    EXPECT_FALSE(panel.row(MenuAction::settings)->highlighted());
}

TEST(MenuIcon, IsAWhiteCloudWithADarkEdgeOnATransparentGround) {
    // The icon is checked at scale 1 and 2, each 18 x 18 times the ratio.
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage icon = MenuIcon::image(ratio);
        ASSERT_EQ(icon.size(), QSize(18, 18) * ratio);
        EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0);
        // The middle of the cloud is white; its outline somewhere on the middle row is dark.
        const int middle = icon.height() * 13 / 24;
        EXPECT_EQ(icon.pixelColor(icon.width() / 2, middle).rgba(), QColor(Qt::white).rgba());
        int darkest = 255;
        for (int x = 0; x < icon.width(); ++x) {
            const QColor c = icon.pixelColor(x, middle);
            // Only nearly opaque pixels count, so faint antialiased edge pixels can't set the
            // darkest lightness.
            if (c.alpha() >= 200) darkest = std::min(darkest, c.lightness());
        }
        EXPECT_LT(darkest, 80);
    }
}

} // namespace
} // namespace ostrel::ui
