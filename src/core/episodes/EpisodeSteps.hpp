#pragma once

// Builds the episodes of a long run of triggers a few days of triggers at a time, each step reading
// only its own days' rows: what the rows before a step leave to it (what was open, the last windows,
// displays, network and sound) is carried over from the step before as a small value, not as rows,
// so a build over a whole history holds a few days of rows at once, with or without snapshots of the
// open apps. Every episode comes out exactly as EpisodeBuilder::episodes gives it over all the rows
// of the build at once.
//
// The rows come through a reader, straight from where they are kept into slots reused from step to
// step, each with its payload only when a build over these triggers reads it: most rows are
// bring-ups outside every setup window. A payload text met in an earlier step is decoded once for
// all the steps.
//
// Nothing is kept between builds; a caller that keeps episodes (the planning cache) keeps the starts
// the build hands back and starts a later build from one of them. Not thread-safe: one build runs on
// one thread. What the reader throws ends the build and is thrown on.

#include "core/calendar/CalendarEvent.hpp"
#include "core/episodes/Episode.hpp"
#include "core/episodes/EpisodeBuilder.hpp"
#include "core/episodes/Trigger.hpp"
#include "core/observations/SignalObservation.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace ostrel {

class EpisodeSteps {
public:
    // The rows of one step, in slots kept from step to step: a row read into a slot that held one
    // before reuses its memory, so reading a step mostly copies bytes instead of allocating.
    class Rows {
    public:
        explicit Rows(std::span<const Trigger> triggers) : triggers_(triggers) {}

        // Whether a build over the triggers (by time) reads the payload of a row of this signal at
        // ts: a reader may hand an empty payload in its place when not.
        bool readsPayload(std::int64_t ts, std::string_view signal) const;

        // Appends a row; rows come by time and, at equal times, in the order they were stored.
        void add(std::int64_t ts, std::string_view signal, std::string_view payload);

        std::span<const SignalObservation> rows() const { return {rows_.data(), used_}; }
        std::size_t size() const { return used_; }

        void clear() { used_ = 0; }
        // Keeps the rows from the given size on out of the window.
        void truncate(std::size_t size);
        // Drops the rows before ts; the rows are by time.
        void dropBefore(std::int64_t ts);

    private:
        std::span<const Trigger> triggers_;
        std::vector<SignalObservation> rows_;
        std::size_t used_ = 0;
    };

    // Hands each observation with from <= ts < to to into.add, by ts and, at equal ts, in the order
    // stored.
    using Read = std::function<void(std::int64_t from, std::int64_t to, Rows& into)>;

    // Where a build starts: the index of its first trigger, the time its rows are read from, and
    // what the rows before that time leave to it (nothing at the start of the history).
    struct Start {
        std::size_t index = 0;
        std::int64_t rowsFrom = 0;
        EpisodeBuilder::Carry carry;
    };

    // What a build hands back as it goes. episode is called once for each episode of the triggers
    // from the start's on, in trigger order, with whole set when nothing at or after the build's
    // moment can change it (its next trigger is among the build's and its reads end before the
    // moment). started, when set, is called after each step with where a build that must make the
    // episodes from the first one not yet whole would start.
    struct Out {
        std::function<void(std::size_t index, Episode&& episode, bool whole)> episode;
        std::function<void(const Start& start)> started;
    };

    // What a build did, for tests and benchmarks.
    struct Report {
        std::size_t built = 0;     // episodes built, one that a later step finishes counted each time
        std::int64_t rowsRead = 0; // rows handed by the reader
    };

    // The episodes of triggers[start.index ...] as EpisodeBuilder::episodes gives them over those
    // triggers, the rows of [start.rowsFrom, before) (with start.carry for those before) and the
    // calendar. triggers are by ts and lie before `before`; undos are every "quev.undo" the
    // episodes count wherever it lies, by ts (each step adds those outside its own rows).
    static Report build(std::span<const Trigger> triggers, std::span<const CalendarEvent> calendar,
                        std::span<const SignalObservation> undos, Start start, std::int64_t before,
                        const Read& read, const Out& out);
};

} // namespace ostrel
