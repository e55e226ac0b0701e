// ostrel-browser-host as a browser runs it: framed messages on its standard input, reports handed
// to the application's socket (also while other peers crowd it), and an end with a log line at the
// first malformed message. It writes no file anywhere.

#include "platform/BrowserDesktopIds.hpp"
#include "platform/UnixSocket.hpp"
#include "platform/linux/browser/BrowserHostManifests.hpp"
#include "platform/linux/browser/BrowserReports.hpp"
#include "platform/linux/browser/NativeMessaging.hpp"
#include "support/StartedProgram.hpp"
#include "support/StoppedClock.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace ostrel {
namespace {

using test::StartedProgram;
using test::TempDir;
using test::waitUntil;

constexpr Date hostNow = 1'757'916'000.0;
const std::string chromiumOrigin = std::string("chrome-extension://") + BrowserHostManifests::chromiumExtensionID + "/";

std::string tabMessage(const std::string& url) {
    return R"({"browser":"chromium","windowFocused":true,"incognito":false,"url":")" + url +
           R"(","title":"A page"})";
}

// A scratch runtime folder with the application's socket, a scratch home, and the host started
// as a browser of the family its arguments say would start it.
class BrowserHostTest : public ::testing::Test {
protected:
    BrowserHostTest() : reports(temp / "run" / "ostrel", clock) { std::filesystem::create_directories(temp / "home"); }

    std::unique_ptr<StartedProgram> startHost(const std::vector<std::string>& arguments) {
        return std::make_unique<StartedProgram>(
            OSTREL_BROWSER_HOST, arguments,
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + (temp / "run").string(), "HOME=" + (temp / "home").string()},
            StartedProgram::OpenInput{});
    }

    // The host of a Chromium-family browser whose runtime folder is runtime, where nobody listens yet.
    static std::unique_ptr<StartedProgram> startHostBefore(const TempDir& runtime) {
        return std::make_unique<StartedProgram>(OSTREL_BROWSER_HOST, std::vector<std::string>{chromiumOrigin},
                                                std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime.path().string()},
                                                StartedProgram::OpenInput{});
    }

    // Everything under the scratch folders but the application's socket: the host's files, if any.
    std::vector<std::filesystem::path> filesBesideTheSocket() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) {
            if (!entry.is_directory() && entry.path() != reports.socketPath()) {
                files.push_back(entry.path());
            }
        }
        return files;
    }

    TempDir temp;
    const test::StoppedClock clock{hostNow};
    BrowserReports reports;
};

TEST_F(BrowserHostTest, HandsEachReportToTheApplicationAndWritesNoFile) {
    const auto host = startHost({chromiumOrigin});
    // The first message split inside its length, the second inside its body.
    const std::string first = NativeMessaging::frame(tabMessage("https://one.example/a"));
    ASSERT_TRUE(host->writeInput(first.substr(0, 2)));
    ASSERT_TRUE(host->writeInput(first.substr(2)));
    ASSERT_TRUE(waitUntil([&] {
        const auto latest = reports.latest(BrowserFamily::chromium);
        return latest && latest->report.url == "https://one.example/a";
    }));
    const std::string second = NativeMessaging::frame(R"({"private":true,"url":"https://secret.example/"})");
    ASSERT_TRUE(host->writeInput(second.substr(0, 9)));
    ASSERT_TRUE(host->writeInput(second.substr(9)));
    ASSERT_TRUE(waitUntil([&] { return reports.latest(BrowserFamily::chromium)->report.isPrivate; }));
    // Nothing of the private window but its privacy reached the application.
    EXPECT_EQ(reports.latest(BrowserFamily::chromium)->report, (BrowserReport{BrowserFamily::chromium, true}));

    host->closeInput();
    const StartedProgram::Result result = host->finish();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(filesBesideTheSocket().empty());
}

TEST_F(BrowserHostTest, FirefoxsArgumentsMakeItAFirefoxReport) {
    const auto host = startHost({(temp / "home/.mozilla/native-messaging-hosts/org.ostrel.browser_host.json").string(),
                                 BrowserHostManifests::firefoxExtensionID});
    ASSERT_TRUE(host->writeInput(NativeMessaging::frame(tabMessage("https://fox.example/"))));
    ASSERT_TRUE(waitUntil([&] { return reports.latest(BrowserFamily::firefox).has_value(); }));
    EXPECT_EQ(reports.latest(BrowserFamily::chromium), std::nullopt);
    host->closeInput();
    EXPECT_EQ(host->finish().status, 0);
}

TEST_F(BrowserHostTest, EachReportSaysWhichBrowserSentIt) {
    // Started by a program that is no browser (this test), the host goes by the name the
    // extension gives its browser, as long as it is a browser of the family that started it.
    const struct {
        std::vector<std::string> arguments;
        std::string browser;
        std::string desktopID;
        BrowserFamily family;
    } cases[] = {
        {{chromiumOrigin}, "google-chrome", "google-chrome", BrowserFamily::chromium},
        {{chromiumOrigin}, "brave-browser", "brave-browser", BrowserFamily::chromium},
        {{chromiumOrigin}, "chromium", "chromium", BrowserFamily::chromium},
        {{chromiumOrigin}, "firefox", "", BrowserFamily::chromium},
        {{chromiumOrigin}, "an-unknown-fork", "", BrowserFamily::chromium},
        {{"/home/x/.mozilla/native-messaging-hosts/org.ostrel.browser_host.json", BrowserHostManifests::firefoxExtensionID},
         "firefox", "firefox", BrowserFamily::firefox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.browser);
        const auto host = startHost(c.arguments);
        const std::string url = "https://" + c.browser + ".example/";
        ASSERT_TRUE(host->writeInput(NativeMessaging::frame(
            R"({"browser":")" + c.browser + R"(","windowFocused":true,"incognito":false,"url":")" + url + R"(","title":"t"})")));
        ASSERT_TRUE(waitUntil([&] {
            const auto latest = reports.latest(c.family);
            return latest && latest->report.url == url;
        }));
        EXPECT_EQ(reports.latest(c.family)->report.desktopID, c.desktopID);
        host->closeInput();
        EXPECT_EQ(host->finish().status, 0);
    }
    // The program of the process that started the host names the browser outright.
    for (const auto& [program, browser] : std::vector<std::pair<std::string, std::string>>{
             {"/usr/lib/chromium/chromium", "chromium"},
             {"/opt/google/chrome/chrome", "google-chrome"},
             {"/opt/microsoft/msedge/msedge", "microsoft-edge"},
             {"/usr/lib/firefox-esr/firefox-esr", "firefox-esr"},
             {"/usr/bin/bash", ""}}) {
        EXPECT_EQ(BrowserDesktopIds::fromExecutable(program).value_or(""), browser) << program;
    }
}

TEST_F(BrowserHostTest, TheFirstMalformedMessageEndsItWithALogLine) {
    std::string overCap(4, '\0');
    const std::uint32_t length = NativeMessaging::maxMessage + 1;
    std::memcpy(overCap.data(), &length, sizeof length);
    const struct {
        const char* what;
        std::string bytes;
        const char* said;
    } cases[] = {
        {"not JSON", NativeMessaging::frame("{\"browser\":"), "no report"},
        {"a report without its address", NativeMessaging::frame(R"({"browser":"chromium","windowFocused":true,"incognito":false,"title":"t"})"), "\"url\""},
        {"a length over the cap", overCap + "{}", "over the limit"},
        {"a stream ending inside a message", NativeMessaging::frame(tabMessage("https://x.example/")).substr(0, 12), "ended inside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto host = startHost({chromiumOrigin});
        host->writeInput(c.bytes);
        host->closeInput();
        const StartedProgram::Result result = host->finish();
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_EQ(reports.latest(BrowserFamily::chromium), std::nullopt);
    }
    EXPECT_TRUE(filesBesideTheSocket().empty());
}

TEST_F(BrowserHostTest, AHostStartedBeforeTheApplicationReachesItOnceItListens) {
    const TempDir elsewhere;
    const auto host = startHostBefore(elsewhere);
    // Nobody listens yet: the host goes on reading, and the report is not kept for later.
    ASSERT_TRUE(host->writeInput(NativeMessaging::frame(tabMessage("https://early.example/"))));
    {
        BrowserReports late(elsewhere / "ostrel", clock);
        // Each report tries again: once the application listens, the next one arrives.
        ASSERT_TRUE(waitUntil([&] {
            host->writeInput(NativeMessaging::frame(tabMessage("https://arrives.example/")));
            const auto latest = late.latest(BrowserFamily::chromium);
            return latest && latest->report.url == "https://arrives.example/";
        }));
    }
    host->closeInput();
    EXPECT_EQ(host->finish().status, 0);
}

TEST_F(BrowserHostTest, AnApplicationThatStartsAfterItOrAgainHearsTheVeryNextReport) {
    const TempDir elsewhere;
    const auto host = startHostBefore(elsewhere);
    ASSERT_TRUE(host->writeInput(NativeMessaging::frame(tabMessage("https://before.example/"))));
    // Each report is sent once, as the extension does: every one after the application listens
    // must arrive, including the first after it started again.
    for (const char* url : {"https://first.example/", "https://again.example/"}) {
        SCOPED_TRACE(url);
        BrowserReports application(elsewhere / "ostrel", clock);
        ASSERT_TRUE(host->writeInput(NativeMessaging::frame(tabMessage(url))));
        EXPECT_TRUE(waitUntil([&] {
            const auto latest = application.latest(BrowserFamily::chromium);
            return latest && latest->report.url == url;
        }));
    }
    host->closeInput();
    EXPECT_EQ(host->finish().status, 0);
}

// Peers that hold the application's socket without a word, or dribble a line out a byte at a
// time, take more than every slot it has: the real host's reports still arrive, a status question
// is still answered, and the dawdlers are let go of while the host stays connected.
TEST_F(BrowserHostTest, SilentAndDribblingPeersNeverShutOutAHostOrAQuestion) {
    constexpr int silentCount = 16;
    constexpr int dribblerCount = 4;
    std::vector<FileDescriptor> silent;
    for (int index = 0; index < silentCount; ++index) {
        auto fd = UnixSocket::connectTo(reports.socketPath());
        ASSERT_TRUE(fd);
        silent.push_back(std::move(*fd));
    }
    ASSERT_TRUE(waitUntil([&] { return reports.traffic().accepted == silentCount; }));
    // Each dribbler sends the next byte of a report only when a tenth of a second went by since its
    // last: its line is still unfinished when the host comes.
    struct Dribbler {
        FileDescriptor fd;
        std::size_t sent = 0;
        std::chrono::steady_clock::time_point last{};
    };
    const std::string line = BrowserReport{BrowserFamily::firefox, true}.line() + "\n";
    std::vector<Dribbler> dribblers;
    for (int index = 0; index < dribblerCount; ++index) {
        auto fd = UnixSocket::connectTo(reports.socketPath());
        ASSERT_TRUE(fd);
        dribblers.push_back({std::move(*fd)});
    }
    const auto dribble = [&] {
        const auto now = std::chrono::steady_clock::now();
        for (Dribbler& dribbler : dribblers) {
            if (dribbler.sent + 1 < line.size() && now - dribbler.last >= std::chrono::milliseconds(100) &&
                ::send(dribbler.fd.get(), line.data() + dribbler.sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
                ++dribbler.sent;
                dribbler.last = now;
            }
        }
    };
    ASSERT_TRUE(waitUntil([&] {
        dribble();
        const BrowserReports::Traffic traffic = reports.traffic();
        return traffic.accepted + traffic.turnedAway == silentCount + dribblerCount;
    }));

    const auto host = startHost({chromiumOrigin});
    ASSERT_TRUE(host->writeInput(NativeMessaging::frame(tabMessage("https://through.example/"))));
    ASSERT_TRUE(waitUntil([&] {
        dribble();
        const auto latest = reports.latest(BrowserFamily::chromium);
        return latest && latest->report.url == "https://through.example/";
    })) << "the host's report was lost";
    dribble();
    const std::optional<json::Value> status = BrowserReports::askStatus(reports.socketPath());
    ASSERT_TRUE(status) << "the status question went unanswered";
    EXPECT_EQ((*status)["chromium"]["report"]["url"], "https://through.example/");

    // Every dawdler is let go of within a few seconds; the host's connection, quiet between its
    // reports, is kept, and its next report comes on it.
    ASSERT_TRUE(waitUntil([&] {
        dribble();
        return std::ranges::none_of(silent, [](const FileDescriptor& fd) { return UnixSocket::isOpen(fd.get()); }) &&
               std::ranges::none_of(dribblers, [](const Dribbler& d) { return UnixSocket::isOpen(d.fd.get()); });
    }));
    EXPECT_EQ(reports.latest(BrowserFamily::firefox), std::nullopt) << "no dribbled line was ever whole";
    EXPECT_EQ(reports.traffic().connected, 1);
    EXPECT_EQ(reports.connectedHosts(std::string_view("chromium")), 1);
    const int accepted = reports.traffic().accepted;
    ASSERT_TRUE(host->writeInput(NativeMessaging::frame(tabMessage("https://later.example/"))));
    ASSERT_TRUE(waitUntil([&] { return reports.latest(BrowserFamily::chromium)->report.url == "https://later.example/"; }));
    EXPECT_EQ(reports.traffic().accepted, accepted) << "the host had to connect again";
    host->closeInput();
    EXPECT_EQ(host->finish().status, 0);
}

// The extension says hello as it starts; the host keeps in touch by itself: an application that
// starts after it, or again, counts the browser as connected with no report of a tab, so a browser
// without the focus is not taken for one without the extension.
TEST_F(BrowserHostTest, AnApplicationThatStartsAgainHearsTheHostsHelloWithoutAReport) {
    const TempDir elsewhere;
    const auto host = startHostBefore(elsewhere);
    ASSERT_TRUE(host->writeInput(NativeMessaging::frame(R"({"hello":true,"browser":"chromium"})")));
    for (const char* start : {"after the host", "again"}) {
        SCOPED_TRACE(start);
        BrowserReports application(elsewhere / "ostrel", clock);
        EXPECT_TRUE(waitUntil([&] { return application.connectedHosts("chromium") == 1; }));
        EXPECT_FALSE(application.latest(BrowserFamily::chromium).has_value()) << "a hello is no tab";
    }
    host->closeInput();
    EXPECT_EQ(host->finish().status, 0);
}

} // namespace
} // namespace ostrel
