/*
 * Tests how the store reads and writes observations and triggers. Reads cover half-open time
 * ranges with insertion order kept at equal times, signal filters, payloads read only for chosen
 * signals, and the autopilot read with its own partial index. Repair of broken UTF-8 and refusal
 * of malformed rows are tested on every read path. Writes cover id stamps, the rewrite counter,
 * deferred commits with their row limit, expiry of old rows, trigger de-duplication, failed
 * inserts that must be undone whole, and several threads sharing one store. RawDatabase opens a
 * second connection, which the tests use to plant rows, triggers and edits that the store's own
 * API would never write.
 */
#include "core/store/Migrations.hpp"
#include "core/store/SQLiteError.hpp"
#include "core/store/Store.hpp"
#include "support/Printers.hpp"
#include "support/RawDatabase.hpp"
#include "support/TempDir.hpp"

#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <sqlite3.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::RawDatabase;
using Kind = Trigger::Kind;

class StoreObservationsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path file = dir / "Quev" / "quev.sqlite";
    Store store{file};

    static SignalObservation observation(std::int64_t ts, const Signal& signal, std::string payload = "{}") {
        return {ts, signal, std::move(payload)};
    }

    // How SQLite would run sql on the store's file, one step of the plan a line.
    std::string queryPlan(const std::string& sql) const {
        sqlite3* connection = nullptr;
        std::string plan;
        // The connection is read-only, so asking for a plan can never change the file. Column 3 of
        // each EXPLAIN QUERY PLAN row holds the step's text.
        if (sqlite3_open_v2(file.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(connection, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &statement, nullptr) ==
                SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    plan += reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
                    plan += "\n";
                }
            }
            // sqlite3_finalize and sqlite3_close both accept null, and a failed open still returns
            // a handle that has to be closed.
            sqlite3_finalize(statement);
        }
        sqlite3_close(connection);
        // A failure to plan yields a readable message instead of an empty string.
        return plan.empty() ? "no plan" : plan;
    }

    std::vector<std::string> payloads(const std::vector<SignalObservation>& observations) {
        std::vector<std::string> result;
        for (const auto& o : observations) {
            result.push_back(o.payload);
        }
        return result;
    }
};

TEST_F(StoreObservationsTest, RangesIncludeFromExcludeToAndKeepInsertionOrderAtEqualTimes) {
    // Several rows share timestamp 20 and come from two separate appends. The {20, 21} case then
    // reads w1 and l from the first append followed by w2 from the second, in the order they were
    // inserted.
    store.append(std::vector{observation(20, Signal::wake, "w1"), observation(10, Signal::unlock, "u"),
                             observation(20, Signal::lock, "l")});
    store.append(std::vector{observation(20, Signal::wake, "w2"), observation(30, Signal::sleep, "s")});

    const struct {
        std::int64_t from;
        std::int64_t to;
        std::vector<std::string> payloads;
    } cases[] = {
        {20, 20, {}},
        {20, 21, {"w1", "l", "w2"}}, // equal timestamps come back in insertion order
        {0, 100, {"u", "w1", "l", "w2", "s"}},
        {11, 30, {"w1", "l", "w2"}},
        {30, 10, {}},
        {std::numeric_limits<std::int64_t>::min(),
         std::numeric_limits<std::int64_t>::max(),
         {"u", "w1", "l", "w2", "s"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(payloads(store.observations(c.from, c.to)), c.payloads) << c.from << ".." << c.to;
    }
    const auto read = store.observations(10, 11);
    ASSERT_EQ(read.size(), 1u);
    // Whole rows are compared, not only payloads, so time and signal round-trip as well.
    EXPECT_EQ(read[0], observation(10, Signal::unlock, "u"));
}

// std::nullopt means no filter, while an empty set matches no row. A set naming a signal that no
// row carries also reads nothing.
TEST_F(StoreObservationsTest, SignalSetsFilterAndAnEmptySetMatchesNothing) {
    store.append(std::vector{observation(1, Signal::wake, "w"), observation(2, Signal::unlock, "u"),
                             observation(3, Signal("some.future.signal"), "f")});
    const struct {
        std::optional<std::set<Signal>> signals;
        std::vector<std::string> payloads;
    } cases[] = {
        {std::nullopt, {"w", "u", "f"}},
        {std::set<Signal>{}, {}},
        {std::set<Signal>{Signal::unlock}, {"u"}},
        {std::set<Signal>{Signal::wake, Signal::unlock, Signal::lock}, {"w", "u"}},
        {std::set<Signal>{Signal("some.future.signal")}, {"f"}},
        {std::set<Signal>{Signal("SYSTEM.WAKE")}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(payloads(store.observations(0, 10, c.signals)), c.payloads);
    }
    // A name this version does not know reads back as it was stored.
    EXPECT_EQ(store.observations(3, 4)[0].signal.rawValue, "some.future.signal");
}

TEST_F(StoreObservationsTest, RowsOfAnotherShapeFailTheRead) {
    store.append(std::vector{observation(1, Signal::wake)});
    {
        RawDatabase raw(file);
        // The real timestamp 5.5 gives a row that the store's reads must not accept as an
        // observation.
        raw.exec("INSERT INTO observations (ts, signal, payload) VALUES (5.5, 'system.wake', '{}')");
    }
    // The range [0, 2) stops before 5.5, so the bad row is only refused when a read reaches it.
    EXPECT_EQ(store.observations(0, 2).size(), 1u) << "a read that does not meet the row is not affected";
    try {
        store.observations(0, 10);
        FAIL() << "a real timestamp is not a row of observations";
    } catch (const SQLiteError& error) {
        // Code 0 marks the error as the store's own row check, not a failure reported by SQLite.
        EXPECT_EQ(error.code(), 0);
        EXPECT_EQ(error.message(), "malformed observation row");
    }
}

TEST_F(StoreObservationsTest, PayloadsAreReadOnlyForTheSignalsAsked) {
    store.append(std::vector{observation(1, Signal::wake, "w"), observation(2, Signal::unlock, "u"),
                             observation(2, Signal::wake, "w2"), observation(3, Signal("some.future.signal"), "f")});
    const struct {
        std::set<Signal> payloadsOf;
        std::vector<std::string> payloads;
    } cases[] = {
        {{}, {"", "", "", ""}},
        {{Signal::wake}, {"w", "", "w2", ""}},
        {{Signal::unlock, Signal("some.future.signal")}, {"", "u", "", "f"}},
        {{Signal("SYSTEM.WAKE")}, {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        const auto read = store.observationsWithPayloadsOf(0, 10, c.payloadsOf);
        EXPECT_EQ(payloads(read), c.payloads);
        // Every row comes back, in order, with its time and signal, whatever its payload.
        const auto full = store.observations(0, 10);
        ASSERT_EQ(read.size(), full.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].ts, full[i].ts);
            EXPECT_EQ(read[i].signal, full[i].signal);
        }
    }
}

// The autopilot's answers, runs and undos read through their own index are the rows the filtered
// read over every observation gives, at equal times in insertion order, whatever else lies around
// them; and the statement does use the index, so it never walks every observation.
TEST_F(StoreObservationsTest, AutopilotRecordsAreTheFilteredReadThroughTheirOwnIndex) {
    // Records are mixed with other signals at the same times and split over two appends. For
    // example, undo5 is appended after answer5 and so follows it within the {5, 6} case.
    store.append(std::vector{observation(5, Signal::quevRun, "run5"), observation(5, Signal::wake, "w5"),
                             observation(5, Signal::quevAnswer, "answer5"), observation(7, Signal::appActivate, "a7"),
                             observation(9, Signal::quevUndo, "undo9"), observation(9, Signal("quev.future"), "f9"),
                             observation(12, Signal::quevAnswer, "answer12")});
    store.append(std::vector{observation(5, Signal::quevUndo, "undo5"), observation(12, Signal::quevRun, "run12")});
    const std::set<Signal> records{Signal::quevAnswer, Signal::quevRun, Signal::quevUndo};
    const struct {
        std::int64_t from;
        std::int64_t to;
        std::vector<std::string> payloads;
    } cases[] = {
        {0, 100, {"run5", "answer5", "undo5", "undo9", "answer12", "run12"}},
        {5, 6, {"run5", "answer5", "undo5"}},
        {6, 12, {"undo9"}},
        {12, 13, {"answer12", "run12"}},
        {13, 100, {}},
        {9, 9, {}},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
         {"run5", "answer5", "undo5", "undo9", "answer12", "run12"}},
    };
    for (const auto& c : cases) {
        const auto read = store.autopilotRecords(c.from, c.to);
        EXPECT_EQ(payloads(read), c.payloads) << c.from << ".." << c.to;
        // The indexed read must give exactly the general filtered read for the three record
        // signals.
        EXPECT_EQ(read, store.observations(c.from, c.to, records)) << c.from << ".." << c.to;
    }

    // SQLite takes the partial index only for a query that holds its condition word for word.
    const std::string plan = queryPlan("SELECT ts, signal, payload FROM observations WHERE ts >= 0 AND ts < 100 AND " +
                                       std::string(autopilotRecordsCondition) + " ORDER BY ts, id");
    EXPECT_NE(plan.find("USING INDEX observations_autopilot"), std::string::npos) << plan;
    // No SCAN means no walk over every observation, and no TEMP B-TREE means the index already
    // gives the ts, id order.
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << "the index gives the order as well: " << plan;
}

// Texts are read in place and copied once; only broken UTF-8 is rebuilt, with one U+FFFD per
// maximal broken subpart, whichever read meets the row and whether it was stored as text or as a
// blob. Well-formed texts, multi-byte characters and NUL come back byte for byte.
TEST_F(StoreObservationsTest, BrokenUtf8InPayloadsAndSignalsIsRepairedByEveryRead) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string stored;
        std::string read;
    } cases[] = {
        {R"({"title":"plain"})", R"({"title":"plain"})"},
        {"{\"title\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}", "{\"title\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}"},
        {"{\"title\":\"caf\xC3\"}", "{\"title\":\"caf" + fffd + "\"}"},
        {"{\"title\":\"\xFF\xFE\"}", "{\"title\":\"" + fffd + fffd + "\"}"},
        {"{\"title\":\"\xE2\x82\"} long enough to be read eight bytes at a time \xED\xA0\x80",
         "{\"title\":\"" + fffd + "\"} long enough to be read eight bytes at a time " + fffd + fffd + fffd},
        {std::string("nul\0inside\xC0", 11), std::string("nul\0inside", 10) + fffd},
        {"", ""},
    };
    // Text rows get times 1 to 7 and their blob copies 8 to 14, so a range of [0, 1000) lists
    // every case twice in order and leaves out the row at 1000.
    std::int64_t ts = 0;
    std::vector<SignalObservation> rows;
    for (const auto& c : cases) {
        rows.push_back(observation(++ts, Signal::quevAnswer, c.stored));
    }
    store.append(rows);
    {
        // The same bytes once more as blobs, and a signal whose own name is broken.
        RawDatabase raw(file);
        for (const auto& c : cases) {
            std::string hex;
            for (const char byte : c.stored) {
                // Each byte becomes two upper-case hex digits for an X'' blob literal; the empty
                // case gives an empty blob.
                static constexpr char digits[] = "0123456789ABCDEF";
                hex += digits[static_cast<unsigned char>(byte) >> 4];
                hex += digits[static_cast<unsigned char>(byte) & 0x0F];
            }
            raw.exec("INSERT INTO observations (ts, signal, payload) VALUES (" + std::to_string(++ts) +
                     ", 'quev.answer', X'" + hex + "')");
        }
        // This row's signal bytes end in a byte that can't appear in UTF-8, so the signal name
        // itself needs repair.
        raw.exec("INSERT INTO observations (ts, signal, payload) VALUES (1000, X'717565762EFF', X'7BFF7D')");
    }
    std::vector<std::string> expected;
    for (int copy = 0; copy < 2; ++copy) {
        for (const auto& c : cases) {
            expected.push_back(c.read);
        }
    }
    const std::set<Signal> answers{Signal::quevAnswer};
    // All four read paths must apply the same repair to both text and blob rows.
    EXPECT_EQ(payloads(store.observations(0, 1000)), expected);
    EXPECT_EQ(payloads(store.observations(0, 1000, answers)), expected);
    EXPECT_EQ(payloads(store.observationsWithPayloadsOf(0, 1000, answers)), expected);
    EXPECT_EQ(payloads(store.autopilotRecords(0, 1000)), expected);

    const auto broken = store.observations(1000, 1001);
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].signal.rawValue, "quev." + fffd);
    EXPECT_EQ(broken[0].payload, "{" + fffd + "}");
}

TEST_F(StoreObservationsTest, ARowOfAnotherShapeFailsTheReadOfSomePayloadsToo) {
    store.append(std::vector{observation(1, Signal::wake)});
    {
        RawDatabase raw(file);
        // The bad row's signal is not among the signals whose payloads are asked for, yet the read
        // still fails on it.
        raw.exec("INSERT INTO observations (ts, signal, payload) VALUES (5.5, 'screen.lock', '{}')");
    }
    try {
        store.observationsWithPayloadsOf(0, 10, {Signal::wake});
        FAIL() << "a real timestamp is not a row of observations, whether its payload is read or not";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.message(), "malformed observation row");
    }
}

TEST_F(StoreObservationsTest, StampsAfterAnIdAreTheRowsAppendedSince) {
    // An empty store reports 0 as its last id.
    EXPECT_EQ(store.lastObservationId(), 0);
    const std::vector<SignalObservation> first{observation(500, Signal::appLaunch), observation(100, Signal::wifi)};
    store.append(first);
    const std::int64_t seen = store.lastObservationId();
    const std::vector<SignalObservation> later{observation(50, Signal::windows), observation(900, Signal::audio)};
    store.append(later);

    const auto stamps = store.observationStampsAfter(seen);
    ASSERT_EQ(stamps.size(), 2u);
    // Stamps come in id order: the row at time 50 was appended after the row at 900 but gets the
    // smaller id of the two.
    EXPECT_EQ(stamps[0].ts, 50); // by id, not by time
    EXPECT_EQ(stamps[0].signal, Signal::windows);
    EXPECT_EQ(stamps[1].ts, 900);
    EXPECT_EQ(stamps[1].id, store.lastObservationId());
    EXPECT_GT(stamps[0].id, seen);
    // Asking after the newest id returns nothing.
    EXPECT_TRUE(store.observationStampsAfter(stamps[1].id).empty());
}

// Readers that keep what they built start again when rows may have gone: after an expiry that
// deleted something and after any write of another connection, never after the store's own appends.
TEST_F(StoreObservationsTest, RewritesMoveOnDeletionsAndForeignWritesOnly) {
    const std::vector<SignalObservation> rows{observation(1'000, Signal::appLaunch),
                                              observation(9'000'000'000, Signal::appLaunch)};
    store.append(rows);
    const std::uint64_t start = store.observationRewrites();
    EXPECT_EQ(store.observationRewrites(), start);

    store.append(rows);
    const Trigger trigger{5'000, Kind::unlock};
    store.insert(std::span(&trigger, 1));
    EXPECT_EQ(store.observationRewrites(), start) << "own appends";

    // Dates are in seconds and the cut-off is now minus the retention, in milliseconds. Here that
    // is 1 - 100 = -99 s, or -99000 ms, which is before every row.
    const Date keepsEverything = 1.0 + Store::observationRetention - 100.0;
    EXPECT_EQ(store.deleteExpiredObservations(keepsEverything), 0);
    EXPECT_EQ(store.observationRewrites(), start) << "an expiry that deleted nothing";

    // A cut-off of 2 s = 2000 ms removes both copies of the row at 1000 and keeps the trigger at
    // 5000.
    const Date dropsTheFirst = 2.0 + Store::observationRetention;
    EXPECT_EQ(store.deleteExpiredObservations(dropsTheFirst), 2);
    const std::uint64_t expired = store.observationRewrites();
    EXPECT_NE(expired, start) << "an expiry that deleted";

    RawDatabase raw(file);
    // An edit made through another connection moves the counter too, even though it deletes
    // nothing.
    raw.exec("UPDATE observations SET payload = '{\"x\":1}' WHERE ts = 9000000000");
    EXPECT_NE(store.observationRewrites(), expired) << "another connection's edit";
}

TEST_F(StoreObservationsTest, CountsObservationsSince) {
    store.append(std::vector{observation(5, Signal::wake), observation(10, Signal::wake),
                             observation(15, Signal::wake)});
    // A row counts when its time is at or after the given time: from 10 that is 10 and 15, so 2.
    EXPECT_EQ(store.observationCount(0), 3);
    EXPECT_EQ(store.observationCount(10), 2);
    EXPECT_EQ(store.observationCount(16), 0);
}

TEST_F(StoreObservationsTest, AFailedAppendLeavesNothingOfItself) {
    store.append(std::vector{observation(1, Signal::wake, "kept")});
    {
        RawDatabase raw(file);
        // A raw trigger aborts any insert whose payload is 'bad', so the second row of the append
        // fails.
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON observations WHEN NEW.payload = 'bad' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    try {
        store.append(std::vector{observation(2, Signal::wake, "good"), observation(3, Signal::wake, "bad")});
        FAIL() << "the second insert is refused";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.message(), "refused");
    }
    // The append is undone as a whole, so "good" is gone as well.
    EXPECT_EQ(payloads(store.observations(0, 10)), std::vector<std::string>{"kept"});
    // The lock and the connection are free again.
    store.append(std::vector{observation(4, Signal::wake, "after")});
    EXPECT_EQ(store.observationCount(0), 2);
}

// Rows appended with a later commit are this store's at once and another connection's once the
// store is next used for anything else, before that call's own statements.
TEST_F(StoreObservationsTest, LaterCommitsComeBeforeTheStoresNextOtherCall) {
    const Trigger trigger{50, Kind::wake};
    // Each entry is a different kind of store call. Every one must first commit rows whose commit
    // was deferred.
    const std::vector<std::pair<std::string, std::function<void(Store&)>>> calls{
        {"count", [](Store& s) { s.observationCount(0); }},
        {"observations", [](Store& s) { s.observations(0, 10); }},
        {"triggers", [](Store& s) { s.triggers(0, 10); }},
        {"insert", [&trigger](Store& s) { s.insert(std::span(&trigger, 1)); }},
        {"append now", [](Store& s) { s.append(std::vector{observation(90, Signal::wake)}); }},
        {"rewrites", [](Store& s) { s.observationRewrites(); }},
        {"calendar", [](Store& s) { s.calendarEvents(0, 10); }},
        {"edits", [](Store& s) { s.routineEdits(); }},
        {"version", [](Store& s) { s.schemaVersion(); }},
    };
    RawDatabase raw(file);
    std::int64_t ts = 0;
    for (const auto& [name, call] : calls) {
        const std::string before = raw.scalar("SELECT count(*) FROM observations");
        store.append(std::vector{observation(++ts, Signal::wake), observation(++ts, Signal::sleep)},
                     Store::Commit::later);
        store.append(std::vector{observation(++ts, Signal::wake)}, Store::Commit::later);
        // The raw connection still sees the old count, so deferred rows are not committed when
        // they are appended.
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM observations"), before) << name << ": committed at once";
        call(store);
        const std::string seen = raw.scalar("SELECT count(*) FROM observations");
        // After the call the raw connection sees exactly what the store counts, including the row
        // at 90 from the "append now" call.
        EXPECT_EQ(seen, std::to_string(store.observationCount(std::numeric_limits<std::int64_t>::min()))) << name;
        // Each pass adds three rows with the next times, so after n passes times 1 to 3n are each
        // present once: none lost and none duplicated.
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM observations WHERE ts <= " + std::to_string(ts)), std::to_string(ts))
            << name;
    }
}

TEST_F(StoreObservationsTest, LaterCommitsAreMadeAtTheRowLimitAndWhenTheStoreCloses) {
    {
        Store other(dir / "other.sqlite");
        RawDatabase otherRaw(dir / "other.sqlite");
        std::vector<SignalObservation> rows;
        // This writes one row fewer than the limit, which stays uncommitted.
        for (std::size_t i = 1; i < Store::deferredRowLimit; ++i) {
            rows.push_back(observation(static_cast<std::int64_t>(i), Signal::wake));
        }
        other.append(rows, Store::Commit::later);
        EXPECT_EQ(otherRaw.scalar("SELECT count(*) FROM observations"), "0");
        // The row that reaches the limit commits all the pending rows at once.
        other.append(std::vector{observation(0, Signal::sleep)}, Store::Commit::later);
        EXPECT_EQ(otherRaw.scalar("SELECT count(*) FROM observations"), std::to_string(Store::deferredRowLimit));
        // Two more rows stay below the limit again and are committed only when the store is
        // destroyed at the end of the block.
        other.append(std::vector{observation(0, Signal::sleep), observation(1, Signal::sleep)}, Store::Commit::later);
        EXPECT_EQ(otherRaw.scalar("SELECT count(*) FROM observations"), std::to_string(Store::deferredRowLimit));
    }
    EXPECT_EQ(RawDatabase(dir / "other.sqlite").scalar("SELECT count(*) FROM observations"),
              std::to_string(Store::deferredRowLimit + 2))
        << "committed as the store closed";
}

TEST_F(StoreObservationsTest, AFailedLaterAppendTakesBackOnlyItsOwnRows) {
    {
        RawDatabase raw(file);
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON observations WHEN NEW.payload = 'bad' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    // "earlier" is still pending when the failing append runs, and it must survive that failure.
    store.append(std::vector{observation(1, Signal::wake, "earlier")}, Store::Commit::later);
    EXPECT_THROW(store.append(std::vector{observation(2, Signal::wake, "good"), observation(3, Signal::wake, "bad")},
                              Store::Commit::later),
                 SQLiteError);
    store.append(std::vector{observation(4, Signal::wake, "after")}, Store::Commit::later);
    // Only the failed append's own rows are gone: "good" is undone with "bad", while the pending
    // "earlier" and the later "after" remain.
    EXPECT_EQ(payloads(store.observations(0, 10)), (std::vector<std::string>{"earlier", "after"}));
    RawDatabase raw(file);
    // The raw read by id proves the surviving rows were really committed, in their append order.
    EXPECT_EQ(raw.scalar("SELECT group_concat(payload, ',') FROM (SELECT payload FROM observations ORDER BY id)"),
              "earlier,after");
}

TEST_F(StoreObservationsTest, ExpiryDeletesObservationsAndTriggersBeforeTheCutOff) {
    // now = 90 days and half a second: the cut-off is 500 ms.
    const Date now = 7'776'000.5;
    store.append(std::vector{observation(-5, Signal::wake), observation(499, Signal::wake),
                             observation(500, Signal::wake), observation(501, Signal::wake)});
    store.insert(
        std::vector<Trigger>{{-5, Kind::wake}, {499, Kind::unlock}, {500, Kind::wake}, {900, Kind::login}});

    // Observations at -5 and 499 are deleted, and so are the triggers at those times, but only the
    // observations are counted.
    EXPECT_EQ(store.deleteExpiredObservations(now), 2) << "the result counts observations only";
    EXPECT_EQ(store.observations(-10, 1000).size(), 2u);
    EXPECT_EQ(store.observations(-10, 1000).front().ts, 500) << "exactly at the cut-off stays";
    EXPECT_EQ(store.triggers(-10, 1000), (std::vector<Trigger>{{500, Kind::wake}, {900, Kind::login}}));

    EXPECT_EQ(store.deleteExpiredObservations(now), 0);
    // The cut-off truncates toward zero: 0.0009 s past the bound is still 0 ms.
    EXPECT_EQ(store.deleteExpiredObservations(7'776'000.0009), 0);
}

TEST_F(StoreObservationsTest, ExpiryKeepsTriggersThatStoredEpisodesReferTo) {
    store.append(std::vector{observation(1, Signal::wake)});
    store.insert(std::vector<Trigger>{{1, Kind::wake}, {2, Kind::unlock}});
    {
        RawDatabase raw(file);
        // Foreign keys are turned on here so the episode row must refer to an existing trigger id.
        raw.exec("PRAGMA foreign_keys = ON");
        raw.exec("INSERT INTO episodes (trigger_id, context, context_key, setup) "
                 "SELECT id, '{}', 'k', '[]' FROM triggers WHERE ts = 1");
    }
    // A cut-off of 1000 ms removes the observation at 1 and the trigger at 2, but keeps the
    // trigger at 1 that the episode refers to.
    EXPECT_EQ(store.deleteExpiredObservations(Store::observationRetention + 1), 1);
    EXPECT_EQ(store.triggers(0, 10), (std::vector<Trigger>{{1, Kind::wake}}));
}

TEST_F(StoreObservationsTest, ExpiryRefusesADateWithoutMilliseconds) {
    store.append(std::vector{observation(1, Signal::wake)});
    // NaN, infinity and 1e300 s have no int64 millisecond value, so expiry throws and deletes
    // nothing.
    for (const Date bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
        EXPECT_THROW(store.deleteExpiredObservations(bad), DateRangeError);
    }
    EXPECT_EQ(store.observationCount(0), 1);
}

TEST_F(StoreObservationsTest, TriggersAreStoredOncePerTimeAndKind) {
    store.insert(std::vector<Trigger>{{1000, Kind::wake}, {1000, Kind::wake}});
    EXPECT_EQ(store.triggers(0, 2000), (std::vector<Trigger>{{1000, Kind::wake}}));
    store.insert(std::vector<Trigger>{
        {1000, Kind::unlock}, {1000, Kind::wake}, {3000, Kind::eventStart}, {2000, Kind::login}});
    const auto stored = store.triggers(0, 5000);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0].ts, 1000);
    EXPECT_EQ(stored[1].ts, 1000);
    EXPECT_EQ(stored[2], (Trigger{2000, Kind::login}));
    EXPECT_EQ(stored[3], (Trigger{3000, Kind::eventStart}));
    EXPECT_EQ(store.triggers(1000, 1000), std::vector<Trigger>{});
    EXPECT_EQ(store.triggers(2000, 3000), (std::vector<Trigger>{{2000, Kind::login}}));

    RawDatabase raw(file);
    // The raw read shows the text each kind is stored as.
    EXPECT_EQ(raw.scalar("SELECT group_concat(kind) FROM (SELECT kind FROM triggers ORDER BY ts, kind)"),
              "unlock,wake,login,event_start");
}

TEST_F(StoreObservationsTest, TriggerRowsOfAnotherShapeAreSkipped) {
    store.insert(std::vector<Trigger>{{10, Kind::wake}});
    {
        RawDatabase raw(file);
        // Turning off CHECK constraints lets the malformed rows below into the table.
        raw.exec("PRAGMA ignore_check_constraints = ON");
        raw.exec("INSERT INTO triggers (ts, kind) VALUES (11, 'nap')");
        raw.exec("INSERT INTO triggers (ts, kind) VALUES (12, 'Wake')");
        raw.exec("INSERT INTO triggers (ts, kind) VALUES (13.5, 'wake')");
        raw.exec("INSERT INTO triggers (ts, kind) VALUES (14, 7)");
        raw.exec("INSERT INTO triggers (ts, kind) VALUES (15, 'unlock')");
    }
    // Unknown kinds, kinds in the wrong case, real timestamps and integer kinds are all skipped
    // without failing the read, unlike malformed observation rows.
    EXPECT_EQ(store.triggers(0, 100), (std::vector<Trigger>{{10, Kind::wake}, {15, Kind::unlock}}));
}

TEST_F(StoreObservationsTest, AFailedTriggerInsertLeavesNothingOfItself) {
    {
        RawDatabase raw(file);
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON triggers WHEN NEW.ts = 13 "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    // The row at 12 is undone along with the refused row at 13.
    EXPECT_THROW(store.insert(std::vector<Trigger>{{12, Kind::wake}, {13, Kind::wake}}), SQLiteError);
    EXPECT_EQ(store.triggers(0, 100), std::vector<Trigger>{});
}

// One connection shared by threads: the store serialises every call on it, so a read never sees
// half of an append, and reads and writes from several threads never race.
TEST_F(StoreObservationsTest, ThreadsShareTheStoreAndReadsSeeWholeAppends) {
    // Each writer appends 40 batches of 10 rows, with times in its own block of a million. Each
    // row's payload is the writer's index, so a reader can count rows per writer.
    constexpr int writers = 3;
    constexpr int batches = 40;
    constexpr int batchSize = 10;
    std::atomic<int> finished = 0;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([this, w, &finished] {
            for (int b = 0; b < batches; ++b) {
                std::vector<SignalObservation> batch;
                for (int i = 0; i < batchSize; ++i) {
                    batch.push_back(observation(w * 1'000'000 + b * batchSize + i, Signal::appActivate,
                                                std::to_string(w)));
                }
                store.append(batch);
            }
            ++finished;
        });
    }
    std::size_t lastCount = 0;
    bool sawPartial = false;
    bool wentBack = false;
    while (finished.load() < writers) {
        const auto seen = store.observations(0, std::numeric_limits<std::int64_t>::max());
        std::map<std::string, std::size_t> perWriter;
        for (const auto& o : seen) {
            ++perWriter[o.payload];
        }
        for (const auto& [writer, count] : perWriter) {
            // If a writer's count is not a multiple of the batch size, part of a batch was
            // visible.
            sawPartial = sawPartial || count % batchSize != 0;
        }
        // A total smaller than the last one would mean rows disappeared.
        wentBack = wentBack || seen.size() < lastCount;
        lastCount = seen.size();
        // The count runs after the read, so it can only be equal or larger while writers are still
        // appending.
        EXPECT_GE(store.observationCount(0), static_cast<std::int64_t>(seen.size()));
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(sawPartial);
    EXPECT_FALSE(wentBack);
    // 3 × 40 × 10 = 1200 rows in all once every thread has joined.
    EXPECT_EQ(store.observationCount(0), writers * batches * batchSize);
}

} // namespace
} // namespace ostrel
