#pragma once

#include "core/foundation/Date.hpp"
#include "core/foundation/Json.hpp"
#include "core/foundation/Logger.hpp"
#include "core/foundation/SerialQueue.hpp"
#include "core/observations/Signal.hpp"
#include "core/observations/SignalObservation.hpp"
#include "core/store/WriteFailure.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostrel {

class Store;

// The one way observations reach the store. Callers on any thread record without ever blocking:
// the payload is encoded on the caller's thread and the insert is queued on one serial queue, at
// most `capacity` at a time (beyond that observations are dropped and counted). Each observation is
// its own transaction. Watchers see every observation whose write was attempted, successful or not,
// on the writer's queue, in the order they were added.
//
// Destroying the writer runs every write still queued and joins the queue's thread, so its store
// (which must outlive it) is never closed under a pending write. In virtual time the queue runs when
// drained (SerialQueue::Runs::whenDrained): the writes wait for flush(), which runs them on the
// flushing thread, so that no thread of its own races with the rounds of virtual time. There the
// observations recorded one after another, with no whenWritten() between them, are inserted
// together, then each is shown to the watchers in order; when that insert fails they are inserted
// one by one, so one bad row loses no other. There the rows commit later (Store::Commit::later):
// rounds that follow one another with no other use of the store share one commit, made before
// anything else reads or writes the store.
//
// A write that fails for want of space (or on an I/O error) is held and tried again, with what came
// after it, at a later write once a backoff in the observations' own time has passed: when space
// comes back the writer records again, and what it held is written in order. Held observations stay
// pending, so the capacity bounds them as it bounds the queue; watchers see each one once, when it
// is written or given up. A failure the database itself refuses loses only that observation. The
// log has one line when a kind of failure starts and, when it ends, one more with how many
// observations it took; the reason is SQLite's words and "the disk is full", never a payload.
class ObservationWriter {
public:
    static constexpr std::size_t defaultCapacity = 1000;
    static constexpr const char* queueLabel = "Ostrel.observations";

    using Watcher = std::function<void(const SignalObservation&)>;

    explicit ObservationWriter(Store& store, std::size_t capacity = defaultCapacity,
                               std::string label = queueLabel,
                               SerialQueue::Runs runs = SerialQueue::Runs::onItsThread);
    ~ObservationWriter();

    ObservationWriter(const ObservationWriter&) = delete;
    ObservationWriter& operator=(const ObservationWriter&) = delete;

    // Stamps and encodes the payload, then writes it. A payload or date that cannot be encoded is
    // logged ("Couldn't encode %s: %@") and dropped without being counted.
    template <json::EncodableRecord Payload>
    void record(const Signal& signal, const Payload& payload, Date at) noexcept {
        try {
            write(SignalObservation(signal, payload, at));
        } catch (const std::exception& error) {
            encodingFailed(signal, error);
        }
    }

    // Queues one ready observation, or drops it when `capacity` writes are already waiting.
    void write(SignalObservation observation) noexcept;

    // Adds a watcher for every later observation; watchers stay for the life of the writer. A
    // watcher may record through this writer; one that needs another thread hops there itself.
    void watch(Watcher watcher);

    // Runs callback on the writer's queue after every write accepted before this call.
    void whenWritten(std::function<void()> callback);

    // Waits until every write accepted before this call has finished (a queue that runs when
    // drained runs them here). Called from the writer's own queue (a watcher or a whenWritten
    // callback), where it would wait for itself, it returns at once.
    void flush();

    // Observations refused because the queue was full.
    std::int64_t dropped() const;
    // Writes accepted and not yet finished.
    std::int64_t pending() const;
    std::size_t capacity() const { return capacity_; }
    // Observations given up after a failed write (the database refused them, or the writer closed
    // while they were held).
    std::int64_t lost() const;
    // Why writes fail now: set from a failed write until the next one succeeds.
    std::optional<WriteFailure> failure() const;

    // The first retry waits this long in the observations' time, doubling up to the longest.
    static constexpr std::int64_t firstRetryMs = 1'000;
    static constexpr std::int64_t longestRetryMs = 60'000;

private:
    void encodingFailed(const Signal& signal, const std::exception& error) noexcept;
    using Batch = std::vector<SignalObservation>;
    void performBatch(const std::shared_ptr<Batch>& batch) noexcept;
    void jobFinished() noexcept;
    // On the queue: holds the observations after those already held, and writes what is held
    // unless a retry is not due yet.
    void take(std::span<const SignalObservation> observations) noexcept;
    void writeHeld(std::int64_t now) noexcept;
    void retryIfDue(std::int64_t now) noexcept;
    void queueRetry(std::int64_t now) noexcept;
    // The failure of appending rows, or none.
    std::optional<WriteFailure> tryAppend(std::span<const SignalObservation> rows) noexcept;
    void failed(const WriteFailure& failure, const Signal& signal, std::int64_t observations) noexcept;
    void succeeded() noexcept;
    void closeRun() noexcept;
    void written(const SignalObservation& observation) noexcept;

    Store& store_;
    const std::size_t capacity_;
    Logger logger_{"observations"};

    mutable std::mutex stateLock_;
    std::int64_t pending_ = 0;
    std::int64_t dropped_ = 0;
    // Jobs on the queue not yet finished, their watchers and callbacks included: with none, flush()
    // returns without a round trip to the queue's thread (virtual time flushes after every round).
    std::int64_t unfinished_ = 0;
    // A queue that runs when drained: the batch the next write joins, queued and not yet run; none
    // after whenWritten(), so that a callback runs after the writes before it and before those after.
    std::shared_ptr<Batch> openBatch_;
    std::int64_t lost_ = 0;
    std::optional<WriteFailure> failure_;
    bool holding_ = false;     // the queue holds writes that failed
    bool retryQueued_ = false; // a write refused at capacity queued their retry

    // On the queue only: observations whose write failed, and those after them, in order; the
    // first `heldCounted_` of them are counted in the current run's failures.
    Batch held_;
    std::size_t heldCounted_ = 0;
    std::int64_t retryAt_ = 0;    // observation time from which the held are tried again
    std::int64_t lastTriedAt_ = 0; // a clock set back tries again at once
    std::int64_t backoff_ = firstRetryMs;
    // The failures of one kind since it started: how many observations failed, how many were lost.
    struct Run {
        WriteFailure::Kind kind;
        std::string reason;
        std::int64_t failed = 0;
        std::int64_t lost = 0;
    };
    std::optional<Run> run_;
    bool closing_ = false; // the writer is going: nothing is held any more

    // Replaced, never changed in place, so a write takes the current list under the lock and calls
    // it after releasing the lock.
    std::mutex watchersLock_;
    std::shared_ptr<const std::vector<Watcher>> watchers_ = std::make_shared<std::vector<Watcher>>();

    // Declared last, so it is destroyed first: it drains and joins while everything its jobs use
    // is still there, and jobs it runs meanwhile (a watcher recording again) still reach it.
    SerialQueue queue_;
};

} // namespace ostrel
