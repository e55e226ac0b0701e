#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ostrel {

// A named queue that runs its jobs one at a time, in the order they were submitted, on a thread of
// its own. Destroying it runs every job already submitted (and any that those jobs submit), then
// joins the thread; submitting from another thread while it is being destroyed is the owner's error.
//
// A queue made to run when drained has no thread: its jobs wait until drain() (or sync()) runs them
// on the calling thread, as this queue. Virtual time uses it, where every other executor is run
// from the caller's thread too, so that a job's moment is the round that drains it and never a race
// between two threads; it is drained from one thread at a time.
class SerialQueue {
public:
    enum class Runs {
        onItsThread,  // a thread of its own runs each job as soon as it can
        whenDrained,  // the thread that calls drain() or sync() runs the jobs waiting
    };

    explicit SerialQueue(std::string label, Runs runs = Runs::onItsThread);
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    Runs runs() const { return runs_; }

    // Queues job and returns at once.
    void async(std::function<void()> job);

    // Queues job and waits until it has run. Called from a job of this queue, where waiting would
    // wait for itself, it runs job at once instead. A queue that runs when drained runs every job
    // waiting, this one last, on the calling thread.
    void sync(const std::function<void()>& job);

    // For a queue that runs when drained: runs every job waiting, and those they submit, on the
    // calling thread, where isCurrent() is true meanwhile. Called from one of its own jobs, or on a
    // queue with a thread of its own, it does nothing.
    void drain();

    // True when called from one of this queue's jobs.
    bool isCurrent() const;

private:
    void run();
    void perform(std::function<void()>& job) const;

    std::string label_;
    Runs runs_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace ostrel
