/*
 * Runs the developer tool's generate command, which writes a generated history into a new SQLite
 * file, and inspects the file directly through RawDatabase. The tests check that a seed fixes both
 * the stored rows and the printed summary, and that the summary's counts match the tables. They
 * check that stored values name Linux apps and home-folder documents and nothing of a Mac. Every
 * mistake in the arguments must fail in one line with status 1 and leave no file. The tests also
 * check the folder's permissions and contents after writing, and that an existing file is refused
 * rather than overwritten.
 */
#include "core/foundation/Json.hpp"
#include "support/MacNames.hpp"
#include "support/RawDatabase.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::runProgram;

// Every stored row of the three tables the generator fills, in order.
std::string content(const std::filesystem::path& path) {
    // Appends three scalar queries into one string: observations and triggers in id order, and
    // calendar events by key and occurrence, with each table's rows joined by newlines. Calendar
    // columns are concatenated with no separator, which is enough for comparing two files.
    test::RawDatabase raw(path);
    return raw.scalar("SELECT group_concat(row, char(10)) FROM ("
                      "SELECT ts || ' ' || signal || ' ' || payload AS row FROM observations ORDER BY id)") +
           raw.scalar(
               "SELECT group_concat(ts || ' ' || kind, char(10)) FROM (SELECT * FROM triggers ORDER BY id)") +
           raw.scalar(
               "SELECT group_concat(key || occurrence || title || start_ts || end_ts || first_seen_ts, "
               "char(10)) FROM (SELECT * FROM calendar_events ORDER BY key, occurrence)");
}

TEST(GenerateCommand, TheSameSeedWritesTheSameDatabase) {
    test::TempDir dir;
    std::vector<std::string> outputs;
    for (const char* name : {"a.sqlite", "b.sqlite", "c.sqlite"}) {
        // a and b share seed 42 and c takes 43; every other option is the same.
        const std::string seed = name[0] == 'c' ? "43" : "42";
        const auto result = runProgram(OSTREL_DEV_PATH,
                                       {"generate", (dir / name).string(), "--days", "3", "--per-day", "600",
                                        "--seed", seed, "--tz", "America/New_York", "--start", "2026-03-06"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        outputs.push_back(result.out);
    }
    EXPECT_EQ(content(dir / "a.sqlite"), content(dir / "b.sqlite"));
    // Another seed must change the stored rows.
    EXPECT_NE(content(dir / "a.sqlite"), content(dir / "c.sqlite"));
    EXPECT_EQ(outputs[0], outputs[1]);

    // The summary line tells what was stored.
    const json::Value summary = json::parse(outputs[0]);
    test::RawDatabase raw(dir / "a.sqlite");
    EXPECT_EQ(summary.at("days"), 3);
    // scalar returns text, so each count in the summary is turned into a string before comparing.
    EXPECT_EQ(std::to_string(summary.at("observations").get<std::int64_t>()),
              raw.scalar("SELECT count(*) FROM observations"));
    EXPECT_EQ(std::to_string(summary.at("triggers").get<std::int64_t>()),
              raw.scalar("SELECT count(*) FROM triggers"));
    EXPECT_EQ(std::to_string(summary.at("events").get<std::int64_t>()),
              raw.scalar("SELECT count(*) FROM calendar_events"));
    // The first day starts at midnight in the zone asked for: 6 March 2026 in New York is UTC-5.
    EXPECT_EQ(summary.at("from"), 1772773200000);
}

TEST(GenerateCommand, TheHistoryIsOfALinuxDesktopAndNamesNothingOnlyAMacHas) {
    // Three weeks: long enough for the application's own asks and runs, whose items are stored too.
    test::TempDir dir;
    const auto path = dir / "quev.sqlite";
    const auto result = runProgram(
        OSTREL_DEV_PATH, {"generate", path.string(), "--days", "20", "--per-day", "200", "--seed", "5"});
    ASSERT_EQ(result.status, 0) << result.err;
    test::RawDatabase raw(path);
    const std::vector<std::string> mac = test::rowsNamingMac(raw);
    EXPECT_TRUE(mac.empty()) << mac.size() << " values name a Mac's things, the first " << mac.front();

    // What it names instead: apps by their desktop-file ids and files, documents in the home folder.
    struct Expected {
        const char* what;
        const char* where;
    };
    const Expected expected[] = {
        {"the browser launched, named by its desktop file",
         "signal = 'app.launch' AND json_extract(payload, '$.bundleID') = 'firefox-esr' AND "
         "json_extract(payload, '$.path') = '/usr/share/applications/firefox-esr.desktop'"},
        {"a course document opened from the home folder",
         "signal = 'window.open' AND json_extract(payload, '$.document') LIKE '/home/alex/Documents/Uni/%'"},
        {"the notes editor turned to another notes file",
         "signal = 'window.change' AND json_extract(payload, '$.bundleID') = 'org.xfce.mousepad' AND "
         "json_extract(payload, '$.document') LIKE '/home/alex/Documents/Notes/%.txt'"},
        {"a set-up opening a course's document from the home folder",
         "signal = 'quev.run' AND payload LIKE '%\"document:/home/alex/Documents/Uni/%'"},
        {"messaging or mail in front, recorded without its name",
         "signal = 'app.activate' AND payload = '{\"excluded\":true}'"},
    };
    for (const Expected& one : expected) {
        // Each condition must match at least one observation; scalar gives "0" when none does.
        EXPECT_NE(raw.scalar(std::string("SELECT count(*) FROM observations WHERE ") + one.where), "0")
            << one.what;
    }
    // The messaging and mail apps are excluded by their Linux ids: never named at all.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM observations WHERE payload LIKE '%signal-desktop%' OR "
                         "payload LIKE '%thunderbird%'"),
              "0");
}

TEST(GenerateCommand, MistakesAreOneLineWithStatusOneAndWriteNothing) {
    test::TempDir dir;
    const std::string path = (dir / "new.sqlite").string();
    // Each case breaks one rule: a missing or non-numeric value, zero days, a negative count, a
    // malformed seed, an unknown zone, an impossible or non-date start, an unknown option, a
    // refused --noise value, a repeated option, a second path, or no path at all.
    const std::vector<std::vector<std::string>> cases = {
        {"generate", path, "--days"},
        {"generate", path, "--days", "ten"},
        {"generate", path, "--days", "0"},
        {"generate", path, "--per-day", "-5"},
        {"generate", path, "--seed", "1x"},
        {"generate", path, "--tz", "Nowhere/Special"},
        {"generate", path, "--start", "2026-02-30"},
        {"generate", path, "--start", "yesterday"},
        {"generate", path, "--colour", "blue"},
        {"generate", path, "--noise", "loud"},
        {"generate", path, "--noise", "Low"},
        {"generate", path, "--days", "2", "--days", "3"},
        {"generate", path, (dir / "other.sqlite").string()},
        {"generate"},
    };
    for (const auto& arguments : cases) {
        const auto result = runProgram(OSTREL_DEV_PATH, arguments);
        std::string shown;
        for (const auto& argument : arguments) {
            shown += argument + " ";
        }
        EXPECT_EQ(result.status, 1) << shown;
        EXPECT_EQ(result.out, "") << shown;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << shown << result.err;
        // The message starts with the program and command name.
        EXPECT_TRUE(result.err.starts_with("ostrel-dev generate: ")) << result.err;
        // No file may be left behind, not even a partial database.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << shown;
    }
}

TEST(GenerateCommand, LeavesTheFolderItWritesInAsItWas) {
    // The store makes its own folder private; a folder the user names (/tmp, their home) keeps
    // its permissions, and nothing but the new file is left in it.
    test::TempDir dir;
    // 0755 is set first, so any change made by generate would show.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    const auto path = dir / "quev.sqlite";
    const auto result =
        runProgram(OSTREL_DEV_PATH, {"generate", path.string(), "--days", "1", "--per-day", "100"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(test::permissionsOf(dir.path()), 0755u);
    // The new file is readable and writable by its owner only.
    EXPECT_EQ(test::permissionsOf(path), 0600u);
    // No file but the database may remain in the folder.
    EXPECT_EQ(test::namesIn(dir.path()), std::set<std::string>{"quev.sqlite"});

    const auto elsewhere =
        runProgram(OSTREL_DEV_PATH, {"generate", (dir / "no" / "such" / "x.sqlite").string()});
    EXPECT_EQ(elsewhere.status, 1);
    EXPECT_NE(elsewhere.err.find("no folder"), std::string::npos) << elsewhere.err;
}

TEST(GenerateCommand, RefusesToWriteOverAnExistingFile) {
    test::TempDir dir;
    const auto path = dir / "quev.sqlite";
    ASSERT_EQ(
        runProgram(OSTREL_DEV_PATH, {"generate", path.string(), "--days", "1", "--per-day", "100"}).status,
        0);
    // Keeps the file's bytes from before a second run with another seed, which must fail and leave
    // them exactly as they were.
    const std::string before = test::readFile(path);
    const auto again = runProgram(OSTREL_DEV_PATH, {"generate", path.string(), "--days", "1", "--seed", "9"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
    EXPECT_EQ(test::readFile(path), before);
}

} // namespace
} // namespace ostrel
