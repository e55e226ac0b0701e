// The probe against real dbus-daemons that answer, refuse, drop the answer to Hello or are paused,
// and the unix sockets it reads out of an address.

#include "platform/linux/dbus/BusProbe.hpp"
#include "support/PrivateBus.hpp"
#include "support/TempDir.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using Outcome = BusProbe::Outcome;

TEST(BusProbe, ReadsTheUnixSocketsOfAnAddress) {
    using Socket = BusProbe::Socket;
    struct Case {
        std::string address;
        std::vector<Socket> expected;
    };
    const std::vector<Case> cases = {
        {"unix:path=/run/dbus/system_bus_socket", {{false, "/run/dbus/system_bus_socket"}}},
        {"unix:abstract=/tmp/dbus-Ab12,guid=0123456789abcdef", {{true, "/tmp/dbus-Ab12"}}},
        {"unix:path=/tmp/a%20b%2cc", {{false, "/tmp/a b,c"}}},
        {"tcp:host=127.0.0.1,port=4000;unix:path=/run/bus", {{false, "/run/bus"}}},
        {"unix:path=/one;unix:abstract=two", {{false, "/one"}, {true, "two"}}},
        {"unix:runtime=yes", {}},
        {"unix:tmpdir=/tmp", {}},
        {"unix:path=/odd%zz", {{false, "/odd%zz"}}},
        {"unix:path=/a,path=/b", {}},
        {"unix:path=", {}},
        {"tcp:host=localhost,port=1", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BusProbe::sockets(c.address), c.expected) << c.address;
    }
}

// Every kind of bus asked at once: each gets its own answer, and none holds the others past the
// deadline.
TEST(BusProbe, TellsABusThatAnswersFromOnesThatDoNot) {
    test::TempDir folder;
    test::PrivateBus answering;
    test::PrivateBus refusing(test::PrivateBus::Answers::noExternalLogin);
    test::PrivateBus droppingHello(test::PrivateBus::Answers::noReplies);
    test::PrivateBus paused;
    paused.pause();
    const std::string nowhere = "unix:path=" + (folder / "no-bus").string();

    struct Case {
        const char* name;
        std::string address;
        Outcome expected;
    };
    const std::vector<Case> cases = {
        {"a bus that answers", answering.address(), Outcome::answered},
        {"a missing socket, then the bus", nowhere + ";" + answering.address(), Outcome::answered},
        {"a bus that refuses our login", refusing.address(), Outcome::refused},
        {"a bus that never answers Hello", droppingHello.address(), Outcome::silent},
        {"a paused bus", paused.address(), Outcome::silent},
        {"no bus at the path", nowhere, Outcome::missing},
        {"an address without a unix socket", "tcp:host=127.0.0.1,port=9", Outcome::unchecked},
    };
    std::vector<std::string> addresses;
    for (const Case& c : cases) {
        addresses.push_back(c.address);
    }
    const SteadyClock::time_point deadline = SteadyClock::now() + 3s;
    const std::vector<BusProbe::Result> results = BusProbe::ask(addresses, deadline);
    // Bounded by its deadline, whatever the buses do (the margin is for a loaded machine).
    EXPECT_LT(SteadyClock::now(), deadline + 5s);
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(toString(results[i].outcome), toString(cases[i].expected)) << cases[i].name << ": " << results[i].detail;
    }

    // A probe is a client that came and went: the bus still takes the next one.
    EXPECT_EQ(BusProbe::ask({answering.address()}, SteadyClock::now() + 10s).at(0).outcome,
              Outcome::answered);
    // Once the paused bus runs again, it answers too.
    paused.resume();
    EXPECT_EQ(BusProbe::ask({paused.address()}, SteadyClock::now() + 10s).at(0).outcome, Outcome::answered);
}

} // namespace
} // namespace ostrel
