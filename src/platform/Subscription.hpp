#pragma once

#include "platform/Executor.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ostrel {

// A subscription to a platform role's events. Destroying it (or calling cancel()) unsubscribes:
// after that no event reaches the callback, not even one already posted to its executor.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Subscription() { cancel(); }

    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void cancel() {
        if (cancel_) {
            std::exchange(cancel_, nullptr)();
        }
    }

private:
    std::function<void()> cancel_;
};

// The subscribers of one kind of event: each gets every event on its own executor, in the order
// emitted. Safe to use from any thread; a subscription may outlive this object.
template <class Event>
class Subscribers {
public:
    using Callback = std::function<void(const Event&)>;

    Subscription add(Executor& executor, Callback callback) {
        auto entry = std::make_shared<Entry>();
        entry->executor = &executor;
        entry->callback = std::move(callback);
        {
            std::lock_guard guard(state_->lock);
            state_->entries.push_back(entry);
        }
        return Subscription(
            [weakState = std::weak_ptr<State>(state_), weakEntry = std::weak_ptr<Entry>(entry)] {
                const auto found = weakEntry.lock();
                if (!found) {
                    return;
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

    // Posts event to every subscriber's executor.
    void emit(const Event& event) { emit(event, nullptr); }

    // The same, and then delivered runs once every subscriber has had the event (or was cancelled
    // before its turn): at once when there is none, else on the thread of the last delivery. Used
    // where the system waits for us (a sleep held back until it is recorded). A delivery dropped
    // by a destroyed executor never counts, so delivered then never runs.
    void emit(const Event& event, std::function<void()> delivered) {
        std::vector<std::shared_ptr<Entry>> now;
        {
            std::lock_guard guard(state_->lock);
            now = state_->entries;
        }
        if (now.empty()) {
            if (delivered) {
                delivered();
            }
            return;
        }
        std::shared_ptr<Countdown> countdown;
        if (delivered) {
            countdown = std::make_shared<Countdown>(now.size(), std::move(delivered));
        }
        for (const auto& entry : now) {
            entry->executor->post([entry, event, countdown] {
                {
                    std::lock_guard guard(entry->guard);
                    if (entry->callback) {
                        const Callback callback = entry->callback; // it may cancel, clearing the original
                        callback(event);
                    }
                }
                if (countdown && countdown->left.fetch_sub(1) == 1) {
                    countdown->then();
                }
            });
        }
    }

    bool empty() const {
        std::lock_guard guard(state_->lock);
        return state_->entries.empty();
    }

private:
    struct Entry {
        Executor* executor = nullptr;
        Callback callback;
        std::recursive_mutex guard; // the callback may cancel its own subscription
    };
    struct Countdown {
        Countdown(std::size_t count, std::function<void()> then) : left(count), then(std::move(then)) {}
        std::atomic<std::size_t> left;
        std::function<void()> then;
    };
    struct State {
        std::mutex lock;
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace ostrel
