#pragma once

#include "support/TestDeadline.hpp"

#include <chrono>
#include <thread>

namespace ostrel::test {

// Waits until condition holds, for what another process or thread does (a fake service, a bus
// thread): checks every millisecond, bounded in real time by limit times the test time scale.
// Returns whether it came true.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + testDeadline(limit);
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace ostrel::test
