#include "platform/DeadlineAlarms.hpp"

#include <sys/timerfd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <unistd.h>

namespace ostrel {

namespace {

// A deadline far beyond any the application sets, so that the kernel's arithmetic never overflows.
constexpr double latestDeadline = 1e11;

FileDescriptor kernelTimer(clockid_t clock) {
    FileDescriptor fd(::timerfd_create(clock, TFD_NONBLOCK | TFD_CLOEXEC));
    if (fd.get() < 0) {
        throw std::system_error(errno, std::generic_category(), "timerfd_create");
    }
    return fd;
}

} // namespace

DeadlineAlarms::DeadlineAlarms(const Clock& clock, double recheckSeconds)
    : kernel_(dynamic_cast<const SystemClock*>(&clock) != nullptr), recheckSeconds_(recheckSeconds) {
    if (kernel_) {
        wall_.fd = kernelTimer(CLOCK_REALTIME);
        boot_.fd = kernelTimer(CLOCK_BOOTTIME);
    }
}

void DeadlineAlarms::set(Alarm& alarm, TimerBase base, std::optional<double> deadline) {
    if (alarm.armed == deadline) {
        return;
    }
    itimerspec spec{};
    int flags = 0;
    if (deadline) {
        // At least a nanosecond past zero (a zero value disarms), and never early: rounded up.
        const double at = std::clamp(*deadline, 1e-9, latestDeadline);
        double whole = std::floor(at);
        auto nanoseconds = static_cast<long>(std::ceil((at - whole) * 1e9));
        if (nanoseconds >= 1'000'000'000L) {
            whole += 1;
            nanoseconds = 0;
        }
        spec.it_value.tv_sec = static_cast<time_t>(whole);
        spec.it_value.tv_nsec = nanoseconds;
        flags = TFD_TIMER_ABSTIME | (base == TimerBase::wall ? TFD_TIMER_CANCEL_ON_SET : 0);
    }
    if (::timerfd_settime(alarm.fd.get(), flags, &spec, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "timerfd_settime");
    }
    alarm.armed = deadline;
}

std::optional<double> DeadlineAlarms::arm(TimerQueue& queue, const ClockReadings& now) {
    std::optional<double> wait;
    const auto consider = [&wait](double seconds) { wait = wait ? std::min(*wait, seconds) : seconds; };
    if (const auto monotonic = queue.earliest(TimerBase::monotonic)) {
        consider(*monotonic - now.monotonic);
    }
    for (const TimerBase base : {TimerBase::wall, TimerBase::boot}) {
        const std::optional<double> deadline = queue.earliest(base);
        if (kernel_) {
            set(base == TimerBase::wall ? wall_ : boot_, base, deadline);
        } else if (deadline) {
            consider(std::min(*deadline - now.on(base), recheckSeconds_));
        }
    }
    return wait;
}

std::vector<int> DeadlineAlarms::descriptors() const {
    if (!kernel_) {
        return {};
    }
    return {wall_.fd.get(), boot_.fd.get()};
}

void DeadlineAlarms::clear() {
    if (!kernel_) {
        return;
    }
    for (Alarm* alarm : {&wall_, &boot_}) {
        std::uint64_t expirations = 0;
        // A count: the deadline passed and the timer is spent; ECANCELED: the wall clock was set.
        // Either way the next arm() sets it again. EAGAIN: it did not fire.
        const ssize_t got = ::read(alarm->fd.get(), &expirations, sizeof expirations);
        if (got > 0 || (got < 0 && errno == ECANCELED)) {
            alarm->armed.reset();
        }
    }
}

} // namespace ostrel
