// The desktop's roles as the developer tool shows them, on a machine with no bus and no display
// (the tests' environment names buses that do not exist).

#include "core/foundation/Json.hpp"
#include "support/RunProgram.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::jsonLines;
using test::runProgram;

TEST(PlatformCommand, WithoutBusesEveryRoleButTheAutostartEntryIsNotAvailable) {
    const auto result = runProgram(OSTREL_DEV_PATH, {"platform"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> expected = {"workspace", "session", "activity", "accessibility", "logins",
                                               "wifi",      "location", "audio",   "displays",      "power",
                                               "scripting", "events",  "keychain", "loginItems"};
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
