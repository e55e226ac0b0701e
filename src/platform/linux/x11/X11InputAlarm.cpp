#include "platform/linux/x11/X11InputAlarm.hpp"

#include "platform/linux/x11/X11Connection.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace ostrel {

namespace {

struct XcbCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

// The counter's name in the server's list of system counters.
constexpr std::string_view idleCounterName = "IDLETIME";

// A system counter's name. On the wire it follows the length at once; xcb's own accessor looks two
// bytes further on, past the padding of its C struct ("LETIME" for "IDLETIME").
std::string_view counterName(const xcb_sync_systemcounter_t& counter) {
    const char* start = reinterpret_cast<const char*>(&counter) + offsetof(xcb_sync_systemcounter_t, name_len) +
                        sizeof(counter.name_len);
    return {start, counter.name_len};
}

// An alarm on the counter at a value in milliseconds, with no events yet.
void createAlarm(xcb_connection_t* connection, xcb_sync_alarm_t alarm, xcb_sync_counter_t counter, std::uint32_t value,
                 xcb_sync_testtype_t test) {
    xcb_sync_create_alarm_value_list_t values{};
    values.counter = counter;
    values.valueType = XCB_SYNC_VALUETYPE_ABSOLUTE;
    values.value = {0, value};
    values.testType = test;
    values.delta = {0, 0};
    values.events = 0;
    xcb_sync_create_alarm_aux(connection, alarm,
                              XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE | XCB_SYNC_CA_TEST_TYPE |
                                  XCB_SYNC_CA_DELTA | XCB_SYNC_CA_EVENTS,
                              &values);
}

// Turns the alarm's events on while someone waits and off once told. A change of the alarm also
// sets it going again where a server forgot to after it triggered.
void sendEvents(xcb_connection_t* connection, xcb_sync_alarm_t alarm, bool on) {
    xcb_sync_change_alarm_value_list_t values{};
    values.events = on ? 1 : 0;
    xcb_sync_change_alarm_aux(connection, alarm, XCB_SYNC_CA_EVENTS, &values);
    xcb_flush(connection);
}

} // namespace

X11InputAlarm::X11InputAlarm(std::string display, int timeoutMs)
    : display_(std::move(display)), timeoutMs_(timeoutMs), wakeUp_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wakeUp_.get() < 0) {
        fail("no eventfd for the input alarm: " + std::string(std::strerror(errno)));
        return;
    }
    thread_ = std::thread([this] { run(); });
}

X11InputAlarm::~X11InputAlarm() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    wake();
    if (thread_.joinable()) {
        thread_.join();
    }
}

Subscription X11InputAlarm::watch(Executor& executor, std::function<void()> callback) {
    if (broken()) {
        return InputWaiters::now(executor, std::move(callback));
    }
    Subscription subscription = waiters_.add(executor, std::move(callback));
    wake();
    bool failed = false;
    {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs_),
                          [this] { return armed_ || !failure_.empty() || stopping_; });
        failed = !failure_.empty();
    }
    if (failed) {
        waiters_.fire(); // it broke as the waiter came: nobody else will tell it
    }
    return subscription;
}

bool X11InputAlarm::broken() const {
    std::lock_guard guard(lock_);
    return !failure_.empty();
}

std::string X11InputAlarm::failure() const {
    std::lock_guard guard(lock_);
    return failure_;
}

void X11InputAlarm::fail(std::string reason) {
    {
        std::lock_guard guard(lock_);
        failure_ = std::move(reason);
        armed_ = false;
    }
    changed_.notify_all();
    waiters_.fire();
}

void X11InputAlarm::setArmed(bool armed) {
    {
        std::lock_guard guard(lock_);
        armed_ = armed;
    }
    changed_.notify_all();
}

void X11InputAlarm::wake() {
    if (wakeUp_.get() >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeUp_.get(), &one, sizeof one);
    }
}

void X11InputAlarm::run() {
    // Named as the application's other threads are, for the wake-up counts in /proc.
    ::pthread_setname_np(::pthread_self(), "Ostrel.input");
    const std::unique_ptr<xcb_connection_t, XcbCloser> connection(xcb_connect(display_.c_str(), nullptr));
    xcb_connection_t* x = connection.get();
    if (xcb_connection_has_error(x) != 0) {
        fail("the display " + display_ + " did not open");
        return;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(x, &xcb_sync_id);
    if (extension == nullptr || extension->present == 0) {
        fail("the display " + display_ + " has no SYNC extension");
        return;
    }
    const ReplyPtr<xcb_sync_initialize_reply_t> version(
        xcb_sync_initialize_reply(x, xcb_sync_initialize(x, XCB_SYNC_MAJOR_VERSION, XCB_SYNC_MINOR_VERSION), nullptr));
    const ReplyPtr<xcb_sync_list_system_counters_reply_t> counters(
        xcb_sync_list_system_counters_reply(x, xcb_sync_list_system_counters(x), nullptr));
    if (!version || !counters) {
        fail("the display " + display_ + " did not answer about SYNC");
        return;
    }
    std::optional<xcb_sync_counter_t> idleCounter;
    for (auto it = xcb_sync_list_system_counters_counters_iterator(counters.get()); it.rem > 0;
         xcb_sync_systemcounter_next(&it)) {
        const std::string_view name = counterName(*it.data);
        if (name == idleCounterName) {
            idleCounter = it.data->counter;
            break;
        }
    }
    if (!idleCounter) {
        fail("the display " + display_ + " keeps no IDLETIME counter");
        return;
    }
    // Triggers as the idle time falls from above one millisecond to one or less: at an input.
    // It stays armed after triggering (delta 0 on a transition); only its events are switched.
    const xcb_sync_alarm_t alarm = xcb_generate_id(x);
    createAlarm(x, alarm, *idleCounter, 1, XCB_SYNC_TESTTYPE_NEGATIVE_TRANSITION);
    // The server brings the counter up to date only where an alarm's value lies: without a second
    // value above the first, after an input it would stay at zero, and the next input would be no
    // fall from above one millisecond. This one, which never sends an event, has the counter
    // read again two milliseconds after each input.
    const xcb_sync_alarm_t afterInput = xcb_generate_id(x);
    createAlarm(x, afterInput, *idleCounter, 2, XCB_SYNC_TESTTYPE_POSITIVE_TRANSITION);
    xcb_flush(x);
    const std::uint8_t alarmNotify = extension->first_event + XCB_SYNC_ALARM_NOTIFY;

    bool sending = false;
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (stopping_) {
                break;
            }
        }
        const bool wanted = !waiters_.empty();
        if (wanted && !sending) {
            sendEvents(x, alarm, true);
            // A round trip: once it is back the server has the alarm armed, and every input
            // from then on is heard.
            std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
            sending = true;
            setArmed(true);
        } else if (!wanted && sending) {
            sendEvents(x, alarm, false);
            sending = false;
            setArmed(false);
        }
        while (const ReplyPtr<xcb_generic_event_t> event{xcb_poll_for_event(x)}) {
            if ((event->response_type & 0x7f) != alarmNotify) {
                continue;
            }
            const auto* notify = reinterpret_cast<const xcb_sync_alarm_notify_event_t*>(event.get());
            if (notify->alarm == alarm && notify->state == XCB_SYNC_ALARMSTATE_ACTIVE) {
                // Disarmed first, so that a waiter who comes now waits for the alarm again.
                setArmed(false);
                waiters_.fire();
                sendEvents(x, alarm, false);
                sending = false;
            }
        }
        if (xcb_connection_has_error(x) != 0) {
            fail("the display " + display_ + " went away");
            return;
        }
        if (sending != !waiters_.empty()) {
            continue; // a waiter came or went while the events were read
        }
        std::array<pollfd, 2> ready{{{xcb_get_file_descriptor(x), POLLIN, 0}, {wakeUp_.get(), POLLIN, 0}}};
        if (::poll(ready.data(), ready.size(), -1) < 0 && errno != EINTR) {
            fail("the input alarm could not wait: " + std::string(std::strerror(errno)));
            return;
        }
        if ((ready[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wakeUp_.get(), &count, sizeof count);
        }
    }
    xcb_sync_destroy_alarm(x, alarm);
    xcb_sync_destroy_alarm(x, afterInput);
    xcb_flush(x);
}

} // namespace ostrel
