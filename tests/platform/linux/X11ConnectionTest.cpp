/*
 * Tests X11Connection against a private X server from X11Fixture, covering several behaviours.
 * They check how it picks a display from the environment and how it reports itself when there is
 * no server. They check how it follows an EWMH window manager that appears and vanishes, and how
 * listeners receive property events on its event thread. They also check how it reads a window's
 * pid and raw properties, and how every call fails once the server is gone. The fixture's own xcb
 * connection plays the other clients, and roundTrip makes sure the server has handled its requests
 * before the connection under test is asked. waitUntil polls wherever the connection learns of a
 * change asynchronously.
 */
#include "platform/linux/x11/X11Connection.hpp"
#include "platform/linux/X11Fixture.hpp"
#include "support/WaitUntil.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Returns once the server handled every request sent on connection so far.
void roundTrip(xcb_connection_t* connection) {
    // Input focus is asked only because its reply cannot come back before the server has handled
    // every earlier request on this connection; the reply itself is freed unread.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Each case feeds a fake environment; a name is expected only for a plain X11 session, e.g.
// DISPLAY ":0" with WAYLAND_DISPLAY "wayland-0" yields no name.
TEST(X11ConnectionDisplay, WaylandWinsOverDisplayAndEmptyCountsAsUnset) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::optional<std::string> display;
    };
    const Case cases[] = {
        {"X11", {{"DISPLAY", ":3"}}, ":3"},
        {"Wayland with XWayland", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, std::nullopt},
        {"Wayland session type", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}}, std::nullopt},
        {"empty values", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The lambda stands in for getenv: a missing variable gives nullopt, while one mapped to
        // "" is passed on as an empty string, which the "empty values" case expects to count as
        // unset.
        const X11Connection::Display display = X11Connection::displayFrom([&](const std::string& name) {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::nullopt : std::optional<std::string>(found->second);
        });
        EXPECT_EQ(display.name, c.display) << c.name;
        // A reason is given exactly when no display was chosen.
        EXPECT_EQ(display.reason.empty(), c.display.has_value()) << c.name;
    }
}

TEST(X11ConnectionWithoutDisplay, SaysWhyAndAnswersNothing) {
    // A connection built without a server answers every query with nothing, yet its task queue
    // keeps working.
    const auto none = X11Connection::unavailable("no X display");
    EXPECT_EQ(none->availability(), Availability::no("no X display"));
    EXPECT_EQ(none->managedAvailability(), Availability::no("no X display"));
    EXPECT_TRUE(none->broken());
    EXPECT_TRUE(none->clientList().empty());
    EXPECT_EQ(none->windowPid(1), std::nullopt);
    bool ran = false;
    none->run([&] { ran = true; });
    EXPECT_TRUE(ran) << "tasks still run on its thread";

    // A display number in 64000..64999 that varies with the pid, e.g. pid 12345 gives ":64345", so
    // parallel runs are unlikely to pick the same one; the test expects nothing to answer there.
    X11Connection unreachable(":" + std::to_string(64000 + (::getpid() % 1000)));
    EXPECT_FALSE(unreachable.availability().available);
    EXPECT_NE(unreachable.availability().reason.find("cannot be reached"), std::string::npos);
}

// Plays an EWMH window manager as far as the check goes: a window that names itself, and the
// root naming it.
class FakeManager {
public:
    // Creates a 1x1 input-only window, names it in UTF8_STRING with 8-bit format and the name's
    // byte count, and points _NET_SUPPORTING_WM_CHECK on both that window and the root at it; the
    // flush sends the requests without waiting for them to be handled.
    FakeManager(xcb_connection_t* connection, xcb_window_t root, const std::string& name)
        : connection_(connection), root_(root), window_(xcb_generate_id(connection)) {
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window_, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t check = intern("_NET_SUPPORTING_WM_CHECK");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window_, intern("_NET_WM_NAME"), intern("UTF8_STRING"), 8,
                            static_cast<std::uint32_t>(name.size()), name.data());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window_, check, XCB_ATOM_WINDOW, 32, 1, &window_);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, check, XCB_ATOM_WINDOW, 32, 1, &window_);
        xcb_flush(connection);
    }
    void leave() {
        // As a manager that dies: its window goes, the root's property stays behind.
        xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
    }
    xcb_window_t window() const { return window_; }

private:
    // Interns with only_if_exists 0, so the atom is created when missing; this blocks for the
    // reply, and a failed reply gives XCB_ATOM_NONE.
    xcb_atom_t intern(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_window_t window_;
};

TEST(X11ConnectionManager, FollowsAManagerThatStartsAndOneThatDies) {
    test::X11Fixture x11;
    X11Connection connection(x11.name());
    // Plain availability needs only the server, reported as "X11 " plus the display name; managed
    // availability also needs a manager.
    EXPECT_EQ(connection.availability(), Availability::yes("X11 " + x11.name()));
    EXPECT_EQ(connection.windowManager(), std::nullopt);
    EXPECT_EQ(connection.managedAvailability().available, false);
    EXPECT_NE(connection.managedAvailability().reason.find("no EWMH window manager"), std::string::npos);

    FakeManager manager(x11.connection(), x11.root(), "Fakebox");
    // The connection notices the manager only through property changes on the root, so this polls
    // rather than checking once.
    ASSERT_TRUE(test::waitUntil([&] { return connection.windowManager() == std::optional<std::string>("Fakebox"); }));
    EXPECT_EQ(connection.managedAvailability(), Availability::yes("X11 " + x11.name() + ", Fakebox"));

    manager.leave();
    ASSERT_TRUE(test::waitUntil([&] { return !connection.windowManager(); })) << "a stale check property is no manager";

    // One that is already running when we connect is seen at once.
    FakeManager second(x11.connection(), x11.root(), "Second");
    // The round trip puts the second manager's properties in place on the server before `later`
    // connects, so its first read must already find them.
    roundTrip(x11.connection());
    X11Connection later(x11.name());
    EXPECT_EQ(later.windowManager(), std::optional<std::string>("Second"));
}

TEST(X11ConnectionEvents, HandlersSeeSelectedEventsInOrderUntilReset) {
    test::X11Fixture x11;
    X11Connection connection(x11.name());
    // Interning the same name twice must give the same atom; XCB_ATOM_NONE would mean interning
    // failed.
    const xcb_atom_t first = connection.atom("OSTREL_TEST_FIRST");
    const xcb_atom_t second = connection.atom("OSTREL_TEST_SECOND");
    ASSERT_NE(first, XCB_ATOM_NONE);
    EXPECT_EQ(connection.atom("OSTREL_TEST_FIRST"), first);

    std::mutex lock;
    std::vector<xcb_atom_t> seen;
    std::atomic<bool> onEventThread{true};
    X11Listener listener = connection.listen([&](const xcb_generic_event_t& event) {
        // Masking with 0x7f drops the bit marking events delivered through SendEvent, so both
        // kinds compare equal to XCB_PROPERTY_NOTIFY.
        if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
            return;
        }
        // Sticky: a single call off the event thread turns it false for the rest of the test.
        onEventThread = onEventThread && connection.isCurrent();
        std::lock_guard guard(lock);
        seen.push_back(reinterpret_cast<const xcb_property_notify_event_t&>(event).atom);
    });
    // Another back end's selection on the root does not drop the connection's own.
    ASSERT_TRUE(connection.selectInput(x11.root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY));
    const std::uint32_t value = 1;
    // Three changes with `first` repeated, so the expected {first, second, first} checks both the
    // order and that a repeated change is not merged away.
    for (const xcb_atom_t atom : {first, second, first}) {
        xcb_change_property(x11.connection(), XCB_PROP_MODE_REPLACE, x11.root(), atom, XCB_ATOM_CARDINAL, 32, 1, &value);
    }
    roundTrip(x11.connection());
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return seen.size() >= 3;
    }));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(seen, (std::vector<xcb_atom_t>{first, second, first}));
    }
    EXPECT_TRUE(onEventThread);

    // After reset, a change of `second` must no longer reach the handler.
    listener.reset();
    xcb_change_property(x11.connection(), XCB_PROP_MODE_REPLACE, x11.root(), second, XCB_ATOM_CARDINAL, 32, 1, &value);
    roundTrip(x11.connection());
    // sync makes the connection's own round trip so the server's event has reached it; the empty
    // task then returns only after the event thread has passed where that event would have been
    // dispatched, so a size of 3 shows none was.
    connection.sync();
    connection.run([] {}); // the event, if any, was dispatched before this task
    std::lock_guard guard(lock);
    EXPECT_EQ(seen.size(), 3u);
}

// xcb reads whatever the server sent while it waits for a reply, events included, into a queue
// of its own; the event thread must still hand those on, whoever waited for the reply.
TEST(X11ConnectionEvents, EventsReadDuringAnotherRoundTripStillArrive) {
    test::X11Fixture x11;
    X11Connection connection(x11.name());
    const xcb_atom_t atom = connection.atom("OSTREL_TEST_QUEUED");
    std::atomic<int> seen{0};
    X11Listener listener = connection.listen([&](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<const xcb_property_notify_event_t&>(event).atom == atom) {
            ++seen;
        }
    });
    const std::uint32_t value = 1;
    enum class Waiter { aTaskOnTheEventThread, anotherThread };
    // In the first pass the held task itself makes the round trip once released; in the second the
    // test thread makes it while the event thread is still held.
    for (const Waiter waiter : {Waiter::aTaskOnTheEventThread, Waiter::anotherThread}) {
        const int before = seen.load();
        // The event thread is held in a task until the property has changed, so it cannot read
        // the event itself: the round trip that follows does.
        std::promise<void> holding;
        std::promise<void> changed;
        std::shared_future<void> released = changed.get_future().share();
        // post returns at once; the task takes its own copy of the shared future, and the test
        // waits on `holding` before the promises could go out of scope.
        connection.post([&, released, waiter] {
            holding.set_value();
            released.wait();
            if (waiter == Waiter::aTaskOnTheEventThread) {
                connection.sync();
            }
        });
        // Waits until the event thread is inside the task, so it cannot read the event before the
        // property changes.
        holding.get_future().wait();
        xcb_change_property(x11.connection(), XCB_PROP_MODE_REPLACE, x11.root(), atom, XCB_ATOM_CARDINAL, 32, 1, &value);
        // The fixture's round trip makes sure the change, and so the event, exists before the
        // connection under test reads from the server.
        roundTrip(x11.connection());
        if (waiter == Waiter::anotherThread) {
            connection.sync();
        }
        // Releasing the task: the event now sits in xcb's queue, read by whichever round trip ran,
        // and must still be dispatched.
        changed.set_value();
        // Compared with `before`, so each pass counts only its own event.
        EXPECT_TRUE(test::waitUntil([&] { return seen.load() > before; }))
            << (waiter == Waiter::anotherThread ? "round trip on another thread" : "round trip in a task");
    }
}

TEST(X11ConnectionReads, PidFromThePropertyElseFromTheServer) {
    test::X11Fixture x11;
    X11Connection connection(x11.name());
    auto window = [&] {
        const xcb_window_t made = xcb_generate_id(x11.connection());
        xcb_create_window(x11.connection(), XCB_COPY_FROM_PARENT, made, x11.root(), 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        return made;
    };
    const xcb_window_t named = window();
    // The claimed value needn't belong to a real process; windowPid must return the property's
    // value as it stands.
    const std::uint32_t claimed = 31337;
    xcb_change_property(x11.connection(), XCB_PROP_MODE_REPLACE, named, connection.atom("_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &claimed);
    const xcb_window_t bare = window();
    roundTrip(x11.connection());

    EXPECT_EQ(connection.windowPid(named), 31337);
    // With the resource extension the server can name the client that created a window, here the
    // fixture's connection in this process; without it the bare window has no pid at all.
    if (connection.hasResourceExtension()) {
        EXPECT_EQ(connection.windowPid(bare), ::getpid()) << "the X server knows its local client";
    } else {
        EXPECT_EQ(connection.windowPid(bare), std::nullopt);
    }
    EXPECT_EQ(connection.windowPid(0x7ffffff0), std::nullopt) << "no such window";
    xcb_destroy_window(x11.connection(), bare);
    roundTrip(x11.connection());
    EXPECT_EQ(connection.windowPid(bare), std::nullopt) << "its id still names our client, but it is gone";

    // property returns the raw reply: one 32-bit CARDINAL is 4 bytes.
    const auto pidProperty = connection.property(named, connection.atom("_NET_WM_PID"));
    ASSERT_TRUE(pidProperty);
    EXPECT_EQ(pidProperty->type, XCB_ATOM_CARDINAL);
    EXPECT_EQ(pidProperty->format, 32);
    EXPECT_EQ(pidProperty->bytes.size(), 4u);
    EXPECT_EQ(connection.property(bare, connection.atom("_NET_WM_PID")), std::nullopt);
}

TEST(X11ConnectionLost, ALostServerFailsEverythingAndTellsOnce) {
    test::X11Fixture x11;
    X11Connection connection(x11.name());
    FakeManager manager(x11.connection(), x11.root(), "Fakebox");
    ASSERT_TRUE(test::waitUntil([&] { return connection.windowManager().has_value(); }));
    std::atomic<int> lost{0};
    // The second callback is the lost notice, counted to check it fires once.
    X11Listener listener = connection.listen([](const xcb_generic_event_t&) {}, [&] { ++lost; });

    x11.stopServer();
    ASSERT_TRUE(test::waitUntil([&] { return lost.load() > 0; }));
    EXPECT_TRUE(connection.broken());
    EXPECT_FALSE(connection.availability().available);
    EXPECT_NE(connection.availability().reason.find("was lost"), std::string::npos);
    EXPECT_EQ(connection.windowManager(), std::nullopt);
    EXPECT_TRUE(connection.clientList().empty());
    EXPECT_EQ(connection.activeWindow(), std::nullopt);
    // Once lost, sync and sendRootMessage report failure instead of waiting on a dead server.
    EXPECT_FALSE(connection.sync());
    const std::uint32_t data[5] = {};
    EXPECT_FALSE(connection.sendRootMessage(x11.root(), connection.atom("_NET_ACTIVE_WINDOW"), data));
    // The queue still runs tasks after the loss; waiting on an empty one gives any repeated lost
    // notice time to arrive before the count is checked.
    connection.run([] {});
    EXPECT_EQ(lost.load(), 1);
}

} // namespace
} // namespace ostrel
