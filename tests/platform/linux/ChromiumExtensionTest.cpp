// Our browser extension in Debian's real Chromium, headless, with a scratch profile: the extension
// loaded unpacked, our host manifest in the profile, pages from a server of ours on 127.0.0.1, and
// what the application's socket hears at each tab switch.

#include "platform/Clock.hpp"
#include "platform/HttpClient.hpp"
#include "support/BrowserScratch.hpp"
#include "support/StartedProgram.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <optional>

#include <csignal>
#include <fstream>
#include <unistd.h>

namespace ostrel {
namespace {

using test::waitUntil;

constexpr const char* chromiumPath = "/usr/bin/chromium";

class ChromiumExtensionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(chromiumPath, X_OK) != 0) {
            GTEST_SKIP() << "Debian's chromium is not installed (scripts/install-deps.sh installs it)";
        }
        scratch = std::make_unique<test::BrowserScratch>(OSTREL_BROWSER_HOST);
    }

    std::string url(const std::string& name) const { return scratch->url(name); }

    // Lets our extension into private windows, as the user does on the browser's extensions page:
    // the profile's preferences say so before the browser first starts, and it keeps them for an
    // unpacked extension of the pinned id.
    void allowInPrivateWindows() {
        const std::filesystem::path folder = scratch->temp / "home/.config/chromium/Default";
        std::filesystem::create_directories(folder);
        const json::Value settings{
            {"extensions", {{"settings", {{BrowserHostManifests::chromiumExtensionID, {{"incognito", true}}}}}}}};
        std::ofstream(folder / "Preferences") << json::encode(settings);
    }

    void startChromium(const std::string& first, const std::vector<std::string>& more = {}) {
        const std::filesystem::path profile = scratch->temp / "home/.config/chromium";
        std::vector<std::string> arguments{"--headless=new",
                                           "--user-data-dir=" + profile.string(),
                                           "--load-extension=" OSTREL_BROWSER_EXTENSION,
                                           "--disable-extensions-except=" OSTREL_BROWSER_EXTENSION,
                                           "--remote-debugging-port=0",
                                           "--no-first-run",
                                           "--no-default-browser-check",
                                           "--disable-gpu"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        arguments.push_back(first);
        if (::geteuid() == 0) {
            arguments.insert(arguments.begin(), "--no-sandbox"); // Chromium's sandbox refuses root
        }
        scratch->browser = std::make_unique<test::StartedProgram>(
            chromiumPath, arguments,
            std::vector<std::string>{"HOME=" + (scratch->temp / "home").string(), "XDG_CONFIG_HOME=" + (scratch->temp / "home/.config").string(),
                                     "XDG_RUNTIME_DIR=" + (scratch->temp / "run").string(), "PATH=/usr/bin:/bin"},
            std::string());
        // Chromium writes the port it chose into the profile.
        ASSERT_TRUE(waitUntil([&] {
            std::ifstream file(profile / "DevToolsActivePort");
            return static_cast<bool>(file >> devtoolsPort);
        }, std::chrono::seconds(30)));
    }

    json::Value devtools(const std::string& method, const std::string& path) {
        HttpRequest request;
        request.method = method;
        request.url = "http://127.0.0.1:" + std::to_string(devtoolsPort) + path;
        request.timeout = 10;
        const HttpResponse response = http.send(request);
        EXPECT_EQ(response.status, 200) << path << ": " << response.body;
        try {
            return json::parse(response.body);
        } catch (const json::DecodingError&) {
            return nullptr; // activate answers in plain text
        }
    }

    // Waits until the application heard that the active tab of the focused window is at address.
    bool heard(const std::string& address) {
        return waitUntil([&] {
            const auto latest = scratch->reports->latest(BrowserFamily::chromium);
            return latest && !latest->report.isPrivate && latest->report.url == address && latest->report.windowFocused;
        }, std::chrono::seconds(30));
    }

    std::unique_ptr<test::BrowserScratch> scratch;
    HttpClient http;
    int devtoolsPort = 0;
};

TEST_F(ChromiumExtensionTest, TheApplicationHearsTheActiveTabAtEachSwitch) {
    startChromium(url("One"));
    ASSERT_TRUE(heard(url("One")));
    // The address can come before the page's own title has loaded: the title follows in a report of its own.
    EXPECT_TRUE(waitUntil([&] { return scratch->reports->latest(BrowserFamily::chromium)->report.title == "One"; },
                          std::chrono::seconds(30)))
        << scratch->reports->latest(BrowserFamily::chromium)->report.title;
    EXPECT_GE(scratch->reports->connectedHosts(BrowserFamily::chromium), 1);
    // The host knew the browser that started it: Debian's chromium, by its program.
    EXPECT_EQ(scratch->reports->latest(BrowserFamily::chromium)->report.desktopID, "chromium");

    const json::Value two = devtools("PUT", "/json/new?" + url("Two"));
    ASSERT_TRUE(heard(url("Two")));

    // Back to the first tab.
    std::string firstID;
    for (const json::Value& target : devtools("GET", "/json/list")) {
        if (target.value("url", "") == url("One")) {
            firstID = target.value("id", "");
        }
    }
    ASSERT_FALSE(firstID.empty());
    devtools("GET", "/json/activate/" + firstID);
    ASSERT_TRUE(heard(url("One")));

    devtools("GET", "/json/activate/" + two.value("id", ""));
    ASSERT_TRUE(heard(url("Two")));
}

TEST_F(ChromiumExtensionTest, APrivateWindowTellsOnlyThatItIsPrivate) {
    allowInPrivateWindows();
    scratch->machine.launch("chromium");
    // Headless, a private window is one of a browser started private; a page opened through the
    // remote control then goes to a normal window beside it.
    startChromium(url("Secret"), {"--incognito"});
    ASSERT_TRUE(waitUntil([&] { return scratch->frontTab("chromium") == ScriptResult::success("private"); },
                          std::chrono::seconds(30)))
        << testing::PrintToString(scratch->heard());
    // The lines reach the record a moment after the role has them; the extension's hello, which
    // names only the browser, comes before the first report.
    const auto firstReport = [&]() -> std::optional<std::string> {
        for (const std::string& line : scratch->heard()) {
            if (!json::parse(line).value("hello", false)) {
                return line;
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return firstReport().has_value(); }));
    const std::string privateLine = *firstReport();
    EXPECT_EQ(json::parse(privateLine), (json::Value{{"family", "chromium"}, {"desktopId", "chromium"}, {"private", true}}));

    // The dev tool asked while it is in front.
    const test::StartedProgram::Result status = scratch->statusFrom(OSTREL_DEV_PATH);
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find(R"("private":true)"), std::string::npos) << status.out;

    devtools("PUT", "/json/new?" + url("One"));
    ASSERT_TRUE(heard(url("One")));
    EXPECT_TRUE(waitUntil([&] { return scratch->frontTab("chromium") == ScriptResult::success(url("One")); }));

    // Nothing of the private window but its privacy anywhere: not in a line the application's
    // socket read, not in what the dev tool printed.
    for (const std::string& line : scratch->heard()) {
        EXPECT_EQ(line.find("Secret"), std::string::npos) << line;
    }
    EXPECT_EQ(status.out.find("Secret"), std::string::npos) << status.out;
    // And the browser did show it: the page was asked for.
    EXPECT_TRUE(scratch->asked("Secret"));
}

} // namespace
} // namespace ostrel
