#include "core/observations/ObservationWriter.hpp"

#include "core/store/Store.hpp"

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

// The queue member drains and joins before the counters, watchers and logger go.
ObservationWriter::~ObservationWriter() = default;

void ObservationWriter::encodingFailed(const Signal& signal, const std::exception& error) noexcept {
    logger_.error("Couldn't encode %s: %@", signal.rawValue, error);
}

void ObservationWriter::write(SignalObservation observation) noexcept {
    std::shared_ptr<Batch> batch;
    {
        std::lock_guard guard(stateLock_);
        if (static_cast<std::size_t>(pending_) >= capacity_) {
            ++dropped_;
            return;
        }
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
            perform(observation);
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

void ObservationWriter::jobFinished() noexcept {
    std::lock_guard guard(stateLock_);
    --unfinished_;
}

void ObservationWriter::perform(const SignalObservation& observation) noexcept {
    insert(observation);
    written(observation);
}

void ObservationWriter::insert(const SignalObservation& observation) noexcept {
    try {
        store_.append(std::span(&observation, 1), commitOf(queue_));
    } catch (const std::exception& error) {
        logger_.error("Couldn't write %s: %@", observation.signal.rawValue, error);
    }
}

void ObservationWriter::performBatch(const std::shared_ptr<Batch>& batch) noexcept {
    {
        // Writes from now on, the watchers' own among them, go into a batch after this one.
        std::lock_guard guard(stateLock_);
        if (openBatch_ == batch) {
            openBatch_.reset();
        }
    }
    try {
        store_.append(*batch, commitOf(queue_));
    } catch (const std::exception&) {
        // The transaction took every row back: each alone, so that only what fails is lost.
        for (const SignalObservation& observation : *batch) {
            insert(observation);
        }
    }
    for (const SignalObservation& observation : *batch) {
        written(observation);
    }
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

std::int64_t ObservationWriter::pending() const {
    std::lock_guard guard(stateLock_);
    return pending_;
}

} // namespace ostrel
