// The status menu on the offscreen desktop with a fake tray icon and a manual clock: a click opens
// and closes the panel, Escape, a row or a lost focus close it, a tray click just after a close by
// focus loss does not reopen it, and a change of the status while it is open rebuilds it.

#include "ui/shell/StatusMenu.hpp"

#include "platform/sim/VirtualTime.hpp"
#include "support/FakeStatusItem.hpp"
#include "support/UnreducedMotion.hpp"
#include "ui/cloud/CloudScene.hpp"
#include "ui/shell/MenuPanel.hpp"
#include "ui/shell/MenuRow.hpp"
#include "ui/WarmUp.hpp"
#include "support/TestDeadline.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

using test::FakeStatusItem;

class StatusMenuTest : public ::testing::Test {
protected:
    std::unique_ptr<StatusMenu> makeMenu() {
        MenuHost host;
        host.refresh = [this] { log.push_back("refresh"); };
        host.status = [this] { return status; };
        host.perform = [this](MenuAction action) {
            log.push_back(std::string("perform ") + std::string(toString(action)) +
                          (menu && menu->isOpen() ? " (open)" : " (closed)"));
            if (action == MenuAction::pause) status.paused = true;
            if (action == MenuAction::resume) status.paused = false;
            if (action == MenuAction::quit) menu.reset();
        };
        return std::make_unique<StatusMenu>(item, std::move(host), time.clock(), motion);
    }

    void SetUp() override { menu = makeMenu(); }

    void TearDown() override {
        menu.reset();
        // Closed panels go at the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The panel losing the focus to another window, as the window system reports it.
    void loseFocus() {
        ASSERT_NE(menu->panel(), nullptr);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(menu->panel(), &activate);
        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(menu->panel(), &deactivate);
    }

    VirtualTime time;
    test::UnreducedMotion motion;
    FakeStatusItem item;
    MenuStatus status;
    std::vector<std::string> log;
    std::unique_ptr<StatusMenu> menu;
};

TEST_F(StatusMenuTest, ShowsTheIconWithItsNameAndToolTipAtOnce) {
    EXPECT_TRUE(item.shown);
    EXPECT_EQ(item.accessibleName, "Ostrel");
    EXPECT_EQ(item.toolTip, "Ostrel");
    EXPECT_NE(item.icon.find("<svg"), std::string::npos);
    EXPECT_FALSE(menu->isOpen());
}

TEST_F(StatusMenuTest, AClickRefreshesThenOpensThePanelUnderTheIcon) {
    status.setupRemaining = 2;
    item.click();
    ASSERT_TRUE(menu->isOpen());
    EXPECT_EQ(log, std::vector<std::string>{"refresh"});
    EXPECT_EQ(item.toolTip, "Ostrel \u2014 finish setting up");

    MenuPanel& panel = *menu->panel();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.geometry(), QRect(712 - 190, 2 + 24, 380, 470));
    EXPECT_EQ(panel.scene().art(), "menu-6");
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(panel.rows().size(), 6u);
    EXPECT_EQ(panel.rows().front()->item().badge, "2 left");
}

// Counts the windows shown while it lives.
class ShownWindows final : public QObject {
public:
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && widget != nullptr && widget->isWindow()) ++count;
        return false;
    }
};

// The warm-up draws a panel no one sees on the idle turns before the first opening: it shows no
// window, leaves none behind, changes nothing of the panel that opens after it, and does nothing
// once its menu has gone.
TEST_F(StatusMenuTest, WarmingUpShowsNothingLeavesNothingAndTheFirstOpeningIsTheSame) {
    const auto windows = QApplication::topLevelWidgets().size();
    WarmUp queue;
    {
        ShownWindows shown;
        menu->warmUp(queue);
        EXPECT_FALSE(queue.done()) << "nothing is done within the call";
        ASSERT_TRUE(QTest::qWaitFor([&] { return queue.done(); }, test::testDeadlineMs(std::chrono::seconds(10))));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(shown.count, 0);
    }
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
    EXPECT_FALSE(menu->isOpen());

    status.setupRemaining = 2;
    item.click();
    ASSERT_TRUE(menu->isOpen());
    EXPECT_EQ(menu->panel()->content(), MenuContent::of(status));
    EXPECT_EQ(menu->panel()->rows().size(), 6u);
    EXPECT_EQ(menu->panel()->geometry(), QRect(712 - 190, 2 + 24, 380, 470));
    menu->close();

    // A menu gone before its steps ran leaves steps that do nothing.
    menu->warmUp(queue);
    menu.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.done(); }, test::testDeadlineMs(std::chrono::seconds(10))));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
}

TEST_F(StatusMenuTest, EachWayOfClosingHidesThePanel) {
    struct Case {
        const char* name;
        std::function<void()> close;
    };
    const std::vector<Case> cases = {
        {"a second click", [this] { item.click(); }},
        {"Escape", [this] { QTest::keyClick(menu->panel(), Qt::Key_Escape); }},
        {"focus loss", [this] { loseFocus(); }},
        {"another window taking the focus",
         [this] {
             QWidget other;
             other.resize(100, 100);
             other.show();
             other.activateWindow();
         }},
        {"a press in another of our windows",
         [this] {
             QWidget other;
             other.resize(100, 100);
             other.show();
             QTest::mouseClick(&other, Qt::LeftButton);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        item.click();
        ASSERT_TRUE(menu->isOpen());
        const QPointer<MenuPanel> panel = menu->panel();
        test.close();
        EXPECT_FALSE(menu->isOpen());
        ASSERT_FALSE(panel.isNull());
        EXPECT_FALSE(panel->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(panel.isNull());
        time.advance(1); // past the reopening guard
    }
}

TEST_F(StatusMenuTest, ARowClosesThePanelThenPerformsItsAction) {
    status.lastRunName = "Calculus";
    for (const MenuAction action : {MenuAction::undo, MenuAction::pause, MenuAction::settings}) {
        log.clear();
        item.click();
        ASSERT_TRUE(menu->isOpen());
        MenuRow* row = menu->panel()->row(action);
        ASSERT_NE(row, nullptr) << toString(action);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 3, row->height() / 2));
        EXPECT_EQ(log, (std::vector<std::string>{"refresh", "perform " + std::string(toString(action)) + " (closed)"}));
        EXPECT_FALSE(menu->isOpen());
    }
}

TEST_F(StatusMenuTest, QuitMayEndTheMenuFromInsideTheClick) {
    item.click();
    MenuRow* quit = menu->panel()->row(MenuAction::quit);
    ASSERT_NE(quit, nullptr);
    QTest::mouseClick(quit, Qt::LeftButton);
    EXPECT_EQ(menu, nullptr);
    EXPECT_EQ(log.back(), "perform quit (closed)");
}

TEST_F(StatusMenuTest, ATrayClickRightAfterAFocusLossCloseDoesNotReopen) {
    struct Case {
        double after; // seconds from the close to the tray click
        bool reopens;
    };
    const std::vector<Case> cases = {{0, false}, {0.1, false}, {0.299, false}, {0.3, true}, {2, true}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.after);
        item.click();
        ASSERT_TRUE(menu->isOpen());
        loseFocus();
        ASSERT_FALSE(menu->isOpen());
        time.advance(test.after);
        item.click();
        EXPECT_EQ(menu->isOpen(), test.reopens);
        // The swallowed click is spent: the next one opens whatever the time.
        if (!test.reopens) {
            item.click();
            EXPECT_TRUE(menu->isOpen());
        }
        menu->close();
    }
}

TEST_F(StatusMenuTest, OnlyAFocusLossGuardsTheNextClick) {
    item.click();
    QTest::keyClick(menu->panel(), Qt::Key_Escape);
    item.click();
    EXPECT_TRUE(menu->isOpen());

    // Nor does a row.
    menu->panel()->row(MenuAction::routines)->click();
    item.click();
    EXPECT_TRUE(menu->isOpen());
}

TEST_F(StatusMenuTest, AStoreThatDidNotOpenShowsWhyWholeUnderTheTitle) {
    using Kind = StoreProblem::Kind;
    const std::optional<std::string> home = "/home/ana";
    const StoreProblem problems[] = {
        {Kind::newerVersion, "/home/ana/.local/share/Quev/quev.sqlite"},
        {Kind::diskFull, "/home/ana/.local/share/Quev/quev.sqlite"},
        {Kind::unusableFolder, "/home/ana/.local/share/Quev"},
        {Kind::damaged, "/home/ana/.local/share/Quev/quev.sqlite.damaged-12"},
        {Kind::other, "/home/ana/.local/share/Quev/quev.sqlite"},
    };
    for (const StoreProblem& problem : problems) {
        const std::string line = MenuContent::storeErrorLine(problem, home);
        SCOPED_TRACE(line);
        status.storeError = line;
        item.click();
        ASSERT_TRUE(menu->isOpen());

        const MenuPanel& panel = *menu->panel();
        EXPECT_EQ(panel.titleLabel()->text(), "Can't open its data");
        // Wrapped at spaces only, and nothing elided: the whole reason is there to read.
        EXPECT_TRUE(panel.lineLabel()->isVisibleTo(&panel));
        EXPECT_EQ(panel.lineLabel()->text().replace('\n', ' ').toStdString(), line);
        menu->close();
    }
}

TEST_F(StatusMenuTest, AChangeOfRowCountWhileOpenRebuildsThePanel) {
    item.click();
    ASSERT_TRUE(menu->isOpen());
    const QPointer<MenuPanel> first = menu->panel();
    EXPECT_EQ(first->height(), 435);

    // The same rows: the panel stays.
    status.calendarReadable = true;
    menu->statusChanged();
    EXPECT_EQ(menu->panel(), first.data());

    status.setupRemaining = 1;
    status.lastRunName = "Calculus";
    menu->statusChanged();
    ASSERT_TRUE(menu->isOpen());
    EXPECT_NE(menu->panel(), first.data());
    EXPECT_EQ(menu->panel()->size(), QSize(380, 505));
    EXPECT_EQ(menu->panel()->scene().art(), "menu-7");
    EXPECT_EQ(menu->panel()->pos(), QPoint(522, 2 + 24)) << "right under the icon, not over it";
    EXPECT_TRUE(menu->panel()->isVisible());
    EXPECT_EQ(item.toolTip, "Ostrel \u2014 finish setting up");
    ASSERT_FALSE(first.isNull());
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(std::count(log.begin(), log.end(), "refresh"), 1) << "a rebuild reads the status, not the model";

    // Closed, a change only moves the tooltip.
    menu->close();
    status.setupRemaining = 0;
    menu->statusChanged();
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(item.toolTip, "Ostrel");
}

// The next event is read off the main thread, so it can arrive after the panel opened: a
// different one (or none any more) makes the panel again with it in the same place, the same one
// leaves the panel as it is.
TEST_F(StatusMenuTest, ANextEventThatArrivesWhileOpenReplacesThePanelOnlyWhenItDiffers) {
    const auto upcoming = [](const std::string& title, const std::string& plan) {
        UpcomingEvent next;
        next.event.title = title;
        next.when = "Now";
        next.plan = plan;
        return next;
    };
    status.calendarReadable = true;
    item.click();
    ASSERT_TRUE(menu->isOpen());
    const QPointer<MenuPanel> first = menu->panel();
    const QPoint at = first->pos();

    const struct {
        const char* name;
        std::optional<UpcomingEvent> next;
        bool replaced;
    } steps[] = {
        {"an event arrives", upcoming("Calculus", "Opens Notes"), true},
        {"the same event again", upcoming("Calculus", "Opens Notes"), false},
        {"its plan changed", upcoming("Calculus", "Sets up by itself"), true},
        {"another event", upcoming("Chemistry", "Sets up by itself"), true},
        {"nothing coming any more", std::nullopt, true},
        {"still nothing", std::nullopt, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const QPointer<MenuPanel> before = menu->panel();
        status.nextUp = step.next;
        menu->statusChanged();
        ASSERT_TRUE(menu->isOpen());
        EXPECT_EQ(menu->panel() != before.data(), step.replaced);
        EXPECT_EQ(menu->panel()->content(), MenuContent::of(status));
        EXPECT_EQ(menu->panel()->pos(), at);
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), "refresh"), 1) << "the panel reads the status, not the model";
}

TEST_F(StatusMenuTest, TheRightClickMenuOpensThePanelPausesResumesAndQuits) {
    const std::vector<std::string> running{"Open Ostrel", "Pause for today", "Quit Ostrel"};
    const std::vector<std::string> paused{"Open Ostrel", "Resume setups", "Quit Ostrel"};
    EXPECT_EQ(item.menuTitles(), running);

    // Open: the panel under the icon, as a click on it opens it; a second open keeps that one.
    item.choose("Open Ostrel");
    ASSERT_TRUE(menu->isOpen());
    EXPECT_EQ(menu->panel()->pos(), QPoint(712 - 190, 2 + 24));
    const QPointer<MenuPanel> opened = menu->panel();
    item.choose("Open Ostrel");
    EXPECT_EQ(menu->panel(), opened.data());

    // Pause closes the panel, pauses, and the entry turns into Resume; Resume turns it back.
    log.clear();
    item.choose("Pause for today");
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(log, std::vector<std::string>{"perform pause (closed)"});
    EXPECT_EQ(item.menuTitles(), paused);
    item.choose("Resume setups");
    EXPECT_EQ(log.back(), "perform resume (closed)");
    EXPECT_EQ(item.menuTitles(), running);

    // A status changed elsewhere (the panel's own row) reaches the entries too.
    status.paused = true;
    menu->statusChanged();
    EXPECT_EQ(item.menuTitles(), paused);

    item.choose("Quit Ostrel");
    EXPECT_EQ(menu, nullptr);
    EXPECT_EQ(log.back(), "perform quit (closed)");
    EXPECT_TRUE(item.menuEntries.empty()) << "a menu that went leaves no entries calling it";
}

TEST_F(StatusMenuTest, OpenedWithoutATrayThePanelTakesTheScreensTopRightCorner) {
    item.iconFrame.reset();
    menu->openAtIcon();
    ASSERT_TRUE(menu->isOpen());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(menu->panel()->geometry().right(), available.right() - int(MenuPlacement::sideMargin));
}

} // namespace
} // namespace ostrel::ui
