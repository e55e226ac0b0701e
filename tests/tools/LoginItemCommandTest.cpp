/*
 * Runs `ostrel-dev login-item` and `ostrel-dev autostart` against a temporary folder and checks
 * both the JSON status line each prints and the desktop entry file written to or removed from that
 * folder. loginItem adds --folder to every call, and execLine reads the entry's Exec= value so
 * tests compare the launched command without parsing the whole file. A failed write is still
 * reported on stdout as lastError with exit 0; only malformed arguments give exit 1 and a single
 * stderr line.
 */
#include "core/foundation/Json.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::ProgramResult;
using test::runProgram;

const std::string entryName = "org.ostrel.Ostrel.desktop";

// Every call names a folder: without --folder the tool would use the autostart folder of whatever
// HOME the test runs under.
ProgramResult loginItem(const fs::path& folder, std::vector<std::string> arguments) {
    // The folder goes after the caller's arguments and the subcommand name in front; arguments is
    // taken by value, so the caller's vector is unchanged.
    arguments.insert(arguments.end(), {"--folder", folder.string()});
    arguments.insert(arguments.begin(), "login-item");
    return runProgram(OSTREL_DEV_PATH, arguments);
}

// Returns the text after "Exec=" on the first line that has it, or an empty string when the file
// is missing or has no such line.
std::string execLine(const fs::path& entry) {
    std::ifstream input(entry);
    std::string line;
    while (std::getline(input, line)) {
        if (line.starts_with("Exec=")) {
            return line.substr(5);
        }
    }
    return {};
}

TEST(LoginItemCommand, OnAndOffChangeTheEntryAndEachLinePrintsTheStatusNow) {
    test::TempDir dir;
    const fs::path folder = dir / "autostart";
    struct Step {
        const char* action;
        const char* status;
        bool entry;
    };
    // Each "on" and "off" is repeated to check that doing it twice gives the same status and the
    // same file state.
    const std::vector<Step> steps = {
        {"status", "notRegistered", false}, {"on", "enabled", true},  {"status", "enabled", true},
        {"on", "enabled", true},            {"off", "notRegistered", false}, {"off", "notRegistered", false},
        {"status", "notRegistered", false},
    };
    // A program that exists, in a folder whose name needs quoting.
    fs::create_directories(dir / "My Apps");
    // The Exec value must wrap this path in double quotes because of the space in "My Apps".
    const std::string program = dir.write("My Apps/ostrel", "#!/bin/sh\n");
    for (const Step& step : steps) {
        const auto result = loginItem(folder, {step.action, "--exe", program});
        ASSERT_EQ(result.status, 0) << step.action << ": " << result.err;
        EXPECT_EQ(result.err, "") << step.action;
        // Exactly one newline: each run prints a single status line.
        EXPECT_EQ(std::ranges::count(result.out, '\n'), 1) << step.action << ": " << result.out;
        EXPECT_EQ(json::parse(result.out), json::Value({{"status", step.status}, {"lastError", nullptr}}))
            << step.action;
        EXPECT_EQ(fs::exists(folder / entryName), step.entry) << step.action;
        if (step.entry) {
            EXPECT_EQ(execLine(folder / entryName), "\"" + program + "\"") << step.action;
        }
    }
}

TEST(LoginItemCommand, WithoutExeTheEntryStartsTheToolItself) {
    test::TempDir dir;
    const auto result = loginItem(dir.path(), {"on"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(json::parse(result.out)["status"], "enabled");
    // Without --exe the entry names the tool's own canonical path, with no quotes added.
    EXPECT_EQ(execLine(dir / entryName), fs::canonical(OSTREL_DEV_PATH).string());
}

// The application's own entry starts the ostrel program built beside the tool.
TEST(AutostartCommand, TheEntryStartsTheApplicationBesideTheTool) {
    test::TempDir dir;
    // The path is made canonical first, so the entry must name the real location rather than a
    // link to the tool.
    const fs::path application = fs::canonical(OSTREL_DEV_PATH).parent_path() / "ostrel";
    ASSERT_TRUE(fs::is_regular_file(application)) << "built beside the tool";
    const auto on = runProgram(OSTREL_DEV_PATH, {"autostart", "on", "--folder", dir.path().string()});
    ASSERT_EQ(on.status, 0) << on.err;
    const json::Value line = json::parse(on.out);
    EXPECT_EQ(line, json::Value({{"status", "enabled"}, {"lastError", nullptr}}));
    EXPECT_EQ(execLine(dir / entryName), application.string());
    const auto off = runProgram(OSTREL_DEV_PATH, {"autostart", "off", "--folder", dir.path().string()});
    EXPECT_EQ(json::parse(off.out), json::Value({{"status", "notRegistered"}, {"lastError", nullptr}}));
    EXPECT_FALSE(fs::exists(dir / entryName));
}

TEST(LoginItemCommand, AFailureIsTheLastErrorNotTheExitStatus) {
    test::TempDir dir;
    const std::string file = dir.write("autostart", "not a folder");
    // The folder argument names an ordinary file, so the entry can't be written there.
    const auto result = loginItem(file, {"on", "--exe", "/usr/bin/ostrel"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const json::Value line = json::parse(result.out);
    EXPECT_EQ(line["status"], "notRegistered");
    ASSERT_TRUE(line["lastError"].is_string()) << result.out;
    EXPECT_TRUE(line["lastError"].get<std::string>().starts_with("Couldn't add Ostrel to the apps that start at login: "))
        << result.out;
}

TEST(LoginItemCommand, ABadArgumentIsOneLineOnStderrAndChangesNothing) {
    // In order: no action, an unknown action, two actions, an unknown option, an empty --exe
    // value, and --exe given last, followed only by the --folder that loginItem appends.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"maybe"},
        {"on", "off"},
        {"on", "--bogus", "x"},
        {"on", "--exe", ""},
        {"on", "--exe"},
    };
    for (const auto& arguments : cases) {
        // A fresh directory per case, so anything a refused run created would show up below.
        test::TempDir dir;
        const auto result = loginItem(dir / "autostart", arguments);
        std::string shown;
        for (const auto& argument : arguments) {
            shown += argument + " ";
        }
        EXPECT_EQ(result.status, 1) << shown;
        EXPECT_EQ(result.out, "") << shown;
        EXPECT_TRUE(result.err.starts_with("ostrel-dev login-item: ")) << shown << result.err;
        EXPECT_EQ(std::ranges::count(result.err, '\n'), 1) << shown << result.err;
        // Nothing is created, not even the autostart folder itself.
        EXPECT_TRUE(test::namesIn(dir.path()).empty()) << shown;
    }
}

} // namespace
} // namespace ostrel
