#pragma once

// Whether the user has left keyboard and pointer alone for a while, told as it changes. It asks
// the user-activity role for the idle time once the while could have run out since the last
// answer (so at most once per while when the user keeps working, never faster), and once it has,
// asks for nothing more: the role's next-input watch says when the user is back, at once, and the
// asking starts again from there. While the user is away nothing here wakes.
//
// Where the desktop cannot tell of the next input the user never counts as away (nothing would
// say they came back); an idle time the system cannot say counts as a user who is here.
//
// Threading: the main executor only; the role's watch calls back there. Destroying it cancels the
// timer and the watch.

#include "platform/Executor.hpp"
#include "platform/Subscription.hpp"
#include "platform/UserActivity.hpp"

#include <functional>

namespace ostrel {

class AwayWatch {
public:
    // changed is told true as the user goes away and false as they come back, on main.
    AwayWatch(UserActivity& activity, Executor& main, double after, std::function<void(bool away)> changed);
    ~AwayWatch();

    AwayWatch(const AwayWatch&) = delete;
    AwayWatch& operator=(const AwayWatch&) = delete;

    // Starts watching: the idle time is read now. Stopping drops the timer and the watch and
    // counts the user as here (told when they counted as away).
    void start();
    void stop();
    bool watching() const { return watching_; }

    bool away() const { return away_; }
    // A read of the idle time is due (the user counts as here).
    bool checking() const { return check_.isScheduled(); }

private:
    void check();
    void checkIn(double seconds);
    void back();
    void setAway(bool away);

    UserActivity& activity_;
    Executor& main_;
    const double after_;
    std::function<void(bool)> changed_;
    bool watching_ = false;
    bool away_ = false;
    TaskHandle check_;
    Subscription input_;
    LifetimeGuard guard_; // last, so that it goes first
};

} // namespace ostrel
