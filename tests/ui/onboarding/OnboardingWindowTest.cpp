#include "app/onboarding/Onboarding.hpp"
#include "platform/SettingsKeys.hpp"
#include "support/AppWorld.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/onboarding/ConsentBox.hpp"
#include "ui/onboarding/OnboardingView.hpp"
#include "ui/onboarding/OnboardingWindow.hpp"
#include "ui/onboarding/StepDots.hpp"
#include "ui/shell/PlaceholderWindows.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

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
              "4 steps were skipped. Ostrel will ask again tomorrow, or click the cloud in your tray.");
    EXPECT_FALSE(view.skipLink()->isEnabled());
}

TEST(OnboardingWindowTest, TheViewRefreshesEverySecondOnlyWhileItIsShown) {
    ViewWorld w;
    int refreshes = 0;
    // Every refresh of the app model re-reads the next class, and says so.
    const Subscription counting = w.world.model->observe([&refreshes](AppModel::Property property) {
        if (property == AppModel::Property::nextUp) ++refreshes;
    });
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
    const Subscription other = still.world.model->observe([&stillRefreshes](AppModel::Property property) {
        if (property == AppModel::Property::nextUp) ++stillRefreshes;
    });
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
    PlaceholderWindows windows(w.world.time.clock(), w.world.machine.appearance());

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

TEST(OnboardingWindowTest, AFinishedSetUpNeverOpensByItself) {
    ViewWorld w;
    w.world.machine.setTrusted(true);
    w.world.machine.setPermission("calendar", MachineState::Permission::granted);
    w.world.machine.setLocationAuthorization(MachineState::LocationAuthorization::always);
    w.world.machine.addLoginItem(test::AppWorld::ownApp);
    PlaceholderWindows windows(w.world.time.clock(), w.world.machine.appearance());
    windows.showOnboardingIfNeeded(*w.world.model);
    EXPECT_EQ(windows.onboarding(), nullptr);
    EXPECT_FALSE(w.world.settings.number(settingsKeys::onboardingShownCount).has_value());
}

} // namespace
} // namespace ostrel::ui
