#include "core/episodes/EpisodeSteps.hpp"

#include "core/foundation/Saturating.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace ostrel {

namespace {

constexpr std::int64_t day = 86'400'000;
// How many days of triggers one step takes at most, so that a long history is read a few days at
// a time instead of all at once.
constexpr std::int64_t stepSpan = 2 * day;
// Nothing an episode reads before its trigger lies further back than this, other than what the
// carry holds: the earliest location near it, and the runs whose undo removes what it brought up.
constexpr std::int64_t reachBack = std::max(EpisodeBuilder::locationReach, EpisodeBuilder::undoneRunReach);
// Nor after it, short of its next trigger: the latest location near it and the snapshots taken just
// after it.
constexpr std::int64_t reachAhead = std::max(EpisodeBuilder::locationReach, EpisodeBuilder::snapshotReach);

} // namespace

bool EpisodeSteps::Rows::readsPayload(std::int64_t ts, std::string_view signal) const {
    switch (EpisodeBuilder::payloadUse(signal)) {
    case EpisodeBuilder::PayloadUse::always:
        return true;
    case EpisodeBuilder::PayloadUse::never:
        return false;
    case EpisodeBuilder::PayloadUse::nearTrigger:
        break;
    }
    // The latest trigger at or before the row is the nearest one it can follow.
    const auto after = std::upper_bound(triggers_.begin(), triggers_.end(), ts,
                                        [](std::int64_t at, const Trigger& trigger) { return at < trigger.ts; });
    return after != triggers_.begin() && ts - std::prev(after)->ts <= EpisodeBuilder::payloadReach;
}

void EpisodeSteps::Rows::add(std::int64_t ts, std::string_view signal, std::string_view payload) {
    if (used_ == rows_.size()) {
        rows_.emplace_back();
    }
    SignalObservation& slot = rows_[used_++];
    slot.ts = ts;
    slot.signal.rawValue.assign(signal);
    slot.payload.assign(payload);
}

void EpisodeSteps::Rows::truncate(std::size_t size) {
    used_ = std::min(used_, size);
}

void EpisodeSteps::Rows::dropBefore(std::int64_t ts) {
    const auto end = rows_.begin() + static_cast<std::ptrdiff_t>(used_);
    const auto first =
        std::partition_point(rows_.begin(), end, [ts](const SignalObservation& row) { return row.ts < ts; });
    // Rotated rather than erased, so the dropped rows' memory serves the next rows read.
    std::rotate(rows_.begin(), first, end);
    used_ -= static_cast<std::size_t>(first - rows_.begin());
}

EpisodeSteps::Report EpisodeSteps::build(std::span<const Trigger> triggers, std::span<const CalendarEvent> calendar,
                                         std::span<const SignalObservation> undos, Start start, std::int64_t before,
                                         const Read& read, const Out& out) {
    Report report;
    // Where the rows of a step that starts with the trigger at index lie from: never before the
    // build's own first row.
    const std::int64_t floor = start.rowsFrom;
    const auto rowsFrom = [&triggers, floor](std::size_t index) {
        return std::max(saturatingSub(triggers[index].ts, reachBack), floor);
    };

    // The rows of [from, windowTo): what the last step read, of which the next one keeps what lies
    // in its own days.
    Rows window(triggers);
    EpisodeBuilder::Decodings decodings;
    std::int64_t windowTo = start.rowsFrom;
    while (start.index < triggers.size()) {
        const std::size_t next = start.index;
        const std::int64_t first = triggers[next].ts;
        // A few days at a time, but always far enough for the first episode to come out whole.
        std::int64_t until = std::max(saturatingAdd(first, stepSpan), saturatingAdd(first, reachAhead + 1));
        if (next + 1 < triggers.size()) {
            until = std::max(until, saturatingAdd(triggers[next + 1].ts, 1));
        } else {
            // The last episode reads up to the build's moment: no step after it could finish it.
            until = before;
        }
        until = std::min(until, before);
        const bool last = until >= before;
        std::size_t end = next;
        while (end < triggers.size() && triggers[end].ts < until) {
            ++end;
        }

        const std::int64_t from = start.rowsFrom;
        if (from > windowTo) {
            window.clear();
        }
        window.dropBefore(from);
        const std::size_t kept = window.size();
        read(kept == 0 ? from : windowTo, until, window);
        windowTo = until;
        report.rowsRead += static_cast<std::int64_t>(window.size() - kept);
        // The undos outside the rows read count as they do in a build over all rows; the builder
        // puts them in their place by time.
        const std::size_t rows = window.size();
        for (const SignalObservation& undo : undos) {
            if (undo.ts < from || undo.ts >= until) {
                window.add(undo.ts, undo.signal.rawValue, undo.payload);
            }
        }

        decodings.trim();
        const EpisodeBuilder::Timeline timeline(window.rows(), std::move(start.carry), &decodings);
        std::vector<Episode> built =
            EpisodeBuilder::episodes(triggers.subspan(next, end - next), timeline, calendar);
        report.built += built.size();
        std::size_t unfinished = next;
        for (std::size_t i = next; i < end; ++i) {
            // Whole once its next trigger is in this step and its reads end before its moment.
            const bool whole = i + 1 < end && saturatingAdd(triggers[i].ts, reachAhead) < until;
            if (whole && unfinished == i) {
                ++unfinished;
            }
            // The episodes this step could not finish are built again by the next one, from what
            // the rows before them leave; the last step finishes all.
            if (unfinished > i || last) {
                out.episode(i, std::move(built[i - next]), whole);
            }
        }
        if (unfinished < triggers.size() && (!last || out.started)) {
            const std::int64_t at = rowsFrom(unfinished);
            start = {unfinished, at, EpisodeBuilder::carry(at, timeline)};
            if (out.started) {
                out.started(start);
            }
        }
        window.truncate(rows);
        if (last) {
            break;
        }
    }
    return report;
}

} // namespace ostrel
