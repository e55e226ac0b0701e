#pragma once

#include "platform/Executor.hpp"
#include "platform/Runtime.hpp"

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ostrel::semester {

// The CPU time the calling thread has used, in seconds: beside the wall clock it tells a task
// that waited (or was preempted on a loaded machine) from one that worked.
inline double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// An executor whose tasks report their running time (wall clock and the thread's CPU time,
// seconds) as they end.
class TimedExecutor final : public Executor {
public:
    using Took = std::function<void(double seconds, double cpuSeconds)>;

    TimedExecutor(Executor& inner, Took took) : inner_(inner), took_(std::move(took)) {}

    const std::string& label() const override { return inner_.label(); }
    const Clock& clock() const override { return inner_.clock(); }
    void post(Task task) override { inner_.post(timed(std::move(task))); }
    TaskHandle postAfter(double seconds, Task task, TimeBase base) override {
        return inner_.postAfter(seconds, timed(std::move(task)), base);
    }
    TaskHandle postAt(Date deadline, Task task) override { return inner_.postAt(deadline, timed(std::move(task))); }
    bool isCurrent() const override { return inner_.isCurrent(); }

private:
    Task timed(Task task) {
        return [this, task = std::move(task)] {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuSeconds();
            task();
            took_(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  threadCpuSeconds() - cpuStart);
        };
    }

    Executor& inner_;
    Took took_;
};

// A runtime whose executors are timed: what the application's main thread spent, what its named
// queues spent (the sources' own queues), and each task of the worker (the planning passes) on
// its own.
class TimedRuntime final : public Runtime {
public:
    explicit TimedRuntime(Runtime& inner) : inner_(inner) {}

    const Clock& clock() const override { return inner_.clock(); }
    Executor& main() override { return main_; }
    Executor& worker() override { return worker_; }
    Executor& queue(const std::string& label) override {
        std::lock_guard guard(queuesLock_);
        auto found = queues_.find(label);
        if (found == queues_.end()) {
            found = queues_
                        .emplace(label, std::make_unique<TimedExecutor>(
                                            inner_.queue(label), [this](double seconds, double) { queueSpent += seconds; }))
                        .first;
        }
        return *found->second;
    }

    double mainSpent = 0;
    double mainCpu = 0; // the main tasks' CPU time
    double queueSpent = 0; // every named queue's tasks together
    double workerSpent = 0;
    std::vector<double> workerTasks; // seconds, in the order they ran

private:
    Runtime& inner_;
    TimedExecutor main_{inner_.main(), [this](double seconds, double cpu) {
                            mainSpent += seconds;
                            mainCpu += cpu;
                        }};
    TimedExecutor worker_{inner_.worker(), [this](double seconds, double) {
                              workerSpent += seconds;
                              workerTasks.push_back(seconds);
                          }};
    std::mutex queuesLock_;
    std::map<std::string, std::unique_ptr<TimedExecutor>, std::less<>> queues_;
};

} // namespace ostrel::semester
