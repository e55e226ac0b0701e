/*
 * Runs the ostrel-dev settings subcommand as a separate process against an Ostrel config folder
 * inside a temporary directory, then checks its exit status, stdout and stderr. It also reads the
 * same folder back through Settings to confirm what the application itself would see. Values
 * travel as JSON text, with tagged objects such as $data, $date and $dictionary standing for types
 * plain JSON lacks. The tests cover set, get, delete and list, refused values leaving the stored
 * file as it was, an unreadable settings.json being renamed aside, and usage mistakes exiting with
 * status 2.
 */
#include "platform/Settings.hpp"
#include "support/NestedJson.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::ProgramResult;
using test::runProgram;

// Puts "settings --config <dir>/Ostrel" in front of every call so all commands in a test share one
// config folder; arguments is taken by value, so the insert leaves the caller's list alone.
ProgramResult settings(const test::TempDir& dir, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"settings", "--config", (dir / "Ostrel").string()});
    return runProgram(OSTREL_DEV_PATH, arguments);
}

TEST(SettingsCommand, SetValuesAreWhatTheApplicationReadsAndListShowsThemTagged) {
    test::TempDir dir;
    struct Case {
        const char* key;
        const char* json;
    };
    // Each case pairs a key with the JSON the command is given; the tagged forms cover bytes, a
    // date and a dictionary whose own key starts with $, which only gets through inside the
    // $dictionary wrapper.
    const std::vector<Case> cases = {
        {"calendarSource", R"("google")"},
        {"networkSalt", R"({"$data":"AAEC/w=="})"},
        {"pausedUntil", R"({"$date":1765412978.5})"},
        {"demotedRoutines", R"(["a","b"])"},
        {"nuvoHidden", "true"},
        {"scoresReminded", "3"},
        {"odd", R"({"$dictionary":{"$k":{"day":1}}})"},
    };
    // A successful set prints nothing on stdout; the key and stderr are streamed into the failure
    // message to show which case went wrong.
    for (const Case& c : cases) {
        const auto result = settings(dir, {"set", c.key, c.json});
        EXPECT_EQ(result.status, 0) << c.key << ": " << result.err;
        EXPECT_EQ(result.out, "");
    }

    // Reading through Settings rather than through the command checks that the written file
    // decodes in the application, with each tag turned into its native type, for example the $data
    // text into the four bytes checked below.
    const Settings stored(dir / "Ostrel");
    EXPECT_EQ(stored.text("calendarSource"), "google");
    EXPECT_EQ(stored.data("networkSalt"), (std::vector<std::uint8_t>{0, 1, 2, 255}));
    EXPECT_EQ(stored.date("pausedUntil"), 1765412978.5);
    // Arrays and dictionaries have no typed getter here, so they are compared as whole
    // SettingsValue objects.
    EXPECT_TRUE(stored.get("demotedRoutines") == SettingsValue(SettingsArray{"a", "b"}));
    EXPECT_EQ(stored.boolean("nuvoHidden"), true);
    EXPECT_EQ(stored.number("scoresReminded"), 3);
    EXPECT_TRUE(stored.get("odd") ==
                SettingsValue(SettingsDictionary{{"$k", SettingsDictionary{{"day", 1}}}}));

    // Each value reads back in the form it was given.
    for (const Case& c : cases) {
        // Comparing parsed JSON rather than text lets get differ from the input in spacing or key
        // order while still requiring the same tags.
        const auto result = settings(dir, {"get", c.key});
        EXPECT_EQ(result.status, 0) << c.key << ": " << result.err;
        EXPECT_EQ(json::parse(result.out), json::parse(c.json)) << c.key << ": " << result.out;
    }
    const auto list = settings(dir, {"list"});
    ASSERT_EQ(list.status, 0) << list.err;
    // list prints the whole store as one JSON object on a single line; it must equal the stored
    // snapshot and hold exactly one entry per case.
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1);
    EXPECT_EQ(json::parse(list.out), stored.snapshot());
    EXPECT_EQ(json::parse(list.out).size(), cases.size());
}

TEST(SettingsCommand, DeleteRemovesAndGetOfAMissingKeyFails) {
    test::TempDir dir;
    ASSERT_EQ(settings(dir, {"set", "a", "1"}).status, 0);
    ASSERT_EQ(settings(dir, {"set", "b", "2"}).status, 0);
    const auto removed = settings(dir, {"delete", "a"});
    EXPECT_EQ(removed.status, 0) << removed.err;

    // A missing key gives status 1, nothing on stdout and one stderr line naming the key; list
    // afterwards shows only b.
    const auto missing = settings(dir, {"get", "a"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "ostrel-dev settings: no value for a\n");
    EXPECT_EQ(json::parse(settings(dir, {"list"}).out), json::parse(R"({"b":2})"));
}

TEST(SettingsCommand, ReadingAMissingFolderCreatesNothing) {
    test::TempDir dir;
    // list on a folder that was never made succeeds with an empty object, and neither it nor the
    // failed get creates the Ostrel folder, so the temporary directory stays empty.
    const auto list = settings(dir, {"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "{}\n");
    EXPECT_EQ(settings(dir, {"get", "a"}).status, 1);
    EXPECT_TRUE(test::namesIn(dir.path()).empty());
}

TEST(SettingsCommand, BadValuesFailWithOneLineAndChangeNothing) {
    test::TempDir dir;
    // "kept" is stored first so the last check can prove that no refused set touched it.
    ASSERT_EQ(settings(dir, {"set", "kept", R"("before")"}).status, 0);
    // 65 levels do not read; 64 read but would make the file 65 deep.
    for (const std::string& bad : {std::string("{bad"), std::string("null"), std::string(R"({"$when":1})"),
                                   std::string(R"({"$data":"A"})"), std::string(R"({"$date":"today"})"),
                                   std::string(R"({"x":1,"$y":2})"), std::string("1e999"),
                                   test::nestedJsonText("[", 65), test::nestedJsonText("[", 64)}) {
        // Unreadable JSON, null, an unknown tag, a bad $data or $date payload, a tag mixed with
        // plain keys, a number beyond double range and nesting too deep must each give status 1
        // and exactly one prefixed stderr line.
        const auto result = settings(dir, {"set", "kept", bad});
        EXPECT_EQ(result.status, 1) << bad;
        EXPECT_TRUE(result.err.starts_with("ostrel-dev settings: ")) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    EXPECT_EQ(Settings(dir / "Ostrel").text("kept"), "before");
}

TEST(SettingsCommand, AFileTooDeepOrTooLargeIsMovedAsideAndSaidSoInOneLine) {
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } files[] = {
        {"100 KB of [", std::string(100 * 1024, '['), "not valid JSON: nested deeper than 64 levels"},
        {"100 KB of {\"a\": nesting", test::nestedJsonText(R"({"a":)", 20 * 1024),
         "not valid JSON: nested deeper than 64 levels"},
        {"larger than 1 MiB", R"({"a":")" + std::string(Settings::maxFileSize, 'x') + R"("})",
         "larger than 1048576 bytes"},
    };
    // Each file gets its own temporary directory, so the renamed file is always the first one,
    // corrupt-1.
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        test::TempDir dir;
        std::filesystem::create_directory(dir / "Ostrel");
        // Written straight to disk without the command, since set refuses anything like this.
        dir.write("Ostrel/settings.json", file.text);

        // list still succeeds: the unreadable file is renamed to settings.json.corrupt-1, an empty
        // store is printed, and stderr carries one line with the reason.
        const auto list = settings(dir, {"list"});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(list.out, "{}\n");
        EXPECT_EQ(list.err, std::string("ostrel-dev settings: settings.json did not read (") + file.reason +
                                "); moved it aside to settings.json.corrupt-1, the values start empty\n");
        // Kept whole for whoever wants to look at it; the next run finds nothing to say.
        EXPECT_EQ(test::namesIn(dir / "Ostrel"), std::set<std::string>{"settings.json.corrupt-1"});
        EXPECT_TRUE(Settings(dir / "Ostrel").keys().empty());
        // An equal size shows the file was moved whole rather than rewritten.
        EXPECT_EQ(std::filesystem::file_size(dir / "Ostrel" / "settings.json.corrupt-1"), file.text.size());
        // The second run finds no settings.json, so it reports only the missing key and not the
        // damaged file again.
        const auto again = settings(dir, {"get", "a"});
        EXPECT_TRUE(test::refusedInOneLine(again, "settings", "no value for a"));
    }
}

TEST(SettingsCommand, UsageMistakesExitWithTwo) {
    test::TempDir dir;
    // No subcommand, a missing key or value, an extra argument and an unknown subcommand must each
    // exit 2 with a usage text.
    const std::vector<std::vector<std::string>> mistakes = {
        {}, {"get"}, {"set", "k"}, {"list", "extra"}, {"rename", "a", "b"}, {"delete"},
    };
    for (const auto& arguments : mistakes) {
        const auto result = settings(dir, arguments);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find("usage:"), std::string::npos);
    }
    // Called without the helper, so --config is absent; the refusal must open stderr, and the
    // temporary directory must stay empty.
    const auto noConfig = runProgram(OSTREL_DEV_PATH, {"settings", "list"});
    EXPECT_EQ(noConfig.status, 2);
    EXPECT_TRUE(noConfig.err.starts_with("ostrel-dev settings: expects --config DIR\n")) << noConfig.err;
    EXPECT_TRUE(test::namesIn(dir.path()).empty());
}

} // namespace
} // namespace ostrel
