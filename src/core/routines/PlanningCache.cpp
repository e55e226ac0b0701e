#include "core/routines/PlanningCache.hpp"

#include "core/episodes/EpisodeBuilder.hpp"
#include "core/episodes/EpisodeSteps.hpp"
#include "core/foundation/Saturating.hpp"
#include "core/foundation/Text.hpp"
#include "core/learning/RunPayload.hpp"
#include "core/learning/UndoPayload.hpp"
#include "core/store/Store.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <tuple>

namespace ostrel {

namespace {

constexpr std::int64_t day = 86'400'000;
// Nothing an episode reads after its trigger lies further than this, short of its next trigger: the
// latest location near it and the snapshots taken just after it.
constexpr std::int64_t reachAhead = std::max(EpisodeBuilder::locationReach, EpisodeBuilder::snapshotReach);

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
    EpisodeSteps::Start first = start->second;
    carries_.erase(std::next(start), carries_.end());

    const auto read = [&store](std::int64_t from, std::int64_t to, EpisodeSteps::Rows& into) {
        store.forEachObservation(from, to, [&into](const Store::ObservationRow& row) {
            into.add(row.ts, row.signal, into.readsPayload(row.ts, row.signal) ? row.payload() : std::string_view());
        });
    };
    EpisodeSteps::Out out;
    out.episode = [this, &triggers](std::size_t index, Episode&& episode, bool whole) {
        if (whole && kept_ == index) {
            ++kept_;
            reach_.push_back(std::max(triggers[index + 1].ts, saturatingAdd(triggers[index].ts, reachAhead)));
        }
        known_.history.push_back(std::move(episode));
    };
    // The episodes a step could not finish are built again by the next one, or by the next pass,
    // from what the rows before them leave.
    out.started = [this](const EpisodeSteps::Start& next) { carries_.insert_or_assign(next.index, next); };
    const EpisodeSteps::Report built =
        EpisodeSteps::build(triggers, reads.calendar, reads.undos, std::move(first), before, read, out);
    report_.built += built.built;
    report_.rowsRead += built.rowsRead;
}

} // namespace ostrel
