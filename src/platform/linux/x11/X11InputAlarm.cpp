#include "platform/linux/x11/X11InputAlarm.hpp"

#include "platform/linux/x11/X11Connection.hpp"

#include <poll.h>
#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstddef>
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

// The two alarms and the event number the first one's notifications come with.
struct X11InputAlarm::Alarms {
    xcb_sync_alarm_t input = 0;
    xcb_sync_alarm_t afterInput = 0;
    std::uint8_t notify = 0;
};

X11InputAlarm::X11InputAlarm(std::string display, int timeoutMs)
    : display_(std::move(display)), thread_("the input alarm", timeoutMs) {
    thread_.start([this] { run(); });
}

X11InputAlarm::~X11InputAlarm() { thread_.stop(); }

Subscription X11InputAlarm::watch(Executor& executor, std::function<void()> callback) {
    return thread_.watch(executor, std::move(callback));
}

bool X11InputAlarm::broken() const { return thread_.broken(); }

std::string X11InputAlarm::failure() const { return thread_.failure(); }

void X11InputAlarm::run() {
    const std::unique_ptr<xcb_connection_t, XcbCloser> connection(xcb_connect(display_.c_str(), nullptr));
    xcb_connection_t* x = connection.get();
    if (xcb_connection_has_error(x) != 0) {
        thread_.fail("the display " + display_ + " did not open");
        return;
    }
    Alarms alarms;
    if (!makeAlarms(x, alarms) || !listen(x, alarms)) {
        return;
    }
    xcb_sync_destroy_alarm(x, alarms.input);
    xcb_sync_destroy_alarm(x, alarms.afterInput);
    xcb_flush(x);
}

bool X11InputAlarm::makeAlarms(xcb_connection_t* x, Alarms& alarms) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(x, &xcb_sync_id);
    if (extension == nullptr || extension->present == 0) {
        thread_.fail("the display " + display_ + " has no SYNC extension");
        return false;
    }
    const ReplyPtr<xcb_sync_initialize_reply_t> version(
        xcb_sync_initialize_reply(x, xcb_sync_initialize(x, XCB_SYNC_MAJOR_VERSION, XCB_SYNC_MINOR_VERSION), nullptr));
    const ReplyPtr<xcb_sync_list_system_counters_reply_t> counters(
        xcb_sync_list_system_counters_reply(x, xcb_sync_list_system_counters(x), nullptr));
    if (!version || !counters) {
        thread_.fail("the display " + display_ + " did not answer about SYNC");
        return false;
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
        thread_.fail("the display " + display_ + " keeps no IDLETIME counter");
        return false;
    }
    // Triggers as the idle time falls from above one millisecond to one or less: at an input.
    // It stays armed after triggering (delta 0 on a transition); only its events are switched.
    alarms.input = xcb_generate_id(x);
    createAlarm(x, alarms.input, *idleCounter, 1, XCB_SYNC_TESTTYPE_NEGATIVE_TRANSITION);
    // The server brings the counter up to date only where an alarm's value lies: without a second
    // value above the first, after an input it would stay at zero, and the next input would be no
    // fall from above one millisecond. This one, which never sends an event, has the counter
    // read again two milliseconds after each input.
    alarms.afterInput = xcb_generate_id(x);
    createAlarm(x, alarms.afterInput, *idleCounter, 2, XCB_SYNC_TESTTYPE_POSITIVE_TRANSITION);
    xcb_flush(x);
    alarms.notify = extension->first_event + XCB_SYNC_ALARM_NOTIFY;
    return true;
}

bool X11InputAlarm::listen(xcb_connection_t* x, const Alarms& alarms) {
    bool sending = false;
    while (!thread_.stopping()) {
        const bool wanted = thread_.wanted();
        if (wanted && !sending) {
            sendEvents(x, alarms.input, true);
            // A round trip: once it is back the server has the alarm armed, and every input
            // from then on is heard.
            std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
            sending = true;
            thread_.setArmed(true);
        } else if (!wanted && sending) {
            sendEvents(x, alarms.input, false);
            sending = false;
            thread_.setArmed(false);
        }
        while (const ReplyPtr<xcb_generic_event_t> event{xcb_poll_for_event(x)}) {
            if ((event->response_type & 0x7f) != alarms.notify) {
                continue;
            }
            const auto* notify = reinterpret_cast<const xcb_sync_alarm_notify_event_t*>(event.get());
            if (notify->alarm == alarms.input && notify->state == XCB_SYNC_ALARMSTATE_ACTIVE) {
                // Disarmed first, so that a waiter who comes now waits for the alarm again.
                thread_.setArmed(false);
                thread_.tellWaiters();
                sendEvents(x, alarms.input, false);
                sending = false;
            }
        }
        if (xcb_connection_has_error(x) != 0) {
            thread_.fail("the display " + display_ + " went away");
            return false;
        }
        if (sending != thread_.wanted()) {
            continue; // a waiter came or went while the events were read
        }
        if (!thread_.sleep(xcb_get_file_descriptor(x), POLLIN)) {
            return false;
        }
    }
    return true;
}

} // namespace ostrel
