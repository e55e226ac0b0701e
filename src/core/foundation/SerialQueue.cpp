/*
 * Runs jobs one at a time in FIFO order, either on a thread the queue owns (onItsThread) or on
 * whichever thread calls drain() (whenDrained). A thread-local pointer records which queue the
 * current thread is running. sync() uses it to run a job inline when called from that queue's own
 * job, and drain() uses it to refuse to nest. Exceptions from async jobs are logged. Exceptions
 * from sync jobs are carried back and rethrown to the caller.
 */
#include "core/foundation/SerialQueue.hpp"

#include "core/foundation/Logger.hpp"

#include <exception>
#include <pthread.h>

namespace ostrel {

namespace {

// Set for the worker thread's whole life by run(), and for the length of a drain by drain(), which
// puts back the outer value when it ends.
thread_local const SerialQueue* currentQueue = nullptr;

const Logger& logger() {
    static const Logger instance("queue");
    return instance;
}

} // namespace

SerialQueue::SerialQueue(std::string label, Runs runs) : label_(std::move(label)), runs_(runs) {
    if (runs_ == Runs::onItsThread) {
        thread_ = std::thread([this] { run(); });
    }
}

// For onItsThread, run() returns only once jobs_ is empty, so every job queued before destruction
// still runs before join() returns.
SerialQueue::~SerialQueue() {
    if (runs_ == Runs::whenDrained) {
        drain();
        return;
    }
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialQueue::async(std::function<void()> job) {
    {
        std::lock_guard guard(lock_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

// The job's flag, signal and failure live on this stack frame. Waiting until done (or draining,
// which runs the job here) keeps them alive until the job has finished.
void SerialQueue::sync(const std::function<void()>& job) {
    if (isCurrent()) {
        job();
        return;
    }
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr failure;
    async([&] {
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard guard(doneLock);
        done = true;
        doneSignal.notify_one();
    });
    if (runs_ == Runs::whenDrained) {
        drain(); // its turn comes after every job already waiting, here
    } else {
        std::unique_lock guard(doneLock);
        doneSignal.wait(guard, [&] { return done; });
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool SerialQueue::isCurrent() const {
    return currentQueue == this;
}

void SerialQueue::drain() {
    if (runs_ != Runs::whenDrained || isCurrent()) {
        return;
    }
    // Saving and restoring the outer queue lets a job of one whenDrained queue drain another, with
    // isCurrent() correct again afterwards.
    const SerialQueue* outer = currentQueue;
    currentQueue = this;
    struct Restore {
        const SerialQueue* outer;
        ~Restore() { currentQueue = outer; }
    } restore{outer};
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard guard(lock_);
            if (jobs_.empty()) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        perform(job);
    }
}

// Keeps a throwing job from ending the drain or the worker thread. The label is logged as public,
// while the error text stays private under "%@".
void SerialQueue::perform(std::function<void()>& job) const {
    try {
        job();
    } catch (const std::exception& error) {
        logger().fault("A job on %{public}s threw: %@", label_, error);
    } catch (...) {
        logger().fault("A job on %{public}s threw", label_);
    }
}

void SerialQueue::run() {
    // Thread names are limited to 15 bytes; the label's start is what a debugger shows.
    ::pthread_setname_np(::pthread_self(), label_.substr(0, 15).c_str());
    currentQueue = this;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(lock_);
            // Wakes on new work or on stopping. Because it returns only when the list is empty,
            // jobs queued before stopping still run.
            wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        perform(job);
    }
}

} // namespace ostrel
