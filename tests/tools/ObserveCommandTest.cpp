/*
 * Runs ostrel-dev observe as a separate process against a scripted, simulated machine and checks
 * what it prints and stores. Each script is a JSON-lines file of steps timed by "at" in
 * milliseconds, and the machine file names running and installed apps. Stdout carries one JSON
 * line per stored row, plus trigger lines, which tests split by line and compare whole or pick out
 * by signal through rowsOf. Where the stored rows matter, the resulting SQLite store is opened
 * directly. Several tests check that a network name or token given to the run never shows in
 * stdout, stderr or any file left behind.
 */
#include "support/RawDatabase.hpp"
#include "core/store/Store.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/RunProgram.hpp"
#include "support/SmallDisk.hpp"
#include "support/TempDir.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <limits>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::runProgram;

// The machine most tests share: the program's own app running as pid 1000, trust granted, and one
// installed app "Writer" that is not running. Writer has one window whose document is a file URL.
const char* machine = R"({
  "ownPid": 1000,
  "apps": [{"pid": 1000, "bundleID": "org.ostrel.Ostrel", "name": "Ostrel"}],
  "trusted": true,
  "installed": [
    {"appID": "org.example.Writer", "name": "Writer",
     "windows": [{"title": "Essay", "document": "file:///home/s/essay.odt", "frame": {"x": 0, "y": 0, "width": 800, "height": 600}}]}
  ]
})";

TEST(ObserveCommand, PlaysAScriptAndPrintsEveryStoredRowInOrder) {
    test::TempDir dir;
    const std::string state = dir.write("machine.json", machine);
    // The blank second line is part of the script. The steps are a launch, a lock ten seconds
    // later and an unlock a minute after that.
    const std::string script = dir.write(
        "day.jsonl", "{\"at\": 1757916000000, \"step\": \"launch\", \"app\": \"org.example.Writer\"}\n"
                     "\n"
                     "{\"at\": 1757916010000, \"step\": \"lock\"}\n"
                     "{\"at\": 1757916070000, \"step\": \"unlock\"}\n");
    // The database sits in a folder "out" that does not exist yet; the last check expects the file
    // to be there after the run.
    const std::string db = (dir / "out" / "quev.sqlite").string();
    const auto result = runProgram(OSTREL_DEV_PATH, {"observe", "--machine", state, "--script", script,
                                                     "--tz", "Europe/Berlin", "--db", db});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines;
    // Splits stdout on '\n'; a final line without a newline would be dropped.
    for (std::size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(result.out.substr(start, end - start));
    }
    // Reduces a row line to its signal name: `"signal":"` is 10 characters, so the name runs from
    // at + 10 to the next quote. A line starting with {"trigger" maps to "trigger" and anything
    // else to "?", so unexpected lines still show in the comparison.
    const auto signalOf = [](const std::string& line) {
        const auto at = line.find("\"signal\":\"");
        if (at == std::string::npos) {
            return line.rfind("{\"trigger\"", 0) == 0 ? std::string("trigger") : std::string("?");
        }
        return line.substr(at + 10, line.find('"', at + 10) - at - 10);
    };
    std::vector<std::string> signals;
    std::transform(lines.begin(), lines.end(), std::back_inserter(signals), signalOf);
    // At start each snapshot source writes once: displays, power and the audio devices (this machine has
    // no default output, so no "audio"), then the windows the trust grant finds.
    EXPECT_EQ(signals, (std::vector<std::string>{"quev.start", "apps.running", "displays", "power",
                                                 "audio.devices", "windows", "app.launch", "app.activate",
                                                 "window.focus", "screen.lock", "screen.unlock",
                                                 "apps.running", "windows", "trigger"}))
        << result.out;
    // The unlock step gives a trigger of kind "unlock" at the step's own time.
    EXPECT_NE(result.out.find(R"({"trigger":{"kind":"unlock","ts":1757916070000}})"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(R"("document":"/home/s/essay.odt")"), std::string::npos) << result.out;
    EXPECT_TRUE(std::filesystem::exists(db));
}

// A run whose writes fail on a full disk failed: it exits non-zero and says how many were lost.
TEST(ObserveCommand, AFullDiskFailsTheRunAndSaysHowManyObservationsWereNotWritten) {
    // The small disk has to fill for every process, since the writes happen in the child program;
    // when it cannot be mounted the test is skipped with the reason.
    test::SmallDisk disk;
    if (!disk.mounted()) {
        GTEST_SKIP() << "the program under test needs a disk that fills for every process: " << disk.refusal();
    }
    test::TempDir dir;
    const std::string state = dir.write("machine.json", machine);
    std::string steps;
    // 300 rounds of a lock and an unlock one minute later, each round two minutes after the last:
    // 600 steps over ten hours of script time.
    for (int i = 0; i < 300; ++i) {
        const std::int64_t at = 1'757'916'000'000 + std::int64_t{i} * 120'000;
        steps += "{\"at\": " + std::to_string(at) + ", \"step\": \"lock\"}\n";
        steps += "{\"at\": " + std::to_string(at + 60'000) + ", \"step\": \"unlock\"}\n";
    }
    const std::string script = dir.write("day.jsonl", steps);
    const auto db = disk / "quev.sqlite";
    // The store is there, at its schema, with its companion files held open: only new rows need room.
    Store store(db);
    // Filling only after the store is open leaves its schema in place, so only the run's new rows
    // lack room.
    disk.fill();

    const auto result = runProgram(OSTREL_DEV_PATH, {"observe", "--machine", state, "--script", script, "--tz",
                                                     "UTC", "--db", db.string()});
    // Room is given back right after the run, before this process reads the store's row count.
    disk.free();
    EXPECT_EQ(result.status, 1) << result.err;
    const std::size_t said = result.err.find("ostrel-dev observe: ");
    ASSERT_NE(said, std::string::npos) << result.err;
    const std::string line = result.err.substr(said, result.err.find('\n', said) - said);
    std::int64_t unwritten = 0;
    std::int64_t recorded = 0;
    char rest[200] = {};
    // The stderr line starting with the command's name must carry both counts and a reason.
    // %199[^\n] reads at most 199 characters into rest, leaving room for the terminator, and 3
    // means all three fields matched.
    ASSERT_EQ(std::sscanf(line.c_str(), "ostrel-dev observe: %ld of %ld observations were not written: %199[^\n]",
                          &unwritten, &recorded, rest),
              3)
        << line;
    // The 600 steps are expected to have given at least 1200 observations, however many of them
    // were written.
    EXPECT_GE(recorded, 1200) << line;
    // observationCount from the lowest int64 counts every stored row, so the unwritten count must
    // equal the recorded count minus what reached the disk.
    EXPECT_EQ(unwritten, recorded - store.observationCount(std::numeric_limits<std::int64_t>::min())) << line;
    EXPECT_GT(unwritten, 0) << line;
    EXPECT_TRUE(std::string(rest).starts_with("the disk is full (SQLite error ")) << line;
}

TEST(ObserveCommand, PlaceDisplayAudioAndPowerStepsReachTheirSources) {
    test::TempDir dir;
    const std::string state = dir.write("machine.json", machine);
    // One step per source: location permission and a position, a Wi-Fi network, an external
    // display, and an audio device made the default output with a data source. Then come display
    // sleep, battery power and ten minutes asleep.
    const std::string script = dir.write(
        "campus.jsonl",
        "{\"at\": 1757916000000, \"step\": \"setLocationAuthorization\", \"status\": \"always\"}\n"
        "{\"at\": 1757916001000, \"step\": \"moveTo\", \"location\": {\"latitude\": 52.51234, \"longitude\": "
        "13.4, \"accuracy\": 12.4}}\n"
        "{\"at\": 1757916002000, \"step\": \"joinWiFi\", \"network\": \"Campus Net\"}\n"
        "{\"at\": 1757916003000, \"step\": \"connectDisplay\", \"display\": {\"id\": \"HDMI-1\", \"name\": "
        "\"Projector\", \"number\": 7, \"frame\": {\"x\": 0, \"y\": 0, \"width\": 1920, \"height\": 1080}}}\n"
        "{\"at\": 1757916004000, \"step\": \"addAudioDevice\", \"device\": {\"id\": \"phones\", \"name\": "
        "\"Headphones\", \"transport\": \"bluetooth\"}}\n"
        "{\"at\": 1757916004500, \"step\": \"setDefaultOutput\", \"id\": \"phones\"}\n"
        "{\"at\": 1757916005000, \"step\": \"setDataSource\", \"id\": \"phones\", \"source\": \"hdpn\"}\n"
        "{\"at\": 1757916005500, \"step\": \"setDisplayKeptAwake\", \"awake\": false}\n"
        "{\"at\": 1757916006000, \"step\": \"setPower\", \"power\": {\"source\": \"battery\", \"percent\": "
        "87}}\n"
        "{\"at\": 1757916010000, \"step\": \"sleep\", \"seconds\": 600}\n");
    const auto result =
        runProgram(OSTREL_DEV_PATH, {"observe", "--machine", state, "--script", script, "--tz", "UTC"});
    ASSERT_EQ(result.status, 0) << result.err;
    // These are substring checks, so "latitude":52.5123 matches whether or not more digits follow
    // in the row.
    for (const char* expected :
         {"\"signal\":\"wifi\"", "\"signal\":\"location\"", "\"name\":\"Projector\"",
          "\"name\":\"Headphones\"", "\"signal\":\"audio\"", "\"source\":\"battery\"",
          "\"batteryPercent\":85", "\"latitude\":52.5123", "\"dataSource\":\"hdpn\""}) {
        EXPECT_NE(result.out.find(expected), std::string::npos) << expected << "\n" << result.out;
    }
    // The network's name is salted and hashed before it is stored, and never printed or logged.
    EXPECT_EQ(result.out.find("Campus"), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find("Campus"), std::string::npos) << result.err;
}

// The lines of output that are rows of one signal, in order.
std::vector<std::string> rowsOf(const std::string& out, const std::string& signal) {
    std::vector<std::string> rows;
    for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = out.substr(start, end - start);
        // The closing quote is part of the pattern, so a signal that merely begins with the given
        // name does not match.
        if (line.find("\"signal\":\"" + signal + "\"") != std::string::npos) {
            rows.push_back(line);
        }
    }
    return rows;
}

// A --config folder the user names is made and kept: the network salt stored there on the first
// run hashes the network the same way on the next, where preferences kept in memory would not.
TEST(ObserveCommand, AConfigFolderThatIsMissingIsMadeAndKeepsItsSettings) {
    test::TempDir dir;
    const std::string state = dir.write("machine.json", machine);
    const std::string script =
        dir.write("wifi.jsonl", "{\"at\": 1757916000000, \"step\": \"setLocationAuthorization\", \"status\": \"always\"}\n"
                                "{\"at\": 1757916002000, \"step\": \"joinWiFi\", \"network\": \"Campus Net\"}\n");
    const std::filesystem::path config = dir / "new" / "config";
    // Runs observe with extra arguments and returns the last wifi row, or "" when there is none;
    // the EXPECTs inside still fail the test.
    const auto observe = [&](const std::vector<std::string>& more) {
        std::vector<std::string> arguments{"observe", "--machine", state, "--script", script, "--tz", "UTC"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const auto result = runProgram(OSTREL_DEV_PATH, arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        // No network at the start, then the one joined, by its hash.
        const auto rows = rowsOf(result.out, "wifi");
        EXPECT_EQ(rows.size(), 2u) << result.out;
        return rows.empty() ? std::string() : rows.back();
    };

    const std::string first = observe({"--config", config.string()});
    // The first run must have made the missing parents, written the salt to settings.json and left
    // the folder open to its owner only (0700).
    ASSERT_NE(first.find("\"network\":\""), std::string::npos) << first;
    ASSERT_TRUE(std::filesystem::is_regular_file(config / "settings.json"));
    EXPECT_NE(test::readFile(config / "settings.json").find("networkSalt"), std::string::npos);
    EXPECT_EQ(test::permissionsOf(config), 0700u);
    // Same salt, same hash: the second run's row is identical to the first.
    EXPECT_EQ(observe({"--config", config.string()}), first);
    // Without the folder each run salts afresh: the same network hashes otherwise.
    EXPECT_NE(observe({}), first);
}

TEST(ObserveCommand, BrowserStepsReachTheTabSource) {
    test::TempDir dir;
    // Two browsers installed but not running, each with one window titled "New Tab".
    const std::string state = dir.write("machine.json", R"({
  "ownPid": 1000,
  "apps": [{"pid": 1000, "bundleID": "org.ostrel.Ostrel", "name": "Ostrel"}],
  "trusted": true,
  "installed": [
    {"appID": "com.google.Chrome", "name": "Google Chrome", "windows": [{"title": "New Tab"}]},
    {"appID": "com.brave.Browser", "name": "Brave", "windows": [{"title": "New Tab"}]}
  ]
})");
    // Chrome is allowed and opens on a page shortly after an unlock, then a private window comes
    // forward; Brave is allowed but refuses every script, so its pages are never written.
    const std::string script = dir.write("browse.jsonl", R"(
{"at": 1757916000000, "step": "setAutomation", "app": "com.google.Chrome", "permission": "granted"}
{"at": 1757916000000, "step": "setAutomation", "app": "com.brave.Browser", "permission": "granted", "answer": "granted", "scriptError": -1743}
{"at": 1757916000000, "step": "showTab", "app": "com.google.Chrome", "url": "https://en.wikipedia.org/wiki/Fraction", "title": "Fraction - Wikipedia"}
{"at": 1757916000100, "step": "lock"}
{"at": 1757916000500, "step": "unlock"}
{"at": 1757916001000, "step": "launch", "app": "com.google.Chrome"}
{"at": 1757916010000, "step": "showTab", "app": "com.google.Chrome", "url": "https://example.org/secret", "title": "Secret", "private": true}
{"at": 1757916020000, "step": "showTab", "app": "com.brave.Browser", "url": "https://www.khanacademy.org/math"}
{"at": 1757916021000, "step": "launch", "app": "com.brave.Browser"}
{"at": 1757916030000, "step": "showTab", "app": "com.brave.Browser", "url": "https://www.khanacademy.org/science", "title": "Science"}
{"at": 1757916040000, "step": "closeTabs", "app": "com.brave.Browser"}
)");
    const auto result =
        runProgram(OSTREL_DEV_PATH, {"observe", "--machine", state, "--script", script, "--tz", "UTC"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Only Chrome gives rows. Its first tab carries the launch step's time, 1757916001000, not the
    // earlier time the tab was shown. The private tab is written as excluded, with no URL or
    // title.
    EXPECT_EQ(rowsOf(result.out, "browser.tab"),
              (std::vector<std::string>{
                  R"({"payload":{"site":"en.wikipedia.org","url":"https://en.wikipedia.org/wiki/Fraction"},)"
                  R"("signal":"browser.tab","ts":1757916001000})",
                  R"({"payload":{"excluded":true},"signal":"browser.tab","ts":1757916010000})"}))
        << result.out;
    // Brave was asked (and refused), not skipped.
    EXPECT_NE(result.err.find("[browser] Couldn't read the front tab"), std::string::npos) << result.err;
    // Neither Brave's pages nor the private page's URL appear anywhere in stdout.
    EXPECT_EQ(result.out.find("khanacademy"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("secret"), std::string::npos) << result.out;
}

TEST(ObserveCommand, QueuedLocationFixesAnswerTheNextRequestAndTheLastIsKeptAtItsOwnTime) {
    test::TempDir dir;
    const std::string state = dir.write("machine.json", machine);
    // Two fixes are queued before permission is granted, and they answer the next request. The one
    // row kept carries the last fix's own time and position, not a step's time. The request after
    // the sleep fails with the queued error.
    const std::string script = dir.write(
        "fixes.jsonl",
        "{\"at\": 1757916000000, \"step\": \"queueLocationFixes\", \"fixes\": ["
        "{\"latitude\": 52.1, \"longitude\": 13.1, \"accuracy\": 80, \"time\": 1757915990000},"
        "{\"latitude\": 52.2, \"longitude\": 13.2, \"accuracy\": 20, \"time\": 1757915995000}]}\n"
        "{\"at\": 1757916001000, \"step\": \"setLocationAuthorization\", \"status\": \"always\"}\n"
        "{\"at\": 1757916002000, \"step\": \"failNextLocation\", \"error\": \"no fix indoors\"}\n"
        "{\"at\": 1757916003000, \"step\": \"sleep\", \"seconds\": 60}\n");
    const auto result =
        runProgram(OSTREL_DEV_PATH, {"observe", "--machine", state, "--script", script, "--tz", "UTC"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> locations = rowsOf(result.out, "location");
    ASSERT_EQ(locations.size(), 1u) << result.out;
    EXPECT_NE(locations[0].find("\"ts\":1757915995000"), std::string::npos) << locations[0];
    EXPECT_NE(locations[0].find("\"latitude\":52.2"), std::string::npos) << locations[0];
    EXPECT_NE(result.err.find("[place] No location reading"), std::string::npos) << "the wake's request failed: " << result.err;
}

TEST(ObserveCommand, CalendarStepsReachTheCalendarSource) {
    test::TempDir dir;
    const std::string state = dir.write("machine.json", machine);
    // Starts: 1757916600 maths, 1757916900 art (moved to the evening), 1757917200 gym (removed).
    const std::string script = dir.write(
        "classes.jsonl",
        "{\"at\": 1757916000000, \"step\": \"addCalendar\", \"calendar\": {\"id\": \"school\", \"title\": \"School\"}}\n"
        "{\"at\": 1757916001000, \"step\": \"addCalendarEvent\", \"event\": {\"id\": \"maths\", \"calendarID\": "
        "\"school\", \"title\": \"Maths\", \"start\": 1757916600, \"end\": 1757919600, \"location\": \"Room 4\"}}\n"
        "{\"at\": 1757916002000, \"step\": \"addCalendarEvent\", \"event\": {\"id\": \"art\", \"calendarID\": "
        "\"school\", \"start\": 1757916900, \"end\": 1757919600}}\n"
        "{\"at\": 1757916003000, \"step\": \"addCalendarEvent\", \"event\": {\"id\": \"gym\", \"calendarID\": "
        "\"school\", \"start\": 1757917200, \"end\": 1757919600}}\n"
        "{\"at\": 1757916004000, \"step\": \"setCalendarAnswer\", \"status\": \"granted\"}\n"
        "{\"at\": 1757916005000, \"step\": \"requestCalendarAccess\"}\n"
        "{\"at\": 1757916100000, \"step\": \"changeCalendarEvent\", \"event\": {\"id\": \"art\", \"calendarID\": "
        "\"school\", \"start\": 1757955600, \"end\": 1757959200}}\n"
        "{\"at\": 1757916200000, \"step\": \"removeCalendarEvent\", \"id\": \"gym\"}\n"
        "{\"at\": 1757916300000, \"step\": \"calendarChanged\"}\n"
        "{\"at\": 1757917300000, \"step\": \"setCalendarAccess\", \"status\": \"denied\"}\n");
    const std::string db = (dir / "calendar.sqlite").string();
    const auto result = runProgram(OSTREL_DEV_PATH, {"observe", "--machine", state, "--script", script,
                                                     "--tz", "UTC", "--db", db});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> starts;
    for (std::size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = result.out.substr(start, end - start);
        // Keeps only event-start rows and trigger lines, in output order.
        if (line.find("calendar.event_start") != std::string::npos || line.rfind("{\"trigger\"", 0) == 0) {
            starts.push_back(line);
        }
    }
    // Only maths starts during the script. Art's start was moved past the last step at
    // 1757917300000 and gym was removed, so neither fires, though both first started before that
    // step.
    EXPECT_EQ(starts,
              (std::vector<std::string>{
                  R"({"payload":{"event":"maths","idle":0,"locked":false,"occurrence":1757916600000,"start":1757916600000},"signal":"calendar.event_start","ts":1757916600000})",
                  R"({"trigger":{"kind":"event_start","ts":1757916600000}})"}))
        << result.out;
    // The events stay stored after access is gone; the removed one is gone, the moved one moved.
    Store store(db);
    std::vector<std::string> stored;
    for (const CalendarEvent& event : store.calendarEvents(0, std::numeric_limits<std::int64_t>::max())) {
        stored.push_back(event.key + "@" + std::to_string(event.start / 1000));
    }
    EXPECT_EQ(stored, (std::vector<std::string>{"maths@1757916600", "art@1757955600"}));
    EXPECT_NE(result.err.find("[calendar] The desktop calendar can't be read; the calendar Signal is off"),
              std::string::npos)
        << result.err;
}

TEST(ObserveCommand, TheGooglePathReadsAFakeServerWithASeededTokenAndNeverPrintsIt) {
    test::TempDir dir;
    test::FakeHttpServer server;
    // always rather than enqueue: the same reply serves every matching request, however many the
    // run makes.
    server.always("POST", "/token", test::FakeReply::json(200, R"({"access_token":"ACCESS-SECRET","expires_in":3600})"));
    server.always("GET", "/calendar/v3/users/me/calendarList",
                  test::FakeReply::json(200, R"({"items":[{"id":"me@uni.example","primary":true}]})"));
    // 1757916600 is 2025-09-15T06:10:00Z.
    server.always("GET", "/calendar/v3/calendars/me%40uni.example/events",
                  test::FakeReply::json(200, R"({"items":[{"id":"g1","summary":"Maths","start":{"dateTime":)"
                                             R"("2025-09-15T06:10:00Z"},"end":{"dateTime":"2025-09-15T07:00:00Z"}}]})"));
    const std::string state = dir.write("machine.json", machine);
    const std::string script = dir.write("day.jsonl", "{\"at\": 1757916000000, \"step\": \"calendarChanged\"}\n"
                                                      "{\"at\": 1757916700000, \"step\": \"calendarChanged\"}\n");
    const std::string db = (dir / "observed.sqlite").string();
    const auto result = runProgram(OSTREL_DEV_PATH, {"observe", "--machine", state, "--script", script, "--tz", "UTC",
                                                     "--google", server.baseUrl(), "--token", "REFRESH-SECRET",
                                                     "--db", db, "--config", (dir / "config").string()});
    server.stop();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(R"({"payload":{"event":"g1","idle":0,"locked":false,"occurrence":1757916600000,"start":1757916600000},"signal":"calendar.event_start","ts":1757916600000})"),
              std::string::npos)
        << result.out;
    // For each secret, stdout, stderr and every regular file under the test folder, read as raw
    // bytes, are searched.
    for (const char* secret : {"REFRESH-SECRET", "ACCESS-SECRET"}) {
        EXPECT_EQ(result.out.find(secret), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
        // Nor in any byte of any file the run left: database, its journal, settings.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (entry.is_regular_file()) {
                std::ifstream file(entry.path(), std::ios::binary);
                const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
                EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
            }
        }
    }
    EXPECT_TRUE(std::filesystem::exists(db));
    // --token without --google is refused, and the refusal must not repeat the token.
    const auto lone = runProgram(OSTREL_DEV_PATH, {"observe", "--machine", state, "--script", script, "--tz", "UTC",
                                                   "--token", "REFRESH-SECRET"});
    EXPECT_EQ(lone.status, 1);
    EXPECT_NE(lone.err.find("--google URL and --token T go together"), std::string::npos) << lone.err;
    EXPECT_EQ(lone.err.find("REFRESH-SECRET"), std::string::npos) << lone.err;
}

TEST(ObserveCommand, ABadLineStopsEverythingWithItsNumber) {
    test::TempDir dir;
    const std::string state = dir.write("machine.json", machine);
    const struct {
        const char* script;
        const char* says;
    } cases[] = {
        {"{\"at\": 1, \"step\": \"lock\"}\n{\"at\": 2, \"step\": \"dance\"}\n",
         "line 2: unknown step \"dance\""},
        {"{\"at\": 5, \"step\": \"lock\"}\n{\"at\": 2, \"step\": \"unlock\"}\n",
         "line 2: \"at\" goes back in time"},
        {"{\"step\": \"lock\"}\n", "line 1: \"at\" must be"},
        {"{\"at\": 1, \"step\": \"moveWindow\", \"window\": \"w\", \"x\": 1}\n",
         "line 1: moveWindow needs \"y\""},
        {"not json\n", "line 1: not valid JSON"},
        {"{\"at\": 1, \"step\": \"setLocationAuthorization\", \"status\": \"sometimes\"}\n",
         "line 1: \"status\" must be"},
        {"{\"at\": 1, \"step\": \"connectDisplay\", \"display\": {\"name\": \"x\"}}\n", "line 1: "},
        {"{\"at\": 1, \"step\": \"activate\", \"app\": \"org.example.Nowhere\"}\n",
         "line 1: no running app \"org.example.Nowhere\""},
        {"{\"at\": 1, \"step\": \"showTab\", \"app\": \"com.google.Chrome\"}\n",
         "line 1: showTab needs \"url\""},
        {"{\"at\": 1, \"step\": \"showTab\", \"app\": \"com.google.Chrome\", \"url\": \"https://a.org\", "
         "\"private\": \"yes\"}\n",
         "line 1: \"private\" must be true or false"},
        {"{\"at\": 1, \"step\": \"showTab\", \"app\": \"com.google.Chrome\", \"url\": 7}\n",
         "line 1: \"url\" must be text"},
        {"{\"at\": 1, \"step\": \"closeTabs\"}\n", "line 1: closeTabs needs \"app\""},
        {"{\"at\": 1, \"step\": \"setAutomation\", \"app\": \"com.google.Chrome\"}\n",
         "line 1: setAutomation needs \"permission\""},
        {"{\"at\": 1, \"step\": \"setAutomation\", \"app\": \"com.google.Chrome\", \"permission\": "
         "\"maybe\"}\n",
         "line 1: \"permission\" must be notDetermined, denied or granted"},
        {"{\"at\": 1, \"step\": \"setAutomation\", \"app\": \"com.google.Chrome\", \"permission\": "
         "\"granted\", \"answer\": \"always\"}\n",
         "line 1: \"answer\" must be notDetermined, denied or granted"},
        {"{\"at\": 1, \"step\": \"setAutomation\", \"app\": \"com.google.Chrome\", \"permission\": "
         "\"granted\", \"scriptError\": -1743.5}\n",
         "line 1: \"scriptError\" must be an error number"},
        {"{\"at\": 1, \"step\": \"setAutomation\", \"app\": \"com.google.Chrome\", \"permission\": "
         "\"granted\", \"scriptError\": 99999999999}\n",
         "line 1: \"scriptError\" must be an error number"},
        {"{\"at\": 1, \"step\": \"queueLocationFixes\", \"fixes\": []}\n",
         "line 1: \"fixes\" must be a list of one or more locations"},
        {"{\"at\": 1, \"step\": \"queueLocationFixes\", \"fixes\": [{\"latitude\": 1, \"longitude\": 2, "
         "\"accuracy\": 3, \"time\": \"noon\"}]}\n",
         "line 1: a fix's \"time\" must be"},
        {"{\"at\": 1, \"step\": \"setCalendarAccess\", \"status\": \"always\"}\n", "line 1: \"status\" must be"},
        {"{\"at\": 1, \"step\": \"addCalendarEvent\", \"event\": {\"id\": \"e\", \"end\": 2}}\n", "line 1: "},
        {"{\"at\": 1, \"step\": \"changeCalendarEvent\", \"event\": {\"id\": \"e\", \"start\": 1, \"end\": 2}}\n",
         "line 1: no calendar event \"e\""},
    };
    // Every case reuses the same script file and database path. Each run must fail with status 1,
    // print no rows, and name the script path and the line before the reason.
    for (const auto& c : cases) {
        const std::string script = dir.write("bad.jsonl", c.script);
        const std::string db = (dir / "bad.sqlite").string();
        const auto result = runProgram(
            OSTREL_DEV_PATH, {"observe", "--machine", state, "--script", script, "--tz", "UTC", "--db", db});
        EXPECT_EQ(result.status, 1) << c.script;
        EXPECT_EQ(result.out, "") << c.script;
        EXPECT_NE(result.err.find("ostrel-dev observe: " + script + " " + c.says), std::string::npos)
            << result.err;
    }
    // A machine state whose "apps" is a number is refused with a message about the machine state.
    const auto badState =
        runProgram(OSTREL_DEV_PATH, {"observe", "--machine", dir.write("m.json", "{\"apps\": 3}"), "--script",
                                     dir.write("s.jsonl", ""), "--tz", "UTC"});
    EXPECT_EQ(badState.status, 1);
    EXPECT_NE(badState.err.find("ostrel-dev observe: machine state"), std::string::npos) << badState.err;
}

// The lines that differ, as "-expected" and "+actual" under their line number; "" when none do.
std::string lineDifferences(const std::string& expected, const std::string& actual) {
    const auto want = test::linesOf(expected);
    const auto got = test::linesOf(actual);
    std::ostringstream out;
    for (std::size_t index = 0; index < std::max(want.size(), got.size()); ++index) {
        const std::string* wanted = index < want.size() ? &want[index] : nullptr;
        const std::string* had = index < got.size() ? &got[index] : nullptr;
        if (wanted != nullptr && had != nullptr && *wanted == *had) {
            continue;
        }
        out << "line " << index + 1 << ":\n";
        if (wanted != nullptr) {
            out << "- " << *wanted << "\n";
        }
        if (had != nullptr) {
            out << "+ " << *had << "\n";
        }
    }
    return out.str();
}

// A student's Monday (tools/fixtures/day/README.md) played whole and compared with the rows it
// should give. OSTREL_UPDATE_GOLDEN=1 rewrites the golden file from this run instead.
TEST(ObserveCommand, AStudentsDayGivesTheGoldenRowsAndNeverTheNetworkName) {
    const std::filesystem::path fixture = std::filesystem::path(OSTREL_TOOL_FIXTURES) / "day";
    const std::string network = "Campus-Secret-Net";
    // The network checks below only mean something if the fixture script contains that name.
    ASSERT_NE(test::readFile(fixture / "day.jsonl").find(network), std::string::npos)
        << "the script no longer joins the network this test looks for";
    test::TempDir dir;
    // A copy of the preferences, whose fixed network salt keeps the hashes the same from run to run.
    std::filesystem::create_directory(dir / "config");
    std::filesystem::copy_file(fixture / "config" / "settings.json", dir / "config" / "settings.json");
    const std::filesystem::path db = dir / "out" / "quev.sqlite";
    const auto result =
        runProgram(OSTREL_DEV_PATH, {"observe", "--machine", (fixture / "machine.json").string(), "--script",
                                     (fixture / "day.jsonl").string(), "--tz", "Europe/Berlin", "--config",
                                     (dir / "config").string(), "--db", db.string()});
    ASSERT_EQ(result.status, 0) << result.err;

    // stdout holds the rows; stderr every log line of the run.
    EXPECT_EQ(result.out.find(network), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find(network), std::string::npos) << result.err;
    // No row of any table, and no byte of the files the store left behind (journal included).
    test::RawDatabase raw(db);
    // Lists every user table by name, one per line, leaving out SQLite's own.
    const auto tables =
        test::linesOf(raw.scalar("SELECT group_concat(name, char(10)) FROM sqlite_master WHERE "
                                 "type = 'table' AND name NOT LIKE 'sqlite_%'"));
    ASSERT_FALSE(tables.empty());
    for (const std::string& table : tables) {
        const auto columns = test::linesOf(
            raw.scalar("SELECT group_concat(name, char(10)) FROM pragma_table_info('" + table + "')"));
        std::string anyColumn;
        // Builds one WHERE clause that ORs instr over every column's value cast to text, so a
        // match in any column counts the row.
        for (const std::string& column : columns) {
            anyColumn += (anyColumn.empty() ? "" : " OR ") + std::string("instr(CAST(\"") + column +
                         "\" AS TEXT), '" + network + "') > 0";
        }
        // Zero matching rows are expected in each table.
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM \"" + table + "\" WHERE " + anyColumn), "0") << table;
    }
    // Every file in the out folder, the journal included, is read whole and searched.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) {
        EXPECT_EQ(test::readFile(entry.path()).find(network), std::string::npos) << entry.path();
    }
    // The network's rows are there, hashed: leaving home's network and joining the campus one.
    EXPECT_EQ(rowsOf(result.out, "wifi").size(), 3u) << result.out;

    const std::filesystem::path golden = fixture / "day.golden.jsonl";
    // With OSTREL_UPDATE_GOLDEN set to exactly "1", the golden file is overwritten with this run's
    // stdout and the test is skipped instead of compared.
    if (const char* update = std::getenv("OSTREL_UPDATE_GOLDEN");
        update != nullptr && std::string(update) == "1") {
        std::ofstream(golden, std::ios::binary | std::ios::trunc) << result.out;
        GTEST_SKIP() << "rewrote " << golden << "; read it before committing it";
    }
    // An empty difference string means every line matched the golden file.
    const std::string differences = lineDifferences(test::readFile(golden), result.out);
    EXPECT_EQ(differences, "") << "the rows differ from " << golden
                               << " (- golden, + this run; OSTREL_UPDATE_GOLDEN=1 rewrites it):\n"
                               << differences;
}

} // namespace
} // namespace ostrel
