/*
 * Tests Subscribers<int> and the Subscription tokens that add returns. emit is expected to queue
 * each event onto every subscriber's own executor rather than call it inside emit. A token's
 * cancel, destruction, reassignment, or self-cancel from inside its callback stops later
 * deliveries, even ones already posted. The fixture uses two VirtualTime executors that run
 * nothing until settle, so delivery order and the executor each callback ran on can be checked
 * exactly. The last test uses a real ThreadExecutor to check cancel while deliveries run on
 * another thread.
 */
#include "platform/Subscription.hpp"
#include "platform/ThreadExecutor.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/TestDeadline.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One recorded callback: the event value, and whether the receiving executor reported itself
// current at that moment, which shows the callback ran on its own executor.
struct Delivery {
    int event = 0;
    bool onItsExecutor = false;
    bool operator==(const Delivery&) const = default;
};

class SubscriptionTest : public ::testing::Test {
protected:
    VirtualTime time;
    Executor& first = time.makeExecutor("first");
    Executor& second = time.makeExecutor("second");
    std::vector<Delivery> toFirst;
    std::vector<Delivery> toSecond;

    // The callback captures executor and into by reference, so both must outlive every delivery;
    // as fixture members they do.
    Subscription subscribe(Subscribers<int>& subscribers, Executor& executor, std::vector<Delivery>& into) {
        return subscribers.add(executor, [&executor, &into](const int& event) {
            into.push_back({event, executor.isCurrent()});
        });
    }
};

TEST_F(SubscriptionTest, EachSubscriberGetsEveryEventOnItsOwnExecutorInOrder) {
    Subscribers<int> subscribers;
    EXPECT_TRUE(subscribers.empty());
    auto a = subscribe(subscribers, first, toFirst);
    auto b = subscribe(subscribers, second, toSecond);
    EXPECT_FALSE(subscribers.empty());
    for (int event = 1; event <= 3; ++event) {
        subscribers.emit(event);
    }
    EXPECT_THAT(toFirst, IsEmpty()) << "delivered on the executor, not inside emit";
    time.settle();
    EXPECT_THAT(toFirst, ElementsAre(Delivery{1, true}, Delivery{2, true}, Delivery{3, true}));
    EXPECT_THAT(toSecond, ElementsAre(Delivery{1, true}, Delivery{2, true}, Delivery{3, true}));
}

TEST_F(SubscriptionTest, ACancelledSubscriptionGetsNothingEvenIfAlreadyPosted) {
    Subscribers<int> subscribers;
    auto a = subscribe(subscribers, first, toFirst);
    auto b = subscribe(subscribers, second, toSecond);
    subscribers.emit(1);
    a.cancel();
    subscribers.emit(2);
    time.settle();
    EXPECT_THAT(toFirst, IsEmpty());
    EXPECT_THAT(toSecond, ElementsAre(Delivery{1, true}, Delivery{2, true}));
}

TEST_F(SubscriptionTest, DeliveredRunsOnceAfterEverySubscriberHadTheEvent) {
    Subscribers<int> subscribers;
    int delivered = 0;
    subscribers.emit(1, [&] { ++delivered; });
    EXPECT_EQ(delivered, 1) << "no subscriber: at once";

    auto a = subscribe(subscribers, first, toFirst);
    auto b = subscribe(subscribers, second, toSecond);
    std::size_t seenWhenDelivered = 0;
    subscribers.emit(2, [&] {
        ++delivered;
        seenWhenDelivered = toFirst.size() + toSecond.size();
    });
    // b is cancelled before settle, so its delivery of event 2 never runs, yet the delivered
    // callback still fires once a has handled the event.
    b.cancel(); // a cancelled subscriber still counts as done
    EXPECT_EQ(delivered, 1);
    time.settle();
    EXPECT_EQ(delivered, 2);
    // Only a's delivery had been recorded when the delivered callback ran: 1 from toFirst plus 0
    // from toSecond.
    EXPECT_EQ(seenWhenDelivered, 1u);
    EXPECT_THAT(toFirst, ElementsAre(Delivery{2, true}));
}

TEST_F(SubscriptionTest, DestroyingOrReplacingTheTokenUnsubscribes) {
    Subscribers<int> subscribers;
    {
        auto dropped = subscribe(subscribers, first, toFirst);
        subscribers.emit(1);
    }
    auto replaced = subscribe(subscribers, first, toFirst);
    subscribers.emit(2);
    // Assigning a new token over the old one unsubscribes the old, so events 1 and 2 reach nobody
    // and event 3 reaches only the second executor.
    replaced = subscribe(subscribers, second, toSecond);
    subscribers.emit(3);
    time.settle();
    EXPECT_THAT(toFirst, IsEmpty());
    EXPECT_THAT(toSecond, ElementsAre(Delivery{3, true}));
    replaced.cancel();
    // The last live token is gone, so no subscriber is left.
    EXPECT_TRUE(subscribers.empty());
}

TEST_F(SubscriptionTest, ACallbackMayCancelItsOwnSubscription) {
    Subscribers<int> subscribers;
    std::vector<int> seen;
    // Declared empty first so that the lambda can capture it by reference and cancel it from
    // inside.
    Subscription subscription;
    subscription = subscribers.add(first, [&](const int& event) {
        seen.push_back(event);
        subscription.cancel();
    });
    subscribers.emit(1);
    subscribers.emit(2);
    time.settle();
    // Event 2 was already queued when event 1's callback cancelled, yet it does not arrive.
    EXPECT_THAT(seen, ElementsAre(1));
    EXPECT_TRUE(subscribers.empty());
}

TEST_F(SubscriptionTest, ASubscriptionMayOutliveItsSubscribers) {
    auto subscribers = std::make_unique<Subscribers<int>>();
    auto a = subscribe(*subscribers, first, toFirst);
    auto b = subscribe(*subscribers, second, toSecond);
    subscribers->emit(1);
    // The Subscribers object is destroyed while deliveries are still queued; a still receives
    // event 1, and b's later cancel drops its own.
    subscribers.reset();
    b.cancel();
    time.settle();
    // What was emitted while the subscription lived still arrives; cancelling later is harmless.
    EXPECT_THAT(toFirst, ElementsAre(Delivery{1, true}));
    EXPECT_THAT(toSecond, IsEmpty());
    a.cancel();
    // Cancelling twice, and after the Subscribers is gone, is expected to do nothing.
    a.cancel();
}

TEST(SubscriptionOnAThread, NothingArrivesOnceCancelReturns) {
    SystemClock clock;
    ThreadExecutor executor("subscriber", clock);
    Subscribers<int> subscribers;
    std::atomic<int> delivered = 0;
    std::atomic<int> lastEvent = 0;
    bool inOrder = true; // written on the executor's thread only, read after it drained
    auto subscription = subscribers.add(executor, [&](const int& event) {
        // Each event must follow the previous one by exactly one; any skip or reorder turns
        // inOrder false for good.
        inOrder = inOrder && event == lastEvent.load() + 1;
        lastEvent = event;
        ++delivered;
    });
    for (int event = 1; event <= 2000; ++event) {
        subscribers.emit(event);
        // Cancelling halfway through 2000 emits, while the executor may be draining concurrently.
        if (event == 1000) {
            subscription.cancel(); // likely while deliveries run on the executor
        }
    }
    // Read right after cancel returned; the drain below shows whether any delivery slipped in
    // afterwards.
    const int atCancel = delivered.load();
    std::promise<void> drained;
    auto future = drained.get_future();
    // Posted after cancel, so when it runs every earlier delivery has either run or been skipped.
    executor.post([&] { drained.set_value(); });
    ASSERT_EQ(future.wait_for(test::testDeadline(std::chrono::seconds(30))), std::future_status::ready);
    EXPECT_EQ(delivered.load(), atCancel);
    // cancel came right after event 1000 was emitted, so at most the first 1000 could have run.
    EXPECT_LE(atCancel, 1000);
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(subscribers.empty());
}

} // namespace
} // namespace ostrel
