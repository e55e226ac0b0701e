#pragma once

// What earlier planning passes built, kept for the next one: the episodes of the stable past, with
// what each was built from, so that a pass reads and builds only the episodes that are new or
// whose inputs changed. What it gives is exactly what PlanningPass::known gives for the same store
// and moment; the learner, the series, the edits and the answers are read and worked out anew at
// every pass, so an answer, run or edit recorded a moment ago counts at once.
//
// An episode is kept once nothing after the moment it was built for can change it: its trigger has
// a next one and every observation it reads lies before that moment. At every pass the cache looks
// in the store for what could touch a kept episode and drops from there on:
// - rows added since the last pass (by row id) with a time a kept episode reads or follows;
// - triggers that are no longer those the kept episodes were built with;
// - calendar events that differ from those read last time;
// - undos that came or went, for the episodes around the runs they name;
// - anything that may have deleted or rewritten rows (the daily expiry, another connection's
//   write), which drops everything.
// New episodes are built a few days of triggers at a time, each step reading only its own days'
// rows: what the rows before a step leave to it (what was open, the last displays, network, sound
// and windows) is carried over from the step before as a small value, not as rows, so a first
// build over the whole history holds a few days of rows at once, with or without snapshots of the
// open apps. The carry at the start of each step is kept, and a pass that must build again from an
// earlier episode starts from the last carry before it.
//
// Not thread-safe: one owner uses it on one thread (or one serial executor) at a time. One cache
// serves one store; a pass given another store starts again.

#include "core/calendar/CalendarEvent.hpp"
#include "core/episodes/EpisodeSteps.hpp"
#include "core/episodes/Trigger.hpp"
#include "core/foundation/Calendar.hpp"
#include "core/routines/PlanningPass.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class Store;

class PlanningCache {
public:
    PlanningCache() = default;
    PlanningCache(const PlanningCache&) = delete;
    PlanningCache& operator=(const PlanningCache&) = delete;

    // As PlanningPass::known(store, before, calendar). The reference stays valid until the next
    // call on this cache. Store failures are thrown and leave nothing half-kept.
    const PlanningPass::Known& known(Store& store, std::int64_t before, const Calendar& calendar);
    // The same with edits already read by the caller instead of read here.
    const PlanningPass::Known& known(Store& store, std::int64_t before, const Calendar& calendar,
                                     PlanningPass::Known::Edits edits);

    // The episodes of the triggers in [0, before), as Store::episodes(0, before) gives them.
    const std::vector<Episode>& episodes(Store& store, std::int64_t before);

    // Forgets everything kept: the next pass builds every episode again.
    void clear();

    // What the last pass did, for tests and benchmarks.
    struct Report {
        bool startedAgain = false; // nothing was kept from before it
        std::size_t kept = 0;      // episodes taken over from earlier passes
        std::size_t built = 0;     // episodes built by it, one that a later step finishes counted each time
        std::int64_t rowsRead = 0; // observations read to build them
    };
    const Report& lastReport() const { return report_; }

private:
    // The reads of one pass that decide what stays.
    struct Reads;

    void refresh(Store& store, std::int64_t before);
    void dropFrom(std::size_t index);
    void dropReading(std::int64_t ts);
    void takeNewRows(Store& store);
    void checkTriggers(const std::vector<Trigger>& triggers);
    void checkCalendar(const std::vector<CalendarEvent>& calendar);
    void checkUndos(const Reads& reads);
    void build(Store& store, const Reads& reads, std::int64_t before);

    const Store* store_ = nullptr;
    std::optional<std::uint64_t> rewrites_;
    std::int64_t lastId_ = 0;
    PlanningPass::Known known_; // history: the kept episodes, then those of the last pass only
    std::size_t kept_ = 0;
    // For each kept episode: the time after which it reads nothing, the larger of its next
    // trigger's and the farthest reach of its own reads. Non-decreasing.
    std::vector<std::int64_t> reach_;
    std::vector<Trigger> triggers_;        // of the last pass, for [0, its before)
    std::vector<CalendarEvent> calendar_;  // read at the last pass
    std::vector<SignalObservation> undos_; // read at the last pass, by ts
    // By the index of a trigger: where a build that starts with it reads its rows from, and what the
    // rows before leave to it. Only for triggers up to the kept ones, whose rows before are as they
    // were.
    std::map<std::size_t, EpisodeSteps::Start> carries_;
    Report report_;
};

} // namespace ostrel
