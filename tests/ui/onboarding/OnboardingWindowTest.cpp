#include "app/onboarding/Onboarding.hpp"
#include "platform/SettingsKeys.hpp"
#include "support/AppWorld.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/cloud/CloudWindow.hpp"
#include "ui/onboarding/ConsentBox.hpp"
#include "ui/onboarding/OnboardingView.hpp"
#include "ui/onboarding/OnboardingWindow.hpp"
#include "ui/onboarding/StepDots.hpp"
#include "ui/onboarding/StepTransition.hpp"
#include "ui/theme/ReducedMotion.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/shell/QtAppWindows.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace ostrel::ui {
namespace {

using Step = Onboarding::Step;

// The app model with nothing granted, a Google client, and a set-up view over its model.
struct ViewWorld {
    ViewWorld() {
        world.adjust = [](AppModel::Services& services) { services.google.clientID = "client"; };
        world.machine.setTrusted(false);
        world.make();
        world.time.settle();
    }

    OnboardingView& view(bool live) {
        made = std::make_unique<OnboardingView>(world.model->onboarding(), world.runtime.clock(),
                                                world.machine.appearance(), world.runtime.main(), live);
        made->setAttribute(Qt::WA_DontShowOnScreen);
        return *made;
    }

    // Counts the app model's refreshes: each re-reads the next class, and says so.
    Subscription countRefreshes(int& refreshes) {
        return world.model->observe([&refreshes](AppModel::Property property) {
            if (property == AppModel::Property::nextUp) ++refreshes;
        });
    }

    void press(QWidget& target, int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
    }

    test::AppWorld world;
    std::unique_ptr<OnboardingView> made;
};

TEST(OnboardingWindowTest, TheScreenFollowsTheModelWithItsDotsSkipLinkAndReturnKey) {
    ViewWorld w;
    OnboardingView& view = w.view(false);
    Onboarding& onboarding = w.world.model->onboarding();

    // Welcome: no dots, "Skip this step" keeps its place but neither shows nor reacts.
    ASSERT_EQ(onboarding.step(), Step::welcome);
    EXPECT_FALSE(view.dots()->shown());
    EXPECT_EQ(view.title()->text(), "Hi! Ostrel learns your routine");
    EXPECT_FALSE(view.skipLink()->isVisible());
    EXPECT_FALSE(view.skipLink()->isEnabled());
    EXPECT_TRUE(view.skipLink()->sizePolicy().retainSizeWhenHidden());
    w.press(view, Qt::Key_Return);
    QApplication::processEvents();

    // The calendar's choice: the dots say step 1, Return does nothing beside a second button.
    ASSERT_EQ(onboarding.step(), Step::calendar);
    EXPECT_TRUE(view.dots()->shown());
    EXPECT_EQ(view.dots()->label(), "Step 1 of 5");
    ASSERT_NE(view.secondButton(), nullptr);
    EXPECT_EQ(view.secondButton()->text(), "Google Calendar");
    EXPECT_EQ(view.mainButton()->text(), "Desktop Calendar");
    EXPECT_TRUE(view.skipLink()->isEnabled());
    w.press(view, Qt::Key_Return);
    EXPECT_FALSE(onboarding.calendarPick().has_value());

    view.skipLink()->click();
    QApplication::processEvents();
    EXPECT_EQ(onboarding.step(), Step::location);
    EXPECT_EQ(view.dots()->label(), "Step 2 of 5");
    EXPECT_EQ(view.title()->text(), "Let Ostrel know when you're in class");

    // Skipped to the end: all five dots, no label, the closing screen counting what is open.
    while (onboarding.step() != Step::done) onboarding.skip();
    QApplication::processEvents();
    EXPECT_TRUE(view.dots()->shown());
    EXPECT_EQ(view.dots()->label(), " ");
    EXPECT_EQ(view.title()->text(), "Almost done");
    EXPECT_EQ(view.text()->text(),
              "4 steps were skipped. Ostrel will ask again tomorrow, or open Ostrel from your applications list.");
    EXPECT_FALSE(view.skipLink()->isEnabled());
}

// The window step tells what became of our window helper, as the role says it: a failure with its
// reason and a button that tries again (clicked), then the new login it needs, and a change the
// role tells later shows at the next once-a-second refresh.
TEST(OnboardingWindowTest, TheWindowStepSaysWhatBecameOfTheHelperAndTriesAgainWhenClicked) {
    ViewWorld w;
    w.world.machine.setAvailability("accessibility", Availability::no("the compositor helper does not answer"));
    w.world.machine.setWindowHelperInstallable(true);
    w.world.machine.setWindowHelperStatus({WindowHelperStatus::State::failed, "extensions are turned off in the Extensions app"});
    Onboarding& onboarding = w.world.model->onboarding();
    onboarding.refresh();
    onboarding.perform(); // welcome
    while (onboarding.step() != Step::documents) onboarding.skip();
    OnboardingView& view = w.view(true);
    view.resize(CloudWindow::onboardingSize);
    view.show();
    w.world.time.settle();
    EXPECT_EQ(view.text()->text(), "Ostrel couldn't turn on its window helper: extensions are turned off in the Extensions app.");
    ASSERT_EQ(view.mainButton()->text(), "Try again");

    QTest::mouseClick(view.mainButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(w.world.machine.calls("requestTrust"), 1);
    EXPECT_EQ(onboarding.step(), Step::documents);
    EXPECT_EQ(view.text()->text(), "Ostrel's window helper is in place, and it works after you log out and back in.");
    EXPECT_EQ(view.mainButton()->text(), "Continue");

    w.world.machine.setWindowHelperStatus({WindowHelperStatus::State::settingUp, {}});
    w.world.time.advance(1);
    w.world.time.settle();
    QApplication::processEvents();
    EXPECT_EQ(view.text()->text(), "Ostrel is turning on its window helper. This takes a moment.");

    QTest::mouseClick(view.mainButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(onboarding.step(), Step::login) << "nothing is left to do here but wait";
    EXPECT_EQ(w.world.machine.calls("requestTrust"), 1);
}

TEST(OnboardingWindowTest, TheViewRefreshesEverySecondOnlyWhileItIsShown) {
    ViewWorld w;
    int refreshes = 0;
    const Subscription counting = w.countRefreshes(refreshes);
    OnboardingView& view = w.view(true);
    EXPECT_EQ(refreshes, 0);
    // The next class is read on the worker: each refresh says so once that read is back.
    view.show();
    w.world.time.settle();
    EXPECT_EQ(refreshes, 1); // at once
    w.world.time.advance(3);
    w.world.time.settle();
    EXPECT_EQ(refreshes, 4);
    EXPECT_TRUE(view.refreshing());
    view.hide();
    w.world.time.advance(5);
    w.world.time.settle();
    EXPECT_EQ(refreshes, 4);
    EXPECT_FALSE(view.refreshing());
    view.show();
    w.world.time.advance(1);
    w.world.time.settle();
    EXPECT_EQ(refreshes, 6);

    // A still view never refreshes.
    ViewWorld still;
    int stillRefreshes = 0;
    const Subscription other = still.countRefreshes(stillRefreshes);
    still.view(false).show();
    still.world.time.advance(3);
    still.world.time.settle();
    EXPECT_EQ(stillRefreshes, 0);
}

TEST(OnboardingWindowTest, ThePicturesMoveOnlyLiveAndWithoutReducedMotion) {
    const std::tuple<bool, bool, bool> cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& [live, reduced, ticking] : cases) {
        SCOPED_TRACE(std::to_string(live) + " " + std::to_string(reduced));
        ViewWorld w;
        w.world.machine.setReduceMotion(reduced);
        Onboarding& onboarding = w.world.model->onboarding();
        onboarding.perform(); // welcome
        onboarding.skip();    // calendar
        ASSERT_EQ(onboarding.step(), Step::location);
        OnboardingView& view = w.view(live);
        view.show();
        ASSERT_NE(view.picture(), nullptr);
        view.picture()->show();
        EXPECT_EQ(view.picture()->isTicking(), ticking); // the location box's ring and pointer
    }
}

// The screen a part of the view's current screen sits on.
QWidget* pageOf(QWidget* part) {
    return part->parentWidget()->parentWidget(); // the part's column, then the screen
}

double opacityOf(const QWidget& page) {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(page.graphicsEffect());
    return effect != nullptr ? effect->opacity() : 1.0;
}

// When OSTREL_TEST_SHOTS names a folder, the view as it looks now, for a person to look at.
void keepShot(OnboardingView& view, const std::string& name) {
    if (const char* folder = std::getenv("OSTREL_TEST_SHOTS")) {
        view.grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
    }
}

TEST(OnboardingWindowTest, ALiveStepChangeMovesTheNewScreenInOverTheOldOneFadingOutThenLeavesItAlone) {
    ViewWorld w;
    OnboardingView& view = w.view(true);
    view.show();
    QApplication::setActiveWindow(&view);
    w.world.time.settle();
    Onboarding& onboarding = w.world.model->onboarding();
    const QPointer<QWidget> welcome = pageOf(view.title());
    const QPointer<QAbstractButton> welcomeButton = view.mainButton();
    welcomeButton->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(welcomeButton->hasFocus());

    onboarding.perform();
    ASSERT_EQ(onboarding.step(), Step::calendar);
    QWidget* calendar = pageOf(view.title());
    ASSERT_NE(calendar, welcome.data());
    ASSERT_TRUE(view.transition().running());
    EXPECT_EQ(view.transition().leaving(), welcome.data());
    // It starts beyond the trailing edge, unseen; the old screen is still all there.
    EXPECT_EQ(calendar->x(), view.width());
    EXPECT_DOUBLE_EQ(opacityOf(*calendar), 0.0);
    EXPECT_DOUBLE_EQ(opacityOf(*welcome), 1.0);
    // The step dots, which the welcome has not, come with the new screen.
    ASSERT_TRUE(view.dots()->shown());
    EXPECT_DOUBLE_EQ(opacityOf(*view.dots()), 0.0);
    // The old screen takes no clicks nor the keyboard; the new one works at once.
    EXPECT_TRUE(welcome->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(welcomeButton->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(welcomeButton->hasFocus());
    EXPECT_NE(view.mainButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(view.mainButton()->isVisible());

    // Along the spring: further in, more opaque, the old one fainter, frame after frame.
    int lastX = calendar->x();
    double lastLeaving = 1.0;
    constexpr int framesApart = 5;
    for (int look = 1; look <= 4; ++look) {
        w.world.time.advance(framesApart * StepTransition::frameSeconds);
        keepShot(view, "onboarding-transition-" + std::to_string(look));
        // The spring's position now, as the last frame drew it (frames come every frameSeconds).
        const double seconds = look * framesApart * StepTransition::frameSeconds;
        EXPECT_NEAR(view.transition().progress(), StepTransition::spring(seconds), 1e-6);
        const double drawn = opacityOf(*calendar);
        EXPECT_GE(drawn, StepTransition::spring(seconds - 1.5 * StepTransition::frameSeconds));
        EXPECT_LE(drawn, StepTransition::spring(seconds) + 1e-6);
        EXPECT_LT(calendar->x(), lastX);
        EXPECT_NEAR(calendar->x(), view.width() * (1 - drawn), 1.0);
        EXPECT_DOUBLE_EQ(opacityOf(*view.dots()), drawn);
        EXPECT_LT(opacityOf(*welcome), lastLeaving);
        lastX = calendar->x();
        lastLeaving = opacityOf(*welcome);
    }

    // At rest: the new screen alone, in place and drawn plainly; the old one gone.
    w.world.time.advance(StepTransition::duration);
    EXPECT_FALSE(view.transition().running());
    EXPECT_EQ(view.transition().leaving(), nullptr);
    EXPECT_EQ(calendar->pos().x(), 0);
    EXPECT_EQ(calendar->graphicsEffect(), nullptr);
    EXPECT_EQ(view.dots()->graphicsEffect(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(welcome.isNull());
    EXPECT_TRUE(view.mainButton()->isVisible());
    view.mainButton()->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), view.mainButton());
}

TEST(OnboardingWindowTest, LessMotionOrAStillViewChangesTheScreenAtOnce) {
    struct Case {
        const char* name;
        bool live;
        bool desktopReduced;
        bool ourPreference;
    };
    const Case cases[] = {
        {"the desktop asks for less motion", true, true, false},
        {"our preference asks for less motion", true, false, true},
        {"a still view", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewWorld w;
        w.world.machine.setReduceMotion(c.desktopReduced);
        w.world.model->settings().set(reduceMotionKey, c.ourPreference);
        OnboardingView& view = w.view(c.live);
        view.show();
        w.world.time.settle();
        const QPointer<QWidget> welcome = pageOf(view.title());
        w.world.model->onboarding().perform();
        EXPECT_FALSE(view.transition().running());
        EXPECT_TRUE(welcome.isNull() || welcome->isHidden());
        EXPECT_EQ(pageOf(view.title())->x(), 0);
        EXPECT_EQ(pageOf(view.title())->graphicsEffect(), nullptr);
    }
}

TEST(OnboardingWindowTest, TheOnceASecondRefreshDuringAStepChangeDoesNotRestartIt) {
    ViewWorld w;
    int refreshes = 0;
    const Subscription counting = w.countRefreshes(refreshes);
    OnboardingView& view = w.view(true);
    view.show();
    w.world.time.settle();
    ASSERT_EQ(refreshes, 1);
    // The change starts 0.3 s before the next refresh, and is looked at 0.1 s after it.
    w.world.time.advance(0.7);
    w.world.model->onboarding().perform();
    ASSERT_TRUE(view.transition().running());
    w.world.time.advance(0.4);
    ASSERT_EQ(refreshes, 2);
    view.reload(); // and a read of the model besides
    EXPECT_TRUE(view.transition().running());
    EXPECT_NEAR(view.transition().progress(), StepTransition::spring(0.4), 1e-9);
    w.world.time.advance(StepTransition::duration - 0.4 + StepTransition::frameSeconds);
    EXPECT_FALSE(view.transition().running());
    EXPECT_EQ(pageOf(view.title())->x(), 0);
}

TEST(OnboardingWindowTest, OurConsentBoxAnswersOnceAndTheFirstButtonAllows) {
    ViewWorld w;
    OnboardingView& view = w.view(false);
    view.show();
    std::vector<bool> answers;
    view.askConsent(SettingsPane::location, [&answers](bool allowed) { answers.push_back(allowed); });
    ConsentBox* box = view.consentBox();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->buttons().size(), 2U);
    EXPECT_EQ(box->buttons().front()->text(), "Allow");
    box->buttons().front()->click();
    EXPECT_EQ(answers, std::vector<bool>{true});

    view.askConsent(SettingsPane::windows, [&answers](bool allowed) { answers.push_back(allowed); });
    ASSERT_NE(view.consentBox(), nullptr);
    w.press(*view.consentBox(), Qt::Key_Escape);
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

TEST(OnboardingWindowTest, TheWindowOpensByItselfFirstThenAfterTwentyHoursAndIsTheSameWindowEachTime) {
    ViewWorld w;
    AppModel& app = *w.world.model;
    QtAppWindows windows(w.world.time.clock(), w.world.machine.appearance());

    windows.showOnboardingIfNeeded(app);
    CloudPanel* window = windows.onboarding();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Set up Ostrel");
    EXPECT_EQ(window->size(), QSize(660, 720));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(w.world.settings.number(settingsKeys::onboardingShownCount), 1);

    window->hide(); // closed by the user
    w.world.time.advance(3600);
    windows.showOnboardingIfNeeded(app); // an unlock an hour later: not yet
    EXPECT_FALSE(window->isVisible());
    w.world.time.advance(72'000);
    windows.showOnboardingIfNeeded(app);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(windows.onboarding(), window);
    EXPECT_EQ(w.world.settings.number(settingsKeys::onboardingShownCount), 2);

    // From the tray it always opens, on the step where the flow stands, and is not counted.
    window->hide();
    app.onboarding().perform(); // welcome
    windows.showOnboarding(app);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(windows.onboardingWindow()->view()->title()->text(), "Which calendar has your classes?");
    EXPECT_EQ(w.world.settings.number(settingsKeys::onboardingShownCount), 2);
}

// The waiting line comes and goes in a place kept for it: nothing under it moves.
TEST(OnboardingWindowTest, TheButtonsAndSkipLinkStayInPlaceWhenTheWaitingLineComes) {
    ViewWorld w;
    Onboarding& onboarding = w.world.model->onboarding();
    std::function<void(bool)> answer;
    onboarding.setWindowActions(
        {{}, {}, [&answer](SettingsPane, std::function<void(bool)> reply) { answer = std::move(reply); }});
    onboarding.perform(); // welcome
    onboarding.skip();    // calendar
    ASSERT_EQ(onboarding.step(), Step::location);
    OnboardingView& view = w.view(false);
    view.show();
    QApplication::processEvents();
    ASSERT_FALSE(view.waitingRow()->isVisible());
    const QPoint skip = view.skipLink()->mapTo(&view, QPoint());
    const QPoint button = view.mainButton()->mapTo(&view, QPoint());

    QTest::mouseClick(view.mainButton(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(onboarding.waiting());
    ASSERT_TRUE(view.waitingRow()->isVisible());
    EXPECT_EQ(view.skipLink()->mapTo(&view, QPoint()), skip);
    EXPECT_EQ(view.mainButton()->mapTo(&view, QPoint()), button);
    // The line sits between the text and the buttons, clear of both.
    const QRect line(view.waitingRow()->mapTo(&view, QPoint()), view.waitingRow()->size());
    EXPECT_GE(line.top(), view.text()->mapTo(&view, QPoint()).y() + view.text()->height());
    EXPECT_LE(line.bottom(), button.y());
    keepShot(view, "onboarding-location-waiting");
    answer(false);
}

// Every screen's explanation shows all of its lines, and its links stay inside the window.
TEST(OnboardingWindowTest, EveryScreensTextIsWholeAndItsLinksFitTheWindow) {
    struct Case {
        const char* name;
        std::function<void(test::AppWorld&)> arrange;
        Step step;
    };
    const Case cases[] = {
        {"calendar refused", [](test::AppWorld& world) {
             world.machine.setPermission("calendar", MachineState::Permission::denied);
         }, Step::calendar},
        {"calendar without a desktop calendar",
         [](test::AppWorld& world) { world.machine.setAvailability("eventStore", Availability::no("no EDS")); },
         Step::calendar},
        {"location without a location service",
         [](test::AppWorld& world) { world.machine.setAvailability("location", Availability::no("no GeoClue")); },
         Step::location},
        {"documents", [](test::AppWorld&) {}, Step::documents},
        {"login", [](test::AppWorld&) {}, Step::login},
        {"done", [](test::AppWorld&) {}, Step::done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewWorld w;
        c.arrange(w.world);
        w.world.model->refresh();
        Onboarding& onboarding = w.world.model->onboarding();
        onboarding.perform(); // welcome
        if (c.step == Step::calendar) onboarding.pickCalendar(CalendarSource::apple);
        while (onboarding.step() != c.step && onboarding.step() != Step::done) onboarding.skip();
        ASSERT_EQ(onboarding.step(), c.step);
        OnboardingView& view = w.view(false);
        view.show();
        QApplication::processEvents();
        QLabel* text = view.text();
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
        const int textBottom = text->mapTo(&view, QPoint()).y() + text->height();
        EXPECT_LE(textBottom, view.mainButton()->mapTo(&view, QPoint()).y());
        const int skipBottom = view.skipLink()->mapTo(&view, QPoint()).y() + view.skipLink()->height();
        EXPECT_LE(skipBottom, view.height() - 42) << "inside the sky";
        keepShot(view, "onboarding-text-" + std::string(toString(c.step)));
    }
}

// The current step's sun is drawn whole, 9 across and 9 down, 2 beyond its cloud and 3 above it.
TEST(OnboardingWindowTest, TheCurrentStepsSunIsDrawnWhole) {
    ViewWorld w;
    w.world.model->onboarding().perform(); // welcome: the calendar is step 1
    OnboardingView& view = w.view(false);
    view.show();
    QApplication::processEvents();
    const QImage image = view.grab().toImage();
    const QRect dot = view.dots()->dotRect(0).translated(view.dots()->pos());
    const QRect sun(dot.right() + 1 - 9 + 2, dot.top() - 3, 9, 9);
    const auto sunny = [&image](int x, int y) {
        const QColor seen = image.pixelColor(x * image.width() / 660, y * image.height() / 720);
        const QColor want = Sky::sun();
        return std::abs(seen.red() - want.red()) <= 12 && std::abs(seen.green() - want.green()) <= 12 &&
               std::abs(seen.blue() - want.blue()) <= 12;
    };
    // Its middle column from near the top to near the bottom, and its middle row across.
    for (int y = sun.top() + 1; y <= sun.bottom() - 1; ++y) {
        EXPECT_TRUE(sunny(sun.center().x(), y)) << "row " << y;
    }
    for (int x = sun.left() + 1; x <= sun.right() - 1; ++x) {
        EXPECT_TRUE(sunny(x, sun.center().y())) << "column " << x;
    }
}

// "One click. Ostrel moves itself and opens again": the moved copy opens the set-up window by
// itself, on the next step, although the first copy showed it only seconds before.
TEST(OnboardingWindowTest, AfterTheMoveTheMovedCopyOpensTheSetUpAgainOnce) {
    test::AppWorld world;
    bool misplaced = true;
    std::vector<std::function<void(bool)>> moves;
    world.adjust = [&](AppModel::Services& services) {
        services.needsMove = [&misplaced] { return misplaced; };
        services.moveToApplications = [&moves](std::function<void(bool)> done) { moves.push_back(std::move(done)); };
    };
    world.machine.setTrusted(false);
    world.make();
    world.time.settle();
    {
        QtAppWindows first(world.time.clock(), world.machine.appearance());
        first.showOnboardingIfNeeded(*world.model);
        ASSERT_NE(first.onboarding(), nullptr);
        ASSERT_TRUE(first.onboarding()->isVisible());
        OnboardingView* view = first.onboardingWindow()->view();
        ASSERT_EQ(view->title()->text(), "First, let's put Ostrel in your Applications folder");
        QTest::mouseClick(view->mainButton(), Qt::LeftButton);
        ASSERT_EQ(moves.size(), 1U);
        // The copy is in place: the new one starts and this one quits.
        misplaced = false;
        moves.back()(true);
        first.onboarding()->hide();
    }
    world.model.reset();
    world.time.settle();
    world.time.advance(5);

    world.make();
    world.time.settle();
    QtAppWindows moved(world.time.clock(), world.machine.appearance());
    moved.showOnboardingIfNeeded(*world.model);
    ASSERT_NE(moved.onboarding(), nullptr);
    EXPECT_TRUE(moved.onboarding()->isVisible());
    EXPECT_EQ(moved.onboardingWindow()->view()->title()->text(), "Hi! Ostrel learns your routine");
    EXPECT_EQ(world.settings.number(settingsKeys::onboardingShownCount), 1) << "not counted";

    // Once: closed, it keeps to the usual rule.
    moved.onboarding()->hide();
    world.time.advance(60);
    moved.showOnboardingIfNeeded(*world.model);
    EXPECT_FALSE(moved.onboarding()->isVisible());

    // A move that failed leaves nothing behind: the copy runs on where it is.
    test::AppWorld other;
    std::vector<std::function<void(bool)>> tries;
    other.adjust = [&](AppModel::Services& services) {
        services.needsMove = [] { return true; };
        services.moveToApplications = [&tries](std::function<void(bool)> done) { tries.push_back(std::move(done)); };
    };
    other.make();
    other.time.settle();
    other.model->onboarding().perform();
    ASSERT_EQ(tries.size(), 1U);
    tries.back()(false);
    EXPECT_FALSE(other.settings.boolean(settingsKeys::onboardingAfterMove).has_value());
}

TEST(OnboardingWindowTest, AFinishedSetUpNeverOpensByItself) {
    ViewWorld w;
    w.world.machine.setTrusted(true);
    w.world.machine.setPermission("calendar", MachineState::Permission::granted);
    w.world.machine.setLocationAuthorization(MachineState::LocationAuthorization::always);
    w.world.machine.addLoginItem(test::AppWorld::ownApp);
    QtAppWindows windows(w.world.time.clock(), w.world.machine.appearance());
    windows.showOnboardingIfNeeded(*w.world.model);
    EXPECT_EQ(windows.onboarding(), nullptr);
    EXPECT_FALSE(w.world.settings.number(settingsKeys::onboardingShownCount).has_value());
}

} // namespace
} // namespace ostrel::ui
