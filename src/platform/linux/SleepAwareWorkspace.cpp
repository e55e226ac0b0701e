/*
 * Joins the inner workspace's subscription and logind's sleep subscription into one. Both deliver
 * to the same callback on the same executor.
 */
#include "platform/linux/SleepAwareWorkspace.hpp"

#include <memory>
#include <utility>

namespace ostrel {

Subscription SleepAwareWorkspace::subscribe(Executor& executor, Callback callback) {
    auto both = std::make_shared<std::pair<Subscription, Subscription>>(inner_.subscribe(executor, callback),
                                                                        sleep_.subscribe(executor, callback));
    // The returned subscription and its copies share the pair, so both subscriptions live until
    // its cancel ends them together.
    return Subscription([both] {
        both->first.cancel();
        both->second.cancel();
    });
}

} // namespace ostrel
