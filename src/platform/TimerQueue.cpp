/*
 * Keeps one map per clock, keyed by deadline and then by a sequence number shared by all three
 * maps, so equal keys never collide and ties keep queue order. Cancelled entries are dropped
 * lazily and only from the front of each map. That is why pending() tests every entry instead of
 * adding up the map sizes. popDue, next and earliest each clean the fronts first.
 */
#include "platform/TimerQueue.hpp"

namespace ostrel {

double ClockReadings::on(TimerBase base) const {
    switch (base) {
    case TimerBase::monotonic:
        return monotonic;
    case TimerBase::boot:
        return boot;
    case TimerBase::wall:
        return wall;
    }
    // Reached only with a value outside the three enumerators.
    return monotonic;
}

ClockReadings ClockReadings::of(const Clock& clock) {
    return {clock.monotonic(), clock.boot(), clock.now()};
}

void TimerQueue::push(TimerBase base, double deadline, Entry entry) {
    // sequence_ grows across all clocks, so it also orders ties between different clocks.
    line(base).emplace(Key{deadline, sequence_++}, std::move(entry));
}

void TimerQueue::dropCancelledFronts() {
    for (auto& queued : lines_) {
        // A cancelled entry further back stays until it reaches the front.
        while (!queued.empty() && queued.begin()->second.isCancelled()) {
            queued.erase(queued.begin());
        }
    }
}

std::optional<TimerQueue::Entry> TimerQueue::popDue(const ClockReadings& now) {
    dropCancelledFronts();
    std::map<Key, Entry>* best = nullptr;
    double bestOverdue = 0;
    for (int index = 0; index < 3; ++index) {
        auto& queued = lines_[index];
        if (queued.empty()) {
            continue;
        }
        const Key& key = queued.begin()->first;
        // Each front is measured against its own clock's reading. An overdue of 0 counts as due.
        const double overdue = now.on(static_cast<TimerBase>(index)) - key.first;
        if (overdue < 0) {
            continue;
        }
        // The most overdue task wins: a monotonic front 0.2 s overdue loses to a wall front 1.5 s
        // overdue. On equal overdue, the one queued first wins.
        if (best == nullptr || overdue > bestOverdue
            || (overdue == bestOverdue && key.second < best->begin()->first.second)) {
            best = &queued;
            bestOverdue = overdue;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    auto node = best->extract(best->begin());
    return std::move(node.mapped());
}

std::optional<TimerQueue::Next> TimerQueue::next(const ClockReadings& now) {
    dropCancelledFronts();
    std::optional<Next> soonest;
    for (int index = 0; index < 3; ++index) {
        const auto& queued = lines_[index];
        if (queued.empty()) {
            continue;
        }
        const auto base = static_cast<TimerBase>(index);
        const double deadline = queued.begin()->first.first;
        const double delay = deadline - now.on(base);
        // Delays, not deadlines, are compared, because deadlines on different clocks are not
        // comparable; a due task has a delay of zero or less.
        if (!soonest || delay < soonest->delay) {
            soonest = Next{delay, base, deadline};
        }
    }
    return soonest;
}

std::optional<double> TimerQueue::earliest(TimerBase base) {
    dropCancelledFronts();
    const auto& queued = line(base);
    if (queued.empty()) {
        return std::nullopt;
    }
    return queued.begin()->first.first;
}

std::size_t TimerQueue::pending() const {
    std::size_t count = 0;
    for (const auto& queued : lines_) {
        for (const auto& [key, entry] : queued) {
            count += entry.isCancelled() ? 0 : 1;
        }
    }
    return count;
}

void TimerQueue::clear() {
    for (auto& queued : lines_) {
        queued.clear();
    }
}

} // namespace ostrel
