/*
 * Keeps waiters as shared entries in a shared state. Each waiter can be cancelled through a
 * Subscription that holds only weak pointers, so the subscription keeps neither the entry nor the
 * state alive. fire takes the whole list and posts one delivery per entry. Delivery and
 * cancellation meet under the entry's own lock, and the callback is cleared when it is taken, so
 * each callback runs at most once.
 */
#include "platform/InputWaiters.hpp"

#include <algorithm>
#include <utility>

namespace ostrel {

Subscription InputWaiters::add(Executor& executor, std::function<void()> callback) {
    auto entry = std::make_shared<Entry>();
    entry->executor = &executor;
    entry->callback = std::move(callback);
    {
        std::lock_guard guard(state_->lock);
        state_->entries.push_back(entry);
    }
    return Subscription([weakState = std::weak_ptr<State>(state_), weakEntry = std::weak_ptr<Entry>(entry)] {
        const auto found = weakEntry.lock();
        // A dead entry means fire dropped it and its posted delivery has already run or been
        // discarded.
        if (!found) {
            return; // told and done
        }
        {
            // Waits for a delivery running on another thread; none starts after this.
            std::lock_guard guard(found->guard);
            found->callback = nullptr;
        }
        if (const auto state = weakState.lock()) {
            std::lock_guard guard(state->lock);
            std::erase(state->entries, found);
        }
    });
}

void InputWaiters::fire() {
    std::vector<std::shared_ptr<Entry>> told;
    {
        std::lock_guard guard(state_->lock);
        // The list is swapped out under the lock and posted outside it, so a callback that adds or
        // cancels a waiter does not block on this lock.
        told.swap(state_->entries);
    }
    for (const auto& entry : told) {
        entry->executor->post([entry] {
            std::lock_guard guard(entry->guard);
            if (auto callback = std::exchange(entry->callback, nullptr)) {
                callback();
            }
        });
    }
}

bool InputWaiters::empty() const {
    std::lock_guard guard(state_->lock);
    return state_->entries.empty();
}

Subscription InputWaiters::now(Executor& executor, std::function<void()> callback) {
    InputWaiters waiters;
    Subscription subscription = waiters.add(executor, std::move(callback));
    waiters.fire();
    return subscription;
}

} // namespace ostrel
