// The set-up's browser step on a Linux desktop, where the permission is our extension talking to
// us: the real extension role and application socket, a simulated workspace, and the host's
// messages sent as our native messaging host sends them.

#include "app/onboarding/Onboarding.hpp"
#include "app/onboarding/OnboardingScreen.hpp"
#include "platform/linux/browser/ExtensionBrowserScripting.hpp"
#include "support/AppWorld.hpp"
#include "support/FakeBrowserHost.hpp"
#include "support/SettleUntil.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace ostrel {
namespace {

using Step = Onboarding::Step;

MachineState desktopWithChromium() {
    MachineState state = MachineState::withOwnApp();
    MachineState::Window window;
    window.title = "New Tab - Chromium";
    window.frame = Rect{0, 0, 1200, 800};
    state.installed.push_back({"chromium", "Chromium", "/usr/bin/chromium", true, {window}});
    state.defaultHandlers["https"] = "chromium";
    return state;
}

// The app model whose browser role is the extension's, on the browser step.
struct BrowserStep {
    BrowserStep() {
        world.machine.setTrusted(false);
        const Platform& p = world.platform;
        world.roles.emplace(Platform{p.workspace, p.session, p.activity, p.accessibility, p.logins, p.wifi, p.location,
                                     p.audio, p.displays, p.power, scripting, p.events, p.keychain, p.appearance,
                                     p.screenCapture});
    }

    ~BrowserStep() {
        // The model's browser source listens to the role: it goes first.
        world.model.reset();
        world.time.settle();
    }

    Onboarding& start() {
        world.make();
        world.time.settle();
        Onboarding& onboarding = world.model->onboarding();
        onboarding.perform(); // welcome
        while (onboarding.step() != Step::browser && onboarding.step() != Step::done) onboarding.skip();
        return onboarding;
    }

    // What our host says when it reaches the application: the browser, no tab.
    void hostSaysHello() {
        BrowserReport hello;
        hello.family = BrowserFamily::chromium;
        hello.hello = true;
        hello.browser = "chromium";
        hello.desktopID = "chromium";
        host = std::make_unique<test::FakeBrowserHost>(scripting.reports()->socketPath());
        ASSERT_TRUE(host->send(hello));
    }

    std::optional<std::string> front() {
        const std::optional<RunningApp> app = world.machine.workspace().frontmost();
        return app ? app->bundleID : std::nullopt;
    }

    test::TempDir temp;
    test::AppWorld world{desktopWithChromium()};
    ExtensionBrowserScripting scripting{{temp / "ostrel", temp / "home", "/usr/bin/ostrel-browser-host", temp / "page.html"},
                                        world.machine.workspace(), world.machine.accessibility(),
                                        world.runtime.clock()};
    std::unique_ptr<test::FakeBrowserHost> host;
};

TEST(OnboardingBrowserStep, ContinueWaitsForTheExtensionWithItsPageInFrontAndEndsWhenItTalks) {
    BrowserStep flow;
    Onboarding& onboarding = flow.start();
    ASSERT_EQ(onboarding.step(), Step::browser);

    onboarding.perform();
    // Right after the press, and once the page is open: waiting, never "turned off".
    for (const char* when : {"pressed", "page open"}) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(onboarding.waiting());
        EXPECT_FALSE(onboarding.browserDenied());
        const OnboardingScreen screen = OnboardingScreen::of(onboarding);
        EXPECT_EQ(screen.text.find("isn't on yet"), std::string::npos) << screen.text;
        EXPECT_EQ(screen.waitingText, "Waiting for the extension in Chromium.");
        flow.world.time.settle();
        onboarding.refresh();
    }
    // The browser was started with the page, in front, not hidden first.
    EXPECT_EQ(flow.world.machine.calls("launchHidden"), 0);
    EXPECT_EQ(flow.world.machine.calls("openURL"), 1);
    EXPECT_EQ(flow.front(), "chromium");
    EXPECT_EQ(OnboardingScreen::of(onboarding).button, "Open the page again");

    // The extension, turned on, talks: the step is done and the flow moves on.
    flow.hostSaysHello();
    EXPECT_TRUE(test::settleUntil(flow.world.time, [&] {
        onboarding.refresh();
        return onboarding.step() != Step::browser;
    }));
    EXPECT_TRUE(onboarding.isDone(Step::browser));
    EXPECT_FALSE(onboarding.browserDenied());
}

TEST(OnboardingBrowserStep, ABrowserThatRunsHiddenIsBroughtForwardWithThePage) {
    BrowserStep flow;
    flow.world.machine.launchHidden("chromium");
    Onboarding& onboarding = flow.start();
    ASSERT_EQ(onboarding.step(), Step::browser);
    onboarding.perform();
    flow.world.time.settle();
    EXPECT_EQ(flow.front(), "chromium");
    EXPECT_EQ(flow.world.machine.calls("activate"), 1);
    EXPECT_TRUE(onboarding.waiting());
    EXPECT_FALSE(onboarding.browserDenied());
}

TEST(OnboardingBrowserStep, OnlyAPageThatCannotOpenIsARefusal) {
    BrowserStep flow;
    Onboarding& onboarding = flow.start();
    flow.world.machine.failCalls("openURL");
    onboarding.perform();
    flow.world.time.settle();
    EXPECT_TRUE(onboarding.browserDenied());
    EXPECT_FALSE(onboarding.waiting());
    EXPECT_EQ(OnboardingScreen::of(onboarding).button, "Open Settings");
}

// Ostrel started again while the browser with the extension runs behind another app: its host's
// hello counts at once, and the step is not left open.
TEST(OnboardingBrowserStep, AfterARestartAConnectedHostLeavesNothingToDo) {
    BrowserStep flow;
    flow.world.machine.launch("chromium");
    flow.world.machine.launch(test::AppWorld::ownApp); // in front
    flow.world.make();
    flow.world.time.settle();
    Onboarding& onboarding = flow.world.model->onboarding();
    EXPECT_FALSE(onboarding.isDone(Step::browser));
    flow.hostSaysHello();
    EXPECT_TRUE(test::settleUntil(flow.world.time, [&] {
        onboarding.refresh();
        return onboarding.isDone(Step::browser);
    }));
    EXPECT_EQ(flow.front(), test::AppWorld::ownApp) << "the browser had no focus";
}

} // namespace
} // namespace ostrel
