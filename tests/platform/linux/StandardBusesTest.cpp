// Connecting to the system and session buses on the bus thread: a bus that answers is connected,
// one that does not (paused, dropping the answer to Hello, refusing us, missing) gives a link that
// says why, and connecting never takes much past its deadline.

#include "platform/linux/dbus/StandardBuses.hpp"
#include "support/PrivateBus.hpp"
#include "support/RefusingSocket.hpp"
#include "support/TempDir.hpp"

#include <QDBusConnectionInterface>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// What a link says: connected, or the reason its roles give.
std::string state(const BusLink& link, const std::string& which) {
    return link.connection.isConnected() ? "connected" : link.reason(which);
}

TEST(StandardBuses, ABusThatDoesNotAnswerIsLeftOutWithTheReasonAndTheOtherConnects) {
    test::TempDir folder;
    test::PrivateBus answering;
    test::PrivateBus paused;
    paused.pause();
    test::PrivateBus droppingHello(test::PrivateBus::Answers::noReplies);
    test::PrivateBus refusing(test::PrivateBus::Answers::noExternalLogin);
    const std::string nowhere = "unix:path=" + (folder / "no-bus").string();

    struct Case {
        const char* name;
        std::optional<std::string> system;
        std::optional<std::string> session;
        std::string expectedSystem;
        std::string expectedSession;
    };
    const std::vector<Case> cases = {
        {"both answer", answering.address(), answering.address(), "connected", "connected"},
        {"a paused session bus", answering.address(), paused.address(), "connected", "the session bus does not answer"},
        {"a system bus that never answers Hello", droppingHello.address(), answering.address(),
         "the system bus does not answer", "connected"},
        {"neither answers", paused.address(), droppingHello.address(), "the system bus does not answer",
         "the session bus does not answer"},
        {"a bus that refuses us", refusing.address(), answering.address(), "the system bus refused the connection",
         "connected"},
        {"no buses", nowhere, std::nullopt, "no system bus", "no session bus"},
    };
    BusThread thread;
    for (const Case& c : cases) {
        const SteadyClock::time_point started = SteadyClock::now();
        StandardBuses buses(thread, {c.system, c.session}, 2000ms);
        // The deadline and QtDBus's grace, with a margin for a loaded machine: never the 25 s of
        // Qt's own call time-out, nor for good.
        EXPECT_LT(SteadyClock::now() - started, 8s) << c.name;
        EXPECT_EQ(state(buses.system(), "system"), c.expectedSystem) << c.name;
        EXPECT_EQ(state(buses.session(), "session"), c.expectedSession) << c.name;
        // A connected link is a working one: the bus answers a call on it.
        for (const BusLink* link : {&buses.system(), &buses.session()}) {
            if (link->connection.isConnected()) {
                EXPECT_TRUE(link->connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")))
                    << c.name;
            }
        }
    }
}

// A session bus that takes connections and never answers, asked by the guard of Qt's connection
// before the main loop turns: the platform made later takes the guard's answer for that bus instead
// of waiting out a second deadline. Each probe is one connection the silent bus takes.
TEST(StandardBuses, ASessionBusTheGuardProbedIsNotProbedAgain) {
    test::TempDir folder;
    test::RefusingSocket silent(folder / "session", test::RefusingSocket::Taken::held);
    const std::string address = "unix:path=" + (folder / "session").string();
    const std::string other = "unix:path=" + (folder / "other-bus").string();
    const std::string nowhere = "unix:path=" + (folder / "no-bus").string();

    const std::optional<BusProbe::Answer> guarded = StandardBuses::keepQtOffASilentSessionBus(address, 2000ms);
    ASSERT_TRUE(guarded);
    EXPECT_EQ(guarded->address, address);
    EXPECT_EQ(guarded->result.outcome, BusProbe::Outcome::silent);
    ASSERT_EQ(silent.countSoFar(), 1u);

    struct Case {
        const char* name;
        std::optional<BusProbe::Answer> answer;
        std::size_t probesOfTheBus; // by the platform, after the guard's
    };
    const std::vector<Case> cases = {
        {"the guard's answer", guarded, 0},
        {"no answer", std::nullopt, 1},
        {"an answer about another bus", BusProbe::Answer{other, guarded->result}, 1},
    };
    BusThread thread;
    std::size_t probes = silent.countSoFar();
    for (const Case& c : cases) {
        {
            StandardBuses buses(thread, {nowhere, address, false, c.answer}, 2000ms);
            EXPECT_EQ(state(buses.session(), "session"), "the session bus does not answer") << c.name;
        }
        const std::size_t now = silent.countSoFar();
        EXPECT_EQ(now - probes, c.probesOfTheBus) << c.name;
        probes = now;
    }
}

} // namespace
} // namespace ostrel
