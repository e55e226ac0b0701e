// The browser source on a whole desktop: the application as it runs on an X11 session (a virtual
// display with openbox), Debian's Chromium on that display with our extension and our host, and
// pages on 127.0.0.1. What the application stores is what a student's day would leave: a page
// visited shortly after a trigger with its address, a page visited long after one with its site
// only, and a private window as nothing but private.

#include "core/foundation/Json.hpp"
#include "platform/HttpClient.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/linux/browser/BrowserHostManifests.hpp"
#include "program/ProgramDesktop.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/RawDatabase.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

constexpr const char* chromiumPath = "/usr/bin/chromium";

std::int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class BrowsingDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(chromiumPath, X_OK) != 0) {
            GTEST_SKIP() << "Debian's chromium is not installed (scripts/install-deps.sh installs it)";
        }
        test::privateDesktop(dir);
        BrowserHostManifests::install(dir / "home", OSTREL_BROWSER_HOST);
        for (const char* name : {"Lecture", "Library", "Secret"}) {
            const std::string title(name);
            pages.always("GET", "/" + title,
                         {test::FakeReply::Kind::answer, 200, {{"Content-Type", "text/html"}},
                          "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>" + title + "</body></html>"});
        }
        // The student met the set-up window at an earlier start today, so it does not open by
        // itself again; opening later than the browser, it would take the front from it.
        {
            Settings settings(dir / "config/Ostrel");
            settings.set(settingsKeys::onboardingShownCount, 1);
            settings.set(settingsKeys::onboardingLastShown, SettingsDate{static_cast<Date>(nowMilliseconds()) / 1000});
        }
        ostrel = std::make_unique<test::StartedProgram>(
            OSTREL_PATH, std::vector<std::string>{},
            test::environmentWith({"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb"}), std::string());
        ASSERT_TRUE(test::startRecorded(dir, 60s)) << ostrel->finish(1s).err;
    }

    void TearDown() override {
        std::string said;
        if (chromium) {
            chromium->signal(SIGTERM);
            said += "Chromium said:\n" + lastLines(chromium->finish(30s).err);
        }
        if (ostrel && !ostrel->hasExited()) {
            ostrel->signal(SIGTERM);
            const auto result = ostrel->finish(30s);
            EXPECT_EQ(result.status, 0);
            said += "The application said:\n" + lastLines(result.err);
        }
        // What the browser and the application printed is all there is to tell why a row never came.
        if (HasFailure()) {
            std::fprintf(stderr, "%s", said.c_str());
        }
    }

    static std::string lastLines(const std::string& text) {
        constexpr std::size_t keep = 8000;
        return (text.size() > keep ? "...\n" + text.substr(text.size() - keep) : text) + "\n";
    }

    std::string url(const std::string& name) const { return pages.baseUrl() + "/" + name; }
    std::filesystem::path profile() const { return dir / "home/.config/chromium"; }

    // Chromium on the test's display, with a scratch profile where our extension is loaded
    // unpacked (and allowed in private windows) and our host manifest sits; more is what it is
    // told to open. A second call hands its arguments to the running one, as a desktop launcher does.
    test::StartedProgram::Result chromiumWith(const std::vector<std::string>& more, bool stays) {
        std::vector<std::string> arguments{"--user-data-dir=" + profile().string(),
                                           "--load-extension=" OSTREL_BROWSER_EXTENSION,
                                           "--disable-extensions-except=" OSTREL_BROWSER_EXTENSION,
                                           "--remote-debugging-port=0",
                                           "--no-first-run",
                                           "--no-default-browser-check",
                                           "--disable-gpu",
                                           "--password-store=basic"};
        if (::geteuid() == 0) {
            arguments.insert(arguments.begin(), "--no-sandbox"); // Chromium's sandbox refuses root
        }
        arguments.insert(arguments.end(), more.begin(), more.end());
        const std::vector<std::string> environment{
            "DISPLAY=" + display.name(), "HOME=" + (dir / "home").string(),
            "XDG_CONFIG_HOME=" + (dir / "home/.config").string(), "XDG_RUNTIME_DIR=" + (dir / "runtime").string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus").string(), "PATH=/usr/bin:/bin"};
        if (stays) {
            chromium = std::make_unique<test::StartedProgram>(chromiumPath, arguments, environment, std::string());
            return {};
        }
        return test::StartedProgram(chromiumPath, arguments, environment, std::string()).finish(30s);
    }

    void startChromium(const std::string& first) {
        const std::filesystem::path preferences = profile() / "Default/Preferences";
        std::filesystem::create_directories(preferences.parent_path());
        std::ofstream(preferences) << json::encode(json::Value{
            {"extensions", {{"settings", {{BrowserHostManifests::chromiumExtensionID, {{"incognito", true}}}}}}}});
        chromiumWith({first}, true);
    }

    // The browser.tab rows the application stored, in order.
    std::vector<std::string> tabRows() const {
        std::vector<std::string> rows;
        try {
            test::RawDatabase raw(test::database(dir));
            const std::string joined = raw.scalar(
                "SELECT group_concat(payload, char(10)) FROM (SELECT payload FROM observations "
                "WHERE signal = 'browser.tab' ORDER BY id)");
            for (std::size_t start = 0; start < joined.size();) {
                const std::size_t end = std::min(joined.find('\n', start), joined.size());
                rows.push_back(joined.substr(start, end - start));
                start = end + 1;
            }
        } catch (const std::exception&) {
            // Busy while the application writes: read again.
        }
        return rows;
    }

    // Waits for the row the application stores for the tab, the last one when several came.
    bool stored(const std::string& row) {
        return test::waitUntil([&] {
            const std::vector<std::string> rows = tabRows();
            return !rows.empty() && rows.back() == row;
        }, 60s);
    }

    // Writes behind the application's back, trying again while the application holds the write lock.
    void write(const std::string& sql) {
        std::string failure;
        ASSERT_TRUE(test::waitUntil([&] {
            try {
                test::RawDatabase(test::database(dir)).exec(sql);
                return true;
            } catch (const std::exception& error) {
                failure = error.what();
                return false;
            }
        })) << failure;
    }

    void trigger(std::int64_t at) { write("INSERT INTO triggers (ts, kind) VALUES (" + std::to_string(at) + ", 'unlock')"); }

    // Opens a page in a new tab of the running Chromium through its remote control.
    void openTab(const std::string& address) {
        int port = 0;
        ASSERT_TRUE(test::waitUntil([&] {
            std::ifstream file(profile() / "DevToolsActivePort");
            return static_cast<bool>(file >> port);
        }, 30s));
        HttpRequest request;
        request.method = "PUT";
        request.url = "http://127.0.0.1:" + std::to_string(port) + "/json/new?" + address;
        request.timeout = test::testDeadlineSeconds(10s);
        const HttpResponse response = HttpClient().send(request);
        ASSERT_EQ(response.status, 200) << response.body;
    }

    test::TempDir dir;
    test::ManagedDisplay display;
    test::FakeHttpServer pages;
    std::unique_ptr<test::StartedProgram> ostrel;
    std::unique_ptr<test::StartedProgram> chromium;
};

TEST_F(BrowsingDesktopTest, APageShortlyAfterATriggerKeepsItsAddressALaterOneItsSiteAndAPrivateOneNothing) {
    // The student unlocked the computer a moment ago and opens the lecture's page.
    trigger(nowMilliseconds() - 5'000);
    startChromium(url("Lecture"));
    const std::string site = "127.0.0.1";
    ASSERT_TRUE(stored(R"({"site":")" + site + R"(","url":")" + url("Lecture") + R"("})"))
        << testing::PrintToString(tabRows());

    // Nine minutes on (the trigger moved back, as time would have moved on): the next page keeps
    // its site only.
    write("UPDATE triggers SET ts = ts - 540000");
    openTab(url("Library"));
    ASSERT_TRUE(stored(R"({"site":")" + site + R"("})")) << testing::PrintToString(tabRows());

    // A private window, opened as a launcher does, by the running browser.
    const auto handed = chromiumWith({"--incognito", url("Secret")}, false);
    EXPECT_EQ(handed.status, 0) << handed.err;
    ASSERT_TRUE(stored(R"({"excluded":true})")) << testing::PrintToString(tabRows());
    EXPECT_TRUE(test::waitUntil([&] {
        return std::ranges::any_of(pages.requests(), [](const test::RecordedRequest& request) { return request.path() == "/Secret"; });
    }));
    // Nothing of it anywhere in the store.
    test::RawDatabase raw(test::database(dir));
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM observations WHERE payload LIKE '%Secret%'"), "0");
    EXPECT_EQ(tabRows(), (std::vector<std::string>{R"({"site":")" + site + R"(","url":")" + url("Lecture") + R"("})",
                                                  R"({"site":")" + site + R"("})", R"({"excluded":true})"}));
}

} // namespace
} // namespace ostrel
