/*
 * Checks that RandR 1.5 monitors defined on a virtual X display come out of RandRDisplays as
 * screens. Those screens list the primary first and have their frames turned into a bottom-left
 * space whose origin is the main screen's bottom edge. Their name and uuid come from the output's
 * EDID while it parses, and their usable areas are cut by the current desktop's _NET_WORKAREA. A
 * notice is sent for each change. The fixture writes monitors and properties through an xcb
 * connection of its own, while a separate X11Connection feeds the RandRDisplays under test.
 */
#include "platform/linux/x11/RandRDisplays.hpp"
#include "platform/Clock.hpp"
#include "platform/ThreadExecutor.hpp"
#include "platform/linux/x11/Edid.hpp"
#include "platform/linux/EdidBlob.hpp"
#include "platform/linux/PanelNames.hpp"
#include "support/PrivateBus.hpp"
#include "support/WaitUntil.hpp"

#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// The cases show case and a hyphen don't matter for the internal prefixes, while the empty name
// and a prefix cut short, such as "eD", are not builtin.
TEST(PanelNames, OnlyTheInternalConnectorsAreBuiltin) {
    const std::pair<const char*, bool> cases[] = {
        {"eDP-1", true}, {"edp1", true},   {"LVDS1", true},      {"lvds-0", true}, {"DSI-1", true},
        {"HDMI-1", false}, {"DP-2", false}, {"VGA-1", false},    {"screen", false}, {"", false}, {"eD", false},
    };
    for (const auto& [name, builtin] : cases) {
        EXPECT_EQ(isBuiltinPanel(name), builtin) << name;
    }
}

// A wide virtual screen that the test splits into monitors with RandR 1.5, as a user (or a driver
// with two outputs) would, driven through a client connection of the test's own.
class RandRDisplaysTest : public ::testing::Test {
protected:
    // Connects, declares RandR 1.5 (the version with monitor requests), and keeps the first output
    // of the current screen resources. It throws, so the test errors out instead of running
    // against a display it can't drive.
    RandRDisplaysTest() {
        int screenNumber = 0;
        client.reset(xcb_connect(display.name().c_str(), &screenNumber));
        if (xcb_connection_has_error(client.get()) != 0) {
            throw std::runtime_error("couldn't connect to the virtual display");
        }
        root = xcb_setup_roots_iterator(xcb_get_setup(client.get())).data->root;
        // The version reply is freed unread: only the request to speak 1.5 matters.
        std::free(xcb_randr_query_version_reply(client.get(), xcb_randr_query_version(client.get(), 1, 5), nullptr));
        auto* resources = xcb_randr_get_screen_resources_current_reply(
            client.get(), xcb_randr_get_screen_resources_current(client.get(), root), nullptr);
        // A display with no output can't carry the EDID property the tests set, so that case
        // throws too.
        if (resources == nullptr || xcb_randr_get_screen_resources_current_outputs_length(resources) < 1) {
            std::free(resources);
            throw std::runtime_error("the virtual display has no RandR output");
        }
        output = xcb_randr_get_screen_resources_current_outputs(resources)[0];
        std::free(resources);
    }

    // With only_if_exists 0 the server creates the atom if needed; a failed reply yields
    // XCB_ATOM_NONE.
    xcb_atom_t intern(const std::string& name) {
        auto* reply = xcb_intern_atom_reply(
            client.get(), xcb_intern_atom(client.get(), 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    // Defines a monitor of a name not in use; checked, so a refused request fails the test.
    void setMonitor(const std::string& name, bool primary, const Rect& rect, std::vector<xcb_randr_output_t> outputs) {
        // The monitor info is followed directly by its output ids in one buffer, which is how
        // SetMonitor carries them. The millimetre sizes are a quarter of the pixels, for example
        // 1280 wide gives 320 mm.
        std::vector<std::uint8_t> buffer(sizeof(xcb_randr_monitor_info_t) + outputs.size() * sizeof(xcb_randr_output_t));
        auto* info = reinterpret_cast<xcb_randr_monitor_info_t*>(buffer.data());
        info->name = intern(name);
        info->primary = primary ? 1 : 0;
        info->automatic = 0;
        info->nOutput = static_cast<std::uint16_t>(outputs.size());
        info->x = static_cast<std::int16_t>(rect.x);
        info->y = static_cast<std::int16_t>(rect.y);
        info->width = static_cast<std::uint16_t>(rect.width);
        info->height = static_cast<std::uint16_t>(rect.height);
        info->width_in_millimeters = static_cast<std::uint32_t>(rect.width / 4);
        info->height_in_millimeters = static_cast<std::uint32_t>(rect.height / 4);
        if (!outputs.empty()) {
            std::memcpy(info + 1, outputs.data(), outputs.size() * sizeof(xcb_randr_output_t));
        }
        // Sent by hand: libxcb's xcb_randr_set_monitor miscounts a monitor with outputs and the
        // server closes the connection.
        xcb_randr_set_monitor_request_t request{};
        request.window = root;
        // xcb_send_request needs the two iovec slots before the caller's for its own header, so
        // the request starts at parts + 2 and parts[0] and parts[1] stay free.
        iovec parts[4];
        parts[2] = {&request, sizeof(request)};
        parts[3] = {buffer.data(), buffer.size()};
        // Two iovecs, the RandR extension, the SetMonitor opcode, and a void request (no reply).
        xcb_protocol_request_t protocol{2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
        check({xcb_send_request(client.get(), XCB_REQUEST_CHECKED, parts + 2, &protocol)}, "SetMonitor " + name);
    }

    void setEdid(const std::vector<std::uint8_t>& blob) {
        check(xcb_randr_change_output_property_checked(client.get(), output, intern("EDID"), XCB_ATOM_INTEGER, 8,
                                                       XCB_PROP_MODE_REPLACE, static_cast<std::uint32_t>(blob.size()),
                                                       blob.data()),
              "the EDID property");
    }

    void setCardinals(const std::string& property, const std::vector<std::uint32_t>& values) {
        check(xcb_change_property_checked(client.get(), XCB_PROP_MODE_REPLACE, root, intern(property), XCB_ATOM_CARDINAL,
                                          32, static_cast<std::uint32_t>(values.size()), values.data()),
              property);
    }

    // Waits for the request's outcome and frees any error. A connection the server closed is
    // reported ahead of the error code, since after a close no code is meaningful.
    void check(xcb_void_cookie_t cookie, const std::string& what) {
        xcb_generic_error_t* error = xcb_request_check(client.get(), cookie);
        const int code = error != nullptr ? error->error_code : 0;
        std::free(error);
        if (xcb_connection_has_error(client.get()) != 0) {
            throw std::runtime_error("the virtual display closed the connection at " + what);
        }
        if (code != 0) {
            throw std::runtime_error(what + " was refused (error " + std::to_string(code) + ")");
        }
    }

    struct Closer {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };

    // The 2560 by 1024 root that every monitor in these tests is cut from.
    test::VirtualDisplay display{2560, 1024};
    std::unique_ptr<xcb_connection_t, Closer> client;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_randr_output_t output = XCB_NONE;
};

// H is the main screen's height (800 here), and a top-left rect (y, height) becomes bottom-left y
// = H − (y + height). So RIGHT gives 800 − 800 = 0 and LEFT gives 800 − 1024 = −224.
TEST_F(RandRDisplaysTest, MonitorsBecomeScreensPrimaryFirstInTheBottomLeftSpace) {
    const std::vector<std::uint8_t> edid = test::edidBlob("Studio 27", 42);
    setEdid(edid);
    // A tall monitor with the output on the left; a shorter primary one without outputs on its
    // right, so the conversion depends on which height is H.
    setMonitor("LEFT", false, {0, 0, 1280, 1024}, {output});
    setMonitor("RIGHT", true, {1280, 0, 1280, 800}, {});

    X11Connection connection(display.name());
    RandRDisplays displays(connection);
    ASSERT_TRUE(displays.availability().available) << displays.availability().reason;

    const std::vector<Screen> bare = displays.screens();
    ASSERT_EQ(bare.size(), 2U);
    // Without an output, RIGHT's id is the atom of its name, it has no uuid and its name is the
    // monitor's. As the primary it comes first.
    const Screen right{intern("RIGHT"), std::nullopt, "RIGHT", {1280, 0, 1280, 800}, false, true, {1280, 0, 1280, 800}};
    // LEFT carries the output, so its id is the output and its uuid and name come from the EDID.
    const Screen left{output, Edid(edid).uuid(), "Studio 27", {0, -224, 1280, 1024}, false, false, {0, -224, 1280, 1024}};
    EXPECT_EQ(bare[0], right);
    EXPECT_EQ(bare[1], left);

    // A panel 30 high along the top of the whole root, on the only desktop (the current one
    // unset), then a second desktop whose area also leaves out 100 on the left, made current.
    struct Case {
        const char* label;
        std::vector<std::uint32_t> workArea;
        std::vector<std::uint32_t> currentDesktop;
        Rect leftUsable;  // in window (top-left) space
        Rect rightUsable;
    };
    // Each area is intersected with a monitor's window-space frame. LEFT ∩ {0,30,2560,994} =
    // {0,30,1280,994}, and RIGHT gives {1280,30,1280,800−30}. With desktop 1's area
    // {100,30,2460,994}, LEFT becomes {100,30,1180,994}. A current desktop with no area leaves the
    // full frames.
    const Case cases[] = {
        {"one desktop", {0, 30, 2560, 994}, {}, {0, 30, 1280, 994}, {1280, 30, 1280, 770}},
        {"second desktop current", {0, 30, 2560, 994, 100, 30, 2460, 994}, {1}, {100, 30, 1180, 994}, {1280, 30, 1280, 770}},
        {"area on the first desktop only", {0, 30, 2560, 994}, {1}, {0, 0, 1280, 1024}, {1280, 0, 1280, 800}},
    };
    for (const Case& c : cases) {
        setCardinals("_NET_WORKAREA", c.workArea);
        if (c.currentDesktop.empty()) {
            // Removing the property leaves the current desktop unset, and the first area applies.
            check(xcb_delete_property_checked(client.get(), root, intern("_NET_CURRENT_DESKTOP")), "delete");
        } else {
            setCardinals("_NET_CURRENT_DESKTOP", c.currentDesktop);
        }
        const std::vector<Screen> screens = displays.screens();
        ASSERT_EQ(screens.size(), 2U) << c.label;
        EXPECT_EQ(screens[0].frame, right.frame) << c.label;
        EXPECT_EQ(screens[1].frame, left.frame) << c.label;
        // The frames stay the same in every case; only the usable areas follow the work area.
        const std::vector<Rect> usable = usableAreas(screens);
        EXPECT_EQ(usable[0], c.rightUsable) << c.label;
        EXPECT_EQ(usable[1], c.leftUsable) << c.label;
    }

    // Without a primary the server's first monitor is the main one and H is its height.
    check(xcb_randr_delete_monitor_checked(client.get(), root, intern("RIGHT")), "DeleteMonitor");
    // RIGHT is redefined without the primary flag, so no monitor is primary.
    setMonitor("RIGHT", false, {1280, 0, 1280, 800}, {});
    const std::vector<Screen> unranked = displays.screens();
    ASSERT_EQ(unranked.size(), 2U);
    EXPECT_TRUE(unranked[0].main);
    EXPECT_FALSE(unranked[1].main);
    EXPECT_EQ(unranked[0].frame.y, 0) << "the main screen's bottom edge is y = 0";
}

TEST_F(RandRDisplaysTest, ADamagedEdidLeavesTheMonitorItsOwnName) {
    std::vector<std::uint8_t> damaged = test::edidBlob("Studio 27");
    // Inverting one byte inside the block makes the EDID unusable. The screen then keeps the
    // output as its id, has no uuid and takes the monitor's own name.
    damaged[30] ^= 0xFF;
    setEdid(damaged);
    setMonitor("DESK", true, {0, 0, 2560, 1024}, {output});

    X11Connection connection(display.name());
    RandRDisplays displays(connection);
    const std::vector<Screen> screens = displays.screens();
    ASSERT_EQ(screens.size(), 1U);
    EXPECT_EQ(screens[0].id, output);
    EXPECT_EQ(screens[0].uuid, std::nullopt);
    EXPECT_EQ(screens[0].name, "DESK");
}

TEST_F(RandRDisplaysTest, ANewMonitorOrWorkAreaSendsANotice) {
    setMonitor("LEFT", true, {0, 0, 1280, 1024}, {output});
    X11Connection connection(display.name());
    RandRDisplays displays(connection);
    SystemClock clock;
    ThreadExecutor executor{"Ostrel.displays", clock};
    std::atomic<int> notices = 0;
    // The counter is atomic because the callback runs on the executor's thread.
    Subscription subscription = displays.subscribe(executor, [&] { ++notices; });

    // A monitor added, a work area written, a current desktop set and a monitor deleted: each must
    // produce at least one notice.
    const std::function<void()> changes[] = {
        [&] { setMonitor("RIGHT", false, {1280, 0, 1280, 800}, {}); },
        [&] { setCardinals("_NET_WORKAREA", {0, 30, 2560, 994}); },
        [&] { setCardinals("_NET_CURRENT_DESKTOP", {0}); },
        [&] { check(xcb_randr_delete_monitor_checked(client.get(), root, intern("RIGHT")), "DeleteMonitor"); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // Counting from a fresh snapshot keeps a late notice from an earlier change from passing
        // this one.
        const int before = notices;
        changes[i]();
        EXPECT_TRUE(test::waitUntil([&] { return notices > before; })) << "change " << i;
    }
    // After the deletion only LEFT remains.
    EXPECT_TRUE(test::waitUntil([&] { return displays.screens().size() == 1; }));

    // Stops notices while the executor and the counter the callback touches still exist.
    subscription.cancel();
}

TEST(RandRDisplaysWithoutDisplay, SaysWhyAndListsNothing) {
    const auto none = X11Connection::unavailable("no X display");
    // An unavailable connection gives an availability carrying its reason and no screens.
    RandRDisplays displays(*none);
    EXPECT_EQ(displays.availability(), Availability::no("no X display"));
    EXPECT_TRUE(displays.screens().empty());
}

} // namespace
} // namespace ostrel
