#include "app/assistant/AwayWatch.hpp"

#include <algorithm>
#include <utility>

namespace ostrel {

namespace {

// A read that finds the while just short of its end comes back no sooner than this, so that a
// rounding of the idle time never turns into a string of reads.
constexpr double shortestWait = 1.0;

} // namespace

AwayWatch::AwayWatch(UserActivity& activity, Executor& main, double after, std::function<void(bool)> changed)
    : activity_(activity), main_(main), after_(after), changed_(std::move(changed)) {}

AwayWatch::~AwayWatch() {
    guard_.invalidate();
    check_.cancel();
    input_.cancel();
}

void AwayWatch::start() {
    if (watching_) {
        return;
    }
    watching_ = true;
    check();
}

void AwayWatch::stop() {
    if (!watching_) {
        return;
    }
    watching_ = false;
    check_.cancel();
    input_.cancel();
    setAway(false);
}

void AwayWatch::check() {
    if (!activity_.nextInputAvailability().available) {
        return; // never away: nothing would tell of the return
    }
    const std::optional<double> idle = activity_.idleSeconds();
    if (!idle || *idle < after_) {
        checkIn(after_ - idle.value_or(0));
        return;
    }
    input_ = activity_.watchNextInput(main_, guard_.wrap([this] { back(); }));
    setAway(true);
    // An input between the read and the watch's arming would only be heard at the next one: a
    // second read closes that gap.
    if (const std::optional<double> again = activity_.idleSeconds(); !again || *again < *idle) {
        back();
    }
}

void AwayWatch::checkIn(double seconds) {
    check_ = main_.postAfter(std::max(seconds, shortestWait), guard_.wrap([this] { check(); }));
}

void AwayWatch::back() {
    if (!away_) {
        return;
    }
    input_.cancel();
    setAway(false);
    checkIn(after_);
}

void AwayWatch::setAway(bool away) {
    if (away_ == away) {
        return;
    }
    away_ = away;
    if (changed_) {
        changed_(away);
    }
}

} // namespace ostrel
