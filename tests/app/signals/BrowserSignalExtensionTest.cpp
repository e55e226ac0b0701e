// The browser source on a Linux desktop: the tabs our browser extension reports, through the
// application's socket and the Linux scripting role, become the rows the source writes.

#include "app/signals/BrowserSignal.hpp"
#include "core/episodes/Trigger.hpp"
#include "platform/linux/browser/ExtensionBrowserScripting.hpp"
#include "support/FakeBrowserHost.hpp"
#include "support/ObserverWorld.hpp"
#include "support/SettleUntil.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Two installed, running apps share one window frame. Chromium's window title marks it as the
// browser, and the reused window is renamed before the Text Editor entry copies it.
MachineState desktopWithBrowsers() {
    MachineState state = MachineState::withOwnApp();
    MachineState::Window window;
    window.title = "Start - Chromium";
    window.frame = Rect{0, 0, 1200, 800};
    state.installed.push_back({"chromium", "Chromium", "/usr/bin/chromium", true, {window}});
    window.title = "notes.txt";
    state.installed.push_back({"org.gnome.TextEditor", "Text Editor", "/usr/bin/gnome-text-editor", true, {window}});
    return state;
}

class BrowserSignalExtensionTest : public ::testing::Test {
protected:
    // Only the writer starts here. The browser source starts in startSource, after each test has
    // launched apps and sent reports.
    BrowserSignalExtensionTest() { world.startWriterOnly(); }

    // Builds the source with the extension scripting role and a default site exclusion list. It
    // then settles so the work start() schedules has run before the test checks anything.
    BrowserSignal& startSource() {
        source = std::make_unique<BrowserSignal>(scripting, world.machine.workspace(), world.machine.accessibility(),
                                                 world.store, world.writer(), SiteExclusionList::defaultList(),
                                                 world.runtime.clock(), world.runtime.main(), world.runtime.worker());
        source->start();
        world.settle();
        return *source;
    }

    // The extension reports a tab of the focused Chromium window; back once the role has it.
    void report(const BrowserReport& sent) {
        // Waits until the role holds this exact report as the family's latest, so a following
        // readFrontTab reads it and not an earlier one.
        ASSERT_TRUE(host->send(sent));
        ASSERT_TRUE(test::waitUntil([&] {
            const auto latest = scripting.reports()->latest(sent.family);
            return latest && latest->report == sent;
        }));
    }
    void reportTab(std::string url) {
        // The second field is false here; the incognito test passes true in the same place.
        report({BrowserFamily::chromium, false, "chromium", true, std::move(url), "A page"});
    }

    // The rows written for browser tabs, as text, in the order written.
    std::vector<std::string> rows() { return world.rows({Signal::browserTab}); }

    test::TempDir temp;
    test::ObserverWorld world{desktopWithBrowsers()};
    ExtensionBrowserScripting scripting{{temp / "ostrel", temp / "home", "/usr/bin/ostrel-browser-host", temp / "page.html"},
                                        world.machine.workspace(), world.machine.accessibility(), world.runtime.clock()};
    std::unique_ptr<test::FakeBrowserHost> host = std::make_unique<test::FakeBrowserHost>(scripting.reports()->socketPath());
    // Empty until startSource, so a test can act before the source exists.
    std::unique_ptr<BrowserSignal> source;
};

TEST_F(BrowserSignalExtensionTest, APageShortlyAfterATriggerKeepsItsAddressALaterOneOnlyItsSite) {
    const int chromium = world.machine.launch("chromium");
    reportTab("https://moodle.uni.example/course/view.php?id=7");
    BrowserSignal& browser = startSource();
    EXPECT_THAT(browser.followedBrowsers(), ElementsAre("Chromium"));
    EXPECT_THAT(rows(), ElementsAre(R"(browser.tab {"site":"moodle.uni.example"})"));

    world.store.insert(std::vector<Trigger>{{*truncatedMilliseconds(world.runtime.clock().now()), Trigger::Kind::unlock}});
    world.time.advance(60);
    reportTab("https://moodle.uni.example/mod/quiz.php?id=3");
    browser.readFrontTab();
    world.settle();
    world.time.advance(480);
    reportTab("https://www.khanacademy.org/math");
    world.machine.activate(chromium);
    browser.readFrontTab();
    world.settle();
    EXPECT_THAT(rows(), ElementsAre(R"(browser.tab {"site":"moodle.uni.example"})",
                                    R"(browser.tab {"site":"moodle.uni.example","url":"https://moodle.uni.example/mod/quiz.php"})",
                                    R"(browser.tab {"site":"khanacademy.org"})"));
}

// Text Editor, launched second, is in front, so a Chromium report read now adds no row. Activating
// Chromium alone then writes one, with no further readFrontTab.
TEST_F(BrowserSignalExtensionTest, AReportFromABrowserBehindAnotherAppIsNeverTheFrontTab) {
    const int chromium = world.machine.launch("chromium");
    world.machine.launch("org.gnome.TextEditor");
    reportTab("https://a.example/");
    BrowserSignal& browser = startSource();
    browser.readFrontTab();
    world.settle();
    EXPECT_THAT(rows(), IsEmpty());

    world.machine.activate(chromium);
    world.settle();
    EXPECT_THAT(rows(), ElementsAre(R"(browser.tab {"site":"a.example"})"));
}

TEST_F(BrowserSignalExtensionTest, AnIncognitoWindowIsRecordedAsPrivateWithNoAddressAnywhere) {
    world.machine.launch("chromium");
    reportTab("https://a.example/");
    BrowserSignal& browser = startSource();
    // A report with the second field true: the row holds only excluded:true, with no site or
    // address.
    report(BrowserReport{BrowserFamily::chromium, true});
    browser.readFrontTab();
    world.settle();
    EXPECT_THAT(rows(), ElementsAre(R"(browser.tab {"site":"a.example"})", R"(browser.tab {"excluded":true})"));
}

TEST_F(BrowserSignalExtensionTest, ABrowserRunningBeforeItsExtensionTalkedIsFollowedFromItsFirstReport) {
    world.machine.launch("chromium");
    BrowserSignal& browser = startSource();
    // Looked up at the start, before its extension could reach us: not followed yet.
    EXPECT_THAT(browser.unfollowedBrowsers(), ElementsAre("Chromium"));

    // Its first report follows it and records the tab, with no window change to read it.
    ASSERT_TRUE(host->send({BrowserFamily::chromium, false, "chromium", true, "https://a.example/", "A"}));
    // Settles the fake clock until the row appears, with no window change and no readFrontTab.
    EXPECT_TRUE(test::settleUntil(world.time, [&] { return rows().size() == 1; }));
    EXPECT_THAT(browser.followedBrowsers(), ElementsAre("Chromium"));
    // And each report after it, one row per change: the extension's repeat of a tab adds none.
    ASSERT_TRUE(host->send({BrowserFamily::chromium, false, "chromium", true, "https://b.example/", "B"}));
    EXPECT_TRUE(test::settleUntil(world.time, [&] { return rows().size() == 2; }));
    // b.example repeats the last tab and adds no row; c.example adds one.
    for (const char* url : {"https://b.example/", "https://c.example/"}) {
        ASSERT_TRUE(host->send({BrowserFamily::chromium, false, "chromium", true, url, "B"}));
    }
    EXPECT_TRUE(test::settleUntil(world.time, [&] { return rows().size() >= 3; }));
    // Settles once more, so any extra row from the repeat would appear before the exact check.
    world.settle();
    EXPECT_THAT(rows(), ElementsAre(R"(browser.tab {"site":"a.example"})", R"(browser.tab {"site":"b.example"})",
                                    R"(browser.tab {"site":"c.example"})"));
}

// Ostrel started again while the browser runs behind another app: its host says hello on its own,
// and the browser is followed at once, not once it has had the focus long enough to report.
TEST_F(BrowserSignalExtensionTest, ABrowserBehindAnotherAppIsFollowedOnceItsHostSaysHello) {
    world.machine.launch("chromium");
    world.machine.launch("org.gnome.TextEditor"); // in front
    BrowserSignal& browser = startSource();
    EXPECT_THAT(browser.unfollowedBrowsers(), ElementsAre("Chromium"));

    BrowserReport hello;
    hello.family = BrowserFamily::chromium;
    hello.hello = true;
    hello.browser = "chromium";
    hello.desktopID = "chromium";
    // A hello alone, sent while Chromium is behind Text Editor, makes the browser followed.
    ASSERT_TRUE(host->send(hello));
    EXPECT_TRUE(test::settleUntil(world.time, [&] { return !browser.followedBrowsers().empty(); }));
    EXPECT_THAT(browser.followedBrowsers(), ElementsAre("Chromium"));
    EXPECT_THAT(rows(), IsEmpty()) << "a hello is no tab";
}

TEST_F(BrowserSignalExtensionTest, ABrowserWhoseExtensionNeverTalkedIsNotFollowed) {
    // Destroys the fake host before the source starts, so no report or hello ever reaches the
    // socket.
    host.reset();
    world.machine.launch("chromium");
    BrowserSignal& browser = startSource();
    EXPECT_THAT(browser.followedBrowsers(), IsEmpty());
    EXPECT_THAT(browser.unfollowedBrowsers(), ElementsAre("Chromium"));
    EXPECT_THAT(rows(), IsEmpty());
}

} // namespace
} // namespace ostrel
