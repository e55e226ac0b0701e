#pragma once

#include "platform/Runtime.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"

#include <deque>
#include <string>

namespace ostrel::test {

// A runtime in virtual time whose main executor holds what is posted to it until the test runs it,
// one task at a time: each task is a turn of the application's loop, and the test looks at the
// windows between two turns. Timers on main, the worker and the queues are virtual time's, run by
// settle() as usual.
class HeldMainRuntime final : public Runtime {
public:
    explicit HeldMainRuntime(VirtualTime& time) : virtual_(time), main_(virtual_.main()) {}

    const Clock& clock() const override { return virtual_.clock(); }
    Executor& main() override { return main_; }
    Executor& worker() override { return virtual_.worker(); }
    Executor& queue(const std::string& label) override { return virtual_.queue(label); }

    // Runs the oldest held task on main; false when none was held.
    bool runMain() { return main_.runOne(); }
    std::size_t heldOnMain() const { return main_.held(); }

private:
    class HeldExecutor final : public Executor {
    public:
        explicit HeldExecutor(Executor& timers) : timers_(timers) {}
        const std::string& label() const override { return timers_.label(); }
        const Clock& clock() const override { return timers_.clock(); }
        void post(Task task) override { tasks_.push_back(std::move(task)); }
        TaskHandle postAfter(double seconds, Task task, TimeBase base) override {
            return timers_.postAfter(seconds, std::move(task), base);
        }
        TaskHandle postAt(Date deadline, Task task) override { return timers_.postAt(deadline, std::move(task)); }
        bool isCurrent() const override { return running_ || timers_.isCurrent(); }

        bool runOne() {
            if (tasks_.empty()) {
                return false;
            }
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            running_ = true;
            task();
            running_ = false;
            return true;
        }
        std::size_t held() const { return tasks_.size(); }

    private:
        Executor& timers_;
        std::deque<Task> tasks_;
        bool running_ = false;
    };

    VirtualRuntime virtual_;
    HeldExecutor main_;
};

} // namespace ostrel::test
