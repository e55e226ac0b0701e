#include "support/ManagedDisplay.hpp"

#include "support/Processes.hpp"
#include "support/RawDatabase.hpp"
#include "support/TestDeadline.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <poll.h>
#include <sys/uio.h>
#include <thread>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

namespace ostrel::test {

namespace {

constexpr auto managerLimit = std::chrono::seconds(20);

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// No bindings, so a key a test fakes through XTEST never reaches a manager's action; no popup
// that would delay a state change, and no animation unless asked for; resistance off, so a window
// goes exactly where it is moved.
std::string configuration(const std::string& menuFile, ManagedDisplay::Animation animation) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <resistance><strength>0</strength><screen_edge_strength>0</screen_edge_strength></resistance>
  <focus>
    <focusNew>yes</focusNew><followMouse>no</followMouse><focusLast>yes</focusLast>
    <underMouse>no</underMouse><focusDelay>0</focusDelay><raiseOnFocus>no</raiseOnFocus>
  </focus>
  <placement>
    <policy>Smart</policy><center>no</center><monitor>Primary</monitor><primaryMonitor>1</primaryMonitor>
  </placement>
  <theme>
    <name>Clearlooks</name><titleLayout>NLIMC</titleLayout><keepBorder>yes</keepBorder>
    <animateIconify>)" +
           std::string(animation == ManagedDisplay::Animation::iconify ? "yes" : "no") + R"(</animateIconify>
  </theme>
  <desktops><number>1</number><firstdesk>1</firstdesk><popupTime>0</popupTime></desktops>
  <resize><drawContents>yes</drawContents><popupShow>Never</popupShow></resize>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <dock><noStrut>yes</noStrut><autoHide>no</autoHide></dock>
  <keyboard></keyboard>
  <mouse></mouse>
  <menu><file>)" +
           menuFile + R"(</file><hideDelay>0</hideDelay></menu>
  <applications></applications>
</openbox_config>
)";
}

const char* const menu = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_menu xmlns="http://openbox.org/3.4/menu">
  <menu id="root-menu" label="Menu"></menu>
</openbox_menu>
)";

// RandR 1.5 SetMonitor, written out by hand: the xcb_randr_set_monitor of libxcb 1.15 sends a
// request the library itself rejects as too long, closing the connection.
xcb_void_cookie_t setMonitor(xcb_connection_t* connection, xcb_window_t root, xcb_randr_monitor_info_t& info,
                             const std::vector<xcb_randr_output_t>& outputs) {
    static const xcb_protocol_request_t request{4, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    xcb_randr_set_monitor_request_t header{};
    header.window = root;
    info.nOutput = static_cast<std::uint16_t>(outputs.size());
    iovec parts[6];
    parts[2].iov_base = &header;
    parts[2].iov_len = sizeof header;
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    parts[4].iov_base = &info;
    parts[4].iov_len = sizeof info;
    parts[5].iov_base = const_cast<xcb_randr_output_t*>(outputs.data());
    parts[5].iov_len = outputs.size() * sizeof(xcb_randr_output_t);
    return {xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &request)};
}

} // namespace

ManagedDisplay::ManagedDisplay(Options options)
    : display_(std::make_unique<VirtualDisplay>(options.width, options.height)), name_(display_->name()) {
    int screenNumber = 0;
    connection_.reset(xcb_connect(name_.c_str(), &screenNumber));
    if (xcb_connection_has_error(connection_.get()) != 0) {
        throw std::runtime_error("couldn't connect to the virtual display " + name_);
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_.get()));
    for (; screenNumber > 0 && screens.rem > 0; --screenNumber) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        throw std::runtime_error("the virtual display has no screen");
    }
    root_ = screens.data->root;
    // Monitors first: the manager reads them once, when it starts.
    defineMonitors(options.monitors);

    for (const char* folder : {"home/.config", "home/.cache", "home/.local/share", "xdg", "runtime"}) {
        std::filesystem::create_directories(folder_ / folder);
    }
    std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
    const std::string menuFile = folder_.write("menu.xml", menu);
    configFile_ = folder_.write("rc.xml", configuration(menuFile, options.animation));
    startWindowManager();
}

ManagedDisplay::~ManagedDisplay() {
    // The manager's own words explain many a failure of a window test; the folder holding them
    // goes with this.
    if (::testing::Test::HasFailure() || std::uncaught_exceptions() > 0) {
        const std::string log = windowManagerLog();
        std::fprintf(stderr, "openbox on %s %s; its log:\n%s\n", name_.c_str(),
                     manager_ && !manager_->hasExited() ? "still runs" : "does not run", log.c_str());
    }
    compositor_.reset();
    manager_.reset();
    connection_.reset();
    display_.reset();
}

xcb_atom_t ManagedDisplay::atom(const std::string& name) const {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection(), xcb_intern_atom(connection(), 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    if (!reply) {
        throw std::runtime_error("couldn't intern " + name + " on " + name_);
    }
    return reply->atom;
}

void ManagedDisplay::defineMonitors(Monitors monitors) {
    xcb_connection_t* c = connection();
    Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    if (!version || (version->major_version == 1 && version->minor_version < 5)) {
        throw std::runtime_error("the virtual display has no RandR 1.5");
    }
    if (monitors == Monitors::one) {
        return;
    }
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, root_), nullptr));
    if (!resources || xcb_randr_get_screen_resources_current_outputs_length(resources.get()) < 1) {
        throw std::runtime_error("the virtual display has no RandR output");
    }
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources.get())[0];
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int half = screen->width_in_pixels / 2;
    const int height = screen->height_in_pixels;

    // The left monitor takes the server's one output, which replaces the output's own monitor
    // covering the whole screen; the right one is a monitor of no output.
    xcb_randr_monitor_info_t left{};
    left.name = atom("LEFT");
    left.primary = 1;
    left.x = 0;
    left.y = 0;
    left.width = static_cast<std::uint16_t>(half);
    left.height = static_cast<std::uint16_t>(height);
    left.width_in_millimeters = static_cast<std::uint32_t>(half * 254 / 960); // 96 dpi
    left.height_in_millimeters = static_cast<std::uint32_t>(height * 254 / 960);
    xcb_randr_monitor_info_t right = left;
    right.name = atom("RIGHT");
    right.primary = 0;
    right.x = static_cast<std::int16_t>(half);
    for (auto [info, outputs] : {std::pair{&left, std::vector<xcb_randr_output_t>{output}},
                                 std::pair{&right, std::vector<xcb_randr_output_t>{}}}) {
        Reply<xcb_generic_error_t> error(xcb_request_check(c, setMonitor(c, root_, *info, outputs)));
        if (error || xcb_connection_has_error(c) != 0) {
            throw std::runtime_error("the virtual display refused a RandR monitor");
        }
    }
    if (this->monitors().size() != 2) {
        throw std::runtime_error("the virtual display does not show the two monitors defined");
    }
}

void ManagedDisplay::startWindowManager() {
    if (manager_) {
        throw std::runtime_error("the window manager runs already");
    }
    const std::string home = (folder_ / "home").string();
    const std::vector<std::string> environment{
        "DISPLAY=" + name_,
        "HOME=" + home,
        "XDG_CONFIG_HOME=" + home + "/.config",
        "XDG_CACHE_HOME=" + home + "/.cache",
        "XDG_DATA_HOME=" + home + "/.local/share",
        "XDG_CONFIG_DIRS=" + (folder_ / "xdg").string(),
        "XDG_DATA_DIRS=/usr/share",
        "XDG_RUNTIME_DIR=" + (folder_ / "runtime").string(),
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/ostrel-test-session",
        "LANG=C.UTF-8",
        "PATH=/usr/bin:/bin",
        "OSTREL_WM_LOG=" + (folder_ / "openbox.log").string(),
    };
    // Its output goes to a file, so the manager never blocks on a pipe nobody reads while a test
    // runs; exec keeps the pid the manager's own.
    // Listed before the start: a manager reparents a window into its frame before it lists it,
    // so the windows on the root later are not the ones it still has to take in.
    const std::vector<xcb_window_t> shown = shownClients();
    manager_ = std::make_unique<StartedProgram>(
        "/bin/sh",
        std::vector<std::string>{"-c", "exec \"$0\" \"$@\" >>\"$OSTREL_WM_LOG\" 2>&1", "/usr/bin/openbox",
                                 "--sm-disable", "--config-file", configFile_},
        environment, std::string());
    waitForManager(shown, std::chrono::steady_clock::now() + testDeadline(managerLimit));
}

void ManagedDisplay::waitForManager(const std::vector<xcb_window_t>& shown,
                                    std::chrono::steady_clock::time_point deadline) {
    // openbox announces itself on the root before it starts reading events, and a window mapped
    // in between is never managed. It answers _NET_REQUEST_FRAME_EXTENTS (for a window of ours
    // that is never mapped) only from its event loop, so an answer proves the loop runs; a
    // request sent before the loop listens is lost, hence sent again while none came.
    xcb_connection_t* c = connection();
    const xcb_atom_t request = atom("_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root_, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    struct ProbeDestroyer {
        xcb_connection_t* c;
        xcb_window_t probe;
        ~ProbeDestroyer() {
            xcb_destroy_window(c, probe);
            xcb_flush(c);
        }
    } destroyer{c, probe};

    // Polling with short waits: a start happens a few times a test at most.
    for (int round = 0;; ++round) {
        if (manager_->hasExited()) {
            const std::string log = windowManagerLog();
            manager_.reset();
            throw std::runtime_error("openbox ended while starting on " + name_ + ": " + log);
        }
        // A manager that left has no supporting window any more (stopWindowManager waits for
        // that), so one found is the new manager's even when the server gave it the old id.
        const xcb_window_t window = supportingWindow();
        if (window != XCB_NONE) {
            if (!cardinals(probe, extents, XCB_ATOM_CARDINAL).empty() && takenIn(shown)) {
                managerWindow_ = window;
                return;
            }
            if (round % 10 == 0) {
                xcb_client_message_event_t message{};
                message.response_type = XCB_CLIENT_MESSAGE;
                message.format = 32;
                message.window = probe;
                message.type = request;
                xcb_send_event(c, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                               reinterpret_cast<const char*>(&message));
                xcb_flush(c);
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("openbox did not become ready on " + name_ + ": " + windowManagerLog());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The windows clients show on the root (mapped, not override-redirect, with a WM_CLASS): the ones a
// manager that starts now has to take in.
std::vector<xcb_window_t> ManagedDisplay::shownClients() const {
    xcb_connection_t* c = connection();
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root_), nullptr));
    if (!tree) {
        throw std::runtime_error("couldn't list the windows of " + name_);
    }
    std::vector<xcb_window_t> shown;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int at = 0; at < count; ++at) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[at]), nullptr));
        if (!attributes || attributes->override_redirect != 0 || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        Reply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[at], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr));
        if (wmClass && xcb_get_property_value_length(wmClass.get()) > 0) {
            shown.push_back(children[at]);
        }
    }
    return shown;
}

// Whether each of the windows is in the manager's client list, or gone meanwhile.
bool ManagedDisplay::takenIn(const std::vector<xcb_window_t>& windows) const {
    const std::vector<xcb_window_t> listed = clientList();
    xcb_connection_t* c = connection();
    return std::all_of(windows.begin(), windows.end(), [&](xcb_window_t window) {
        if (std::find(listed.begin(), listed.end(), window) != listed.end()) {
            return true;
        }
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        return !attributes;
    });
}

// Whether the server answers a round trip on our connection within limit; the reply is taken
// whenever it comes.
bool ManagedDisplay::answersWithin(std::chrono::milliseconds limit) {
    xcb_connection_t* c = connection();
    const unsigned int sequence = xcb_get_input_focus(c).sequence;
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c, sequence, &reply, &error) != 0) {
            std::free(reply);
            std::free(error);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(c) != 0) {
            return false;
        }
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    }
}

void ManagedDisplay::pauseWindowManager() {
    if (!manager_) {
        return;
    }
    // Stopped while it holds the server grabbed, the manager would freeze every client with it (a
    // manager busy elsewhere never does that for long): the pause is taken again until the server
    // still answers others. A grab the manager sent just before it stopped may still wait in its
    // socket and be served after our first round trip (seen on a loaded machine, where openbox's
    // frame_show left Qt's next request unanswered for good), so the manager must be seen stopped,
    // and the server answer three round trips in a row after that.
    for (int attempt = 0; attempt < 20; ++attempt) {
        manager_->signal(SIGSTOP);
        if (seenStopped(manager_->pid()) && answersWithin(testDeadline(std::chrono::milliseconds(500))) &&
            answersWithin(testDeadline(std::chrono::milliseconds(500))) &&
            answersWithin(testDeadline(std::chrono::milliseconds(500)))) {
            return;
        }
        manager_->signal(SIGCONT);
        if (!answersWithin(testDeadline(std::chrono::seconds(10)))) {
            break;
        }
    }
    throw std::runtime_error("the window manager could not be paused without the server held with it");
}

void ManagedDisplay::resumeWindowManager() {
    if (manager_) {
        manager_->signal(SIGCONT);
    }
}

void ManagedDisplay::stopWindowManager(Stop how) {
    if (!manager_) {
        return;
    }
    manager_->signal(SIGCONT); // a paused manager cannot stop politely
    manager_->signal(how == Stop::politely ? SIGTERM : SIGKILL);
    manager_->finish(std::chrono::seconds(10));
    manager_.reset();
    // The process has ended; the server notices its connection closed a moment later, and only
    // then destroys the manager's windows.
    const auto deadline = std::chrono::steady_clock::now() + testDeadline(managerLimit);
    for (;;) {
        xcb_connection_t* c = connection();
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, managerWindow_), nullptr));
        if (!attributes) {
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("the window manager's windows outlived it on " + name_);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ManagedDisplay::startCompositor() {
    if (compositor_) {
        throw std::runtime_error("a compositor runs already on " + name_);
    }
    compositor_ = std::make_unique<StartedProgram>(
        "/usr/bin/xcompmgr", std::vector<std::string>{"-d", name_},
        std::vector<std::string>{"DISPLAY=" + name_, "PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, std::string());
    const auto deadline = std::chrono::steady_clock::now() + testDeadline(managerLimit);
    while (!compositing()) {
        if (compositor_->hasExited() || std::chrono::steady_clock::now() >= deadline) {
            const auto result = compositor_->finish(std::chrono::seconds(1));
            compositor_.reset();
            throw std::runtime_error("xcompmgr did not take _NET_WM_CM_S0 on " + name_ + ": " + result.err);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ManagedDisplay::stopCompositor() {
    if (!compositor_) {
        return;
    }
    compositor_->signal(SIGKILL);
    compositor_->finish(std::chrono::seconds(10));
    compositor_.reset();
    // The selection goes once the server has noticed the client's connection closed.
    const auto deadline = std::chrono::steady_clock::now() + testDeadline(managerLimit);
    while (compositing()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("_NET_WM_CM_S0 outlived xcompmgr on " + name_);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ManagedDisplay::compositing() const {
    xcb_connection_t* c = connection();
    Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom("_NET_WM_CM_S0")), nullptr));
    return reply && reply->owner != XCB_NONE;
}

std::string ManagedDisplay::windowName(xcb_window_t window) const {
    xcb_connection_t* c = connection();
    for (const xcb_atom_t name : {atom("_NET_WM_NAME"), xcb_atom_t(XCB_ATOM_WM_NAME)}) {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
        if (reply && reply->format == 8 && xcb_get_property_value_length(reply.get()) > 0) {
            return {static_cast<const char*>(xcb_get_property_value(reply.get())),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
        }
    }
    return {};
}

xcb_window_t ManagedDisplay::clientNamed(const std::string& name) const {
    for (const xcb_window_t window : clientList()) {
        if (windowName(window) == name) {
            return window;
        }
    }
    return XCB_NONE;
}

bool ManagedDisplay::hasClientOf(pid_t pid) const {
    xcb_connection_t* c = connection();
    xcb_res_client_id_spec_t every{XCB_NONE, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &every), nullptr));
    if (!reply) {
        return false;
    }
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
        if (xcb_res_client_id_value_value_length(it.data) == 1 &&
            static_cast<pid_t>(*xcb_res_client_id_value_value(it.data)) == pid) {
            return true;
        }
    }
    return false;
}

std::string ManagedDisplay::windowManagerLog() const { return readFile(folder_ / "openbox.log"); }

std::vector<std::uint32_t> ManagedDisplay::cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const {
    xcb_connection_t* c = connection();
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr));
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

xcb_window_t ManagedDisplay::supportingWindow() const {
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    const std::vector<std::uint32_t> named = cardinals(root_, check, XCB_ATOM_WINDOW);
    if (named.size() != 1) {
        return XCB_NONE;
    }
    const std::vector<std::uint32_t> itself = cardinals(named[0], check, XCB_ATOM_WINDOW);
    return itself.size() == 1 && itself[0] == named[0] ? named[0] : XCB_NONE;
}

std::vector<xcb_window_t> ManagedDisplay::clientList() const {
    return cardinals(root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
}

xcb_window_t ManagedDisplay::activeWindow() const {
    const std::vector<std::uint32_t> active = cardinals(root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    return active.empty() ? XCB_NONE : active[0];
}

std::vector<ManagedDisplay::Rectangle> ManagedDisplay::monitors() const {
    xcb_connection_t* c = connection();
    Reply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root_, 1), nullptr));
    std::vector<Rectangle> found;
    if (!reply) {
        return found;
    }
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        found.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
    }
    std::sort(found.begin(), found.end(),
              [](const Rectangle& a, const Rectangle& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    return found;
}

void ManagedDisplay::askToClose(xcb_window_t window) const {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    roundTrip();
}

void ManagedDisplay::paintBackground(std::uint32_t rgb) const {
    // A background of its own, so that the server paints what a closed window uncovers: without
    // one the root keeps whatever was last drawn there.
    const std::uint32_t pixel = rgb & 0xffffffu;
    xcb_change_window_attributes(connection(), root_, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(connection(), 0, root_, 0, 0, 0, 0);
    roundTrip();
}

namespace {

// The first keycode of the server's keymap whose unshifted keysym is keysym; 0 when none is.
xcb_keycode_t keycodeOf(xcb_connection_t* connection, std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<std::uint8_t>(count)),
        nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0) {
        return 0;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    for (int i = 0; i < count; ++i) {
        if (keysyms[i * mapping->keysyms_per_keycode] == keysym) {
            return static_cast<xcb_keycode_t>(setup->min_keycode + i);
        }
    }
    return 0;
}

} // namespace

void ManagedDisplay::typeKey(std::uint32_t keysym, bool shift) const {
    constexpr std::uint32_t shiftKeysym = 0xffe1; // Shift_L
    const xcb_keycode_t key = keycodeOf(connection(), keysym);
    const xcb_keycode_t shiftKey = shift ? keycodeOf(connection(), shiftKeysym) : 0;
    if (key == 0 || (shift && shiftKey == 0)) {
        throw std::runtime_error("no key of " + name_ + "'s keyboard types that keysym");
    }
    if (shift) {
        xcb_test_fake_input(connection(), XCB_KEY_PRESS, shiftKey, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    xcb_test_fake_input(connection(), XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection(), XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (shift) {
        xcb_test_fake_input(connection(), XCB_KEY_RELEASE, shiftKey, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    roundTrip();
}

bool ManagedDisplay::answersPing(xcb_window_t window, std::chrono::milliseconds limit) const {
    // A connection of its own that hears what clients send the root: the answer goes there, to
    // those that select structure (as Qt sends it) or substructure (as EWMH has it) notifications.
    const std::unique_ptr<xcb_connection_t, Closer> listener(xcb_connect(name_.c_str(), nullptr));
    if (xcb_connection_has_error(listener.get()) != 0) {
        throw std::runtime_error("couldn't connect to " + name_);
    }
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(listener.get(), root_, XCB_CW_EVENT_MASK, &mask);
    Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(listener.get(), xcb_get_input_focus(listener.get()), nullptr));
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t ping = atom("_NET_WM_PING");
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = window;
    xcb_send_event(listener.get(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(listener.get());
    const auto deadline = std::chrono::steady_clock::now() + testDeadline(limit);
    while (std::chrono::steady_clock::now() < deadline) {
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(listener.get())}) {
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
                continue;
            }
            const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            if (answer->type == protocols && answer->data.data32[0] == ping && answer->data.data32[2] == window) {
                return true;
            }
        }
        if (xcb_connection_has_error(listener.get()) != 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void ManagedDisplay::roundTrip() const {
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
    if (!reply) {
        throw std::runtime_error("the connection to " + name_ + " broke");
    }
}

} // namespace ostrel::test
