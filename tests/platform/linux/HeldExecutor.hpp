#pragma once

#include "platform/Executor.hpp"
#include "platform/Clock.hpp"

#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>

namespace ostrel::test {

// An executor that keeps what is posted until the test runs it, from any thread: a test stands
// between a back end's event and its delivery (a sleep that must wait for its subscribers). Timers
// are not supported.
class HeldExecutor final : public Executor {
public:
    const std::string& label() const override { return label_; }
    const Clock& clock() const override { return clock_; }
    void post(Task task) override {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
    }
    TaskHandle postAfter(double, Task, TimeBase) override { throw std::logic_error("no timers on a held executor"); }
    TaskHandle postAt(Date, Task) override { throw std::logic_error("no timers on a held executor"); }
    bool isCurrent() const override { return false; }

    // Runs what is held, in order, on the calling thread; returns how many ran.
    int runAll() {
        int ran = 0;
        for (;;) {
            Task task;
            {
                std::lock_guard guard(lock_);
                if (tasks_.empty()) {
                    return ran;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            ++ran;
        }
    }
    std::size_t held() const {
        std::lock_guard guard(lock_);
        return tasks_.size();
    }

private:
    std::string label_ = "held";
    SystemClock clock_;
    mutable std::mutex lock_;
    std::deque<Task> tasks_;
};

} // namespace ostrel::test
