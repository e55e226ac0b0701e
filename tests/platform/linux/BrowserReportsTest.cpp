// The application's end of our browser extension: the socket's folder and file modes, reports
// kept per browser family, a peer of another user refused, and a connection that says no report.

#include "platform/UnixSocket.hpp"
#include "platform/linux/BrowserReports.hpp"
#include "support/FakeBrowserHost.hpp"
#include "support/LogCapture.hpp"
#include "support/StoppedClock.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ostrel {
namespace {

using test::TempDir;
using test::waitUntil;

constexpr Date reportsNow = 1'757'916'000.0;

mode_t socketModeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

BrowserReport chromiumTab(std::string url) {
    return {BrowserFamily::chromium, false, "chromium", true, std::move(url), "A page"};
}

using FakeHost = test::FakeBrowserHost;

TEST(BrowserReportsTest, MakesAPrivateFolderAndAnOwnerOnlySocket) {
    TempDir temp;
    const test::StoppedClock clock(reportsNow);
    // A folder left open by someone's mistake is made private again.
    std::filesystem::create_directories(temp / "ostrel");
    ::chmod((temp / "ostrel").c_str(), 0755);
    {
        BrowserReports reports(temp / "ostrel", clock);
        EXPECT_EQ(reports.socketPath(), temp / "ostrel" / "browser.sock");
        EXPECT_EQ(socketModeOf(temp / "ostrel"), 0700u);
        EXPECT_EQ(socketModeOf(reports.socketPath()), 0600u);
        struct stat info {};
        ASSERT_EQ(::lstat(reports.socketPath().c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
    }
    // The socket goes with it; nothing else was ever written there.
    EXPECT_TRUE(test::namesIn(temp / "ostrel").empty());
}

TEST(BrowserReportsTest, KeepsTheLatestReportOfEachFamilyAndWhenItsHostLastTalked) {
    TempDir temp;
    const test::StoppedClock clock(reportsNow);
    BrowserReports reports(temp / "ostrel", clock);
    EXPECT_EQ(reports.latest(BrowserFamily::chromium), std::nullopt);
    EXPECT_EQ(reports.lastContact(BrowserFamily::chromium), std::nullopt);

    FakeHost chromium(reports.socketPath());
    FakeHost firefox(reports.socketPath());
    // A report split across writes arrives whole.
    const std::string line = chromiumTab("https://one.example/").line() + "\n";
    ASSERT_TRUE(chromium.sendBytes(line.substr(0, 10)));
    ASSERT_TRUE(chromium.sendBytes(line.substr(10) + chromiumTab("https://two.example/").line() + "\n"));
    ASSERT_TRUE(firefox.sendBytes(BrowserReport{BrowserFamily::firefox, true, "", false, "", ""}.line() + "\n"));

    ASSERT_TRUE(waitUntil([&] {
        const auto latest = reports.latest(BrowserFamily::chromium);
        return latest && latest->report.url == "https://two.example/" && reports.latest(BrowserFamily::firefox);
    }));
    EXPECT_EQ(reports.latest(BrowserFamily::chromium)->receivedAt, reportsNow);
    EXPECT_TRUE(reports.latest(BrowserFamily::firefox)->report.isPrivate);
    EXPECT_EQ(reports.lastContact(BrowserFamily::chromium), reportsNow);
}

TEST(BrowserReportsTest, TwoBrowsersOfOneFamilyKeepTheirOwnReports) {
    TempDir temp;
    const test::StoppedClock clock(reportsNow);
    std::vector<BrowserReport> heard;
    std::mutex heardLock;
    BrowserReports reports(temp / "ostrel", clock, [&](const BrowserReport& report) {
        std::lock_guard guard(heardLock);
        heard.push_back(report);
    });
    BrowserReport chromium = chromiumTab("https://chromium.example/");
    chromium.desktopID = "chromium";
    BrowserReport chrome = chromiumTab("https://chrome.example/");
    chrome.desktopID = "google-chrome";
    auto chromeHost = std::make_unique<FakeHost>(reports.socketPath());
    FakeHost chromiumHost(reports.socketPath());
    ASSERT_TRUE(chromeHost->send(chrome));
    ASSERT_TRUE(waitUntil([&] { return reports.latest(std::string_view("google-chrome")).has_value(); }));
    ASSERT_TRUE(chromiumHost.send(chromium));
    ASSERT_TRUE(waitUntil([&] { return reports.latest(std::string_view("chromium")).has_value(); }));

    // Neither overwrote the other; the family's latest is the one that came last.
    EXPECT_EQ(reports.latest(std::string_view("google-chrome"))->report, chrome);
    EXPECT_EQ(reports.latest(std::string_view("chromium"))->report, chromium);
    EXPECT_EQ(reports.latest(BrowserFamily::chromium)->report, chromium);
    EXPECT_EQ(reports.connectedHosts(BrowserFamily::chromium), 2);
    EXPECT_EQ(reports.connectedHosts(std::string_view("google-chrome")), 1);
    {
        std::lock_guard guard(heardLock);
        EXPECT_EQ(heard, (std::vector<BrowserReport>{chrome, chromium}));
    }

    // One browser's host going leaves the other connected.
    chromeHost.reset();
    ASSERT_TRUE(waitUntil([&] { return reports.connectedHosts(std::string_view("google-chrome")) == 0; }));
    EXPECT_EQ(reports.connectedHosts(std::string_view("chromium")), 1);
    EXPECT_EQ(reports.latest(std::string_view("google-chrome"))->report.url, "https://chrome.example/");

    const json::Value status = reports.statusJSON();
    EXPECT_EQ(status["chromium"]["browsers"]["google-chrome"]["report"]["url"], "https://chrome.example/");
    EXPECT_EQ(status["chromium"]["browsers"]["google-chrome"]["connected"], false);
    EXPECT_EQ(status["chromium"]["browsers"]["chromium"]["report"]["desktopId"], "chromium");
    EXPECT_EQ(status["chromium"]["connected"], true);
    EXPECT_EQ(status["firefox"]["browsers"], json::Value::object());
}

TEST(BrowserReportsTest, ALineThatIsNoReportEndsItsConnectionAndKeepsTheReportBefore) {
    const std::string lines[] = {
        "not json\n",
        R"({"family":"opera","private":true})" "\n",
        R"({"family":"chromium","browser":"chromium","windowFocused":"yes","url":"","title":""})" "\n",
        std::string(BrowserReports::maxLine + 10, 'x'),
    };
    for (const std::string& bad : lines) {
        SCOPED_TRACE(bad.substr(0, 60));
        TempDir temp;
        const test::StoppedClock clock(reportsNow);
        BrowserReports reports(temp / "ostrel", clock);
        FakeHost host(reports.socketPath());
        ASSERT_TRUE(host.sendBytes(chromiumTab("https://kept.example/").line() + "\n"));
        const test::LogCapture log;
        host.sendBytes(bad);
        host.sendBytes(chromiumTab("https://after.example/").line() + "\n");
        // The connection is closed on the bad line, with a log line: what follows is never read.
        ASSERT_TRUE(waitUntil([&] {
            for (const LogEntry& entry : log.entries()) {
                if (entry.category == "browser" && entry.message.find("connection was closed") != std::string::npos) {
                    return true;
                }
            }
            return false;
        }));
        EXPECT_EQ(reports.latest(BrowserFamily::chromium)->report.url, "https://kept.example/");
        // Another connection is served as before.
        FakeHost next(reports.socketPath());
        ASSERT_TRUE(next.sendBytes(chromiumTab("https://next.example/").line() + "\n"));
        ASSERT_TRUE(waitUntil([&] { return reports.latest(BrowserFamily::chromium)->report.url == "https://next.example/"; }));
    }
}

TEST(BrowserReportsTest, NeverTakesOverASocketSomeoneListensAtAndTellsItsStateWhenAsked) {
    TempDir temp;
    const test::StoppedClock clock(reportsNow);
    BrowserReports running(temp / "ostrel", clock);
    EXPECT_THROW(BrowserReports(temp / "ostrel", clock), UnixSocketError);

    FakeHost chromium(running.socketPath());
    FakeHost firefox(running.socketPath());
    ASSERT_TRUE(chromium.sendBytes(chromiumTab("https://state.example/").line() + "\n"));
    ASSERT_TRUE(firefox.sendBytes(BrowserReport{BrowserFamily::firefox, true}.line() + "\n"));
    ASSERT_TRUE(waitUntil([&] {
        return running.latest(BrowserFamily::firefox).has_value() && running.latest(BrowserFamily::chromium).has_value();
    }));
    const std::optional<json::Value> status = BrowserReports::askStatus(running.socketPath());
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, running.statusJSON());
    EXPECT_EQ((*status)["chromium"]["connected"], true);
    EXPECT_EQ((*status)["chromium"]["report"]["url"], "https://state.example/");
    EXPECT_EQ((*status)["firefox"]["report"], (json::Value{{"family", "firefox"}, {"private", true}}));
    // Whoever asked is no host: the families' connections stay as they were.
    EXPECT_EQ(running.connectedHosts(BrowserFamily::chromium), 1);
    EXPECT_EQ(running.connectedHosts(BrowserFamily::firefox), 1);
    EXPECT_EQ(BrowserReports::askStatus(temp / "nobody.sock"), std::nullopt);
}

TEST(BrowserReportsTest, OnlyThePeersOwnUserIsAccepted) {
    // The judgement itself, for any pair of users.
    const struct {
        uid_t peer;
        uid_t own;
        bool accepted;
    } cases[] = {{1000, 1000, true}, {0, 1000, false}, {1001, 1000, false}, {1000, 0, false}, {0, 0, true}};
    for (const auto& c : cases) {
        ucred peer{};
        peer.uid = c.peer;
        EXPECT_EQ(UnixSocket::acceptsPeer(peer, c.own), c.accepted) << c.peer << " to " << c.own;
    }
}

TEST(BrowserReportsTest, APeerOfAnotherUserIsClosedUnread) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a second user can only be taken by root; the judgement is tested on its own above";
    }
    TempDir temp;
    const test::StoppedClock clock(reportsNow);
    BrowserReports reports(temp / "ostrel", clock);
    // Open the modes, so that only the credentials check stands between the other user and us.
    ::chmod(temp.path().c_str(), 0755);
    ::chmod((temp / "ostrel").c_str(), 0755);
    ::chmod(reports.socketPath().c_str(), 0666);
    const std::string line = chromiumTab("https://intruder.example/").line() + "\n";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // nobody:nogroup
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        const auto fd = UnixSocket::connectTo(reports.socketPath());
        if (!fd) {
            ::_exit(3);
        }
        UnixSocket::sendAll(fd->get(), line, UnixSocket::Steady::now() + std::chrono::seconds(5));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(waitUntil([&] { return reports.refusedPeers() == 1; }));
    EXPECT_EQ(reports.latest(BrowserFamily::chromium), std::nullopt);
    EXPECT_EQ(reports.lastContact(BrowserFamily::chromium), std::nullopt);
}

TEST(BrowserReportsTest, RefusesAFolderOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    TempDir temp;
    const test::StoppedClock clock(reportsNow);
    std::filesystem::create_directories(temp / "ostrel");
    ASSERT_EQ(::chown((temp / "ostrel").c_str(), 65534, 65534), 0);
    EXPECT_THROW(BrowserReports(temp / "ostrel", clock), UnixSocketError);
}

} // namespace
} // namespace ostrel
