/*
 * Runs ostrel-dev migrate as a separate process against SQLite files, and observe for the folder
 * modes. A path that does not exist yet is created and brought to schema version 4, and a second
 * run reports the same version. A file with a newer version, or with tables this version does not
 * expect, is refused with one stderr line and left byte for byte as it was. Writing commands make
 * the folders they create 0700 and the database 0600, and leave the modes of existing folders
 * alone. Usage mistakes exit with 2, not the 1 of a refused database.
 */
#include "support/RawDatabase.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sys/stat.h>

namespace ostrel {
namespace {

using test::runProgram;

TEST(MigrateCommand, CreatesAndMigratesThenPrintsTheVersion) {
    test::TempDir dir;
    // The folder new does not exist, so migrate must create the file's parent as well as the file.
    const std::string path = (dir / "new" / "quev.sqlite").string();
    // The second run opens the file the first one made; migrating an up-to-date database must
    // succeed with the same output.
    for (int run = 0; run < 2; ++run) {
        const auto result = runProgram(OSTREL_DEV_PATH, {"migrate", path});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "{\"schemaVersion\":4}\n");
        EXPECT_EQ(result.err, "");
    }
    test::RawDatabase raw(path);
    // The version is read straight from SQLite's user_version, independent of what the tool
    // printed.
    EXPECT_EQ(raw.scalar("PRAGMA user_version"), "4");
}

TEST(MigrateCommand, FailureIsOneLineOnStderrAndLeavesTheFileAlone) {
    const struct {
        const char* name;
        const char* sql;
        const char* says;
    } cases[] = {
        {"newer version", "PRAGMA user_version = 5", "schema version 5"},
        {"our version, other tables", "CREATE TABLE notes (body TEXT); PRAGMA user_version = 4",
         "not this version's tables"},
        {"our version, a table changed",
         "CREATE TABLE observations (id INTEGER PRIMARY KEY); PRAGMA user_version = 4",
         "not this version's tables"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const auto path = dir / "quev.sqlite";
        {
            test::RawDatabase raw(path);
            raw.exec(c.sql);
        }
        const std::string before = test::readFile(path);
        const auto result = runProgram(OSTREL_DEV_PATH, {"migrate", path.string()});
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // Must start with the command prefix and the path; the reason from the case may appear
        // anywhere after it.
        EXPECT_EQ(result.err.rfind("ostrel-dev migrate: cannot migrate " + path.string() + ": ", 0), 0u)
            << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        // Byte-for-byte comparison: a refused migration must not touch the file at all.
        EXPECT_EQ(test::readFile(path), before) << c.name;
    }
}

// The folders a tool's database sits in are the user's, /tmp among them: a writing command makes
// private only the folders it creates, as the application does with its own data folder.
TEST(MigrateCommand, WritingCommandsKeepTheModeOfFoldersThatExist) {
    test::TempDir dir;
    // The inputs for observe are written once and shared by every round: a machine description and
    // a one-step script.
    const std::string machine = dir.write("machine.json", R"({"ownPid": 1000, "apps": [{"pid": 1000, "bundleID": "org.ostrel.Ostrel", "name": "Ostrel"}]})");
    const std::string script = dir.write("day.jsonl", "{\"at\": 1757916000000, \"step\": \"lock\"}\n");
    const auto migrate = [](const std::string& db) { return std::vector<std::string>{"migrate", db}; };
    const auto observe = [&](const std::string& db) {
        return std::vector<std::string>{"observe", "--machine", machine, "--script", script, "--tz", "UTC", "--db", db};
    };
    const struct {
        const char* name;
        std::function<std::vector<std::string>(const std::string&)> command;
    } commands[] = {{"migrate", migrate}, {"observe", observe}};
    const struct {
        const char* name;
        std::optional<unsigned> existing; // the folder's mode; nothing: it and its parent are missing
        unsigned after;
    } folders[] = {
        {"a shared folder like /tmp", 01777, 01777},
        {"an open folder", 0755, 0755},
        {"a missing chain", std::nullopt, 0700},
    };
    for (const auto& command : commands) {
        for (const auto& folder : folders) {
            SCOPED_TRACE(std::string(command.name) + ", " + folder.name);
            const std::filesystem::path base = dir / "base";
            // Cleared each round, because earlier rounds leave a database behind and the
            // missing-chain case needs base without made/.
            std::filesystem::remove_all(base);
            std::filesystem::create_directory(base);
            std::filesystem::path db = base / "quev.sqlite";
            if (folder.existing) {
                // create_directory uses the umask's mode; chmod then sets the case's mode, 01777
                // including the sticky bit.
                ASSERT_EQ(::chmod(base.c_str(), *folder.existing), 0);
            } else {
                // Two new levels, one with a space in its name, so both folders the command
                // creates get checked.
                db = base / "made" / "by it" / "quev.sqlite";
            }

            const auto result = runProgram(OSTREL_DEV_PATH, command.command(db.string()));

            ASSERT_EQ(result.status, 0) << result.err;
            // The parent is base itself when it existed beforehand, and the created folder "by it"
            // otherwise.
            EXPECT_EQ(test::permissionsOf(db.parent_path()), folder.after);
            if (!folder.existing) {
                EXPECT_EQ(test::permissionsOf(base / "made"), 0700u);
            }
            // The database file is 0600 whatever the folder case.
            EXPECT_EQ(test::permissionsOf(db), 0600u);
        }
    }
}

// Usage mistakes exit with 2: a missing path, an unknown command, and no arguments at all.
TEST(MigrateCommand, UsageMistakesExitWithTwo) {
    EXPECT_EQ(runProgram(OSTREL_DEV_PATH, {"migrate"}).status, 2);
    EXPECT_EQ(runProgram(OSTREL_DEV_PATH, {"no-such-command"}).status, 2);
    EXPECT_EQ(runProgram(OSTREL_DEV_PATH, {}).status, 2);
}

} // namespace
} // namespace ostrel
