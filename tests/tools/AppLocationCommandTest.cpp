// `ostrel-dev app-location`: whether a portable copy must move and where to, and the move into a
// scratch home, as JSON.

#include "core/foundation/Json.hpp"
#include "support/FolderSnapshot.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// A release folder under the scratch home; its program's path.
fs::path makeToolRelease(const fs::path& folder) {
    // Builds the smallest release the command handles: a shell script at bin/ostrel and one data
    // file under share/ostrel.
    fs::create_directories(folder / "bin");
    fs::create_directories(folder / "share/ostrel");
    std::ofstream(folder / "bin/ostrel") << "#!/bin/sh\n";
    // Mode 0755 makes the script executable, as a real program in a release would be.
    fs::permissions(folder / "bin/ostrel", fs::perms(0755));
    std::ofstream(folder / "share/ostrel/page.html") << "<p>hi</p>";
    return folder / "bin/ostrel";
}

// Returns the single JSON line, or null when the output has no line or more than one, so the field
// checks that follow compare against null instead of some other line.
json::Value oneLine(const test::ProgramResult& result) {
    const auto lines = test::jsonLines(result.out);
    return lines.size() == 1 ? lines.front() : json::Value(nullptr);
}

TEST(AppLocationCommand, SaysWhetherTheCopyMustMoveAndWhereTo) {
    const test::TempDir home;
    // The release sits in home/Downloads/Ostrel; `--home` in each run points at the scratch home,
    // so the target resolves to home/Applications/Ostrel.
    const fs::path program = makeToolRelease(home / "Downloads/Ostrel");
    struct Case {
        std::vector<std::string> extra;
        bool needsMove;
        const char* reason;
    };
    // With no `--downloads` the copy is taken as being in Downloads and must move. Pointing
    // `--downloads` at Downloads-old means no move and reason "none", while naming Downloads
    // itself gives the first result again. Release and target stay the same in every case.
    const Case cases[] = {
        {{}, true, "downloads"},
        {{"--downloads", (home / "Downloads-old").string()}, false, "none"},
        {{"--downloads", (home / "Downloads").string()}, true, "downloads"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"app-location", "--exe", program.string(), "--home", home.path().string()};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const auto result = test::runProgram(OSTREL_DEV_PATH, arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        const json::Value line = oneLine(result);
        EXPECT_EQ(line["needsMove"], c.needsMove) << result.out;
        EXPECT_EQ(line["reason"], c.reason);
        EXPECT_EQ(line["release"], (home / "Downloads/Ostrel").string());
        EXPECT_EQ(line["target"], (home / "Applications/Ostrel").string());
    }
}

TEST(AppLocationCommand, MoveCopiesIntoTheScratchHomeAndTrashesAPreviousCopy) {
    const test::TempDir home;
    const fs::path program = makeToolRelease(home / "Downloads/Ostrel");
    const std::vector<std::string> move{"app-location", "move", "--exe", program.string(), "--home",
                                        home.path().string()};
    const auto first = test::runProgram(OSTREL_DEV_PATH, move);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    // On the first move nothing sits at the target, so `trashed` is null. The snapshots then show
    // that the target holds the same tree as the release.
    EXPECT_EQ(oneLine(first), (json::Value{{"moved", true},
                                            {"executable", (home / "Applications/Ostrel/bin/ostrel").string()},
                                            {"trashed", nullptr},
                                            {"error", nullptr}}));
    EXPECT_EQ(test::folderSnapshot(home / "Applications/Ostrel"), test::folderSnapshot(home / "Downloads/Ostrel"));

    // The second run finds the copy from the first run at the target and moves it to the trash
    // under home/.local/share/Trash, with a matching .trashinfo record.
    const auto second = test::runProgram(OSTREL_DEV_PATH, move);
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(oneLine(second)["trashed"], (home / ".local/share/Trash/files/Ostrel").string());
    EXPECT_TRUE(fs::is_regular_file(home / ".local/share/Trash/info/Ostrel.trashinfo"));

    // A copy that cannot move says why, with status 1, and changes nothing.
    fs::remove_all(home / "Applications");
    // A regular file named Applications blocks the target folder. The snapshots taken before and
    // after the refused run must match.
    std::ofstream(home / "Applications") << "in the way";
    const auto before = test::folderSnapshot(home.path());
    const auto refused = test::runProgram(OSTREL_DEV_PATH, move);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(oneLine(refused)["moved"], false);
    EXPECT_TRUE(oneLine(refused)["error"].is_string());
    EXPECT_EQ(test::folderSnapshot(home.path()), before);
}

TEST(AppLocationCommand, RefusesWhatItCannotUse) {
    const test::TempDir home;
    const fs::path program = makeToolRelease(home / "Downloads/Ostrel");
    // A move without `--home`, a run without `--exe`, and the unknown verb "shuffle" are each
    // refused with a one-line message naming what is missing or allowed.
    EXPECT_TRUE(test::refusedInOneLine(test::runProgram(OSTREL_DEV_PATH, {"app-location", "move", "--exe", program.string()}),
                                       "app-location", "--home"));
    EXPECT_TRUE(test::refusedInOneLine(test::runProgram(OSTREL_DEV_PATH, {"app-location", "--home", home.path().string()}),
                                       "app-location", "--exe"));
    EXPECT_TRUE(test::refusedInOneLine(
        test::runProgram(OSTREL_DEV_PATH, {"app-location", "shuffle", "--exe", program.string()}), "app-location",
        "move"));
}

} // namespace
} // namespace ostrel
