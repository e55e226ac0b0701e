/*
 * Runs the one shared X connection. The constructor connects, finds the root of the requested
 * screen, loads the EWMH atoms, probes RandR 1.5 and X-Resource 1.2, watches the root for the
 * window manager, and then starts the event thread in loop(). loop() sleeps in poll() on an
 * eventfd and on xcb's socket, runs posted tasks first, then drains xcb's event queue. dispatch()
 * refreshes the window-manager state itself and then calls each handler. markBroken() calls each
 * lost callback once when the socket fails. Handlers are keyed by id in handlers_, and
 * dispatching_ records the one running, so remove() can wait for it to finish.
 */
#include "platform/linux/x11/X11Connection.hpp"

#include <xcb/randr.h>
#include <xcb/res.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ostrel {

namespace {

} // namespace

// ---- X11Listener ----

X11Listener::X11Listener(X11Listener&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), id_(std::exchange(other.id_, 0)) {}

// The self check matters: resetting first would otherwise unregister the very handler about to be
// kept. Resetting before taking the other's id keeps this object from leaking its own old
// registration.
X11Listener& X11Listener::operator=(X11Listener&& other) noexcept {
    if (this != &other) {
        reset();
        connection_ = std::exchange(other.connection_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

X11Listener::~X11Listener() { reset(); }

// Nulling connection_ makes a second reset, or the destructor after a reset, a no-op. remove() may
// block until a handler that is running on the event thread returns.
void X11Listener::reset() {
    if (connection_ != nullptr) {
        connection_->remove(id_);
        connection_ = nullptr;
        id_ = 0;
    }
}

// ---- X11Connection ----

bool X11Connection::waylandSession(const AppInfo::Environment& environment) {
    // Any non-empty WAYLAND_DISPLAY is enough. XDG_SESSION_TYPE counts only when it equals
    // "wayland"; an absent value compares unequal.
    return AppInfo::nonEmpty(environment, "WAYLAND_DISPLAY") || AppInfo::nonEmpty(environment, "XDG_SESSION_TYPE") == "wayland";
}

// The Wayland check comes first, so a DISPLAY exported for XWayland in that session is ignored.
X11Connection::Display X11Connection::displayFrom(const AppInfo::Environment& environment) {
    if (waylandSession(environment)) {
        return {std::nullopt, "a Wayland session shows no other app's windows"};
    }
    if (auto display = AppInfo::nonEmpty(environment, "DISPLAY")) {
        return {std::move(display), {}};
    }
    return {std::nullopt, "no X display"};
}

// The eventfd is made before anything else so that even a failed connect() leaves a loop() that
// post() and run() can wake. The thread starts last, after connect() has written every field it
// reads.
X11Connection::X11Connection(const std::string& display) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    connect(display);
    thread_ = std::thread([this] { loop(); });
}

// The private default constructor leaves connection_ null, so availability() reports reason. The
// thread still runs so that posted tasks execute.
std::unique_ptr<X11Connection> X11Connection::unavailable(std::string reason) {
    std::unique_ptr<X11Connection> made(new X11Connection());
    made->reason_ = std::move(reason);
    made->wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    made->thread_ = std::thread([raw = made.get()] { raw->loop(); });
    return made;
}

// Every failure path disconnects and sets reason_ while connection_ stays null. connection_ is
// assigned only once the EWMH atoms have answered, so the rest of the class never sees a
// half-set-up connection.
void X11Connection::connect(const std::string& display) {
    display_ = display;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        reason_ = "the X display " + display + " cannot be reached";
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // screenNumber comes from the display name. For ":0.1" it is 1: one step leaves rem at 0 on a
    // one-screen server, which gives "no such screen".
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        reason_ = "the X display " + display + " has no such screen";
        return;
    }
    root_ = screens.data->root;

    auto ewmh = std::make_unique<xcb_ewmh_connection_t>();
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, ewmh.get());
    // xcb_ewmh_init_atoms_replies returns 0 when the atoms could not be interned.
    if (cookies == nullptr || xcb_ewmh_init_atoms_replies(ewmh.get(), cookies, nullptr) == 0) {
        xcb_disconnect(connection);
        reason_ = "the X display " + display + " did not answer";
        return;
    }
    connection_ = connection;
    ewmh_ = std::move(ewmh);

    // randrFirstEvent_ stays 0 unless the server's reply passes the 1.5 version check, so handlers
    // can treat 0 as no RandR events.
    if (const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection_, &xcb_randr_id);
        randr != nullptr && randr->present) {
        ReplyPtr<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(connection_, xcb_randr_query_version(connection_, 1, 5), nullptr));
        if (version && (version->major_version > 1 || version->minor_version >= 5)) {
            randrFirstEvent_ = randr->first_event;
        }
    }
    if (const xcb_query_extension_reply_t* res = xcb_get_extension_data(connection_, &xcb_res_id);
        res != nullptr && res->present) {
        ReplyPtr<xcb_res_query_version_reply_t> version(
            xcb_res_query_version_reply(connection_, xcb_res_query_version(connection_, 1, 2), nullptr));
        // Version 1.2 is the first with QueryClientIds, which windowPid() relies on.
        hasRes_ = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }

    // The root's properties say which window manager runs; its check window's end says it went.
    selectInput(root_, XCB_EVENT_MASK_PROPERTY_CHANGE);
    // Input is selected before the first read, so a manager change that happens after this read
    // still arrives as a PropertyNotify.
    readWindowManager();
}

// Under the lock, stopping_ makes post() drop new tasks and makes loop() return at its next check;
// queued tasks are discarded. The join comes before the xcb teardown so the event thread never
// touches a wiped EWMH struct or a disconnected connection.
X11Connection::~X11Connection() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        tasks_.clear();
    }
    wake();
    if (thread_.joinable()) {
        thread_.join();
    }
    if (ewmh_) {
        xcb_ewmh_connection_wipe(ewmh_.get());
    }
    if (connection_ != nullptr) {
        xcb_disconnect(connection_);
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

// The order of checks gives the first cause: never connected, with reason_ from connect() or
// unavailable(), then broken, then available.
Availability X11Connection::availability() const {
    if (connection_ == nullptr) {
        return Availability::no(reason_);
    }
    if (broken()) {
        return Availability::no("the connection to the X display " + display_ + " was lost");
    }
    return Availability::yes("X11 " + display_);
}

std::optional<std::string> X11Connection::windowManager() const {
    std::lock_guard guard(lock_);
    return broken_ ? std::nullopt : windowManager_;
}

Availability X11Connection::managedAvailability() const {
    Availability reachable = availability();
    if (!reachable.available) {
        return reachable;
    }
    const auto manager = windowManager();
    if (!manager) {
        return Availability::no("no EWMH window manager runs on the X display " + display_);
    }
    return Availability::yes("X11 " + display_ + ", " + *manager);
}

// The xcb error is checked directly as well, so a break shows here before the event thread has
// reached markBroken().
bool X11Connection::broken() const {
    if (connection_ == nullptr) {
        return true;
    }
    std::lock_guard guard(lock_);
    return broken_ || xcb_connection_has_error(connection_) != 0;
}

// The round trip happens outside the lock, so other threads are not held during it. Two threads
// missing the cache at once both intern the name; the server returns the same atom for the same
// name, so the second write stores the same value. Failures are not cached and are retried on the
// next call.
xcb_atom_t X11Connection::atom(std::string_view name) const {
    const ReplyWake woken{*this};
    const std::string key(name);
    {
        std::lock_guard guard(lock_);
        if (const auto found = atoms_.find(key); found != atoms_.end()) {
            return found->second;
        }
    }
    if (connection_ == nullptr) {
        return XCB_ATOM_NONE;
    }
    ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(key.size()), key.data()), nullptr));
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    std::lock_guard guard(lock_);
    atoms_[key] = reply->atom;
    return reply->atom;
}

// Ids start at 1 and only grow, so 0 can mean "no handler running" in dispatching_.
X11Listener X11Connection::listen(EventHandler handler, Task lost) {
    std::lock_guard guard(lock_);
    const std::uint64_t id = nextId_++;
    handlers_.emplace(id, Handler{std::move(handler), std::move(lost)});
    return X11Listener(this, id);
}

// The erase comes first, so dispatch() skips this id from now on. The wait covers a call already
// running. On the event thread the running handler is the caller itself, so waiting would never
// end.
void X11Connection::remove(std::uint64_t id) {
    std::unique_lock guard(lock_);
    handlers_.erase(id);
    if (std::this_thread::get_id() != threadId_) {
        handlersIdle_.wait(guard, [&] { return dispatching_ != id; });
    }
}

// The stored mask is the union: with PROPERTY_CHANGE from one back end and STRUCTURE_NOTIFY from
// another, both are sent. On an error the whole entry is erased, so the next call starts again
// from its own mask.
bool X11Connection::selectInput(xcb_window_t window, std::uint32_t mask) {
    const ReplyWake woken{*this};
    if (connection_ == nullptr) {
        return false;
    }
    std::uint32_t wanted = 0;
    {
        std::lock_guard guard(lock_);
        wanted = selected_[window] |= mask;
    }
    const xcb_void_cookie_t cookie =
        xcb_change_window_attributes_checked(connection_, window, XCB_CW_EVENT_MASK, &wanted);
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
        std::free(error);
        std::lock_guard guard(lock_);
        selected_.erase(window);
        return false;
    }
    return !broken();
}

void X11Connection::post(Task task) {
    {
        std::lock_guard guard(lock_);
        if (stopping_) {
            return;
        }
        tasks_.push_back(std::move(task));
    }
    wake();
}

// Queuing from the event thread would wait on itself forever, so the task runs inline instead.
// Capturing task by reference holds because this call does not return until finished is ready,
// except when stopping_ drops the task unrun.
void X11Connection::run(const Task& task) {
    if (isCurrent()) {
        task();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::lock_guard guard(lock_);
        if (stopping_) {
            return;
        }
        tasks_.push_back([&task, done] {
            task();
            done->set_value();
        });
    }
    wake();
    finished.wait();
}

// threadId_ is set by loop() under the lock; until then it is a default id, which matches no
// thread.
bool X11Connection::isCurrent() const {
    std::lock_guard guard(lock_);
    return std::this_thread::get_id() == threadId_;
}

X11Connection::ReplyWake::~ReplyWake() {
    if (!connection.isCurrent()) {
        connection.wake();
    }
}

// Each write adds 1 to the eventfd counter, so several wakes before the loop reads become one
// wake-up. A failed nonblocking write means the counter is already nonzero, so poll() still
// returns.
void X11Connection::wake() const {
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
}

void X11Connection::loop() {
    {
        std::lock_guard guard(lock_);
        threadId_ = std::this_thread::get_id();
    }
    // Without a connection only the eventfd is polled; the second slot's -1 is ignored because the
    // count passed to poll() is 1.
    bool watching = connection_ != nullptr;
    for (;;) {
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {watching ? xcb_get_file_descriptor(connection_) : -1, POLLIN, 0}};
        // There is no timeout: only a wake or server data ends the wait. An interrupted poll()
        // just loops; any other error ends the thread.
        if (::poll(fds, watching ? 2 : 1, -1) < 0 && errno != EINTR) {
            break;
        }
        std::uint64_t count = 0;
        // Reading resets the counter. The fd is nonblocking, so when poll() woke for the socket
        // alone this read fails at once instead of blocking.
        [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);

        // Tasks before events: a task's round trips queue the events that came meanwhile inside
        // xcb, where poll() would not see them; the drain below hands them on.
        for (;;) {
            // The task is moved out under the lock and run without it, so it can call members that
            // take the lock, including post().
            Task task;
            {
                std::lock_guard guard(lock_);
                if (stopping_) {
                    return;
                }
                if (tasks_.empty()) {
                    break;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
        if (watching) {
            // xcb_poll_for_event reads what the socket holds and returns queued events one by one;
            // each is malloc'd and freed here.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                dispatch(*event);
                std::free(event);
            }
            // watching stays false afterwards, so markBroken() and each lost callback run at most
            // once.
            if (xcb_connection_has_error(connection_) != 0) {
                watching = false;
                markBroken();
            }
        }
    }
}

void X11Connection::dispatch(const xcb_generic_event_t& event) {
    // The high bit marks events sent with SendEvent; masking it off lets those dispatch by their
    // real type.
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (notify.window == root_ && notify.atom == ewmh_->_NET_SUPPORTING_WM_CHECK) {
            readWindowManager();
        }
    } else if (type == XCB_DESTROY_NOTIFY) {
        const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
        bool ours = false;
        {
            std::lock_guard guard(lock_);
            ours = destroyed.window == wmCheck_;
            // window equals event when the notice came through StructureNotify on the window
            // itself rather than through its parent's SubstructureNotify. Only then is its
            // selection record dropped.
            if (destroyed.window == destroyed.event) {
                selected_.erase(destroyed.window);
            }
        }
        if (ours) {
            readWindowManager();
        }
    }

    // Ids are snapshotted and each is looked up again before its call. Handlers removed meanwhile
    // are skipped, and handlers added during this event wait for the next one. The copy runs
    // unlocked with dispatching_ set, which is what remove() waits on.
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard guard(lock_);
        ids.reserve(handlers_.size());
        for (const auto& [id, handler] : handlers_) {
            ids.push_back(id);
        }
    }
    for (const std::uint64_t id : ids) {
        EventHandler handler;
        {
            std::lock_guard guard(lock_);
            const auto found = handlers_.find(id);
            if (found == handlers_.end() || !found->second.event) {
                continue;
            }
            handler = found->second.event;
            dispatching_ = id;
        }
        handler(event);
        {
            std::lock_guard guard(lock_);
            dispatching_ = 0;
        }
        handlersIdle_.notify_all();
    }
}

// windowManager_ is cleared with broken_ under one lock, so no reader sees a broken connection
// that still names a manager.
void X11Connection::markBroken() {
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard guard(lock_);
        broken_ = true;
        windowManager_.reset();
        for (const auto& [id, handler] : handlers_) {
            ids.push_back(id);
        }
    }
    for (const std::uint64_t id : ids) {
        Task lost;
        {
            std::lock_guard guard(lock_);
            const auto found = handlers_.find(id);
            if (found == handlers_.end() || !found->second.lost) {
                continue;
            }
            lost = found->second.lost;
            dispatching_ = id;
        }
        lost();
        {
            std::lock_guard guard(lock_);
            dispatching_ = 0;
        }
        handlersIdle_.notify_all();
    }
}

// Example: the root names window W. W must itself name W, else check stays NONE and the manager is
// reported absent. This covers a manager that died and left the root property behind, since
// reading W then fails.
void X11Connection::readWindowManager() {
    std::optional<std::string> name;
    xcb_window_t check = XCB_WINDOW_NONE;
    xcb_window_t supporting = XCB_WINDOW_NONE;
    if (xcb_ewmh_get_supporting_wm_check_reply(ewmh_.get(), xcb_ewmh_get_supporting_wm_check(ewmh_.get(), root_),
                                               &supporting, nullptr) != 0 &&
        supporting != XCB_WINDOW_NONE) {
        // A stale property names a window that is gone or no longer names itself.
        xcb_window_t itself = XCB_WINDOW_NONE;
        if (xcb_ewmh_get_supporting_wm_check_reply(ewmh_.get(), xcb_ewmh_get_supporting_wm_check(ewmh_.get(), supporting),
                                                   &itself, nullptr) != 0 &&
            itself == supporting) {
            check = supporting;
            xcb_ewmh_get_utf8_strings_reply_t text{};
            if (xcb_ewmh_get_wm_name_reply(ewmh_.get(), xcb_ewmh_get_wm_name(ewmh_.get(), supporting), &text, nullptr) !=
                0) {
                name = std::string(text.strings, text.strings_len);
                xcb_ewmh_get_utf8_strings_reply_wipe(&text);
            }
            if (!name || name->empty()) {
                name = "an EWMH window manager";
            }
        }
    }
    if (check != XCB_WINDOW_NONE) {
        // StructureNotify on the check window brings its DestroyNotify, which dispatch() matches
        // against wmCheck_ to notice that the manager has gone.
        selectInput(check, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    }
    std::lock_guard guard(lock_);
    wmCheck_ = check;
    windowManager_ = std::move(name);
}

std::vector<xcb_window_t> X11Connection::clientList() const {
    const ReplyWake woken{*this};
    if (connection_ == nullptr) {
        return {};
    }
    xcb_ewmh_get_windows_reply_t windows{};
    // A zero return means that reply failed, so the plain client list is read only when the
    // stacking list cannot be had.
    if (xcb_ewmh_get_client_list_stacking_reply(ewmh_.get(), xcb_ewmh_get_client_list_stacking(ewmh_.get(), 0),
                                                &windows, nullptr) == 0 &&
        xcb_ewmh_get_client_list_reply(ewmh_.get(), xcb_ewmh_get_client_list(ewmh_.get(), 0), &windows, nullptr) == 0) {
        return {};
    }
    std::vector<xcb_window_t> list(windows.windows, windows.windows + windows.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&windows);
    return list;
}

std::optional<xcb_window_t> X11Connection::activeWindow() const {
    const ReplyWake woken{*this};
    if (connection_ == nullptr) {
        return std::nullopt;
    }
    xcb_window_t active = XCB_WINDOW_NONE;
    if (xcb_ewmh_get_active_window_reply(ewmh_.get(), xcb_ewmh_get_active_window(ewmh_.get(), 0), &active, nullptr) ==
            0 ||
        active == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    return active;
}

std::optional<int> X11Connection::windowPid(xcb_window_t window) const {
    const ReplyWake woken{*this};
    if (connection_ == nullptr) {
        return std::nullopt;
    }
    xcb_generic_error_t* error = nullptr;
    ReplyPtr<xcb_get_property_reply_t> property(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, ewmh_->_NET_WM_PID, XCB_ATOM_CARDINAL, 0, 1), &error));
    if (error != nullptr) {
        // A window that is gone has no process, though its id still names the client that made it.
        std::free(error);
        return std::nullopt;
    }
    // One 32-bit item was requested, so a valid pid fills exactly 4 bytes. A pid of 0 is treated
    // as unset and falls through to X-Resource.
    if (property && property->format == 32 && xcb_get_property_value_length(property.get()) == 4) {
        const std::uint32_t pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
        if (pid > 0) {
            return static_cast<int>(pid);
        }
    }
    if (!hasRes_) {
        return std::nullopt;
    }
    // The server knows the pid of a local client that owns the window.
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    ReplyPtr<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(connection_, xcb_res_query_client_ids(connection_, 1, &spec), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    for (xcb_res_client_id_value_iterator_t ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
         xcb_res_client_id_value_next(&ids)) {
        if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            xcb_res_client_id_value_value_length(ids.data) >= 1) {
            const std::uint32_t found = *xcb_res_client_id_value_value(ids.data);
            if (found > 0) {
                return static_cast<int>(found);
            }
        }
    }
    return std::nullopt;
}

std::optional<X11Connection::Property> X11Connection::property(xcb_window_t window, xcb_atom_t name,
                                                               std::uint32_t maxBytes) const {
    const ReplyWake woken{*this};
    if (connection_ == nullptr || name == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, (maxBytes + 3) / 4),
        nullptr));
    // Type NONE is the server's answer for a property that is not set.
    if (!reply || reply->type == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    Property property;
    property.type = reply->type;
    property.format = reply->format;
    const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    property.bytes.assign(bytes, bytes + std::max(length, 0));
    return property;
}

bool X11Connection::sendRootMessage(xcb_window_t window, xcb_atom_t type, const std::uint32_t (&data)[5]) const {
    const ReplyWake woken{*this};
    if (connection_ == nullptr || broken()) {
        return false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    // data is a reference to an array, so sizeof gives all five 32-bit values (20 bytes), not a
    // pointer size.
    std::memcpy(message.data.data32, data, sizeof data);
    const xcb_void_cookie_t cookie = xcb_send_event_checked(
        connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
        std::free(error);
        return false;
    }
    return true;
}

// GetInputFocus is used only for its reply. The server answers in order, so the reply proves that
// every earlier request was handled.
bool X11Connection::sync() const {
    const ReplyWake woken{*this};
    if (connection_ == nullptr) {
        return false;
    }
    ReplyPtr<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return reply != nullptr;
}

} // namespace ostrel
