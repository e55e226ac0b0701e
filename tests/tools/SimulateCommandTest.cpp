/*
 * Runs the developer tool's `simulate` command end to end and checks both what it prints and the
 * SQLite database it writes. The first tests cover refusals of bad options, sameness of runs under
 * one seed, and the JSON report and its summary in words against the database. The SimulatedWeek
 * fixture runs one traced week once and shares its effect lines among tests of spacing, questions,
 * time cues, moods and undos. Two month-long runs then check the extremes of a student who never
 * or always says yes. The tool's stdout is read as JSON lines and the database through RawDatabase
 * queries.
 */
#include "core/foundation/Calendar.hpp"
#include "core/foundation/Json.hpp"
#include "support/MacNames.hpp"
#include "support/RawDatabase.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using test::runProgram;
namespace fs = std::filesystem;

// A short, light run: the tests look at how the parts meet, not at a whole term.
std::vector<std::string> simulate(const fs::path& db, const std::string& seed, std::vector<std::string> more = {}) {
    // Days, --per-day, time zone and noise are fixed; only the database path and seed vary, and
    // the options in more are appended after these so a case can add or override one.
    std::vector<std::string> arguments{"simulate", db.string(), "--days", "3", "--per-day", "400",
                                       "--seed", seed, "--tz", "Europe/Berlin", "--noise", "low"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// Flattens every observation to a "ts signal payload" line, joined by newlines in id order, so two
// databases compare equal only when they hold the same rows in the same order.
std::string observations(const fs::path& db) {
    test::RawDatabase raw(db);
    return raw.scalar("SELECT group_concat(row, char(10)) FROM ("
                      "SELECT ts || ' ' || signal || ' ' || payload AS row FROM observations ORDER BY id)");
}

// Each case must exit with status 1 and a one-line stderr holding its phrase; afterwards the
// folder must still hold only the file made here, unchanged, so no refused run creates a database,
// a folder or overwrites a file.
TEST(SimulateCommand, RefusesBadRunsWithoutTouchingAFile) {
    test::TempDir dir;
    const std::string existing = dir.write("taken.sqlite", "not mine");
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    // In order: an existing target, --yes of 2, --yes and --no summing to 1.1, an unknown zone, a
    // run with no --seed, an unknown noise level and a parent folder that does not exist; says is
    // the text looked for in stderr.
    const std::vector<Case> cases{
        {simulate(existing, "1"), "already exists"},
        {simulate(dir / "a.sqlite", "1", {"--yes", "2"}), "--yes"},
        {simulate(dir / "b.sqlite", "1", {"--yes", "0.9", "--no", "0.2"}), "exceed"},
        {{"simulate", (dir / "c.sqlite").string(), "--days", "3", "--seed", "1", "--tz", "Mars/Olympus"}, "Mars"},
        {{"simulate", (dir / "d.sqlite").string(), "--days", "3", "--tz", "UTC"}, "required"},
        {simulate(dir / "e.sqlite", "1", {"--noise", "loud"}), "--noise"},
        {simulate(dir / "missing" / "f.sqlite", "1"), "no folder"},
    };
    for (const Case& c : cases) {
        const auto result = runProgram(OSTREL_DEV_PATH, c.arguments);
        EXPECT_EQ(result.status, 1) << c.says;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        // Counting newlines pins the message to exactly one line such as "error\n"; a message
        // spread over several lines fails here.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    EXPECT_EQ(test::readFile(existing), "not mine");
    // namesIn lists the folder's entries, so a half-written a.sqlite or a created "missing" folder
    // would show up.
    EXPECT_EQ(test::namesIn(dir.path()), (std::set<std::string>{"taken.sqlite"}));
}

TEST(SimulateCommand, TheSameOptionsGiveTheSameRunAndTheReportMatchesTheDatabase) {
    test::TempDir dir;
    std::vector<std::string> outputs;
    for (const char* name : {"a.sqlite", "b.sqlite", "c.sqlite"}) {
        // The seed is chosen by the file's first letter: a and b get 7, c gets 8, so a and b must
        // agree in stdout and rows while c must differ.
        const auto result = runProgram(OSTREL_DEV_PATH, simulate(dir / name, name[0] == 'c' ? "8" : "7"));
        ASSERT_EQ(result.status, 0) << result.err;
        outputs.push_back(result.out);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(observations(dir / "a.sqlite"), observations(dir / "b.sqlite"));
    EXPECT_NE(observations(dir / "a.sqlite"), observations(dir / "c.sqlite"));

    // The first JSON line of stdout is the summary report; every counter in it is checked against
    // a count over the database, and count("1") counts all rows.
    const json::Value summary = test::jsonLines(outputs[0]).front();
    test::RawDatabase raw(dir / "a.sqlite");
    const auto count = [&raw](const std::string& where) {
        return std::stoll(raw.scalar("SELECT count(*) FROM observations WHERE " + where));
    };
    EXPECT_EQ(summary.at("report"), "summary");
    EXPECT_EQ(summary.at("days"), 3);
    EXPECT_EQ(summary.at("observations").get<std::int64_t>(), count("1"));
    EXPECT_EQ(summary.at("yeses").get<std::int64_t>(),
              count("signal = 'quev.answer' AND json_extract(payload, '$.answer') = 'yes'"));
    EXPECT_EQ(summary.at("noes").get<std::int64_t>(),
              count("signal = 'quev.answer' AND json_extract(payload, '$.answer') = 'no'"));
    EXPECT_EQ(summary.at("expired").get<std::int64_t>(),
              count("signal = 'quev.answer' AND json_extract(payload, '$.answer') = 'expired'"));
    EXPECT_EQ(summary.at("automaticRuns").get<std::int64_t>(),
              count("signal = 'quev.run' AND json_extract(payload, '$.automatic') = 1"));
    EXPECT_EQ(summary.at("askedRuns").get<std::int64_t>(),
              count("signal = 'quev.run' AND json_extract(payload, '$.automatic') = 0"));
    EXPECT_EQ(summary.at("undos").get<std::int64_t>(), count("signal = 'quev.undo'"));
    EXPECT_EQ(summary.at("tidyUps").get<std::int64_t>(), count("signal = 'quev.tidy'"));
    std::int64_t triggers = 0;
    // Each trigger kind in the report must match its rows in the triggers table, and their sum
    // must equal the table's total, so a kind present in the table but missing from the report
    // also fails.
    for (const auto& [kind, number] : summary.at("triggers").items()) {
        EXPECT_EQ(number.get<std::int64_t>(),
                  std::stoll(raw.scalar("SELECT count(*) FROM triggers WHERE kind = '" + kind + "'")))
            << kind;
        triggers += number.get<std::int64_t>();
    }
    EXPECT_EQ(std::to_string(triggers), raw.scalar("SELECT count(*) FROM triggers"));
    // A nonzero total keeps the comparison from passing on empty tables.
    EXPECT_GT(triggers, 0);
}

// The words a newcomer reads tell the same run as the JSON: each routine that ran, under its name,
// with its runs and answers; the totals; none that did not run; lines a terminal shows whole.
TEST(SimulateCommand, TheSummaryInWordsTellsWhatTheReportSays) {
    test::TempDir dir;
    std::vector<std::string> outputs;
    for (const char* name : {"json.sqlite", "words.sqlite"}) {
        // Both runs use the same options, with yes always and never no or undo; only the second
        // adds --summary, so the words and the JSON describe the same run.
        std::vector<std::string> arguments{"simulate", (dir / name).string(), "--days", "14", "--per-day",
                                           "300", "--seed", "5", "--tz", "Europe/Berlin", "--noise", "low",
                                           "--yes", "1", "--no", "0", "--undo", "0"};
        if (name[0] == 'w') arguments.push_back("--summary");
        const auto result = runProgram(OSTREL_DEV_PATH, arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        outputs.push_back(result.out);
    }
    const std::string& words = outputs[1];
    const std::vector<json::Value> report = test::jsonLines(outputs[0]);
    const json::Value& totals = report.front();
    // The words as one line: a phrase may wrap.
    std::string flowing;
    std::istringstream split(words);
    // Reading word by word and joining with single spaces removes indentation and line breaks, so
    // "ran 5\n    times" becomes "ran 5 times".
    for (std::string word; split >> word;) {
        flowing += (flowing.empty() ? "" : " ") + word;
    }
    const auto says = [&flowing](const std::string& text) { return flowing.find(text) != std::string::npos; };
    const auto count = [&totals](const char* name) { return std::to_string(totals.at(name).get<int>()); };
    EXPECT_TRUE(says("set things up " + count("runs") + " times, " + count("automaticRuns") + " of them by itself"))
        << words;
    EXPECT_TRUE(says("It asked first " + count("asks") + " times")) << words;
    // With --no 0 the text must say "no 0 times" literally.
    EXPECT_TRUE(says("the student answered yes " + count("yeses") + " times and no 0 times")) << words;
    int ran = 0;
    for (const json::Value& line : report) {
        if (line.at("report") != "routine") continue;
        // A routine's heading is its name alone on a line indented by two spaces; its text runs
        // from after the heading to the next blank line, or to the end when none follows, since
        // substr takes all that is left.
        const std::string heading = "\n  " + line.at("name").get<std::string>() + "\n";
        const int runs = line.at("runs").get<int>();
        // A routine with no runs must not appear under its own name at all.
        if (runs == 0) {
            EXPECT_EQ(words.find(heading), std::string::npos) << line.dump();
            continue;
        }
        ++ran;
        const std::size_t at = words.find(heading);
        ASSERT_NE(at, std::string::npos) << line.dump() << "\n" << words;
        const std::size_t from = at + heading.size();
        const std::string told = words.substr(from, words.find("\n\n", from) - from);
        EXPECT_NE(told.find("ran " + std::to_string(runs) + " time"), std::string::npos) << told;
        // The first automatic day is checked only when the report gives a number for it.
        if (line.at("firstAutomaticDay").is_number()) {
            const int day = line.at("firstAutomaticDay").get<int>();
            EXPECT_NE(told.find("by itself from day " + std::to_string(day)), std::string::npos) << told;
        }
        const std::string key = line.at("routine");
        // Routine keys starting with "event:" and "made:" each have their own wording to look for.
        if (key.starts_with("event:")) {
            EXPECT_NE(told.find("when the class starts; opens "), std::string::npos) << told;
        } else if (key.starts_with("made:")) {
            EXPECT_NE(told.find("made by the student; runs "), std::string::npos) << told;
        }
    }
    EXPECT_GT(ran, 0) << "a fortnight of yes sets some class up";
    // The number of routines found with a heading must equal the count the words give at the end.
    EXPECT_TRUE(says("(" + std::to_string(ran) + " routines ran)")) << words;
    std::istringstream lines(words);
    for (std::string line; std::getline(lines, line);) {
        // Every line fits in 96 characters, so a terminal shows it whole.
        EXPECT_LE(line.size(), 96U) << line;
    }
    EXPECT_EQ(words.find('{'), std::string::npos) << "no JSON";
}

} // namespace
} // namespace ostrel

namespace ostrel {
namespace {

// A week in which the student answers and undoes often, so every rule gets its cases.
class SimulatedWeek : public ::testing::Test {
protected:
    // Runs once for the whole fixture: the TempDir is heap-held in a static so the database
    // outlives each test until TearDownTestSuite deletes it; only trace lines with an "effect" key
    // are kept, in printed order, which the tests walk in sequence.
    static void SetUpTestSuite() {
        dir = new test::TempDir;
        const auto result = test::runProgram(
            OSTREL_DEV_PATH, {"simulate", (*dir / "week.sqlite").string(), "--days", "7", "--per-day", "500", "--seed",
                              "3", "--tz", "Europe/Berlin", "--yes", "0.6", "--no", "0.2", "--undo", "0.5", "--trace"});
        ASSERT_EQ(result.status, 0) << result.err;
        for (json::Value& line : test::jsonLines(result.out)) {
            if (line.contains("effect")) {
                effects.push_back(std::move(line));
            }
        }
    }
    static void TearDownTestSuite() {
        delete dir;
        effects.clear();
    }

    // Returns copies of the effect lines whose "effect" equals the name, in their traced order.
    static std::vector<json::Value> of(const std::string& effect) {
        std::vector<json::Value> found;
        for (const json::Value& line : effects) {
            if (line.at("effect") == effect) {
                found.push_back(line);
            }
        }
        return found;
    }

    static inline test::TempDir* dir = nullptr;
    static inline std::vector<json::Value> effects;
};

TEST_F(SimulatedWeek, TheWeekOnTheMachineNamesNothingOnlyAMacHas) {
    test::RawDatabase raw(*dir / "week.sqlite");
    const std::vector<std::string> mac = test::rowsNamingMac(raw);
    // rowsNamingMac gives the database values that name a Mac's things; the message, with its
    // first one, is built only on failure.
    EXPECT_TRUE(mac.empty()) << mac.size() << " values name a Mac's things, the first " << mac.front();
    // The application's own sources saw the student's Linux apps and files.
    EXPECT_NE(raw.scalar("SELECT count(*) FROM observations WHERE signal = 'app.launch' AND "
                         "json_extract(payload, '$.path') = '/usr/share/applications/firefox-esr.desktop'"),
              "0");
    EXPECT_NE(raw.scalar("SELECT count(*) FROM observations WHERE signal LIKE 'window.%' AND "
                         "json_extract(payload, '$.document') LIKE '/home/alex/Documents/%'"),
              "0");
    // Nor do the student's actions in the trace.
    const auto traced = std::find_if(effects.begin(), effects.end(),
                                     [](const json::Value& line) { return test::macName(json::encode(line)); });
    // macName is applied to each kept trace line as encoded JSON.
    EXPECT_EQ(traced, effects.end()) << json::encode(*traced);
}

TEST_F(SimulatedWeek, NoRoutineRunsByItselfWithin600SecondsOfItsLastRun) {
    test::RawDatabase raw(*dir / "week.sqlite");
    // Runs are ordered by ts and then id, each as "ts routine automatic"; reading with >> splits
    // on whitespace, so each routine key is read as one word.
    const std::string rows = raw.scalar(
        "SELECT group_concat(ts || ' ' || json_extract(payload, '$.routine') || ' ' || json_extract(payload, '$.automatic'), "
        "char(10)) FROM (SELECT * FROM observations WHERE signal = 'quev.run' ORDER BY ts, id)");
    std::map<std::string, std::int64_t> last;
    std::istringstream stream(rows);
    std::int64_t ts = 0;
    std::string routine;
    int automatic = 0;
    int runs = 0;
    while (stream >> ts >> routine >> automatic) {
        ++runs;
        // last keeps each routine's latest run, asked or automatic, and ts is in milliseconds: an
        // asked run at 1000000 followed by an automatic one at 1500000 is 500000 apart and fails.
        if (automatic == 1 && last.contains(routine)) {
            EXPECT_GE(ts - last.at(routine), 600'000) << routine << " at " << ts;
        }
        last[routine] = ts;
    }
    EXPECT_GT(runs, 0);
}

// First pass: an "ask" banner opens a question and the next answer closes it, so a second ask
// before the answer, or a second answer, fails; lastQuestion keeps the latest non-result banner's
// kind so answers to other banners are not taken as answers to an ask.
TEST_F(SimulatedWeek, EveryQuestionGetsOneAnswerAndSetUpRunsItAsAsked) {
    bool askOpen = false;
    std::string lastQuestion;
    int asks = 0;
    int setUps = 0;
    for (std::size_t i = 0; i < effects.size(); ++i) {
        const json::Value& line = effects[i];
        const std::string effect = line.at("effect").get<std::string>();
        if (effect == "banner" && line.at("kind") != "result") {
            if (line.at("kind") == "ask") {
                EXPECT_FALSE(askOpen) << "an ask shown while another waits for its answer, at " << line.at("at");
                askOpen = true;
                ++asks;
            }
            lastQuestion = line.at("kind").get<std::string>();
        } else if (effect == "answer" && lastQuestion == "ask") {
            EXPECT_TRUE(askOpen) << "a second answer at " << line.at("at");
            askOpen = false;
        } else if (effect == "student" && line.value("button", "") == "Set up") {
            ++setUps;
            // The answer, then the routine's run, asked for and not automatic.
            const auto run = std::find_if(effects.begin() + static_cast<long>(i), effects.end(),
                                          [](const json::Value& e) { return e.at("effect") == "run"; });
            ASSERT_NE(run, effects.end());
            EXPECT_EQ(run->at("automatic"), false);
            EXPECT_EQ(run->at("at"), line.at("at"));
        }
    }
    EXPECT_FALSE(askOpen);
    EXPECT_GT(asks, 0);
    EXPECT_GT(setUps, 0);

    // Every question, save offers and tidy-ups too, is pressed at most once while it is up.
    int questions = 0;
    // Second pass: for each non-result banner, presses of any of its buttons are counted up to the
    // next banner of any kind and may be at most one.
    for (std::size_t i = 0; i < effects.size(); ++i) {
        const json::Value& banner = effects[i];
        if (banner.at("effect") != "banner" || banner.at("kind") == "result") {
            continue;
        }
        ++questions;
        const json::Value& buttons = banner.at("buttons");
        int presses = 0;
        for (std::size_t j = i + 1; j < effects.size() && effects[j].at("effect") != "banner"; ++j) {
            const std::string button = effects[j].value("button", "");
            presses += effects[j].at("effect") == "student" &&
                               std::find(buttons.begin(), buttons.end(), button) != buttons.end()
                           ? 1
                           : 0;
        }
        EXPECT_LE(presses, 1) << banner.at("kind") << " at " << banner.at("at");
    }
    // More questions than asks shows the other kinds of banner were asked too.
    EXPECT_GT(questions, asks);
}

TEST_F(SimulatedWeek, ATimeCueActsWithinFiveMinutesOfItsMomentAndOnceADay) {
    // The student's own morning routine starts at 8:30 on weekdays.
    const Calendar berlin("Europe/Berlin", "en_US");
    std::set<std::int64_t> days;
    int cues = 0;
    for (const json::Value& cue : of("cue")) {
        // rfind at position 0 is a prefix test: only cues whose event starts with "time" count.
        if (cue.at("event").get<std::string>().rfind("time", 0) != 0) {
            continue;
        }
        ++cues;
        // The trace gives milliseconds; dividing by 1000.0 gives the seconds Date uses, and the
        // moment is 30600 s (8.5 h) after the local start of that day.
        const Date at = static_cast<Date>(cue.at("at").get<std::int64_t>()) / 1000.0;
        const Date moment = berlin.startOfDay(at) + 8.5 * 3600;
        EXPECT_GE(at, moment);
        EXPECT_LE(at - moment, 300);
        // Each cue's local day goes into the set; insert returns false for a second cue on a day
        // already there.
        EXPECT_TRUE(days.insert(static_cast<std::int64_t>(berlin.startOfDay(at))).second) << "twice on one day";
    }
    EXPECT_GT(cues, 0);
}

TEST_F(SimulatedWeek, TheMascotWorksThroughEveryRunAndCelebratesAfter) {
    // shown holds the latest mood seen before each run, starting at idle.
    std::string shown = "idle";
    int runs = 0;
    for (std::size_t i = 0; i < effects.size(); ++i) {
        const json::Value& line = effects[i];
        if (line.at("effect") == "mood") {
            shown = line.at("mood").get<std::string>();
            continue;
        }
        if (line.at("effect") != "run") {
            continue;
        }
        ++runs;
        // The moods told at the run's instant (its stored time, rounded to the millisecond, may be
        // one later), then the next one told: celebrating 3 s after.
        const std::int64_t ran = line.at("at").get<std::int64_t>();
        std::string atRun = shown;
        std::optional<json::Value> after;
        for (std::size_t j = i + 1; j < effects.size() && !after; ++j) {
            if (effects[j].at("effect") != "mood") {
                continue;
            }
            // A mood at most 1 ms after the run still counts as shown at the run, so a run at
            // 10000 with "working" at 10001 passes; the first later mood, expected near 13000, is
            // the one after.
            if (effects[j].at("at").get<std::int64_t>() - ran <= 1) {
                atRun = effects[j].at("mood").get<std::string>();
            } else {
                after = effects[j];
            }
        }
        EXPECT_EQ(atRun, "working") << "run at " << ran;
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->at("mood"), "celebrating") << "run at " << ran;
        EXPECT_NEAR(after->at("at").get<std::int64_t>() - ran, 3'000, 1);
    }
    EXPECT_GT(runs, 0);
}

TEST_F(SimulatedWeek, AnUndoneRoutineIsNotRunByItselfNext) {
    int undos = 0;
    for (std::size_t i = 0; i < effects.size(); ++i) {
        if (effects[i].at("effect") != "undo") {
            continue;
        }
        ++undos;
        const std::string routine = effects[i].at("routine").get<std::string>();
        // For each undo, the next planned or cue line for the same routine with an action other
        // than "nothing" is found; value gives null when action is absent, which counts as not
        // "nothing".
        const auto next = std::find_if(effects.begin() + static_cast<long>(i) + 1, effects.end(), [&](const json::Value& e) {
            return (e.at("effect") == "planned" || e.at("effect") == "cue") && e.value("routine", "") == routine &&
                   e.value("action", json::Value()) != "nothing";
        });
        // That next decision must not be a run; when there is none, nothing is checked for this
        // undo.
        if (next != effects.end()) {
            EXPECT_NE(next->at("action"), "run") << routine << " at " << next->at("at");
        }
    }
    EXPECT_GT(undos, 0);
}

} // namespace
} // namespace ostrel

namespace ostrel {
namespace {

// Four weeks with --yes 0: no automatic run of any routine keyed "event:" or "title:", while
// routines keyed "made:" still run.
TEST(SimulateCommand, AStudentWhoNeverSaysYesNeverHasAClassSetUpByItself) {
    test::TempDir dir;
    const auto result = test::runProgram(OSTREL_DEV_PATH, {"simulate", (dir / "no.sqlite").string(), "--days", "28",
                                                           "--per-day", "300", "--seed", "2", "--tz", "Europe/Berlin",
                                                           "--noise", "low", "--yes", "0"});
    ASSERT_EQ(result.status, 0) << result.err;
    test::RawDatabase raw(dir / "no.sqlite");
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM observations WHERE signal = 'quev.run' AND "
                         "json_extract(payload, '$.automatic') = 1 AND "
                         "(json_extract(payload, '$.routine') LIKE 'event:%' OR json_extract(payload, '$.routine') LIKE 'title:%')"),
              "0");
    // The student's own routines still start at their cues.
    EXPECT_NE(raw.scalar("SELECT count(*) FROM observations WHERE signal = 'quev.run' AND "
                         "json_extract(payload, '$.routine') LIKE 'made:%'"),
              "0");
}

TEST(SimulateCommand, AStudentWhoAlwaysSaysYesHasEveryRegularClassSetUpByItselfBeforeItsLastMeeting) {
    test::TempDir dir;
    const auto result = test::runProgram(OSTREL_DEV_PATH, {"simulate", (dir / "yes.sqlite").string(), "--days", "28",
                                                           "--per-day", "300", "--seed", "5", "--tz", "Europe/Berlin",
                                                           "--noise", "low", "--yes", "1", "--no", "0", "--undo", "0"});
    ASSERT_EQ(result.status, 0) << result.err;
    test::RawDatabase raw(dir / "yes.sqlite");
    // Groups the class starts by event key ending in @uni-example.edu, with each class's count of
    // meetings and latest start time.
    const std::string meetings = "SELECT json_extract(payload, '$.event') AS key, count(*) AS n, max(ts) AS last "
                                 "FROM observations WHERE signal = 'calendar.event_start' AND "
                                 "json_extract(payload, '$.event') LIKE '%@uni-example.edu' GROUP BY key";
    // At least three classes meet six times or more, so the next check has regular classes to look
    // at.
    EXPECT_GE(std::stoi(raw.scalar("SELECT count(*) FROM (" + meetings + ") WHERE n >= 6")), 3);
    // Lists the regular classes with no automatic run of "event:" plus their key before their last
    // meeting; the list must be empty.
    EXPECT_EQ(raw.scalar("SELECT group_concat(key, ', ') FROM (" + meetings +
                         ") AS class WHERE n >= 6 AND NOT EXISTS (SELECT 1 FROM observations AS run "
                         "WHERE run.signal = 'quev.run' AND json_extract(run.payload, '$.automatic') = 1 AND "
                         "json_extract(run.payload, '$.routine') = 'event:' || class.key AND run.ts < class.last)"),
              "");
}

} // namespace
} // namespace ostrel
