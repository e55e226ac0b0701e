#include "core/routines/PlanningCache.hpp"

#include "core/episodes/EpisodeBuilder.hpp"
#include "core/foundation/Saturating.hpp"
#include "core/foundation/Text.hpp"
#include "core/learning/RunPayload.hpp"
#include "core/learning/UndoPayload.hpp"
#include "core/store/Store.hpp"

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>
#include <tuple>

namespace ostrel {

namespace {

constexpr std::int64_t day = 86'400'000;
// How many days of triggers one build takes at most, so that a long history is read a few days at
// a time instead of all at once.
constexpr std::int64_t buildSpan = 2 * day;
// Nothing an episode reads before its trigger lies further back than this, other than what the
// carry holds: the earliest location near it, and the runs whose undo removes what it brought up.
constexpr std::int64_t reachBack = std::max(EpisodeBuilder::locationReach, EpisodeBuilder::undoneRunReach);
// Nor after it, short of its next trigger: the latest location near it and the snapshots taken just
// after it.
constexpr std::int64_t reachAhead = std::max(EpisodeBuilder::locationReach, EpisodeBuilder::snapshotReach);

// Where the rows of a step that starts with the trigger at index lie from: the first step reads
// from the first row a build reads at all.
std::int64_t stepFrom(const std::vector<Trigger>& triggers, std::size_t index) {
    return index == 0 ? 0 : std::max<std::int64_t>(saturatingSub(triggers[index].ts, reachBack), 0);
}

// The rows of one step, in slots kept from step to step: a row read into a slot that held one
// before reuses its memory, so reading a step mostly copies bytes instead of allocating.
class RowWindow {
public:
    std::span<const SignalObservation> rows() const { return {rows_.data(), used_}; }
    std::size_t size() const { return used_; }
    bool empty() const { return used_ == 0; }

    void clear() { used_ = 0; }
    // Keeps the rows from the given size on out of the window.
    void truncate(std::size_t size) { used_ = std::min(used_, size); }

    // Drops the rows before ts; the rows are by time.
    void dropBefore(std::int64_t ts) {
        const auto end = rows_.begin() + static_cast<std::ptrdiff_t>(used_);
        const auto first = std::partition_point(rows_.begin(), end, [ts](const SignalObservation& row) { return row.ts < ts; });
        // Rotated rather than erased, so the dropped rows' memory serves the next rows read.
        std::rotate(rows_.begin(), first, end);
        used_ -= static_cast<std::size_t>(first - rows_.begin());
    }

    void add(std::int64_t ts, std::string_view signal, std::string_view payload) {
        if (used_ == rows_.size()) {
            rows_.emplace_back();
        }
        SignalObservation& slot = rows_[used_++];
        slot.ts = ts;
        slot.signal.rawValue.assign(signal);
        slot.payload.assign(payload);
    }

    // Reads the store's rows of [from, to) into the window, each with its payload only when a build
    // over these triggers (by time) reads it: most rows are bring-ups outside every setup window.
    void read(Store& store, std::int64_t from, std::int64_t to, const std::vector<Trigger>& triggers) {
        store.forEachObservation(from, to, [this, &triggers](const Store::ObservationRow& row) {
            add(row.ts, row.signal, payloadRead(row, triggers) ? row.payload() : std::string_view());
        });
    }

private:
    static bool payloadRead(const Store::ObservationRow& row, const std::vector<Trigger>& triggers) {
        switch (EpisodeBuilder::payloadUse(row.signal)) {
        case EpisodeBuilder::PayloadUse::always:
            return true;
        case EpisodeBuilder::PayloadUse::never:
            return false;
        case EpisodeBuilder::PayloadUse::nearTrigger:
            break;
        }
        // The latest trigger at or before the row is the nearest one it can follow.
        const auto after = std::upper_bound(triggers.begin(), triggers.end(), row.ts,
                                            [](std::int64_t ts, const Trigger& trigger) { return ts < trigger.ts; });
        return after != triggers.begin() && row.ts - std::prev(after)->ts <= EpisodeBuilder::payloadReach;
    }

    std::vector<SignalObservation> rows_;
    std::size_t used_ = 0;
};

// Byte for byte: a title rewritten in another normal form must rebuild the episodes that show it.
bool same(const CalendarEvent& a, const CalendarEvent& b) {
    return std::tie(a.key, a.occurrence, a.recurring, a.title, a.start, a.end, a.location, a.calendar, a.links) ==
           std::tie(b.key, b.occurrence, b.recurring, b.title, b.start, b.end, b.location, b.calendar, b.links);
}

bool byTimeAndPayload(const SignalObservation& a, const SignalObservation& b) {
    return std::tie(a.ts, a.payload) < std::tie(b.ts, b.payload);
}

} // namespace

struct PlanningCache::Reads {
    std::vector<Trigger> triggers;             // [0, before)
    std::vector<CalendarEvent> calendar;       // overlapping [0, before + a day)
    std::vector<SignalObservation> records;    // the autopilot's, [0, before)
    std::vector<SignalObservation> undos;      // of the records, by ts
};

void PlanningCache::clear() {
    store_ = nullptr;
    rewrites_.reset();
    lastId_ = 0;
    known_ = {};
    kept_ = 0;
    reach_.clear();
    triggers_.clear();
    calendar_.clear();
    undos_.clear();
    carries_.clear();
}

const std::vector<Episode>& PlanningCache::episodes(Store& store, std::int64_t before) {
    try {
        refresh(store, before);
    } catch (...) {
        // A pass that failed halfway may have dropped some parts and not rebuilt them.
        clear();
        throw;
    }
    return known_.history;
}

const PlanningPass::Known& PlanningCache::known(Store& store, std::int64_t before, const Calendar& calendar) {
    episodes(store, before);
    known_.series = store.calendarSeries();
    known_.edits = store.routineEdits();
    PlanningPass::learn(known_, calendar);
    return known_;
}

const PlanningPass::Known& PlanningCache::known(Store& store, std::int64_t before, const Calendar& calendar,
                                                PlanningPass::Known::Edits edits) {
    episodes(store, before);
    known_.series = store.calendarSeries();
    known_.edits = std::move(edits);
    PlanningPass::learn(known_, calendar);
    return known_;
}

void PlanningCache::refresh(Store& store, std::int64_t before) {
    report_ = {};
    if (store_ != &store) {
        clear();
        store_ = &store;
    }
    const std::uint64_t rewrites = store.observationRewrites();
    if (rewrites_ != rewrites) {
        // Expiry or another program's write: rows may be gone anywhere, which only a new start
        // sees. Expiry runs once a day, so this costs one full build a day.
        clear();
        store_ = &store;
        rewrites_ = rewrites;
    }
    known_.history.erase(known_.history.begin() + static_cast<std::ptrdiff_t>(kept_), known_.history.end());
    if (before <= 0) {
        // Store::episodes gives nothing for an empty range.
        known_.history.clear();
        dropFrom(0);
        return;
    }
    if (kept_ == 0 && triggers_.empty()) {
        // Nothing is kept that new rows could touch: only where they start matters. Taken before
        // the rows are read, so a row written meanwhile is looked at again next time.
        lastId_ = store.lastObservationId();
    } else {
        takeNewRows(store);
    }

    Reads reads;
    reads.triggers = store.triggers(0, before);
    reads.calendar = store.calendarEvents(0, saturatingAdd(before, day));
    reads.records = store.autopilotRecords(0, before);
    for (const SignalObservation& record : reads.records) {
        if (record.signal == Signal::quevUndo) {
            reads.undos.push_back(record);
        }
    }
    std::stable_sort(reads.undos.begin(), reads.undos.end(), byTimeAndPayload);

    // A kept episode stays only when everything it reads lies before this pass's moment too.
    const auto reachable = std::find_if(reach_.begin(), reach_.end(), [before](std::int64_t reach) { return reach >= before; });
    dropFrom(static_cast<std::size_t>(reachable - reach_.begin()));
    checkTriggers(reads.triggers);
    checkCalendar(reads.calendar);
    checkUndos(reads);
    report_.startedAgain = kept_ == 0;
    report_.kept = kept_;
    known_.history.erase(known_.history.begin() + static_cast<std::ptrdiff_t>(kept_), known_.history.end());

    build(store, reads, before);
    triggers_ = std::move(reads.triggers);
    calendar_ = std::move(reads.calendar);
    undos_ = std::move(reads.undos);
}

void PlanningCache::dropFrom(std::size_t index) {
    if (index >= kept_) {
        return;
    }
    kept_ = index;
    reach_.resize(index);
}

void PlanningCache::dropReading(std::int64_t ts) {
    const auto first = std::find_if(reach_.begin(), reach_.end(), [ts](std::int64_t reach) { return reach >= ts; });
    dropFrom(static_cast<std::size_t>(first - reach_.begin()));
}

void PlanningCache::takeNewRows(Store& store) {
    std::optional<std::int64_t> earliest;
    for (const Store::Stamp& stamp : store.observationStampsAfter(lastId_)) {
        lastId_ = std::max(lastId_, stamp.id);
        if (stamp.ts < 0) {
            continue; // never read by any build
        }
        earliest = std::min(earliest.value_or(stamp.ts), stamp.ts);
    }
    if (earliest) {
        dropReading(*earliest);
    }
}

void PlanningCache::checkTriggers(const std::vector<Trigger>& triggers) {
    // A kept episode rests on its own trigger and the next one.
    const std::size_t compared = std::min({kept_ + 1, triggers.size(), triggers_.size()});
    std::size_t first = 0;
    while (first < compared && triggers[first] == triggers_[first]) {
        ++first;
    }
    if (first < kept_ + 1) {
        dropFrom(first == 0 ? 0 : first - 1);
    }
}

void PlanningCache::checkCalendar(const std::vector<CalendarEvent>& calendar) {
    const std::size_t compared = std::min(calendar.size(), calendar_.size());
    std::size_t first = 0;
    while (first < compared && same(calendar[first], calendar_[first])) {
        ++first;
    }
    if (first == calendar.size() && first == calendar_.size()) {
        return;
    }
    // Both lists are by start: every event that differs starts no earlier than this.
    std::int64_t earliest = first < calendar.size() ? calendar[first].start : calendar_[first].start;
    if (first < calendar_.size()) {
        earliest = std::min(earliest, calendar_[first].start);
    }
    const std::int64_t from = saturatingSub(earliest, EpisodeBuilder::eventLead);
    const auto affected = std::find_if(known_.history.begin(), known_.history.begin() + static_cast<std::ptrdiff_t>(kept_),
                                       [from](const Episode& episode) { return episode.trigger.ts >= from; });
    dropFrom(static_cast<std::size_t>(affected - known_.history.begin()));
}

void PlanningCache::checkUndos(const Reads& reads) {
    if (reads.undos == undos_) {
        return;
    }
    std::vector<SignalObservation> changed;
    std::set_symmetric_difference(reads.undos.begin(), reads.undos.end(), undos_.begin(), undos_.end(),
                                  std::back_inserter(changed), byTimeAndPayload);
    std::vector<std::string> runs;
    for (const SignalObservation& undo : changed) {
        if (auto payload = undo.decoded<UndoPayload>()) {
            runs.push_back(std::move(payload->run));
        }
    }
    // What a run brought up comes after it: the episodes from its time on read it.
    for (const SignalObservation& record : reads.records) {
        if (record.signal != Signal::quevRun) {
            continue;
        }
        const auto run = record.decoded<RunPayload>();
        if (run && std::any_of(runs.begin(), runs.end(), [&run](const std::string& id) { return text::equal(id, run->run); })) {
            dropReading(record.ts);
        }
    }
}

void PlanningCache::build(Store& store, const Reads& reads, std::int64_t before) {
    const std::vector<Trigger>& triggers = reads.triggers;
    if (kept_ >= triggers.size()) {
        return;
    }
    // The steps start again from the last carry at or before the first episode to build; the
    // episodes between are built again with it.
    carries_.try_emplace(0);
    auto start = std::prev(carries_.upper_bound(kept_));
    dropFrom(start->first);
    known_.history.erase(known_.history.begin() + static_cast<std::ptrdiff_t>(kept_), known_.history.end());
    carries_.erase(std::next(start), carries_.end());

    // The rows of [windowFrom, windowTo): what the last step read, of which the next one keeps
    // what lies in its own days.
    RowWindow window;
    EpisodeBuilder::Decodings decodings;
    std::int64_t windowTo = 0;
    std::size_t next = kept_;
    while (next < triggers.size()) {
        const std::int64_t first = triggers[next].ts;
        // A few days at a time, but always far enough for the first episode to come out whole.
        std::int64_t until = std::max(saturatingAdd(first, buildSpan), saturatingAdd(first, reachAhead + 1));
        if (next + 1 < triggers.size()) {
            until = std::max(until, saturatingAdd(triggers[next + 1].ts, 1));
        } else {
            // The last episode reads up to the pass's moment: no step after it could finish it.
            until = before;
        }
        until = std::min(until, before);
        std::size_t end = next;
        while (end < triggers.size() && triggers[end].ts < until) {
            ++end;
        }

        const std::int64_t from = stepFrom(triggers, next);
        if (from > windowTo) {
            window.clear();
        }
        window.dropBefore(from);
        const std::size_t kept = window.size();
        window.read(store, kept == 0 ? from : windowTo, until, triggers);
        windowTo = until;
        report_.rowsRead += static_cast<std::int64_t>(window.size() - kept);
        // The undos outside the rows read count as they do in a build over all rows; the builder
        // puts them in their place by time.
        const std::size_t rows = window.size();
        for (const SignalObservation& undo : reads.undos) {
            if (undo.ts < from || undo.ts >= until) {
                window.add(undo.ts, undo.signal.rawValue, undo.payload);
            }
        }

        decodings.trim();
        const EpisodeBuilder::Timeline timeline(window.rows(), carries_.at(next), &decodings);
        std::vector<Episode> built =
            EpisodeBuilder::episodes(std::span(triggers).subspan(next, end - next), timeline, reads.calendar);
        report_.built += built.size();
        for (std::size_t i = next; i < end; ++i) {
            Episode& episode = built[i - next];
            // Whole once its next trigger is in this build and its reads end before its moment.
            const bool whole = i + 1 < end && saturatingAdd(triggers[i].ts, reachAhead) < until;
            if (whole && kept_ == i) {
                ++kept_;
                reach_.push_back(std::max(triggers[i + 1].ts, saturatingAdd(triggers[i].ts, reachAhead)));
            }
            known_.history.push_back(std::move(episode));
        }
        // The episodes this step could not finish are built again by the next one, or by the next
        // pass, from what the rows before them leave.
        if (kept_ < triggers.size()) {
            carries_.insert_or_assign(kept_, EpisodeBuilder::carry(stepFrom(triggers, kept_), timeline));
        }
        window.truncate(rows);
        if (until >= before) {
            return;
        }
        known_.history.erase(known_.history.begin() + static_cast<std::ptrdiff_t>(kept_), known_.history.end());
        next = kept_;
    }
}

} // namespace ostrel
