/*
 * Tests InstanceSocket, the local socket through which one running copy takes requests from
 * another, and its static ask(), which reports with a bool rather than throwing. listen() starts a
 * listener at the fixture's path, driven by the fixture's ThreadExecutor. Its callback appends
 * each request to received under the lock, because the test thread reads received while requests
 * arrive. rawExchange() speaks the line protocol directly, without ask(). The tests cover the word
 * for each request and the "ok\n" reply, owner-only permissions, stale or foreign files at the
 * path, unknown words, crowds of idle connections, a listener that accepts nothing, and a path too
 * long to bind.
 */
#include "platform/InstanceSocket.hpp"

#include "platform/Clock.hpp"
#include "platform/ThreadExecutor.hpp"
#include "platform/UnixSocket.hpp"
#include "support/SocketCrowd.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

class InstanceSocketTest : public ::testing::Test {
protected:
    std::unique_ptr<InstanceSocket> listen() {
        return std::make_unique<InstanceSocket>(path, executor, [this](InstanceSocket::Request request) {
            std::lock_guard guard(lock);
            received.push_back(request);
        });
    }
    std::size_t receivedCount() {
        std::lock_guard guard(lock);
        return received.size();
    }

    // A client that sends raw bytes and reads what comes back until the listener closes.
    std::string rawExchange(const std::string& bytes) {
        // Reads until recv returns 0 or fails. An empty answer therefore means the listener closed
        // the connection without replying.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        std::string answer;
        char buffer[64];
        ssize_t got = 0;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
        return answer;
    }

    test::TempDir dir;
    std::filesystem::path path = dir / "org.ostrel.Ostrel.socket";
    SystemClock clock;
    ThreadExecutor executor{"Ostrel.instance-test", clock};
    std::mutex lock;
    std::vector<InstanceSocket::Request> received;
};

// ask returns true once answered, but the callback may still be running. That is why the test
// waits for the count before reading received.
TEST_F(InstanceSocketTest, ARequestReachesTheListenerAndIsAnswered) {
    const auto door = listen();
    EXPECT_TRUE(InstanceSocket::ask(path, InstanceSocket::Request::openPanel));
    ASSERT_TRUE(test::waitUntil([&] { return receivedCount() == 1; }));
    EXPECT_EQ(received.front(), InstanceSocket::Request::openPanel);
    // Owner only.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // No permission bits for group or others remain on the socket file.
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

// Each request travels as its own line and reaches the listener as itself, in the order asked.
TEST_F(InstanceSocketTest, EveryRequestTravelsAsItsOwnLine) {
    struct Case {
        InstanceSocket::Request request;
        const char* line;
    };
    const std::vector<Case> cases{
        {InstanceSocket::Request::openPanel, "open-panel"},
        {InstanceSocket::Request::openHome, "open-home"},
        {InstanceSocket::Request::openSettings, "open-settings"},
        {InstanceSocket::Request::newRoutine, "new-routine"},
    };
    // Guards the table: a request added to allRequests must be added here as well, or this
    // assertion fails.
    ASSERT_EQ(cases.size(), InstanceSocket::allRequests.size());
    const auto door = listen();
    for (const Case& one : cases) {
        SCOPED_TRACE(one.line);
        EXPECT_EQ(InstanceSocket::toString(one.request), one.line);
        EXPECT_EQ(InstanceSocket::requestFrom(one.line), one.request);
        EXPECT_TRUE(InstanceSocket::ask(path, one.request));
    }
    ASSERT_TRUE(test::waitUntil([&] { return receivedCount() == cases.size(); }));
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(received[index], cases[index].request) << cases[index].line;
    }
    // On the wire, a request is its word followed by a line feed, and the reply is "ok" followed
    // by a line feed.
    EXPECT_EQ(rawExchange("open-settings\n"), "ok\n");
}

TEST_F(InstanceSocketTest, NobodyListeningIsNoAnswer) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const std::vector<Case> cases{
        {"no file", [] {}},
        {"a socket file left by a copy that ended", [this] { listen().reset(); }},
        {"a plain file", [this] { std::ofstream(path) << "left"; }},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        // Clears the path first, so each case starts from its own preparation only.
        std::filesystem::remove(path);
        one.prepare();
        // A 2 s limit, so each case that gets no answer fails within that bound rather than the
        // default one.
        EXPECT_FALSE(InstanceSocket::ask(path, InstanceSocket::Request::openPanel, 2s));
    }
    EXPECT_EQ(receivedCount(), 0u);
}

TEST_F(InstanceSocketTest, ReplacesWhatACrashedCopyLeftAndRemovesItsOwnFileWhenItGoes) {
    {
        // A crashed copy leaves its socket file behind, nobody listening.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    // The new listener must replace that file, since ask succeeds through it. Destroying the
    // listener then removes the file.
    auto door = listen();
    EXPECT_TRUE(InstanceSocket::ask(path, InstanceSocket::Request::openPanel));
    door.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(InstanceSocketTest, WordsItDoesNotKnowGetNoAnswerAndDoNotStopIt) {
    const auto door = listen();
    // An unknown word, a word with a suffix, a 200-character line, and a known word with no line
    // feed each get an empty answer.
    for (const std::string& words : {std::string("quit\n"), std::string("open-panel-now\n"),
                                     std::string(200, 'x') + "\n", std::string("open-panel")}) {
        EXPECT_EQ(rawExchange(words), "") << words;
    }
    EXPECT_EQ(receivedCount(), 0u);
    // The listener still answers afterwards, and only this request reaches the callback.
    EXPECT_EQ(rawExchange("open-panel\n"), "ok\n");
    EXPECT_TRUE(test::waitUntil([&] { return receivedCount() == 1; }));
}

// Others holding the door give a copy that asks no wait beyond its limit: 40 connections that
// say nothing, or half a word, are held while it asks.
TEST_F(InstanceSocketTest, ARequestIsAnsweredWhileManyConnectionsSayNothing) {
    constexpr int held = 40;
    const struct {
        const char* name;
        std::string says;
    } cases[] = {{"silent", ""}, {"half a word", "open-pa"}};
    const auto door = listen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = receivedCount();
        test::SocketCrowd crowd(path, held, c.says);
        // Waits until at least 8 of the 40 connections are in, so the ask below really competes
        // with a crowd.
        ASSERT_TRUE(crowd.waitForAtLeast(8));
        EXPECT_TRUE(InstanceSocket::ask(path, InstanceSocket::Request::openPanel, 2s));
        EXPECT_TRUE(test::waitUntil([&] { return receivedCount() == before + 1; }));
        // finish() counts the crowd's connections that were let in, and all 40 must have been,
        // even though they said nothing or only part of a word.
        EXPECT_EQ(crowd.finish(), static_cast<std::size_t>(held)) << "the crowd was never let in";
    }
}

// A running copy that takes no connection at all (stopped, its backlog full) is no answer at the
// asking copy's limit.
TEST_F(InstanceSocketTest, AListenerThatTakesNoConnectionIsNoAnswerAtTheLimit) {
    // Listens at the path but never accepts. Non-blocking connects then fill the backlog until
    // connect fails with EAGAIN. The cap of 1000 stops a loop that never fills it.
    FileDescriptor stalled = UnixSocket::listenAt(path);
    std::vector<FileDescriptor> backlog;
    for (;;) {
        FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
            break;
        }
        backlog.push_back(std::move(fd));
        ASSERT_LT(backlog.size(), 1000u);
    }
    // Asks with a 500 ms limit on another thread. The future must be ready within a scaled 5 s,
    // and the answer must be false.
    auto asked = std::async(std::launch::async, [&] { return InstanceSocket::ask(path, InstanceSocket::Request::openPanel, 500ms); });
    const bool gaveUp = asked.wait_for(test::testDeadline(5s)) == std::future_status::ready;
    stalled.reset(); // lets a copy that is still waiting go, so that the test ends either way
    EXPECT_TRUE(gaveUp) << "the asking copy waited past its limit";
    EXPECT_FALSE(asked.get());
}

TEST_F(InstanceSocketTest, APathTooLongForAUnixSocketIsRefused) {
    // The temporary folder plus 120 characters is longer than sun_path's 108 bytes. The
    // constructor throws InstanceSocketError, and ask simply returns false.
    const std::filesystem::path tooLong = dir / std::string(120, 'a');
    EXPECT_THROW(InstanceSocket(tooLong, executor, [](InstanceSocket::Request) {}), InstanceSocketError);
    EXPECT_FALSE(InstanceSocket::ask(tooLong, InstanceSocket::Request::openPanel));
}

} // namespace
} // namespace ostrel
