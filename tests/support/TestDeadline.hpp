#pragma once

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ostrel::test {

// The one factor every real-time deadline of the tests is multiplied by: the environment variable
// OSTREL_TEST_TIME_SCALE, a number of at least 1 (1 when unset; CI sets 3, since a loaded machine
// with sanitizers is slower than any desk). Read once. A value that is no such number throws
// std::invalid_argument, so that a typo fails the tests instead of silently timing them.
inline double testTimeScale() {
    static const double scale = [] {
        const char* text = std::getenv("OSTREL_TEST_TIME_SCALE");
        if (text == nullptr || *text == '\0') {
            return 1.0;
        }
        double value = 0;
        const char* end = text + std::strlen(text);
        const auto [at, error] = std::from_chars(text, end, value);
        if (error != std::errc{} || at != end || !std::isfinite(value) || value < 1) {
            throw std::invalid_argument(std::string("OSTREL_TEST_TIME_SCALE is no number of at least 1: ") +
                                        text);
        }
        return value;
    }();
    return scale;
}

// A real-time deadline of a test: limit times the time scale. A deadline is an upper bound on the
// wait for a condition, never a time to wait: a test passes as soon as its condition holds, so a
// larger one costs nothing when things go well.
//
// The test kit's own waits (waitUntil, settleUntil, StartedProgram, TestWindowProgram,
// ManagedDisplay, PrivateBus, ...) scale the limits they are given; a test scales only the limits
// it waits with itself (QTest::qWaitFor, a future, a condition variable, a loop of its own).
// Virtual time (a manual clock, a simulated machine) is no real time and is never scaled.
inline std::chrono::milliseconds testDeadline(std::chrono::milliseconds limit) {
    const double scaled = static_cast<double>(limit.count()) * testTimeScale();
    // A day is longer than any test may run.
    return std::chrono::milliseconds(static_cast<long long>(std::min(scaled, 86'400'000.0)));
}

// The same in seconds, for the time-outs of our own code that take seconds (an HTTP request's, the
// shortcuts tool's limit).
inline double testDeadlineSeconds(std::chrono::milliseconds limit) {
    return std::chrono::duration<double>(testDeadline(limit)).count();
}

// The same in the int milliseconds that Qt's waits (QTest::qWaitFor, qWaitForWindowExposed) and
// the bus back ends take.
inline int testDeadlineMs(std::chrono::milliseconds limit) {
    return static_cast<int>(testDeadline(limit).count());
}

} // namespace ostrel::test
