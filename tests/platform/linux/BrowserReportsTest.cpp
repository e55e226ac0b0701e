// The application's end of our browser extension: the socket's folder and file modes, reports
// kept per browser family, a peer of another user refused, a connection that says no report, and
// peers that never read, come by the thousand or name thousands of browsers.

#include "platform/UnixSocket.hpp"
#include "platform/linux/browser/BrowserReports.hpp"
#include "support/FakeBrowserHost.hpp"
#include "support/LogCapture.hpp"
#include "support/StoppedClock.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

constexpr std::string_view askStatusLine = "{\"ask\":\"status\"}\n";

// Bytes waiting in a socket's receive queue, and bytes it sent that its peer has not read yet.
int unreadIn(int fd) {
    int bytes = 0;
    return ::ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
}
int unreadByPeer(int fd) {
    int bytes = 0;
    return ::ioctl(fd, TIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

// A peer that asks for the state again and again and never reads an answer: once the application
// has read its questions and begun answering, it is stuck on that peer if it ever waits for one.
FileDescriptor stuckAsker(const std::filesystem::path& socket) {
    std::optional<FileDescriptor> fd = UnixSocket::connectTo(socket);
    EXPECT_TRUE(fd);
    if (!fd) {
        return FileDescriptor(-1);
    }
    std::string questions;
    for (int i = 0; i < 100; ++i) {
        questions += askStatusLine;
    }
    EXPECT_TRUE(UnixSocket::sendAll(fd->get(), questions, UnixSocket::Steady::now() + std::chrono::seconds(5)));
    const int raw = fd->get();
    EXPECT_TRUE(waitUntil([&] { return unreadByPeer(raw) == 0 && unreadIn(raw) > 0; }));
    return std::move(*fd);
}

int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

int linesSaying(const test::LogCapture& log, std::string_view words) {
    int count = 0;
    for (const LogEntry& entry : log.entries()) {
        count += entry.category == "browser" && entry.message.find(words) != std::string::npos ? 1 : 0;
    }
    return count;
}

// Another process that makes count connections to a socket and holds them until it is let go: the
// application's descriptors are this process's, so the flood's own must be elsewhere. It connects
// when told to go, says so, and ends when let go (or when this goes: it is killed by its pid).
class Flood {
public:
    Flood(const std::filesystem::path& socket, int count) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socket.string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        int up[2];
        int down[2];
        if (::pipe2(up, O_CLOEXEC) != 0 || ::pipe2(down, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipes for the flood");
        }
        std::vector<int> held(static_cast<std::size_t>(count), -1);
        const auto until = UnixSocket::Steady::now() + test::testDeadline(std::chrono::seconds(60));
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls from here: another thread of the parent may hold the allocator's lock.
            ::close(up[0]);
            ::close(down[1]);
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            char go = 0;
            if (::read(down[0], &go, 1) != 1) {
                ::_exit(2);
            }
            for (int& fd : held) {
                fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                if (fd < 0) {
                    ::_exit(3);
                }
                // A full backlog refuses for now; the application empties it.
                while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                    if (errno != EAGAIN || UnixSocket::Steady::now() >= until) {
                        ::_exit(4);
                    }
                    const timespec nap{0, 1'000'000};
                    ::nanosleep(&nap, nullptr);
                }
            }
            const char done = 'c';
            (void)!::write(up[1], &done, 1);
            (void)!::read(down[0], &go, 1);
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        fromChild_ = FileDescriptor(up[0]);
        toChild_ = FileDescriptor(down[1]);
        if (pid_ < 0) {
            throw std::runtime_error("no process for the flood");
        }
    }
    ~Flood() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Lets it connect; true once every connection was made.
    bool pour() {
        const char go = 'g';
        char done = 0;
        return ::write(toChild_.get(), &go, 1) == 1 &&
               UnixSocket::waitFor(fromChild_.get(), POLLIN,
                                   UnixSocket::Steady::now() + test::testDeadline(std::chrono::seconds(60))) &&
               ::read(fromChild_.get(), &done, 1) == 1 && done == 'c';
    }

    // Lets it go, closing every connection; true once it ended well.
    bool end() {
        toChild_.reset();
        int status = 0;
        const bool ended = waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
        if (ended) {
            pid_ = -1;
        }
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = -1;
    FileDescriptor fromChild_{-1};
    FileDescriptor toChild_{-1};
};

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

TEST(BrowserReportsTest, APeerThatNeverReadsStallsNeitherAnotherPeerNorTheQuit) {
    TempDir temp;
    const test::StoppedClock clock(reportsNow);
    const test::LogCapture log;
    auto reports = std::make_unique<BrowserReports>(temp / "ostrel", clock);
    // A long title makes every answer larger than a socket's buffer holds.
    FakeHost chromium(reports->socketPath());
    BrowserReport long_ = chromiumTab("https://long.example/");
    long_.title = std::string(60'000, 't');
    ASSERT_TRUE(chromium.send(long_));
    ASSERT_TRUE(waitUntil([&] { return reports->latest(BrowserFamily::chromium).has_value(); }));

    FileDescriptor asker = stuckAsker(reports->socketPath());
    // Served while the asker sits on its answers.
    FakeHost firefox(reports->socketPath());
    ASSERT_TRUE(firefox.send(BrowserReport{BrowserFamily::firefox, false, "firefox", true, "https://fox.example/", "Fox"}));
    ASSERT_TRUE(waitUntil([&] { return reports->latest(BrowserFamily::firefox).has_value(); }));
    // The asker is let go of, with a log line, and every other peer kept.
    ASSERT_TRUE(waitUntil([&] { return reports->traffic().slowPeers == 1; }));
    EXPECT_EQ(linesSaying(log, "did not take its answer"), 1);
    EXPECT_EQ(reports->connectedHosts(BrowserFamily::chromium), 1);
    EXPECT_EQ(reports->connectedHosts(BrowserFamily::firefox), 1);
    ASSERT_TRUE(waitUntil([&] { return !UnixSocket::isOpen(asker.get()); }));

    // The quit comes while another asker sits on its answers.
    FileDescriptor second = stuckAsker(reports->socketPath());
    auto quit = std::async(std::launch::async, [&] { reports.reset(); });
    ASSERT_EQ(quit.wait_for(test::testDeadline(std::chrono::seconds(5))), std::future_status::ready)
        << "the browser socket's thread did not stop";
    EXPECT_FALSE(std::filesystem::exists(temp / "ostrel" / "browser.sock"));
}

TEST(BrowserReportsTest, AFloodOfConnectionsHoldsFewDescriptorsAndLeavesTheSocketWorking) {
    constexpr int floodSize = 1100;
    const struct {
        const char* name;
        bool scarce; // the process has but a few descriptors to spare
        const char* told;
    } cases[] = {
        // Each silent newcomer takes the place of an older one: none is a host's.
        {"roomy", false, "closed to make room"},
        {"scarce", true, "out of file descriptors"},
    };
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < floodSize + 64) {
        GTEST_SKIP() << "the flood needs " << floodSize << " descriptors in one process";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        const test::StoppedClock clock(reportsNow);
        const test::LogCapture log;
        BrowserReports reports(temp / "ostrel", clock);
        FakeHost kept(reports.socketPath());
        ASSERT_TRUE(kept.send(chromiumTab("https://kept.example/")));
        ASSERT_TRUE(waitUntil([&] { return reports.latest(BrowserFamily::chromium).has_value(); }));
        const BrowserReports::Traffic before = reports.traffic();
        Flood flood(reports.socketPath(), floodSize);
        const int descriptors = openDescriptors();
        if (c.scarce) {
            rlimit scarce = limit;
            scarce.rlim_cur = static_cast<rlim_t>(descriptors + 3);
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &scarce), 0);
        }
        const bool poured = flood.pour();
        // Every connection was taken, each at most once: none waits in the backlog, none wakes the
        // thread over and over.
        const bool taken = waitUntil([&] {
            const BrowserReports::Traffic now = reports.traffic();
            return now.accepted - before.accepted + now.turnedAway - before.turnedAway == floodSize;
        });
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        ASSERT_TRUE(poured);
        ASSERT_TRUE(taken);
        const BrowserReports::Traffic flooded = reports.traffic();
        EXPECT_LE(flooded.connected, static_cast<int>(BrowserReports::maxConnections));
        EXPECT_LE(openDescriptors() - descriptors, static_cast<int>(BrowserReports::maxConnections));
        if (!c.scarce) {
            EXPECT_EQ(flooded.connected, static_cast<int>(BrowserReports::maxConnections));
        }
        EXPECT_LE(flooded.wakeups - before.wakeups, 2u * floodSize);
        // Told once, not once a connection (a spell of silent peers closed in time is one more line).
        EXPECT_EQ(linesSaying(log, c.told), 1);
        EXPECT_LE(linesSaying(log, "browser socket"), 2);
        // The host held before the flood is still served.
        ASSERT_TRUE(kept.send(chromiumTab("https://during.example/")));
        ASSERT_TRUE(waitUntil([&] { return reports.latest(BrowserFamily::chromium)->report.url == "https://during.example/"; }));

        ASSERT_TRUE(flood.end());
        ASSERT_TRUE(waitUntil([&] { return reports.traffic().connected == 1; }));
        // A host that comes after is served, and the thread rests between.
        const std::uint64_t quiet = reports.traffic().wakeups;
        FakeHost after(reports.socketPath());
        ASSERT_TRUE(after.send(chromiumTab("https://after.example/")));
        ASSERT_TRUE(waitUntil([&] { return reports.latest(BrowserFamily::chromium)->report.url == "https://after.example/"; }));
        EXPECT_LE(reports.traffic().wakeups - quiet, 6u);
        EXPECT_EQ(reports.connectedHosts(BrowserFamily::chromium), 2);
    }
}

// A hello of a browser by that name: each new name is a browser the application has not known.
std::string helloOf(const std::string& name, BrowserFamily family = BrowserFamily::chromium) {
    BrowserReport hello{family};
    hello.hello = true;
    hello.browser = name;
    hello.desktopID = name;
    return hello.line() + "\n";
}

std::string madeUpName(int index) { return "made-up-" + std::to_string(index); }

std::vector<std::string> browserNamesIn(const json::Value& status) {
    std::vector<std::string> names;
    for (const char* family : {"chromium", "firefox"}) {
        for (const auto& [name, state] : status[family]["browsers"].items()) {
            names.push_back(name);
        }
    }
    std::ranges::sort(names);
    return names;
}

TEST(BrowserReportsTest, ThousandsOfBrowserNamesKeepTheLatestFewAndTheStatusIsAnswered) {
    constexpr int nameCount = 5000;
    TempDir temp;
    const test::StoppedClock clock(reportsNow);
    BrowserReports reports(temp / "ostrel", clock);
    // A real browser's host, heard before the flood and connected throughout.
    FakeHost chromium(reports.socketPath());
    ASSERT_TRUE(chromium.send(chromiumTab("https://real.example/")));
    ASSERT_TRUE(waitUntil([&] { return reports.connectedHosts(std::string_view("chromium")) == 1; }));

    FakeHost flood(reports.socketPath());
    std::string names;
    for (int index = 0; index < nameCount; ++index) {
        names += helloOf(madeUpName(index), index % 2 == 0 ? BrowserFamily::chromium : BrowserFamily::firefox);
    }
    ASSERT_TRUE(flood.sendBytes(names));
    ASSERT_TRUE(waitUntil([&] { return reports.connectedHosts(madeUpName(nameCount - 1)) == 1; }));

    const std::optional<json::Value> status = BrowserReports::askStatus(reports.socketPath());
    ASSERT_TRUE(status) << "the status question went unanswered";
    // The connected browser and the latest names stay; the rest went.
    std::vector<std::string> expected{"chromium"};
    for (int index = nameCount - static_cast<int>(BrowserReports::maxBrowsers) + 1; index < nameCount; ++index) {
        expected.push_back(madeUpName(index));
    }
    std::ranges::sort(expected);
    EXPECT_EQ(browserNamesIn(*status), expected);
    EXPECT_EQ((*status)["chromium"]["browsers"]["chromium"]["report"]["url"], "https://real.example/");
    EXPECT_EQ(reports.latest(BrowserFamily::chromium)->report.url, "https://real.example/");
    EXPECT_FALSE(reports.lastContact(madeUpName(0)).has_value());
}

// The quit comes while peers keep the socket's thread at work: a flood of new names, and a status
// question it has just read.
TEST(BrowserReportsTest, AQuitWhileTheThreadIsBusyEndsItWithinASecond) {
    constexpr int peers = 4;
    constexpr int namesBeforeTheQuit = 20'000;
    TempDir temp;
    const test::StoppedClock clock(reportsNow);
    std::atomic<int> heard = 0;
    auto reports = std::make_unique<BrowserReports>(temp / "ostrel", clock, [&](const BrowserReport&) { ++heard; });
    const std::filesystem::path socket = reports->socketPath();
    std::vector<std::jthread> senders;
    for (int peer = 0; peer < peers; ++peer) {
        senders.emplace_back([&socket, peer](std::stop_token stop) {
            FakeHost host(socket);
            for (int batch = 0; !stop.stop_requested(); ++batch) {
                std::string lines;
                for (int index = 0; index < 500; ++index) {
                    lines += helloOf(std::to_string(peer) + "-" + std::to_string(batch) + "-" + madeUpName(index));
                }
                if (!host.sendBytes(lines)) {
                    return; // the application went
                }
            }
        });
    }
    ASSERT_TRUE(waitUntil([&] { return heard >= namesBeforeTheQuit; }, std::chrono::seconds(60)));
    std::optional<FileDescriptor> asker = UnixSocket::connectTo(socket);
    ASSERT_TRUE(asker);
    ASSERT_TRUE(UnixSocket::sendAll(asker->get(), askStatusLine, UnixSocket::Steady::now() + std::chrono::seconds(5)));
    const int raw = asker->get();
    ASSERT_TRUE(waitUntil([&] { return unreadByPeer(raw) == 0; }));

    auto quit = std::async(std::launch::async, [&] { reports.reset(); });
    const bool ended = quit.wait_for(test::testDeadline(std::chrono::seconds(3))) == std::future_status::ready;
    for (std::jthread& sender : senders) {
        sender.request_stop();
    }
    EXPECT_TRUE(ended) << "the quit waited for the browser socket's thread";
    quit.wait();
    EXPECT_FALSE(std::filesystem::exists(socket));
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
