#include "app/assistant/NuvoGather.hpp"
#include "app/home/RoutinesLoader.hpp"
#include "core/episodes/Item.hpp"
#include "core/learning/RunPayload.hpp"
#include "core/learning/UndoPayload.hpp"
#include "core/observations/AppPayload.hpp"
#include "core/routines/PlanningCache.hpp"
#include "core/routines/PlanningPass.hpp"
#include "core/store/Store.hpp"
#include "platform/Settings.hpp"
#include "semester/SemesterGenerator.hpp"
#include "support/CollectedEpisodes.hpp"
#include "support/RawDatabase.hpp"
#include "support/TempDir.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace ostrel::semester {
namespace {

constexpr std::int64_t minute = 60'000;
constexpr std::int64_t day = 24 * 60 * minute;

// Both passes' results field by field, so that a difference says where it is.
void expectSameResult(const std::optional<PlanningPass::Result>& full,
                      const std::optional<PlanningPass::Result>& cached, const std::string& where) {
    ASSERT_EQ(full.has_value(), cached.has_value()) << where;
    if (!full) {
        return;
    }
    EXPECT_TRUE(full->context == cached->context) << where;
    EXPECT_TRUE(full->choice == cached->choice) << where;
    EXPECT_EQ(full->guessed, cached->guessed) << where;
    EXPECT_EQ(full->name, cached->name) << where;
    EXPECT_TRUE(full->action == cached->action) << where;
    EXPECT_EQ(full->classEnds, cached->classEnds) << where;
    EXPECT_TRUE(full->answers == cached->answers) << where;
    EXPECT_TRUE(full->saveOffer == cached->saveOffer) << where;
}

// A generated student's days written into a store as they happen, with a planning pass at every
// trigger done twice: rebuilt from the whole store by one build over all its rows read first (which
// shares none of the stepping of the cache and the store's own rebuild), and through one cache kept
// across the days.
class Replay {
public:
    Replay(const SemesterOptions& options, const std::filesystem::path& file)
        : generator_(options), calendar_(options.zone, "en_US"), store_(file) {}

    Store& store() { return store_; }
    PlanningCache& cache() { return cache_; }
    SemesterGenerator& generator() { return generator_; }
    const Calendar& calendar() const { return calendar_; }
    int passes() const { return passes_; }
    std::int64_t now() const { return now_; }

    // The next day, trigger by trigger: what the computer recorded up to a few minutes after each
    // trigger is written before its passes. Gives false after the last day. before runs first,
    // with the day's start.
    bool nextDay(const std::function<void(int index, std::int64_t start)>& before = {}) {
        auto next = generator_.nextDay();
        if (!next) {
            return false;
        }
        if (next->index % 7 == 0) {
            const std::int64_t until = next->start + 14 * day;
            store_.syncCalendar(generator_.calendar(next->start, until), next->start, until, next->start);
        }
        if (before) {
            before(next->index, next->start);
        }
        std::vector<SignalObservation>& rows = next->observations;
        std::stable_sort(rows.begin(), rows.end(),
                         [](const SignalObservation& a, const SignalObservation& b) { return a.ts < b.ts; });
        std::size_t written = 0;
        for (const Trigger& trigger : next->triggers) {
            now_ = trigger.ts + 3 * minute;
            std::size_t upTo = written;
            while (upTo < rows.size() && rows[upTo].ts <= now_) {
                ++upTo;
            }
            store_.append(std::span(rows).subspan(written, upTo - written));
            written = upTo;
            store_.insert(std::span(&trigger, 1));
            pass(trigger, "day " + std::to_string(next->index));
            if (::testing::Test::HasFatalFailure()) {
                return false;
            }
        }
        store_.append(std::span(rows).subspan(written));
        return true;
    }

    // Both passes at trigger, run at now(), compared.
    void pass(const Trigger& trigger, const std::string& when) {
        ++passes_;
        const std::string where = when + ", trigger at " + std::to_string(trigger.ts);
        const PlanningPass::Known full = test::collectedKnown(store_, trigger.ts, calendar_);
        const PlanningPass::Known& cached = cache_.known(store_, trigger.ts, calendar_);
        ASSERT_EQ(full.history.size(), cached.history.size()) << where;
        for (std::size_t i = 0; i < full.history.size(); ++i) {
            ASSERT_TRUE(full.history[i] == cached.history[i]) << where << ", episode " << i;
        }
        EXPECT_TRUE(full.routines == cached.routines) << where;

        const auto own = test::collectedEpisodes(store_, trigger.ts, now_ + 1);
        const auto episode = std::find_if(own.begin(), own.end(), [&](const Episode& e) { return e.trigger == trigger; });
        std::optional<PlanningPass::Result> expected;
        if (episode != own.end()) {
            expected = PlanningPass::decide(full, trigger, episode->context, PlanningPass::answers(store_, now_),
                                            calendar_, {});
        }
        expectSameResult(expected, PlanningPass::run(cache_, store_, trigger, now_, calendar_, {}), where);
    }

    // A pass at the latest moment, as the routines page asks for it; then the page's rows and the
    // routines the assistant knows, each read through the same cache as the trigger's passes and
    // again from the whole store. Gives what the first of these cached passes did.
    PlanningCache::Report passNow(const std::string& when) {
        const PlanningPass::Known full = test::collectedKnown(store_, now_ + 1, calendar_);
        const PlanningPass::Known& cached = cache_.known(store_, now_ + 1, calendar_);
        const PlanningCache::Report report = cache_.lastReport();
        EXPECT_TRUE(full.history == cached.history) << when;
        EXPECT_TRUE(full.routines == cached.routines) << when;
        // And the store's own rebuild, which a pass without a cache uses.
        EXPECT_TRUE(full.history == store_.episodes(0, now_ + 1)) << when << ": the store's rebuild";

        const auto page = RoutinesLoader::compute(store_, now_, calendar_, settings_);
        const auto pageCached = RoutinesLoader::compute(store_, now_, calendar_, settings_, &cache_);
        if (!page || !pageCached) {
            ADD_FAILURE() << when << ": the routines page read nothing";
            return report;
        }
        EXPECT_FALSE(page->rows.empty()) << when;
        EXPECT_TRUE(page->rows == pageCached->rows) << when << ": the routines page";
        const auto noApps = [] { return std::vector<InstalledApps::App>(); };
        const NuvoKnown known = NuvoGather::known(&store_, now_, calendar_, settings_, noApps);
        const NuvoKnown knownCached = NuvoGather::known(&store_, now_, calendar_, settings_, noApps, &cache_);
        EXPECT_TRUE(known.routines == knownCached.routines) << when << ": the assistant";
        EXPECT_FALSE(cache_.lastReport().startedAgain) << when << ": the page and the assistant keep what it built";
        return report;
    }

private:
    SemesterGenerator generator_;
    Calendar calendar_;
    Store store_;
    Settings settings_{Settings::inMemory};
    PlanningCache cache_;
    int passes_ = 0;
    std::int64_t now_ = 0;
};

SemesterOptions shortSemester(Noise noise, const std::string& zone, int month, int firstDay, int days) {
    SemesterOptions options;
    options.days = days;
    options.perDay = 600;
    options.seed = 11;
    options.noise = noise;
    options.zone = zone;
    options.month = month;
    options.day = firstDay;
    return options;
}

// Trigger by trigger over short semesters at every noise level and in two zones, each across its
// clock change: the cached pass equals the full rebuild at every trigger, and it keeps what it
// built instead of building everything again.
TEST(IncrementalPlanning, EqualsTheFullRebuildAtEveryTrigger) {
    struct Case {
        Noise noise;
        std::string zone;
        int month;
        int day;
    };
    const Case cases[] = {
        {Noise::low, "Europe/Berlin", 10, 20},
        {Noise::medium, "Europe/Berlin", 10, 20},
        {Noise::high, "Europe/Berlin", 10, 20},
        {Noise::medium, "America/New_York", 10, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(toString(c.noise)) + " " + c.zone);
        const test::TempDir dir;
        Replay replay(shortSemester(c.noise, c.zone, c.month, c.day, 9), dir / "quev.sqlite");
        while (replay.nextDay()) {
        }
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_GT(replay.passes(), 40);
        // The last pass took over the episodes of the days before and read only the last of them.
        const PlanningCache::Report& last = replay.cache().lastReport();
        EXPECT_FALSE(last.startedAgain);
        EXPECT_GT(last.kept, 40u);
        EXPECT_LE(last.built, 3u);
        EXPECT_LT(last.rowsRead, replay.store().observationCount(0) / 4);
    }
}

// A new cache builds the whole history a few days at a time, each step taking what the rows before
// it left (what was open, the last windows, displays, network and sound) from the step before.
// Over generated semesters as they are, without any snapshot of the open apps and windows (all
// replayed from the first launch), and with every snapshot on the first day only (carried over
// the whole term): its first pass equals the full rebuild at a moment in the middle, at the last
// trigger, at the end and days after it (the last episode reaching further than any step), and
// reads each row once, not again for every step.
TEST(IncrementalPlanning, AFirstPassBuiltInStepsEqualsTheFullRebuild) {
    const std::set<Signal> snapshots{Signal::appsRunning, Signal::windows, Signal::displays, Signal::wifi,
                                     Signal::audio};
    struct Case {
        std::string name;
        Noise noise;
        // Whether a row of the given day index is written.
        std::function<bool(int day, const SignalObservation&)> keep;
    };
    const Case cases[] = {
        {"as generated", Noise::low, [](int, const SignalObservation&) { return true; }},
        {"as generated", Noise::high, [](int, const SignalObservation&) { return true; }},
        {"no snapshot of what was open", Noise::medium,
         [](int, const SignalObservation& row) { return row.signal != Signal::appsRunning && row.signal != Signal::windows; }},
        {"snapshots on the first day only", Noise::medium,
         [&snapshots](int day, const SignalObservation& row) { return day == 0 || !snapshots.contains(row.signal); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ", " + std::string(toString(c.noise)) + " noise");
        const test::TempDir dir;
        const SemesterOptions options = shortSemester(c.noise, "Europe/Berlin", 10, 20, 9);
        SemesterGenerator generator(options);
        Store store(dir / "quev.sqlite");
        const Calendar calendar(options.zone, "en_US");
        const std::int64_t from = generator.from();
        store.syncCalendar(generator.calendar(from, from + 30 * day), from, from + 30 * day, from);
        std::int64_t last = 0;
        while (auto next = generator.nextDay()) {
            std::vector<SignalObservation> rows;
            for (const SignalObservation& row : next->observations) {
                if (c.keep(next->index, row)) {
                    rows.push_back(row);
                    last = std::max(last, row.ts);
                }
            }
            store.append(rows);
            store.insert(next->triggers);
        }
        const std::vector<Trigger> triggers = store.triggers(0, last + 1);
        ASSERT_GT(triggers.size(), 40u);
        for (const std::int64_t before : {triggers[triggers.size() / 2].ts, triggers.back().ts, last + 1, last + 5 * day}) {
            const std::string where = "before " + std::to_string(before);
            PlanningCache cache;
            const PlanningPass::Known full = test::collectedKnown(store, before, calendar);
            const PlanningPass::Known& cached = cache.known(store, before, calendar);
            ASSERT_EQ(full.history.size(), cached.history.size()) << where;
            for (std::size_t i = 0; i < full.history.size(); ++i) {
                ASSERT_TRUE(full.history[i] == cached.history[i]) << where << ", episode " << i;
            }
            EXPECT_TRUE(full.routines == cached.routines) << where;
            EXPECT_TRUE(PlanningPass::known(store, before, calendar).history == full.history)
                << where << ": the store's rebuild";
            EXPECT_TRUE(cache.lastReport().startedAgain) << where;
            EXPECT_LE(cache.lastReport().rowsRead, store.observationCount(0)) << where;
        }
    }
}

// The changes a kept episode rests on, each in the middle of a replay: the passes after it still
// equal the full rebuild, and each change drops what it touches and no more than it must.
TEST(IncrementalPlanning, ChangesUnderKeptEpisodesAreSeen) {
    const test::TempDir dir;
    Replay replay(shortSemester(Noise::medium, "Europe/Berlin", 10, 20, 9), dir / "quev.sqlite");
    std::map<std::string, PlanningCache::Report> seen;
    const auto passAfter = [&](const std::string& change) { seen[change] = replay.passNow(change); };
    const auto change = [&](int index, std::int64_t start) {
        Store& store = replay.store();
        const std::int64_t from = replay.generator().from();
        if (index > 0) {
            // After the last trigger of the day before: the page and the assistant take over what
            // the trigger's pass built.
            EXPECT_FALSE(replay.passNow("after the triggers of day " + std::to_string(index - 1)).startedAgain);
        }
        if (index == 3) {
            // The user edits the best-known routine: only the learner sees it, at once.
            const PlanningPass::Known known = PlanningPass::known(store, start, replay.calendar());
            ASSERT_FALSE(known.routines.empty());
            RoutineEdits edits = known.routines.front().edits;
            edits.name = "Renamed";
            store.save(edits, known.routines.front().key.id(), static_cast<Date>(start) / 1000);
            passAfter("edit");
        }
        if (index == 4) {
            // A class of the second day gets another title: the episodes from it on are rebuilt.
            std::vector<CalendarEvent> events = replay.generator().calendar(from, from + 14 * day);
            const auto moved = std::find_if(events.begin(), events.end(),
                                            [&](const CalendarEvent& e) { return e.start > from + day + 8 * 60 * minute; });
            ASSERT_NE(moved, events.end());
            moved->title += " (moved)";
            store.syncCalendar(events, from, from + 14 * day, start);
            passAfter("calendar");
        }
        if (index == 5) {
            // A late row stamped on the second day: a run that opened an app the student brought up
            // at a class then, and afterwards its undo, which takes the bring-up out of that episode.
            const PlanningPass::Known known = test::collectedKnown(store, start, replay.calendar());
            std::optional<SignalObservation> bringUp;
            for (const Episode& episode : known.history) {
                if (bringUp || episode.trigger.ts < from + day || episode.trigger.ts >= from + 2 * day) {
                    continue;
                }
                for (const SignalObservation& row : store.observations(episode.trigger.ts, episode.trigger.ts + 4 * minute,
                                                                      std::set<Signal>{Signal::appActivate})) {
                    const auto app = row.decoded<AppPayload>();
                    if (app && app->bundleID && Item::app(*app->bundleID) &&
                        std::count(episode.setup.broughtUp.begin(), episode.setup.broughtUp.end(),
                                   *Item::app(*app->bundleID)) > 0) {
                        bringUp = row;
                        break;
                    }
                }
            }
            ASSERT_TRUE(bringUp);
            const auto app = bringUp->decoded<AppPayload>();
            RunPayload run;
            run.run = "A1B2C3D4-0000-4000-8000-000000000001";
            run.routine = "slot:2:18:unknown";
            run.items = {Item::app(*app->bundleID)->id()};
            const SignalObservation late(Signal::quevRun, run, static_cast<Date>(bringUp->ts - 1'000) / 1000);
            // And an app brought up in that episode's first minute, which it now shows.
            AppPayload other;
            other.bundleID = "com.example.LateArrival";
            const SignalObservation activated(Signal::appActivate, other, static_cast<Date>(bringUp->ts + 2'000) / 1000);
            const std::vector<SignalObservation> lateRows{late, activated};
            store.append(lateRows);
            passAfter("late row");
            // The undo at the latest moment, which the next pass reads.
            const std::int64_t at = replay.now();
            const PlanningPass::Known before = test::collectedKnown(store, at, replay.calendar());
            const SignalObservation undo(Signal::quevUndo, UndoPayload{run.run}, static_cast<Date>(at) / 1000);
            store.append(std::span(&undo, 1));
            const PlanningPass::Known after = test::collectedKnown(store, at + 1, replay.calendar());
            // The fixture reaches an episode: the undo takes the bring-up out of one.
            EXPECT_FALSE(before.history == std::vector(after.history.begin(),
                                                      after.history.begin() +
                                                          static_cast<std::ptrdiff_t>(before.history.size())));
            passAfter("undo");
        }
        if (index == 6) {
            // A trigger recorded late, at noon of the third day: the episode before it ends there.
            const Trigger noon{from + 2 * day + 12 * 60 * minute + 17'000, Trigger::Kind::unlock};
            store.insert(std::span(&noon, 1));
            passAfter("trigger");
        }
        if (index == 7) {
            // A trigger of the third day deleted behind the store's back, by another connection.
            test::RawDatabase raw(dir / "quev.sqlite");
            raw.exec("DELETE FROM triggers WHERE id = (SELECT id FROM triggers WHERE ts > " +
                     std::to_string(from + 2 * day) + " ORDER BY ts LIMIT 1)");
            passAfter("deleted row");
        }
        if (index == 8) {
            // The daily expiry with the first two days past the retention.
            const Date now = static_cast<Date>(from + 2 * day) / 1000 + Store::observationRetention;
            ASSERT_GT(store.deleteExpiredObservations(now), 0);
            passAfter("expiry");
        }
    };
    while (replay.nextDay(change)) {
    }
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_GT(seen["edit"].kept, 10u);
    EXPECT_FALSE(seen["edit"].startedAgain);
    // The changes in the past keep the first day and rebuild from where they are.
    for (const char* partial : {"calendar", "late row", "undo", "trigger"}) {
        EXPECT_FALSE(seen[partial].startedAgain) << partial;
        EXPECT_GT(seen[partial].built, 5u) << partial;
    }
    EXPECT_TRUE(seen["deleted row"].startedAgain);
    EXPECT_TRUE(seen["expiry"].startedAgain);
}

} // namespace
} // namespace ostrel::semester
