#include "core/observations/ObservationWriter.hpp"

#include "core/store/Store.hpp"

#include <algorithm>

namespace ostrel {

namespace {

// In virtual time the rounds' rows commit together, when anything else next uses the store: a
// commit per round, which is most of what the writes of a round cost, would show no reader anything
// it does not see this way.
Store::Commit commitOf(const SerialQueue& queue) {
    return queue.runs() == SerialQueue::Runs::whenDrained ? Store::Commit::later : Store::Commit::now;
}

} // namespace

ObservationWriter::ObservationWriter(Store& store, std::size_t capacity, std::string label, SerialQueue::Runs runs)
    : store_(store), capacity_(capacity), queue_(std::move(label), runs) {}

// What is still held gets one more try; then the queue member drains and joins before the
// counters, watchers and logger go, and whatever reaches it meanwhile is written or given up at once.
ObservationWriter::~ObservationWriter() {
    try {
        queue_.sync([this] {
            closing_ = true;
            if (!held_.empty()) {
                writeHeld(lastTriedAt_);
            }
            closeRun();
        });
    } catch (...) {
        // No memory for the job: the queue's own drain still writes what it holds.
    }
}

void ObservationWriter::encodingFailed(const Signal& signal, const std::exception& error) noexcept {
    logger_.error("Couldn't encode %s: %@", signal.rawValue, error);
}

void ObservationWriter::write(SignalObservation observation) noexcept {
    std::shared_ptr<Batch> batch;
    bool retry = false;
    {
        std::lock_guard guard(stateLock_);
        if (static_cast<std::size_t>(pending_) >= capacity_) {
            ++dropped_;
            // Writes held for want of space may fill the capacity: the one refused still brings
            // their retry, or nothing would ever try them again.
            retry = holding_ && !retryQueued_;
            if (!retry) {
                return;
            }
            retryQueued_ = true;
            ++unfinished_;
        } else {
            if (queue_.runs() == SerialQueue::Runs::whenDrained) {
                try {
                    if (openBatch_) {
                        openBatch_->push_back(std::move(observation));
                        ++pending_;
                        return;
                    }
                    batch = std::make_shared<Batch>();
                    batch->push_back(std::move(observation));
                } catch (...) {
                    ++dropped_; // out of memory for the batch itself
                    return;
                }
                openBatch_ = batch;
            }
            ++pending_;
            ++unfinished_;
        }
    }
    if (retry) {
        queueRetry(observation.ts);
        return;
    }
    if (batch) {
        try {
            queue_.async([this, batch] {
                performBatch(batch);
                jobFinished();
            });
        } catch (...) {
            // Out of memory for the job: the batch, with whatever joined it meanwhile, is never written.
            std::lock_guard guard(stateLock_);
            if (openBatch_ == batch) {
                openBatch_.reset();
            }
            pending_ -= static_cast<std::int64_t>(batch->size());
            dropped_ += static_cast<std::int64_t>(batch->size());
            --unfinished_;
        }
        return;
    }
    try {
        queue_.async([this, observation = std::move(observation)] {
            take(std::span(&observation, 1));
            jobFinished();
        });
    } catch (...) {
        // Out of memory for the job itself: the write never happens, so it is not pending.
        std::lock_guard guard(stateLock_);
        --pending_;
        --unfinished_;
        ++dropped_;
    }
}

void ObservationWriter::queueRetry(std::int64_t now) noexcept {
    try {
        queue_.async([this, now] {
            {
                std::lock_guard guard(stateLock_);
                retryQueued_ = false;
            }
            retryIfDue(now);
            jobFinished();
        });
    } catch (...) {
        std::lock_guard guard(stateLock_);
        retryQueued_ = false;
        --unfinished_;
    }
}

void ObservationWriter::jobFinished() noexcept {
    std::lock_guard guard(stateLock_);
    --unfinished_;
}

void ObservationWriter::performBatch(const std::shared_ptr<Batch>& batch) noexcept {
    {
        // Writes from now on, the watchers' own among them, go into a batch after this one.
        std::lock_guard guard(stateLock_);
        if (openBatch_ == batch) {
            openBatch_.reset();
        }
    }
    take(*batch);
}

void ObservationWriter::take(std::span<const SignalObservation> observations) noexcept {
    if (observations.empty()) {
        return;
    }
    const std::int64_t now = observations.back().ts;
    const bool wasHolding = !held_.empty();
    try {
        held_.insert(held_.end(), observations.begin(), observations.end());
    } catch (...) {
        // No memory to hold them: lost like a refused write.
        for (const SignalObservation& observation : observations) {
            {
                std::lock_guard guard(stateLock_);
                ++lost_;
            }
            written(observation);
        }
        return;
    }
    if (wasHolding) {
        retryIfDue(now);
    } else {
        writeHeld(now);
    }
}

void ObservationWriter::retryIfDue(std::int64_t now) noexcept {
    // A clock set back tries again at once rather than after the time it went back.
    if (!held_.empty() && (closing_ || now >= retryAt_ || now < lastTriedAt_)) {
        writeHeld(now);
    }
}

void ObservationWriter::writeHeld(std::int64_t now) noexcept {
    lastTriedAt_ = now;
    std::size_t done = 0;
    if (const auto failure = tryAppend(held_); !failure) {
        succeeded();
        done = held_.size();
    } else if (failure->retryable()) {
        const std::size_t first = std::min(heldCounted_, held_.size() - 1);
        failed(*failure, held_[first].signal, static_cast<std::int64_t>(held_.size() - heldCounted_));
        heldCounted_ = held_.size();
    } else {
        // The database refused a row: each alone, so that only what it refuses is lost.
        for (; done < held_.size(); ++done) {
            const SignalObservation& observation = held_[done];
            const auto one = tryAppend(std::span(&observation, 1));
            if (!one) {
                succeeded();
                continue;
            }
            failed(*one, observation.signal, done >= heldCounted_ ? 1 : 0);
            if (one->retryable()) {
                heldCounted_ = std::max(heldCounted_, done + 1);
                break;
            }
            std::lock_guard guard(stateLock_);
            ++lost_;
            ++run_->lost;
        }
        if (done == held_.size()) {
            heldCounted_ = 0;
        }
    }
    // Shown to the watchers once their fate is settled: written, or refused and lost.
    for (std::size_t i = 0; i < done; ++i) {
        written(held_[i]);
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(done));
    heldCounted_ = heldCounted_ > done ? heldCounted_ - done : 0;
    {
        std::lock_guard guard(stateLock_);
        holding_ = !held_.empty() && !closing_;
    }
    if (held_.empty()) {
        return;
    }
    if (closing_) {
        for (const SignalObservation& observation : held_) {
            {
                std::lock_guard guard(stateLock_);
                ++lost_;
                ++run_->lost;
            }
            written(observation);
        }
        held_.clear();
        heldCounted_ = 0;
        return;
    }
    retryAt_ = now + backoff_;
    backoff_ = std::min(backoff_ * 2, longestRetryMs);
}

std::optional<WriteFailure> ObservationWriter::tryAppend(std::span<const SignalObservation> rows) noexcept {
    try {
        store_.append(rows, commitOf(queue_));
        return std::nullopt;
    } catch (const std::exception& error) {
        return WriteFailure::of(error, store_.url().parent_path());
    } catch (...) {
        return WriteFailure{WriteFailure::Kind::other, "an unknown failure"};
    }
}

void ObservationWriter::failed(const WriteFailure& failure, const Signal& signal, std::int64_t observations) noexcept {
    if (run_ && run_->kind != failure.kind) {
        closeRun();
    }
    if (!run_) {
        // SQLite's words and the signal's name are no private data; a payload is never logged.
        if (failure.retryable()) {
            logger_.error("Couldn't write %{public}s: %{public}@; holding writes to try again", signal.rawValue,
                          failure.reason);
        } else {
            logger_.error("Couldn't write %{public}s: %{public}@", signal.rawValue, failure.reason);
        }
        run_ = Run{failure.kind, failure.reason};
    }
    run_->failed += observations;
    std::lock_guard guard(stateLock_);
    failure_ = failure;
}

void ObservationWriter::succeeded() noexcept {
    backoff_ = firstRetryMs;
    if (!run_) {
        return;
    }
    closeRun();
    std::lock_guard guard(stateLock_);
    failure_.reset();
}

// One line for the whole run, unless its opening line already told all: a single refused row.
void ObservationWriter::closeRun() noexcept {
    if (!run_) {
        return;
    }
    if (run_->failed > 1 || (run_->kind != WriteFailure::Kind::other && run_->failed > 0)) {
        logger_.error("Couldn't write %d observations: %{public}@; %d of them lost", run_->failed, run_->reason,
                      run_->lost);
    }
    run_.reset();
}

void ObservationWriter::written(const SignalObservation& observation) noexcept {
    {
        std::lock_guard guard(stateLock_);
        --pending_;
    }
    std::shared_ptr<const std::vector<Watcher>> watchers;
    {
        std::lock_guard guard(watchersLock_);
        watchers = watchers_;
    }
    for (const Watcher& watcher : *watchers) {
        // One failing watcher must not keep the others from seeing the observation.
        try {
            watcher(observation);
        } catch (const std::exception& error) {
            logger_.fault("A watcher failed on %s: %@", observation.signal.rawValue, error);
        } catch (...) {
            logger_.fault("A watcher failed on %s", observation.signal.rawValue);
        }
    }
}

void ObservationWriter::watch(Watcher watcher) {
    std::lock_guard guard(watchersLock_);
    auto next = std::make_shared<std::vector<Watcher>>(*watchers_);
    next->push_back(std::move(watcher));
    watchers_ = std::move(next);
}

void ObservationWriter::whenWritten(std::function<void()> callback) {
    {
        std::lock_guard guard(stateLock_);
        ++unfinished_;
        openBatch_.reset(); // later writes come after the callback
    }
    try {
        queue_.async([this, callback = std::move(callback)]() mutable {
            // Finished only once the callback and what it holds are gone, thrown or not.
            struct Finish {
                ObservationWriter* writer;
                std::function<void()>& callback;
                ~Finish() {
                    callback = nullptr;
                    writer->jobFinished();
                }
            } finish{this, callback};
            callback();
        });
    } catch (...) {
        jobFinished();
        throw;
    }
}

void ObservationWriter::flush() {
    if (queue_.isCurrent()) {
        return;
    }
    {
        std::lock_guard guard(stateLock_);
        if (unfinished_ == 0) {
            return;
        }
    }
    queue_.sync([] {});
}

std::int64_t ObservationWriter::dropped() const {
    std::lock_guard guard(stateLock_);
    return dropped_;
}

std::int64_t ObservationWriter::lost() const {
    std::lock_guard guard(stateLock_);
    return lost_;
}

std::optional<WriteFailure> ObservationWriter::failure() const {
    std::lock_guard guard(stateLock_);
    return failure_;
}

std::int64_t ObservationWriter::pending() const {
    std::lock_guard guard(stateLock_);
    return pending_;
}

} // namespace ostrel
