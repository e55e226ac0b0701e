// The desktop's roles as the developer tool shows them, on a machine with no bus and no display
// (the tests' environment names buses that do not exist), and the Wi-Fi network as it shows it
// from a NetworkManager of the test's own.

#include "core/foundation/Json.hpp"
#include "core/observations/WiFiPayload.hpp"
#include "support/FakeNetworkManager.hpp"
#include "support/PrivateBus.hpp"
#include "platform/linux/dbus/QtCore.hpp"
#include "support/RunProgram.hpp"
#include "support/StartedProgram.hpp"
#include "support/TestDeadline.hpp"

#include <algorithm>
#include <map>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace ostrel {
namespace {

using test::jsonLines;
using test::runProgram;

TEST(PlatformCommand, WithoutBusesEveryRoleButTheAutostartEntryIsNotAvailable) {
    const auto result = runProgram(OSTREL_DEV_PATH, {"platform"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> expected = {"workspace", "session", "activity", "accessibility", "logins",
                                               "wifi",      "location", "audio",   "displays",      "power",
                                               "scripting", "events",  "keychain", "loginItems", "appearance", "screenCapture"};
    const auto lines = jsonLines(result.out);
    ASSERT_EQ(lines.size(), expected.size()) << result.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const json::Value& line = lines[i];
        EXPECT_EQ(line["role"], expected[i]);
        if (expected[i] == "loginItems") {
            EXPECT_EQ(line, json::Value({{"role", "loginItems"}, {"available", true}, {"via", "XDG autostart"}}));
            continue;
        }
        EXPECT_EQ(line["available"], false) << line.dump();
        ASSERT_TRUE(line.contains("reason") && line["reason"].is_string()) << line.dump();
        EXPECT_FALSE(line["reason"].get<std::string>().empty()) << line.dump();
        EXPECT_FALSE(line.contains("via")) << line.dump();
    }
}

TEST(SystemCommand, ReadWithoutBusesSaysNothingIsKnown) {
    const auto result = runProgram(OSTREL_DEV_PATH, {"system", "read", "--salt", "00ff"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(json::parse(result.out), json::Value({{"locked", false},
                                                    {"idle", nullptr},
                                                    {"keptAwake", false},
                                                    {"login", nullptr},
                                                    {"power", nullptr},
                                                    {"wifi", nullptr}}));
}

TEST(SystemCommand, WatchWithoutBusesEndsAfterItsTimeWithNothingToSay) {
    const auto result = runProgram(OSTREL_DEV_PATH, {"system", "watch", "--for", "1", "--salt", "00"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
}

// The environment of this test with the system bus replaced by system and, when given, the session
// bus by session; nothing else changes.
std::vector<std::string> withBuses(const std::string& system, const std::optional<std::string>& session = std::nullopt) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (text.rfind("DBUS_SYSTEM_BUS_ADDRESS=", 0) != 0 && (!session || text.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0)) {
            environment.push_back(text);
        }
    }
    environment.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + system);
    if (session) {
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + *session);
    }
    return environment;
}

// Buses that take the connection and never answer: paused after they started, or dropping every
// reply (Hello's too). The command neither hangs nor dies of Qt's time-out: it lists their roles
// as not available, says why, and ends.
TEST(PlatformCommand, OnBusesThatDoNotAnswerItListsTheirRolesOffAndEnds) {
    for (const auto answers : {test::PrivateBus::Answers::all, test::PrivateBus::Answers::noReplies}) {
        const bool paused = answers == test::PrivateBus::Answers::all;
        SCOPED_TRACE(paused ? "paused buses" : "buses that drop replies");
        test::PrivateBus system(answers);
        test::PrivateBus session(answers);
        if (paused) {
            system.pause();
            session.pause();
        }
        test::StartedProgram platform(OSTREL_DEV_PATH, {"platform"}, withBuses(system.address(), session.address()), "");
        // Two seconds to connect, then every role at once; far less than the limit, after which
        // the program is killed and the status is -1.
        const auto result = platform.finish(std::chrono::seconds(20));
        ASSERT_EQ(result.status, 0) << result.err;
        std::map<std::string, json::Value> roles;
        for (const json::Value& line : jsonLines(result.out)) {
            roles[line["role"].get<std::string>()] = line;
        }
        const auto off = [](const std::string& role, const std::string& reason) {
            return json::Value({{"role", role}, {"available", false}, {"reason", reason}});
        };
        const std::string systemSilent = "the system bus does not answer";
        const std::string sessionSilent = "the session bus does not answer";
        EXPECT_EQ(roles["session"], off("session", systemSilent + "; " + sessionSilent));
        for (const char* role : {"logins", "wifi", "location", "power"}) {
            EXPECT_EQ(roles[role], off(role, systemSilent));
        }
        EXPECT_EQ(roles["keychain"], off("keychain", sessionSilent));
        EXPECT_EQ(roles["loginItems"]["available"], true);
    }
}

// The tool tears down the bus thread and lets QtDBus close its connections before main returns:
// run after run, it ends with status 0 and never by a signal.
TEST(PlatformCommand, EndsCleanlyRunAfterRunOnAPrivateBus) {
    test::PrivateBus bus;
    for (int run = 0; run < 20; ++run) {
        test::StartedProgram platform(OSTREL_DEV_PATH, {"platform"}, withBuses(bus.address(), bus.address()), "");
        const auto result = platform.finish(std::chrono::seconds(30));
        ASSERT_EQ(result.status, 0) << "run " << run << " (-1: it died of a signal or hung)\n" << result.err;
        EXPECT_EQ(jsonLines(result.out).size(), 16u) << "run " << run;
    }
}

// The network's name is private: what the tool prints of it is the place source's hash alone.
TEST(SystemCommand, PrintsTheNetworksHashAndNeverItsName) {
    QtCore qt{"ostrel-test"};
    const std::string cafe = "Plum Tree Cafe 5G";
    const std::string library = "Library-Guest-Quince";
    const std::vector<std::uint8_t> salt = {0x00, 0xff, 0x10};
    test::PrivateBus bus;
    test::FakeNetworkManager manager(bus.address());
    manager.onNetwork(cafe);
    manager.accessPoint(2, library);

    test::StartedProgram read(OSTREL_DEV_PATH, {"system", "read", "--salt", "00ff10"}, withBuses(bus.address()), "");
    const auto readResult = read.finish();
    ASSERT_EQ(readResult.status, 0) << readResult.err;
    EXPECT_EQ(json::parse(readResult.out)["wifi"], *WiFiPayload::make(cafe, salt).network);

    // The watch hears a change only once it has subscribed: the network goes back and forth until
    // a line comes.
    const std::string watchFor =
        std::to_string(static_cast<int>(test::testDeadlineSeconds(std::chrono::seconds(60))));
    test::StartedProgram watch(OSTREL_DEV_PATH, {"system", "watch", "--for", watchFor, "--salt", "00ff10"},
                               withBuses(bus.address()), "");
    std::optional<std::string> line;
    for (int change = 0; change < 60 && !line; ++change) {
        manager.join(1, change % 2 == 0 ? 2 : 1);
        line = watch.readLine(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(line.has_value());
    const json::Value event = json::parse(*line);
    EXPECT_EQ(event["event"], "wifi");
    const json::Value hashes = json::Value::array({*WiFiPayload::make(cafe, salt).network,
                                                   *WiFiPayload::make(library, salt).network});
    // Never the line itself in a failure: it could hold the name this test looks for.
    EXPECT_TRUE(event["wifi"] == hashes[0] || event["wifi"] == hashes[1]);
    watch.signal(SIGTERM);
    const auto watchResult = watch.finish();

    for (const std::string& printed : {readResult.out, readResult.err, *line, watchResult.out, watchResult.err}) {
        for (const std::string& name : {cafe, library}) {
            EXPECT_EQ(printed.find(name), std::string::npos) << "the tool printed a network's name";
        }
    }
}

TEST(KeychainCommand, WithoutASecretServiceItSaysWhyAndFails) {
    const auto result = runProgram(OSTREL_DEV_PATH, {"keychain", "check"});
    EXPECT_EQ(result.status, 1);
    const json::Value line = json::parse(result.out);
    EXPECT_EQ(line["role"], "keychain");
    EXPECT_EQ(line["available"], false);
    EXPECT_TRUE(line["reason"].is_string());
}

TEST(SystemCommands, BadArgumentsAreOneLineOnStderr) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"platform", {"platform", "extra"}},
        {"system", {"system"}},
        {"system", {"system", "listen"}},
        {"system", {"system", "watch"}},
        {"system", {"system", "read", "--for", "3"}},
        {"system", {"system", "read", "--salt", "abc"}},
        {"system", {"system", "read", "--salt", "zz"}},
        {"keychain", {"keychain", "open"}},
        {"autostart", {"autostart", "maybe"}},
    };
    for (const auto& [command, arguments] : cases) {
        const auto result = runProgram(OSTREL_DEV_PATH, arguments);
        std::string shown;
        for (const auto& argument : arguments) {
            shown += argument + " ";
        }
        EXPECT_TRUE(test::refusedInOneLine(result, command, "")) << shown;
    }
}

} // namespace
} // namespace ostrel
