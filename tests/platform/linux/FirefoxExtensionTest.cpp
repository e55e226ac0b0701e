// Our browser extension in Debian's real Firefox ESR, headless, with a scratch profile: Firefox's
// remote control (Marionette) installs it as a temporary add-on, or the packed file for good where
// the profile lets unsigned add-ons stay; our host manifest sits in the scratch home, pages come
// from a server of ours on 127.0.0.1, and the application's socket hears the active tab at each change.

#include "core/foundation/FileDescriptor.hpp"
#include "core/foundation/Json.hpp"
#include "platform/Clock.hpp"
#include "platform/UnixSocket.hpp"
#include "platform/linux/browser/BrowserHostManifests.hpp"
#include "platform/linux/browser/BrowserReports.hpp"
#include "support/BrowserScratch.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>

namespace ostrel {
namespace {

using test::waitUntil;

constexpr const char* firefoxPath = "/usr/bin/firefox-esr";

// Firefox's remote control over TCP on 127.0.0.1: each message is its length, a colon and JSON;
// a command is [0, id, name, parameters] and its answer [1, id, error, result].
class Marionette {
public:
    explicit Marionette(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("Firefox's remote control does not answer");
        }
        receive(); // its greeting
    }

    json::Value command(const std::string& name, const json::Value& parameters) {
        const std::string body = json::encode(json::Value::array({0, ++id_, name, parameters}));
        const std::string message = std::to_string(body.size()) + ":" + body;
        if (!UnixSocket::sendAll(fd_.get(), message, deadline())) {
            throw std::runtime_error("Firefox's remote control went");
        }
        json::Value answer = receive();
        if (!answer[2].is_null()) {
            throw std::runtime_error(name + " failed: " + json::encode(answer[2]));
        }
        return answer[3];
    }

private:
    static UnixSocket::Steady::time_point deadline() { return UnixSocket::Steady::now() + test::testDeadline(std::chrono::seconds(30)); }

    json::Value receive() {
        std::string length;
        char c = 0;
        while (UnixSocket::waitFor(fd_.get(), POLLIN, deadline()) && ::recv(fd_.get(), &c, 1, 0) == 1 && c != ':') {
            length.push_back(c);
        }
        std::string body(std::stoul(length), '\0');
        for (std::size_t done = 0; done < body.size();) {
            if (!UnixSocket::waitFor(fd_.get(), POLLIN, deadline())) {
                throw std::runtime_error("Firefox's remote control stopped answering");
            }
            const ssize_t got = ::recv(fd_.get(), body.data() + done, body.size() - done, 0);
            if (got <= 0) {
                throw std::runtime_error("Firefox's remote control went");
            }
            done += static_cast<std::size_t>(got);
        }
        return json::parse(body);
    }

    FileDescriptor fd_;
    int id_ = 0;
};

class FirefoxExtensionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(firefoxPath, X_OK) != 0) {
            GTEST_SKIP() << "Debian's firefox-esr is not installed (scripts/install-deps.sh installs it)";
        }
        scratch = std::make_unique<test::BrowserScratch>(OSTREL_BROWSER_HOST);
        std::filesystem::create_directories(scratch->temp / "profile");
        std::ofstream(scratch->temp / "profile/user.js") << "user_pref(\"marionette.port\", 0);\n";
    }

    std::string url(const std::string& name) const { return scratch->url(name); }

    bool heard(const std::string& address) {
        return waitUntil([&] {
            const auto latest = scratch->reports->latest(BrowserFamily::firefox);
            return latest && !latest->report.isPrivate && latest->report.url == address;
        }, std::chrono::seconds(30));
    }

    // Starts Firefox on the scratch profile at page; gives its remote control.
    std::unique_ptr<Marionette> launchFirefox(const std::string& page = "about:blank") {
        // The port file of a run before is stale: wait for this run's.
        std::filesystem::remove(scratch->temp / "profile/MarionetteActivePort");
        scratch->browser = std::make_unique<test::StartedProgram>(
            firefoxPath,
            std::vector<std::string>{"--headless", "--marionette", "--no-remote", "--profile",
                                     (scratch->temp / "profile").string(), page},
            std::vector<std::string>{"HOME=" + (scratch->temp / "home").string(),
                                     "XDG_RUNTIME_DIR=" + (scratch->temp / "run").string(), "MOZ_HEADLESS=1",
                                     "PATH=/usr/bin:/bin"},
            std::string());
        // Firefox writes the port it chose into the profile.
        int port = 0;
        if (!waitUntil([&] {
                std::ifstream file(scratch->temp / "profile/MarionetteActivePort");
                return static_cast<bool>(file >> port);
            }, std::chrono::seconds(60))) {
            throw std::runtime_error("Firefox never opened its remote control");
        }
        auto firefox = std::make_unique<Marionette>(port);
        firefox->command("WebDriver:NewSession", json::Value::object());
        return firefox;
    }

    // Quits Firefox as a student does from its menu (which writes what it keeps of its add-ons
    // before it ends) and waits by its pid until it has gone.
    void quitFirefox(Marionette& firefox) {
        firefox.command("Marionette:Quit", {{"flags", json::Value::array({"eAttemptQuit"})}});
        EXPECT_EQ(scratch->browser->finish(std::chrono::seconds(60)).status, 0);
        scratch->browser.reset();
    }

    // Starts Firefox and installs our extension as a temporary add-on, allowed in private windows
    // or not; gives its remote control.
    std::unique_ptr<Marionette> startFirefox(bool inPrivateWindows) {
        auto firefox = launchFirefox();
        const json::Value installed = firefox->command(
            "Addon:Install",
            {{"path", OSTREL_BROWSER_EXTENSION}, {"temporary", true}, {"allowPrivateBrowsing", inPrivateWindows}});
        EXPECT_EQ(installed["value"], BrowserHostManifests::firefoxExtensionID);
        return firefox;
    }

    std::unique_ptr<test::BrowserScratch> scratch;
};

TEST_F(FirefoxExtensionTest, TheApplicationHearsTheActiveTabOfATemporaryAddOn) {
    const std::unique_ptr<Marionette> started = startFirefox(false);
    Marionette& firefox = *started;
    firefox.command("WebDriver:Navigate", {{"url", url("One")}});
    ASSERT_TRUE(heard(url("One")));
    // The address can come before the page's own title: the title follows in a report of its own.
    EXPECT_TRUE(waitUntil([&] { return scratch->reports->latest(BrowserFamily::firefox)->report.title == "One"; },
                          std::chrono::seconds(30)))
        << scratch->reports->latest(BrowserFamily::firefox)->report.title;
    EXPECT_EQ(scratch->reports->latest(BrowserFamily::firefox)->report.browser, "firefox");
    // The extension cannot tell Firefox ESR from Firefox; the host, by the program that started it, can.
    EXPECT_EQ(scratch->reports->latest(BrowserFamily::firefox)->report.desktopID, "firefox-esr");
    EXPECT_EQ(scratch->reports->latest(BrowserFamily::chromium), std::nullopt);
    // The extension said hello as it started, before any tab: the browser counts as connected
    // whether or not a window of it has the focus.
    const std::vector<std::string> lines = scratch->heard();
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
        const json::Value report = json::parse(line);
        return report.value("hello", false) && report.value("desktopId", std::string()) == "firefox-esr";
    })) << testing::PrintToString(lines);
    const std::string first = firefox.command("WebDriver:GetWindowHandle", json::Value::object())["value"];

    firefox.command("WebDriver:Navigate", {{"url", url("Two")}});
    ASSERT_TRUE(heard(url("Two")));

    // A second tab, then back to the first.
    const json::Value tab = firefox.command("WebDriver:NewWindow", {{"type", "tab"}, {"focus", true}});
    firefox.command("WebDriver:SwitchToWindow", {{"handle", tab["handle"]}, {"focus", true}});
    firefox.command("WebDriver:Navigate", {{"url", url("Three")}});
    ASSERT_TRUE(heard(url("Three")));
    firefox.command("WebDriver:SwitchToWindow", {{"handle", first}, {"focus", true}});
    ASSERT_TRUE(heard(url("Two")));
}

// The way install.html gives: where Firefox does not require signed add-ons (ESR with
// xpinstall.signatures.required false), the packed ostrel.xpi installed from its file stays
// installed, and runs again at the next start of the same profile with nothing done.
TEST_F(FirefoxExtensionTest, ThePackedAddOnInstalledFromItsFileRunsAgainAfterARestart) {
    std::ofstream(scratch->temp / "profile/user.js", std::ios::app) << "user_pref(\"xpinstall.signatures.required\", false);\n";
    {
        const std::unique_ptr<Marionette> firefox = launchFirefox();
        // What about:addons' "Install Add-on From File" does with the file.
        const json::Value installed =
            firefox->command("Addon:Install", {{"path", OSTREL_BROWSER_XPI}, {"temporary", false}});
        EXPECT_EQ(installed["value"], BrowserHostManifests::firefoxExtensionID);
        firefox->command("WebDriver:Navigate", {{"url", url("One")}});
        ASSERT_TRUE(heard(url("One")));
        quitFirefox(*firefox);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch->temp / "profile/extensions" /
                                                 (std::string(BrowserHostManifests::firefoxExtensionID) + ".xpi")));

    // The same profile again, opened at another page: no installing this time.
    const std::unique_ptr<Marionette> again = launchFirefox(url("Two"));
    EXPECT_TRUE(heard(url("Two"))) << testing::PrintToString(scratch->heard());
    again->command("WebDriver:Navigate", {{"url", url("Three")}});
    EXPECT_TRUE(heard(url("Three"))) << testing::PrintToString(scratch->heard());
}

TEST_F(FirefoxExtensionTest, APrivateWindowTellsOnlyThatItIsPrivate) {
    const std::unique_ptr<Marionette> firefox = startFirefox(true);
    scratch->machine.launch("firefox-esr");
    firefox->command("WebDriver:Navigate", {{"url", url("One")}});
    ASSERT_TRUE(heard(url("One")));

    const json::Value window = firefox->command("WebDriver:NewWindow", {{"type", "window"}, {"focus", true}, {"private", true}});
    firefox->command("WebDriver:SwitchToWindow", {{"handle", window["handle"]}, {"focus", true}});
    firefox->command("WebDriver:Navigate", {{"url", url("Secret")}});
    ASSERT_TRUE(waitUntil([&] { return scratch->frontTab("firefox-esr") == ScriptResult::success("private"); },
                          std::chrono::seconds(30)))
        << testing::PrintToString(scratch->heard());

    const test::StartedProgram::Result status = scratch->statusFrom(OSTREL_DEV_PATH);
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find(R"("private":true)"), std::string::npos) << status.out;
    EXPECT_EQ(status.out.find("Secret"), std::string::npos) << status.out;
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<std::string> lines = scratch->heard();
        return !lines.empty() && json::parse(lines.back()).value("private", false);
    }));
    for (const std::string& line : scratch->heard()) {
        EXPECT_EQ(line.find("Secret"), std::string::npos) << line;
    }
    EXPECT_TRUE(scratch->asked("Secret"));
}

} // namespace
} // namespace ostrel
