// Browser scripting on Linux answered from our extension's reports: which browsers count as
// permitted, which report is the front tab (fresh, of the front browser, its window focused),
// private windows, the Firefox family's title check through the window role, and what asking for
// permission does.

#include "platform/linux/browser/BrowserHostManifests.hpp"
#include "platform/linux/browser/ExtensionBrowserScripting.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/FakeBrowserHost.hpp"
#include "support/SettleUntil.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::FakeBrowserHost;
using test::TempDir;
using test::waitUntil;

// The two scripts the browser source sends, as far as this role reads them.
std::string chromiumScript(const std::string& appID) {
    return "with timeout of 2 seconds\n    tell application id \"" + appID +
           "\"\n        return URL of active tab of front window\n    end tell\nend timeout";
}
std::string firefoxScript(const std::string& appID) {
    return "with timeout of 2 seconds\n    tell application id \"" + appID +
           "\"\n        return (name of front window) & linefeed & (URL of current tab of front window)\n"
           "    end tell\nend timeout";
}

BrowserReport tab(BrowserFamily family, std::string url, std::string title, bool focused = true) {
    return {family, false, std::string(toString(family)), focused, std::move(url), std::move(title)};
}

MachineState::InstalledApp installedApp(std::string id, std::string name, std::string windowTitle) {
    MachineState::Window window;
    window.title = std::move(windowTitle);
    window.frame = Rect{0, 0, 1200, 800};
    return {std::move(id), std::move(name), "/usr/bin/x", true, {window}};
}

MachineState desktop() {
    MachineState state = MachineState::withOwnApp();
    state.installed.push_back(installedApp("chromium", "Chromium", "Lecture notes - Chromium"));
    state.installed.push_back(installedApp("google-chrome", "Google Chrome", "Mail - Google Chrome"));
    state.installed.push_back(installedApp("firefox-esr", "Firefox ESR", "Fox page \u2014 Mozilla Firefox"));
    state.installed.push_back(installedApp("org.gnome.TextEditor", "Text Editor", "notes.txt"));
    return state;
}

class ExtensionBrowserScriptingTest : public ::testing::Test {
protected:
    ExtensionBrowserScriptingTest()
        : machine(desktop(), &time),
          role({temp / "run" / "ostrel", temp / "home", "/usr/lib/ostrel/ostrel-browser-host", temp / "install.html"},
               machine.workspace(), machine.accessibility(), time.clock()) {
        machine.setTrusted(true);
    }

    // Sends report over host and waits until the role has it.
    void report(FakeBrowserHost& host, const BrowserReport& sent) {
        ASSERT_TRUE(host.send(sent));
        ASSERT_TRUE(waitUntil([&] {
            const auto latest = role.reports()->latest(sent.family);
            return latest && latest->report == sent;
        }));
    }

    ScriptResult frontTab(const std::string& appID) {
        return role.run(ExtensionBrowserScripting::familyOf(appID) == BrowserFamily::firefox ? firefoxScript(appID)
                                                                                           : chromiumScript(appID));
    }

    TempDir temp;
    VirtualTime time;
    SimulatedMachine machine;
    ExtensionBrowserScripting role;
};

TEST_F(ExtensionBrowserScriptingTest, MapsDesktopIdsToTheTwoFamilies) {
    for (const char* id : {"chromium", "google-chrome", "google-chrome-beta", "brave-browser", "microsoft-edge",
                           "vivaldi-stable", "org.chromium.Chromium", "com.google.Chrome", "com.brave.Browser"}) {
        EXPECT_EQ(ExtensionBrowserScripting::familyOf(id), BrowserFamily::chromium) << id;
    }
    for (const char* id : {"firefox", "firefox-esr", "org.mozilla.firefox"}) {
        EXPECT_EQ(ExtensionBrowserScripting::familyOf(id), BrowserFamily::firefox) << id;
    }
    for (const char* id : {"org.gnome.TextEditor", "epiphany", "com.apple.Safari", ""}) {
        EXPECT_EQ(ExtensionBrowserScripting::familyOf(id), std::nullopt) << id;
    }
    EXPECT_TRUE(role.availability().available);
}

TEST_F(ExtensionBrowserScriptingTest, ABrowserIsPermittedWhileItsExtensionTalkedWithinAMinute) {
    EXPECT_NE(role.permission("chromium", false), BrowserScripting::granted);
    FakeBrowserHost host(role.reports()->socketPath());
    report(host, tab(BrowserFamily::chromium, "https://a.example/", "A"));
    EXPECT_EQ(role.permission("chromium", false), BrowserScripting::granted);
    EXPECT_EQ(role.permission("google-chrome", false), BrowserScripting::granted); // the same family
    EXPECT_NE(role.permission("firefox-esr", false), BrowserScripting::granted);
    EXPECT_EQ(role.permission("org.gnome.TextEditor", false), BrowserScripting::notPermitted);

    // An open connection is a connected extension, however long it stays quiet.
    time.advance(120);
    EXPECT_EQ(role.permission("chromium", false), BrowserScripting::granted);
    // Once the host went, a minute later the browser is no longer permitted.
    host.close();
    ASSERT_TRUE(waitUntil([&] { return role.reports()->connectedHosts(BrowserFamily::chromium) == 0; }));
    time.advance(ExtensionBrowserScripting::connectedWithin);
    EXPECT_EQ(role.permission("chromium", false), BrowserScripting::granted);
    time.advance(1);
    EXPECT_NE(role.permission("chromium", false), BrowserScripting::granted);
    machine.launch("chromium");
    EXPECT_EQ(frontTab("chromium").error, BrowserScripting::notPermitted);
}

TEST_F(ExtensionBrowserScriptingTest, TheFrontTabIsAFreshReportOfTheFrontBrowsersFocusedWindow) {
    const int chromium = machine.launch("chromium");
    FakeBrowserHost host(role.reports()->socketPath());
    report(host, tab(BrowserFamily::chromium, "https://lecture.example/notes", "Lecture notes"));
    EXPECT_EQ(frontTab("chromium"), ScriptResult::success("https://lecture.example/notes"));

    // Kept while another app is in front, but never answered as the front tab.
    machine.launch("org.gnome.TextEditor");
    EXPECT_EQ(frontTab("chromium"), ScriptResult::success(""));
    EXPECT_EQ(role.reports()->latest(BrowserFamily::chromium)->report.url, "https://lecture.example/notes");
    machine.activate(chromium);
    EXPECT_EQ(frontTab("chromium"), ScriptResult::success("https://lecture.example/notes"));

    // Fresh for 15 s: the extension repeats itself every 10 s while its window has the focus.
    time.advance(ExtensionBrowserScripting::freshWithin);
    EXPECT_EQ(frontTab("chromium"), ScriptResult::success("https://lecture.example/notes"));
    time.advance(1);
    EXPECT_EQ(frontTab("chromium"), ScriptResult::success(""));

    // A window of the browser that is not focused (a dialog, another app's window) tells no tab.
    report(host, tab(BrowserFamily::chromium, "https://lecture.example/notes", "Lecture notes", false));
    EXPECT_EQ(frontTab("chromium"), ScriptResult::success(""));

    report(host, BrowserReport{BrowserFamily::chromium, true});
    EXPECT_EQ(frontTab("chromium"), ScriptResult::success("private"));
}

TEST_F(ExtensionBrowserScriptingTest, EachBrowserOfAFamilyAnswersWithItsOwnTab) {
    const int chromium = machine.launch("chromium");
    const int chrome = machine.launch("google-chrome");
    BrowserReport lecture = tab(BrowserFamily::chromium, "https://lecture.example/notes", "Lecture notes");
    lecture.desktopID = "chromium";
    BrowserReport mail = tab(BrowserFamily::chromium, "https://mail.example/inbox", "Mail");
    mail.desktopID = "google-chrome";
    FakeBrowserHost chromiumHost(role.reports()->socketPath());
    report(chromiumHost, lecture);
    // Only the browser whose extension talked is permitted, not the whole family.
    EXPECT_EQ(role.permission("chromium", false), BrowserScripting::granted);
    EXPECT_EQ(role.permission("org.chromium.Chromium", false), BrowserScripting::granted);
    EXPECT_NE(role.permission("google-chrome", false), BrowserScripting::granted);
    EXPECT_EQ(frontTab("google-chrome").error, BrowserScripting::notPermitted);

    FakeBrowserHost chromeHost(role.reports()->socketPath());
    report(chromeHost, mail);
    EXPECT_EQ(role.permission("google-chrome", false), BrowserScripting::granted);
    // Chrome came last and is in front: its tab, never Chromium's.
    EXPECT_EQ(frontTab("google-chrome"), ScriptResult::success("https://mail.example/inbox"));
    EXPECT_EQ(frontTab("chromium"), ScriptResult::success(""));
    // Chromium in front answers with its own tab, although Chrome's report is the later one.
    machine.activate(chromium);
    EXPECT_EQ(frontTab("chromium"), ScriptResult::success("https://lecture.example/notes"));
    EXPECT_EQ(frontTab("google-chrome"), ScriptResult::success(""));

    // Chromium's private window is Chromium's alone.
    BrowserReport hidden{BrowserFamily::chromium, true};
    hidden.desktopID = "chromium";
    report(chromiumHost, hidden);
    EXPECT_EQ(frontTab("chromium"), ScriptResult::success("private"));
    machine.activate(chrome);
    EXPECT_EQ(frontTab("google-chrome"), ScriptResult::success("https://mail.example/inbox"));
}

TEST_F(ExtensionBrowserScriptingTest, EachReportIsToldToTheSubscribers) {
    Executor& main = time.makeExecutor("main");
    int told = 0; // counted on main, which only this thread runs
    Subscription subscription = role.subscribe(main, [&] { ++told; });
    FakeBrowserHost host(role.reports()->socketPath());
    report(host, tab(BrowserFamily::chromium, "https://a.example/", "A"));
    report(host, tab(BrowserFamily::chromium, "https://b.example/", "B"));
    EXPECT_TRUE(test::settleUntil(time, [&] { return told == 2; }));
    subscription.cancel();
    report(host, tab(BrowserFamily::chromium, "https://c.example/", "C"));
    time.settle();
    EXPECT_EQ(told, 2);
}

TEST_F(ExtensionBrowserScriptingTest, FirefoxsTabIsReadOnlyWhenTheFocusedWindowShowsIt) {
    machine.launch("firefox-esr");
    FakeBrowserHost host(role.reports()->socketPath());
    // The window's title is the page's with the browser's name after it: the window role's title
    // is what the source then compares, so the tab reads.
    report(host, tab(BrowserFamily::firefox, "https://fox.example/", "Fox page"));
    EXPECT_EQ(frontTab("firefox-esr"), ScriptResult::success("Fox page \u2014 Mozilla Firefox\nhttps://fox.example/"));

    // Another page than the window shows (a private window the extension cannot see): the report's
    // own title goes back, which the source's title check refuses.
    report(host, tab(BrowserFamily::firefox, "https://other.example/", "Fox"));
    EXPECT_EQ(frontTab("firefox-esr"), ScriptResult::success("Fox\nhttps://other.example/"));

    // Without the window role nothing confirms it either.
    report(host, tab(BrowserFamily::firefox, "https://fox.example/", "Fox page"));
    machine.setTrusted(false);
    EXPECT_EQ(frontTab("firefox-esr"), ScriptResult::success("Fox page\nhttps://fox.example/"));

    report(host, BrowserReport{BrowserFamily::firefox, true});
    EXPECT_EQ(frontTab("firefox-esr"), ScriptResult::success("private"));
}

TEST_F(ExtensionBrowserScriptingTest, ScriptsForNoBrowserOfOursOrOneNotRunningFail) {
    EXPECT_EQ(role.run(chromiumScript("org.gnome.TextEditor")).error, BrowserScripting::notUnderstood);
    EXPECT_EQ(role.run("return 1").error, BrowserScripting::notUnderstood);
    EXPECT_EQ(frontTab("chromium").error, BrowserScripting::appNotRunning);
}

TEST_F(ExtensionBrowserScriptingTest, AskingWritesTheInstalledBrowsersHostManifestsAndOpensTheExtensionsPageInThatBrowser) {
    EXPECT_NE(role.permission("firefox-esr", true), BrowserScripting::granted);
    // Chromium, Chrome and Firefox ESR are installed here; Brave, Edge and Vivaldi are not, and get
    // no folder of theirs made in the home.
    const std::filesystem::path home = temp / "home";
    for (const char* written : {".config/chromium", ".config/google-chrome", ".mozilla/native-messaging-hosts"}) {
        EXPECT_TRUE(std::filesystem::exists(home / written)) << written;
    }
    for (const char* absent : {".config/BraveSoftware", ".config/microsoft-edge", ".config/vivaldi"}) {
        EXPECT_FALSE(std::filesystem::exists(home / absent)) << absent;
    }
    std::size_t manifests = 0;
    for (const auto& path : BrowserHostManifests::manifestPaths(home)) {
        manifests += std::filesystem::is_regular_file(path) ? 1 : 0;
    }
    EXPECT_EQ(manifests, 3U);
    const auto opened = machine.read([](const MachineState& state) { return state.openedURLs; });
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].url, "file://" + (temp / "install.html").string());
    EXPECT_EQ(opened[0].appID, "firefox-esr");
}

TEST(ExtensionBrowserScriptingSetupTest, WithoutARuntimeFolderItIsNotAvailableAndNothingIsPermitted) {
    VirtualTime time;
    SimulatedMachine machine(desktop(), &time);
    ExtensionBrowserScripting role({std::nullopt, std::nullopt, {}, {}}, machine.workspace(), machine.accessibility(),
                                   time.clock());
    EXPECT_FALSE(role.availability().available);
    EXPECT_NE(role.availability().reason.find("XDG_RUNTIME_DIR"), std::string::npos);
    EXPECT_EQ(role.permission("chromium", true), BrowserScripting::notPermitted);
    EXPECT_EQ(role.reports(), nullptr);
}

} // namespace
} // namespace ostrel
