// The Home window offscreen: one window for the process, the tab model that tells only of a real
// change, the header of each tab, the page area, and closing or switching while a page loads.

#include "app/home/TabSelection.hpp"
#include "core/store/Store.hpp"
#include "platform/Settings.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/home/HomeView.hpp"
#include "ui/home/HomeWindow.hpp"
#include "ui/home/NewRoutineMenu.hpp"
#include "ui/home/RoutinesPage.hpp"
#include "ui/home/TimePage.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyTabs.hpp"
#include "ui/WarmUp.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace ostrel::ui {
namespace {

// Gives every test a temporary store, virtual time and a simulated machine, in-memory settings and
// a Berlin calendar with en_US wording, all gathered into one HomeContext. The editor and settings
// callbacks only count their calls, and the watch callback hands back an empty Subscription.
class HomeWindowTest : public ::testing::Test {
protected:
    // HomeWindow holds one window for the whole process, so each test discards it on teardown;
    // otherwise the next test would find the window left by this one.
    ~HomeWindowTest() override { HomeWindow::discard(); }

    // Paints the widget and its children into an offscreen image that starts transparent, so no
    // screen is needed and unpainted pixels stay clear.
    QImage picture(QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    // Runs the work waiting on the virtual time, then delivers the queued events and deferred
    // deletes it caused, so widgets scheduled for deletion are really gone before QPointer checks.
    void settle() {
        time.settle();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    test::TempDir dir;
    // The database file lies in the temporary directory and goes away with the fixture.
    Store store{dir.path() / "quev.sqlite"};
    // A fixed starting time, so every run sees the same clock.
    VirtualTime time{1'796'814'000.0};
    VirtualRuntime runtime{time};
    SimulatedMachine machine{MachineState::withOwnApp(), &time};
    Platform platform{machine.platform()};
    Settings settings{Settings::inMemory};
    const Calendar calendar{"Europe/Berlin", "en_US"};
    int settingsShown = 0;
    int editorsOpened = 0;
    // Members are initialised in declaration order, so context, declared last, can refer to store,
    // settings, runtime, platform and calendar above it.
    const HomeContext context{&store,
                              nullptr,
                              nullptr,
                              nullptr,
                              settings,
                              runtime,
                              platform,
                              calendar,
                              [this](std::unique_ptr<RoutineDraft>, bool) { ++editorsOpened; },
                              [](std::function<void()>) { return Subscription(); },
                              [this] { ++settingsShown; }};
};

// The selection starts on the routines tab, so setting it again tells nobody; only the move to
// time counts, and setting time a second time tells nobody either.
TEST_F(HomeWindowTest, TheTabModelTellsOnlyOfARealChange) {
    TabSelection selection;
    int told = 0;
    const Subscription watching = selection.observe([&](TabSelection::Property) { ++told; });
    selection.setTab(HomeTab::routines);
    EXPECT_EQ(told, 0);
    selection.setTab(HomeTab::time);
    selection.setTab(HomeTab::time);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(TabSelection::label(HomeTab::routines), "Routines");
    EXPECT_EQ(TabSelection::label(HomeTab::time), "Your time");
}

// The view's sizes and offsets are fixed layout numbers: an 880 by 700 view with a page area at x
// 96, y 232, 688 wide and 424 high, and tabs starting at x 106.
TEST_F(HomeWindowTest, TheHeaderAndPageFollowTheSelectedTab) {
    TabSelection selection;
    HomeView view(context, selection, true);
    // WA_DontShowOnScreen lets show() run the layouts without putting a window on the screen.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show(); // the header's layout runs
    EXPECT_EQ(view.QWidget::size(), QSize(880, 700));
    EXPECT_EQ(view.pageArea()->geometry(), QRect(96, 232, 688, 424));
    const QPoint tabsAt = view.tabs()->mapTo(&view, QPoint(0, 0));
    EXPECT_EQ(tabsAt.x(), 106);
    EXPECT_NEAR(tabsAt.y() + view.tabs()->height() / 2, 98 + 18, 6) << "the header row sits at y 98";
    EXPECT_NE(qobject_cast<RoutinesPage*>(view.page()), nullptr);
    ASSERT_NE(view.newRoutineMenu(), nullptr);
    EXPECT_EQ(view.settingsButton()->toolTip(), "Settings");
    view.settingsButton()->click();
    EXPECT_EQ(settingsShown, 1);

    // Clicking the selected tab rebuilds nothing.
    QPointer<QWidget> routines = view.page();
    // A QPointer turns null once its widget is deleted, so it shows whether a tab change destroyed
    // the old page.
    view.tabs()->tabs()[0]->click();
    EXPECT_EQ(view.page(), routines.data());

    view.tabs()->tabs()[1]->click();
    EXPECT_EQ(selection.tab(), HomeTab::time);
    EXPECT_NE(qobject_cast<TimePage*>(view.page()), nullptr);
    EXPECT_EQ(view.newRoutineMenu(), nullptr) << "the New routine menu is for the Routines tab";
    // The old page is deleted through the event loop, so settle runs before its pointer is
    // checked.
    settle();
    EXPECT_TRUE(routines.isNull()) << "the other page goes with its state";

    // Back and forth again: a new time page, which loads again.
    QPointer<QWidget> firstTime = view.page();
    // Leaving the time tab and coming back builds a fresh time page and deletes the one before.
    selection.setTab(HomeTab::routines);
    selection.setTab(HomeTab::time);
    settle();
    EXPECT_TRUE(firstTime.isNull());
    EXPECT_NE(qobject_cast<TimePage*>(view.page()), nullptr);
}

// Walks focus by Tab from the first tab button, at most 30 steps, naming each widget by accessible
// name or else class, and requires it to look different once it loses focus, which shows that a
// focus ring was drawn. The walk ends when focus comes back to the first tab, so the order must
// close into a cycle; on the time tab the page's own controls follow Settings and New routine is
// gone.
TEST_F(HomeWindowTest, TabGoesAlongTheHeaderThenThePageWithAVisibleRing) {
    TabSelection selection;
    HomeView view(context, selection, true);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    settle();
    const auto walk = [&view] {
        QStringList names;
        QWidget* first = view.tabs()->tabs().front();
        first->setFocus(Qt::TabFocusReason);
        for (QWidget* at = first; names.size() < 30;) {
            names << (at->accessibleName().isEmpty() ? at->metaObject()->className() : at->accessibleName());
            const QImage focused = at->grab().toImage();
            QTest::keyClick(at, Qt::Key_Tab);
            QWidget* next = QApplication::focusWidget();
            if (next == nullptr) {
                ADD_FAILURE() << "the focus went nowhere after " << names.back().toStdString();
                break;
            }
            EXPECT_NE(at->grab().toImage(), focused) << "no focus ring on " << names.back().toStdString();
            if (next == first) {
                break;
            }
            at = next;
        }
        return names;
    };
    EXPECT_EQ(walk(), (QStringList{"Routines", "Your time", "New routine", "Settings"}));

    view.tabs()->tabs()[1]->click();
    settle();
    EXPECT_EQ(walk(), (QStringList{"Routines", "Your time", "Settings", "Today", "This week"}));
}

TEST_F(HomeWindowTest, ThePageLiesOnAPaleCardUnderTheTabsOnTheSky) {
    TabSelection selection;
    HomeView view(context, selection, false);
    settle();
    const QImage image = picture(view);
    // A point near the bottom of the page area must be nearly white, from the pale card behind the
    // page.
    EXPECT_GT(image.pixelColor(440, 645).lightnessF(), 0.9) << "the card under the page's bottom";
    // The selected tab is a white capsule with ink text.
    QAbstractButton* selected = view.tabs()->tabs()[0];
    // A point six pixels in from the selected tab's left edge at half its height, mapped into view
    // coordinates, must be pure white.
    const QPoint inside = selected->mapTo(&view, QPoint(6, selected->height() / 2));
    EXPECT_EQ(image.pixelColor(inside).name(), QColor(Qt::white).name());
}

// Repeated show calls reuse one window; close only hides it, and a later show makes it visible
// again on the asked tab.
TEST_F(HomeWindowTest, OneWindowForTheProcessShownAgainOnTheAskedTab) {
    HomeWindow::show(context, HomeTab::routines);
    CloudPanel* first = HomeWindow::window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "Ostrel");
    EXPECT_EQ(first->size(), QSize(880, 700));
    HomeWindow::show(context, HomeTab::routines);
    EXPECT_EQ(HomeWindow::window(), first);

    first->close(); // closed by the student: hidden, kept
    HomeWindow::show(context, HomeTab::time);
    EXPECT_EQ(HomeWindow::window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_NE(qobject_cast<TimePage*>(HomeWindow::view()->page()), nullptr);
}

// Runs queue's steps on the loop until none is left; false at the deadline.
bool runSteps(WarmUp& queue) {
    // A zero-interval timer checks queue.done() on each turn of the loop, while a single-shot
    // timer exits with code 1 at the deadline, so exec returns 0 only if the queue finished first.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (queue.done()) loop.quit();
    });
    check.start(0);
    QTimer::singleShot(test::testDeadlineMs(std::chrono::seconds(20)), &loop, [&] { loop.exit(1); });
    return loop.exec() == 0;
}

// Made ahead on the idle turns, the window is whole but hidden, its native window made, and
// nothing loaded: the first show shows that same window and view, and only then does its page load.
TEST_F(HomeWindowTest, PreparedAheadTheFirstShowOnlyShowsTheWindowMadeBefore) {
    WarmUp queue;
    // prepare only queues steps; the window is built as runSteps lets them run.
    HomeWindow::prepare(context, queue);
    EXPECT_EQ(HomeWindow::window(), nullptr) << "queuing makes nothing";
    ASSERT_TRUE(runSteps(queue));
    CloudPanel* window = HomeWindow::window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->testAttribute(Qt::WA_WState_Created)) << "the native window is made ahead";
    EXPECT_EQ(window->windowTitle(), "Ostrel");
    const HomeView* view = HomeWindow::view();
    ASSERT_NE(view, nullptr);
    const QWidget* page = view->page();
    ASSERT_NE(qobject_cast<const RoutinesPage*>(page), nullptr);
    // pending counts work waiting on the virtual time, so zero means the hidden page has started
    // no load.
    EXPECT_EQ(time.pending(), 0U) << "hidden, it reads nothing";

    HomeWindow::show(context, HomeTab::routines);
    EXPECT_EQ(HomeWindow::window(), window);
    EXPECT_EQ(HomeWindow::view(), view);
    EXPECT_EQ(HomeWindow::view()->page(), page);
    EXPECT_TRUE(window->isVisible());
    // Showing the window is what starts the page's load.
    EXPECT_GT(time.pending(), 0U) << "the page loads when it shows";
    settle();
}

// A window discarded while it is being made ahead stays gone: the steps still queued do nothing,
// and a window shown meanwhile is left as it is.
TEST_F(HomeWindowTest, StepsQueuedForADiscardedOrShownWindowDoNothing) {
    {
        WarmUp queue;
        HomeWindow::prepare(context, queue);
        // Discarded before any step runs, the queued steps must find no window and must not make
        // one.
        HomeWindow::discard();
        ASSERT_TRUE(runSteps(queue));
        EXPECT_EQ(HomeWindow::window(), nullptr);
    }
    {
        WarmUp queue;
        HomeWindow::prepare(context, queue);
        // Showing before the steps run makes the window at once; the steps that follow must
        // neither replace it nor change its tab.
        HomeWindow::show(context, HomeTab::time);
        CloudPanel* shown = HomeWindow::window();
        ASSERT_TRUE(runSteps(queue));
        EXPECT_EQ(HomeWindow::window(), shown);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_NE(qobject_cast<TimePage*>(HomeWindow::view()->page()), nullptr);
        settle();
    }
}

// The view starts the time page's load when shown, switches to routines so a second load starts,
// and is destroyed at the closing brace with both loads still pending. settle then lets both loads
// finish with no view left to receive them; the test passes if that runs without a crash and
// leaves nothing pending.
TEST_F(HomeWindowTest, ClosingOrSwitchingWhileAPageLoadsIsSafe) {
    {
        TabSelection selection;
        selection.setTab(HomeTab::time);
        HomeView view(context, selection, true);
        view.show(); // the time page starts its load
        selection.setTab(HomeTab::routines); // and goes before it ends; the routines page loads
        EXPECT_GT(time.pending(), 0U) << "the loads are under way when the window goes";
    }
    settle(); // both loads end with nobody to hand their rows to (the sanitizers watch)
    EXPECT_EQ(time.pending(), 0U);
}

} // namespace
} // namespace ostrel::ui
