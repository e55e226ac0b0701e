#pragma once

#include "platform/Executor.hpp"
#include "platform/Subscription.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ostrel {

// The callers of UserActivity::watchNextInput() waiting for the next input: fire() tells each of
// them once, on its own executor, and forgets them all; one whose subscription went is told
// nothing, not even by a call already posted. The role's back end arms its watch while someone
// waits and calls fire() when the input comes (or the watch breaks).
//
// Threading: every member may be called from any thread; a subscription may outlive this object.
class InputWaiters {
public:
    Subscription add(Executor& executor, std::function<void()> callback);
    // Posts every waiter's callback and forgets them.
    void fire();
    bool empty() const;

    // A watch that cannot wait (the role is unavailable): the callback is posted at once, still
    // dropped when the subscription goes first.
    static Subscription now(Executor& executor, std::function<void()> callback);

private:
    struct Entry {
        Executor* executor = nullptr;
        std::function<void()> callback;
        std::recursive_mutex guard; // the callback may cancel its own subscription
    };
    struct State {
        mutable std::mutex lock;
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace ostrel
