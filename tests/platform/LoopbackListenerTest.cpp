/*
 * Checks LoopbackListener, which listens on a loopback port, reads one request per connection and
 * passes it, with a LoopbackConnection for the answer, to handlers on an executor. RawClient
 * stands in for a browser over a plain TCP socket. The fixture's handlers append each event to a
 * list under a mutex and signal a condition variable. The test thread waits for a count of events,
 * then drains the executor so no handler is still pending before checking. The tests cover start,
 * ready with a port, connections, cancel at several points, and destroying the listener from its
 * own handler.
 */
#include "platform/LoopbackListener.hpp"

#include "platform/Clock.hpp"
#include "platform/ThreadExecutor.hpp"
#include "support/TestDeadline.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Generous: only a hung listener gets near it.
const auto deadline = test::testDeadline(std::chrono::seconds(20));

// A browser stand-in: a raw TCP client of 127.0.0.1.
class RawClient {
public:
    // Failure of either socket or connect only leaves connected_ false, so a test expecting a
    // possible refusal can check connected() instead of failing.
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    // Whether the listener reset the connection rather than closing it.
    bool wasReset() const { return reset_; }

    // Loops because send may write only part of the buffer. MSG_NOSIGNAL makes a closed peer fail
    // the send instead of raising SIGPIPE.
    void send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            ASSERT_GT(sent, 0);
            done += static_cast<std::size_t>(sent);
        }
    }
    // Half-closes the socket: the listener sees end of stream and can still answer.
    void finishSending() { ::shutdown(fd_, SHUT_WR); }

    // Everything until the listener closes or resets the connection (a reset may cost bytes not
    // read yet); nothing when it did not close before the deadline.
    std::optional<std::string> readToEnd() {
        std::string bytes;
        const auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            // The poll wait is recomputed each round from the time left, so the whole read, not
            // each recv, is bounded by the deadline.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd fds{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fds, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char buffer[4096];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            // A negative recv is taken as a reset; zero is an orderly close. Both return what was
            // read so far.
            if (got < 0) {
                reset_ = true;
            }
            if (got <= 0) {
                return bytes;
            }
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool reset_ = false;
};

class LoopbackListenerTest : public ::testing::Test {
protected:
    SystemClock clock;
    ThreadExecutor executor{"Ostrel.loopback", clock};

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> events; // "ready", "failed: ...", "cancelled", "received"
    int port = 0;
    std::vector<std::pair<std::shared_ptr<LoopbackConnection>, std::string>> received;
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    bool answerAtOnce = true;

    // Handlers are given in the order ready, failed, cancelled, received. Each records a text
    // event under the lock and wakes waiters.
    LoopbackListener::Handlers handlers() {
        auto note = [this](std::string event) {
            std::lock_guard guard(lock);
            events.push_back(std::move(event));
            changed.notify_all();
        };
        return {
            [this, note](int readyPort) {
                {
                    std::lock_guard guard(lock);
                    // The port is stored before "ready" is noted, so a thread that has seen
                    // "ready" always reads the port.
                    port = readyPort;
                }
                note("ready");
            },
            [note](const std::string& error) { note("failed: " + error); },
            [note] { note("cancelled"); },
            [this, note](std::shared_ptr<LoopbackConnection> connection, std::string request) {
                // received must run on the listener's executor. It answers at once unless
                // answerAtOnce is false, and keeps the connection in received so it outlives the
                // handler.
                EXPECT_TRUE(executor.isCurrent());
                if (answerAtOnce) {
                    connection->send(answer);
                }
                {
                    std::lock_guard guard(lock);
                    received.emplace_back(std::move(connection), std::move(request));
                }
                note("received");
            },
        };
    }

    // Waits until `count` events were seen; the test fails when the deadline passes first.
    void waitForEvents(std::size_t count) {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, deadline, [&] { return events.size() >= count; }))
            << "saw only " << events.size() << " of " << count << " events";
    }

    // Everything posted so far has run.
    void drain() {
        // done is captured by reference, so this waits for the task to run before done goes out of
        // scope.
        std::promise<void> done;
        auto future = done.get_future();
        executor.post([&] { done.set_value(); });
        ASSERT_EQ(future.wait_for(deadline), std::future_status::ready);
    }

    std::vector<std::string> seen() {
        std::lock_guard guard(lock);
        return events;
    }

    std::vector<std::string> requests() {
        std::lock_guard guard(lock);
        std::vector<std::string> texts;
        for (const auto& [connection, request] : received) {
            texts.push_back(request);
        }
        return texts;
    }

    // Starts the listener and expects ready as the only event before returning its port.
    int readyPort(LoopbackListener& listener) {
        listener.start();
        waitForEvents(1);
        EXPECT_THAT(seen(), ElementsAre("ready"));
        std::lock_guard guard(lock);
        return port;
    }
};

TEST_F(LoopbackListenerTest, ReadyGivesAPortWhoseConnectionGetsTheAnswer) {
    LoopbackListener listener(executor, handlers());
    const int listening = readyPort(listener);
    ASSERT_GT(listening, 0);

    RawClient browser(listening);
    ASSERT_TRUE(browser.connected());
    browser.send("GET /callback?code=abc&state=xyz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

    EXPECT_EQ(browser.readToEnd(), answer);
    waitForEvents(2);
    EXPECT_THAT(requests(), ElementsAre("GET /callback?code=abc&state=xyz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
}

// Two clients connect before either sends. Each is answered, and each request is handed over
// exactly once, in either order.
TEST_F(LoopbackListenerTest, EachConnectionIsReadOnceAndHandedOverOnce) {
    LoopbackListener listener(executor, handlers());
    const int listening = readyPort(listener);

    RawClient favicon(listening);
    RawClient callback(listening);
    favicon.send("GET /favicon.ico HTTP/1.1\r\n\r\n");
    callback.send("GET /?code=1 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(favicon.readToEnd(), answer);
    EXPECT_EQ(callback.readToEnd(), answer);
    waitForEvents(3);
    drain();

    EXPECT_THAT(seen(), ElementsAre("ready", "received", "received"));
    EXPECT_THAT(requests(), UnorderedElementsAre("GET /favicon.ico HTTP/1.1\r\n\r\n", "GET /?code=1 HTTP/1.1\r\n\r\n"));
}

TEST_F(LoopbackListenerTest, LongRequestIsCutAtTheReadLimitAndStillAnswered) {
    LoopbackListener listener(executor, handlers());
    const int listening = readyPort(listener);
    // The 20,000-byte code makes the request longer than maxRead. The handler gets only the first
    // maxRead bytes, yet the client still receives the whole answer.
    std::string request = "GET /?code=" + std::string(20'000, 'c') + " HTTP/1.1\r\n\r\n";

    RawClient browser(listening);
    browser.send(request);

    EXPECT_EQ(browser.readToEnd(), answer);
    // The unread rest of the request must not turn the close into a reset, which some browsers
    // report as a failed page even after the answer arrived.
    EXPECT_FALSE(browser.wasReset());
    waitForEvents(2);
    drain();
    EXPECT_THAT(seen(), ElementsAre("ready", "received"));
    EXPECT_THAT(requests(), ElementsAre(request.substr(0, LoopbackListener::maxRead)));
}

// A peer that half-closes without sending still produces a received event, with an empty request.
TEST_F(LoopbackListenerTest, PeerThatClosesWithoutSendingGivesAnEmptyRequest) {
    LoopbackListener listener(executor, handlers());
    const int listening = readyPort(listener);

    RawClient browser(listening);
    browser.finishSending();

    waitForEvents(2);
    EXPECT_THAT(requests(), ElementsAre(""));
}

TEST_F(LoopbackListenerTest, CancelGivesCancelledOnceAndThenNothing) {
    LoopbackListener listener(executor, handlers());
    const int listening = readyPort(listener);

    // The second cancel adds no second "cancelled".
    listener.cancel();
    listener.cancel();
    waitForEvents(2);
    // The socket closes on the listener's thread soon after: a connection may still slip in
    // before, but it is never answered.
    RawClient late(listening);
    if (late.connected()) {
        late.send("GET / HTTP/1.1\r\n\r\n");
        EXPECT_NE(late.readToEnd(), std::optional<std::string>(answer));
    }
    // start after cancel must not listen again, so no new "ready" appears.
    listener.start();
    drain();

    EXPECT_THAT(seen(), ElementsAre("ready", "cancelled"));
}

TEST_F(LoopbackListenerTest, CancelBeforeQueuedHandlersRunDropsThem) {
    LoopbackListener listener(executor, handlers());
    std::promise<void> release;
    std::promise<void> holding;
    // This task holds the executor's thread until released, so anything the listener posts queues
    // behind it.
    executor.post([&, wait = release.get_future().share()] {
        holding.set_value();
        wait.wait();
    });
    holding.get_future().wait();

    listener.start(); // ready is queued behind the held task
    listener.cancel();
    // The queued ready runs after cancel and is dropped, leaving only "cancelled".
    release.set_value();
    waitForEvents(1);
    drain();

    EXPECT_THAT(seen(), ElementsAre("cancelled"));
}

TEST_F(LoopbackListenerTest, CancelBeforeStartNeverListens) {
    LoopbackListener listener(executor, handlers());
    listener.cancel();
    listener.start();
    waitForEvents(1);
    drain();

    EXPECT_THAT(seen(), ElementsAre("cancelled"));
}

TEST_F(LoopbackListenerTest, ConnectionHandedOverStaysUsableAfterCancel) {
    // The handler keeps the connection without answering, so the answer can be sent after cancel.
    answerAtOnce = false;
    LoopbackListener listener(executor, handlers());
    const int listening = readyPort(listener);
    RawClient browser(listening);
    browser.send("GET /?code=1 HTTP/1.1\r\n\r\n");
    waitForEvents(2);

    listener.cancel();
    waitForEvents(3);
    std::shared_ptr<LoopbackConnection> connection;
    {
        std::lock_guard guard(lock);
        connection = received.front().first;
    }
    connection->send("late answer");
    // The client reads exactly "late answer", so the connection closes after its first send and
    // this second send never reaches it.
    connection->send("ignored");

    EXPECT_EQ(browser.readToEnd(), "late answer");
}

TEST_F(LoopbackListenerTest, DestroyWithAnOpenConnectionReturnsAndRunsNoHandler) {
    // Kept in an optional so the listener can be destroyed mid-test.
    std::optional<LoopbackListener> listener(std::in_place, executor, handlers());
    const int listening = readyPort(*listener);
    RawClient silent(listening);
    ASSERT_TRUE(silent.connected());

    // The silent client never sends, so its connection is still waiting for a request when the
    // listener is destroyed.
    listener.reset(); // a connection still waiting for its request must not hold this up
    drain();

    EXPECT_THAT(seen(), ElementsAre("ready"));
    // An empty string, not nothing, means the connection was closed before the deadline.
    EXPECT_EQ(silent.readToEnd(), ""); // closed without an answer
}

TEST_F(LoopbackListenerTest, HandlerMayDestroyItsListener) {
    std::optional<LoopbackListener> listener;
    std::promise<int> ready;
    std::promise<void> finished;
    LoopbackListener::Handlers own;
    own.ready = [&](int readyPort) { ready.set_value(readyPort); };
    // Destroys the listener from inside its own received handler on the executor thread, after
    // answering. The answer must still arrive, and finished being set shows the handler ran to its
    // end.
    own.received = [&](std::shared_ptr<LoopbackConnection> connection, std::string) {
        connection->send(answer);
        listener.reset(); // the sign-in is over: its owner lets the listener go from here
        finished.set_value();
    };
    listener.emplace(executor, own);
    listener->start();
    auto readyPort = ready.get_future();
    ASSERT_EQ(readyPort.wait_for(deadline), std::future_status::ready);

    RawClient browser(readyPort.get());
    browser.send("GET /?code=1 HTTP/1.1\r\n\r\n");

    EXPECT_EQ(browser.readToEnd(), answer);
    EXPECT_EQ(finished.get_future().wait_for(deadline), std::future_status::ready);
    drain();
}

} // namespace
} // namespace ostrel
