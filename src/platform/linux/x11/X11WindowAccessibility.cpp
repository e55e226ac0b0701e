#include "platform/linux/x11/X11WindowAccessibility.hpp"

#include "platform/linux/ShownDocuments.hpp"
#include "platform/Logs.hpp"
#include "platform/SettingsError.hpp"
#include "platform/SettingsKeys.hpp"

#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>
#include <utility>

#include <signal.h>

namespace ostrel {

namespace {

// _NET_MOVERESIZE_WINDOW's first word: NorthWest gravity keeps the outer frame's top-left where it
// is asked to be; source 2 says a pager asks for the user, which managers obey without checks.
constexpr std::uint32_t northWestGravity = 1;
constexpr std::uint32_t moveX = 1u << 8;
constexpr std::uint32_t moveY = 1u << 9;
constexpr std::uint32_t sizeWidth = 1u << 10;
constexpr std::uint32_t sizeHeight = 1u << 11;
constexpr std::uint32_t fromPager = 2u << 12;
constexpr std::uint32_t stateRemove = 0;

constexpr const char* dialogRole = "AXDialog";
constexpr const char* floatingRole = "AXFloatingWindow";
constexpr const char* unknownRole = "AXUnknown";

// Whether a process runs under pid (one of another user's counts: it exists).
bool processRuns(int pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// A 32-bit list property (atoms, cardinals, windows); empty when unset or of another shape.
std::vector<std::uint32_t> words(const X11Connection& x11, xcb_window_t window, xcb_atom_t name) {
    const auto property = x11.property(window, name);
    if (!property || property->format != 32) {
        return {};
    }
    std::vector<std::uint32_t> values(property->bytes.size() / 4);
    if (!values.empty()) {
        std::memcpy(values.data(), property->bytes.data(), values.size() * 4);
    }
    return values;
}

bool contains(const std::vector<std::uint32_t>& values, xcb_atom_t atom) {
    return atom != XCB_ATOM_NONE && std::find(values.begin(), values.end(), atom) != values.end();
}

// Whether window is a managed client of pid. The client list is asked first: the X-Resource
// fallback of windowPid() answers by the XID's owner and so still names a window's process after
// the window was destroyed.
bool isClientOf(const X11Connection& x11, xcb_window_t window, int pid) {
    const std::vector<xcb_window_t> clients = x11.clientList();
    if (std::find(clients.begin(), clients.end(), window) == clients.end() || x11.windowPid(window) != pid) {
        return false;
    }
    // The manager lists a destroyed window until it has handled the destruction.
    xcb_connection_t* connection = x11.connection();
    ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    return attributes != nullptr;
}

std::string latin1ToUtf8(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
        } else {
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

std::optional<std::string> titleOf(const X11Connection& x11, xcb_window_t window) {
    const xcb_atom_t utf8 = x11.ewmh().UTF8_STRING;
    if (const auto name = x11.property(window, x11.ewmh()._NET_WM_NAME); name && name->type == utf8) {
        return std::string(name->bytes.begin(), name->bytes.end());
    }
    const auto name = x11.property(window, XCB_ATOM_WM_NAME);
    if (!name || name->format != 8) {
        return std::nullopt;
    }
    if (name->type == utf8) {
        return std::string(name->bytes.begin(), name->bytes.end());
    }
    return latin1ToUtf8(name->bytes);
}

// What the window says of its app, as X11Workspace reads it to identify the app: WM_CLASS, the ids
// GTK and KDE state, and the process's executable.
WindowOwner ownerOf(const X11Connection& x11, xcb_window_t window, int pid) {
    WindowOwner owner;
    if (const auto wmClass = x11.property(window, XCB_ATOM_WM_CLASS, 4096)) {
        // "instance\0class\0"
        const std::string text(wmClass->bytes.begin(), wmClass->bytes.end());
        const auto end = text.find('\0');
        owner.wmInstance = text.substr(0, end);
        if (end != std::string::npos) {
            const std::string rest = text.substr(end + 1);
            owner.wmClass = rest.substr(0, rest.find('\0'));
        }
    }
    for (const char* name : {"_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"}) {
        if (const auto value = x11.property(window, x11.atom(name), 4096); value && value->format == 8) {
            std::string id(value->bytes.begin(), value->bytes.end());
            id.resize(std::min(id.size(), id.find('\0')));
            if (!id.empty()) {
                owner.statedIDs.push_back(std::move(id));
            }
        }
    }
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error) {
        owner.executable = exe;
    }
    return owner;
}

bool hiddenState(const X11Connection& x11, xcb_window_t window) {
    return contains(words(x11, window, x11.ewmh()._NET_WM_STATE), x11.ewmh()._NET_WM_STATE_HIDDEN);
}

struct Extents {
    std::int64_t left = 0, right = 0, top = 0, bottom = 0;
    friend bool operator==(const Extents&, const Extents&) = default;
};

Extents extentsOf(const X11Connection& x11, xcb_window_t window) {
    const auto values = words(x11, window, x11.ewmh()._NET_FRAME_EXTENTS);
    if (values.size() < 4) {
        return {};
    }
    return {values[0], values[1], values[2], values[3]};
}

// The window's ancestor that is a child of the root: the manager's frame, or the client itself
// while it is not reparented. XCB_WINDOW_NONE when the window is gone.
xcb_window_t topLevelOf(const X11Connection& x11, xcb_window_t window) {
    xcb_connection_t* connection = x11.connection();
    if (connection == nullptr) {
        return XCB_WINDOW_NONE;
    }
    for (int depth = 0; depth < 16; ++depth) {
        ReplyPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree) {
            return XCB_WINDOW_NONE;
        }
        if (tree->parent == x11.root() || tree->parent == XCB_WINDOW_NONE) {
            return window;
        }
        window = tree->parent;
    }
    return window;
}

// A window's outer frame as read, and whether the manager has settled it there. The frame is the
// client's place on the root grown by the manager's decorations: what the user sees as the
// window. A reparenting manager's own frame window holds the client and its decorations, except
// while the manager moves it of its own accord: openbox animates a minimise and a restore with its
// title bar alone, on its way between the window's place and where an icon would be (off the
// bottom of the screen), and the client's place follows it meanwhile. A shaded window's frame is
// its title bar for as long as it stays shaded: settled.
struct FrameReading {
    std::optional<Rect> frame;
    bool settled = true;
};

FrameReading readFrame(const X11Connection& x11, xcb_window_t window, xcb_window_t topLevel) {
    xcb_connection_t* connection = x11.connection();
    if (connection == nullptr) {
        return {};
    }
    const bool framed = topLevel != XCB_WINDOW_NONE && topLevel != window;
    const auto geometryCookie = xcb_get_geometry(connection, window);
    const auto placeCookie = xcb_translate_coordinates(connection, window, x11.root(), 0, 0);
    const auto frameCookie = xcb_get_geometry(connection, framed ? topLevel : window);
    ReplyPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, geometryCookie, nullptr));
    ReplyPtr<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(connection, placeCookie, nullptr));
    ReplyPtr<xcb_get_geometry_reply_t> managerFrame(xcb_get_geometry_reply(connection, frameCookie, nullptr));
    if (!geometry || !place) {
        return {};
    }
    const Extents extents = extentsOf(x11, window);
    FrameReading reading;
    reading.frame = Rect{static_cast<double>(place->dst_x - extents.left), static_cast<double>(place->dst_y - extents.top),
                         static_cast<double>(geometry->width + extents.left + extents.right),
                         static_cast<double>(geometry->height + extents.top + extents.bottom)};
    if (framed && managerFrame) {
        const std::int64_t border = 2 * std::int64_t(managerFrame->border_width);
        const bool holds = managerFrame->width + border >= reading.frame->width &&
                           managerFrame->height + border >= reading.frame->height;
        reading.settled = holds || contains(words(x11, window, x11.ewmh()._NET_WM_STATE), x11.ewmh()._NET_WM_STATE_SHADED);
    }
    return reading;
}

std::string subroleOf(const X11Connection& x11, xcb_window_t window) {
    const xcb_ewmh_connection_t& ewmh = x11.ewmh();
    const auto types = words(x11, window, ewmh._NET_WM_WINDOW_TYPE);
    // The first type we know decides; a window without a type is normal (or a dialog when
    // transient, as ICCCM-era apps mark them).
    xcb_atom_t type = XCB_ATOM_NONE;
    const std::set<xcb_atom_t> known{ewmh._NET_WM_WINDOW_TYPE_NORMAL,  ewmh._NET_WM_WINDOW_TYPE_DIALOG,
                                     ewmh._NET_WM_WINDOW_TYPE_UTILITY, ewmh._NET_WM_WINDOW_TYPE_TOOLBAR,
                                     ewmh._NET_WM_WINDOW_TYPE_MENU,    ewmh._NET_WM_WINDOW_TYPE_SPLASH,
                                     ewmh._NET_WM_WINDOW_TYPE_DOCK,    ewmh._NET_WM_WINDOW_TYPE_DESKTOP};
    for (const std::uint32_t each : types) {
        if (known.count(each) != 0) {
            type = each;
            break;
        }
    }
    if (type == XCB_ATOM_NONE && !types.empty()) {
        return unknownRole;
    }
    if (type == ewmh._NET_WM_WINDOW_TYPE_UTILITY || type == ewmh._NET_WM_WINDOW_TYPE_TOOLBAR ||
        type == ewmh._NET_WM_WINDOW_TYPE_MENU) {
        return floatingRole;
    }
    if (type != XCB_ATOM_NONE && type != ewmh._NET_WM_WINDOW_TYPE_NORMAL && type != ewmh._NET_WM_WINDOW_TYPE_DIALOG) {
        return unknownRole;
    }
    const bool transient = !words(x11, window, XCB_ATOM_WM_TRANSIENT_FOR).empty() &&
                           words(x11, window, XCB_ATOM_WM_TRANSIENT_FOR).front() != XCB_WINDOW_NONE;
    const bool modal = contains(words(x11, window, ewmh._NET_WM_STATE), ewmh._NET_WM_STATE_MODAL);
    if (type == ewmh._NET_WM_WINDOW_TYPE_DIALOG || transient || modal) {
        return dialogRole;
    }
    return accessibility::standardWindow;
}

} // namespace

// ---- Observer ----

// One application's notices. Its state lives on the connection's event thread: made there by the
// constructor (through run()), changed only by the listener; registrations are guarded by lock_.
class X11WindowAccessibility::Observer final : public AccessibilityObserver {
public:
    // owner reads documents again when the recent files change; null: not followed.
    Observer(X11Connection& x11, int pid, Executor& executor, Callback callback,
             const X11WindowAccessibility* owner = nullptr, const RecentDocuments* documents = nullptr)
        : x11_(x11), pid_(pid), owner_(owner) {
        subscription_ = notices_.add(executor, [callback = std::move(callback)](const Notice& notice) {
            callback(notice.name, notice.element);
        });
        x11_.run([this] { begin(); });
        if (owner_ != nullptr && documents != nullptr) {
            documentsChanged_ = documents->watch(executor, [this] { recheckDocuments(); });
        }
    }

    ~Observer() override {
        documentsChanged_.cancel();
        listener_.reset();
        subscription_.cancel();
    }

    bool add(WindowElement element, const std::string& name) override {
        if (element.pid != pid_ || x11_.broken()) {
            return false;
        }
        if (element.isApplication() ? !processRuns(pid_)
                                    : !isClientOf(x11_, static_cast<xcb_window_t>(element.id), pid_)) {
            return false;
        }
        std::lock_guard guard(lock_);
        registrations_.emplace(element.id, name);
        return true;
    }

private:
    struct Notice {
        std::string name;
        WindowElement element;
    };
    struct Tracked {
        xcb_window_t topLevel = XCB_WINDOW_NONE;
        std::optional<Rect> frame;
        bool hidden = false;
        std::optional<std::string> title;
    };

    void begin() {
        listener_ = x11_.listen([this](const xcb_generic_event_t& event) { handle(event); });
        for (const xcb_window_t window : x11_.clientList()) {
            if (x11_.windowPid(window) == pid_) {
                track(window);
            } else {
                others_.insert(window);
            }
        }
        if (const auto active = x11_.activeWindow(); active && windows_.count(*active) != 0) {
            focused_ = *active;
        }
    }

    void track(xcb_window_t window) {
        x11_.selectInput(window, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        Tracked tracked;
        tracked.topLevel = topLevelOf(x11_, window);
        if (tracked.topLevel != XCB_WINDOW_NONE && tracked.topLevel != window) {
            x11_.selectInput(tracked.topLevel, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
            topLevels_[tracked.topLevel] = window;
        }
        if (const FrameReading reading = readFrame(x11_, window, tracked.topLevel); reading.settled) {
            tracked.frame = reading.frame;
        }
        tracked.hidden = hiddenState(x11_, window);
        tracked.title = titleOf(x11_, window);
        windows_[window] = std::move(tracked);
    }

    void forget(xcb_window_t window) {
        const auto found = windows_.find(window);
        if (found == windows_.end()) {
            return;
        }
        topLevels_.erase(found->second.topLevel);
        windows_.erase(found);
        if (focused_ == window) {
            focused_.reset();
        }
        send(accessibility::elementDestroyed, window);
    }

    void handle(const xcb_generic_event_t& event) {
        const xcb_ewmh_connection_t& ewmh = x11_.ewmh();
        switch (event.response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (notify.window == x11_.root()) {
                if (notify.atom == ewmh._NET_CLIENT_LIST || notify.atom == ewmh._NET_CLIENT_LIST_STACKING) {
                    refreshClients();
                } else if (notify.atom == ewmh._NET_ACTIVE_WINDOW) {
                    refreshFocus();
                }
                return;
            }
            const auto found = windows_.find(notify.window);
            if (found == windows_.end()) {
                return;
            }
            if (notify.atom == ewmh._NET_WM_STATE) {
                const bool hidden = hiddenState(x11_, notify.window);
                if (hidden != found->second.hidden) {
                    found->second.hidden = hidden;
                    if (hidden && focused_ == notify.window) {
                        // A minimised window is no longer the app's focused one; shown and
                        // active again, it is a focus change.
                        focused_.reset();
                    }
                    send(hidden ? accessibility::windowMiniaturized : accessibility::windowDeminiaturized,
                         notify.window);
                }
            } else if (notify.atom == ewmh._NET_WM_NAME || notify.atom == XCB_ATOM_WM_NAME) {
                auto title = titleOf(x11_, notify.window);
                if (title != found->second.title) {
                    found->second.title = std::move(title);
                    send(accessibility::titleChanged, notify.window);
                }
            } else if (notify.atom == ewmh._NET_FRAME_EXTENTS) {
                reframe(notify.window);
            }
            return;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            if (windows_.count(configure.window) != 0) {
                reframe(configure.window);
            } else if (const auto top = topLevels_.find(configure.window); top != topLevels_.end()) {
                reframe(top->second);
            }
            return;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto& reparent = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            const auto found = windows_.find(reparent.window);
            if (found == windows_.end()) {
                return;
            }
            topLevels_.erase(found->second.topLevel);
            found->second.topLevel = topLevelOf(x11_, reparent.window);
            if (found->second.topLevel != XCB_WINDOW_NONE && found->second.topLevel != reparent.window) {
                x11_.selectInput(found->second.topLevel, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
                topLevels_[found->second.topLevel] = reparent.window;
            }
            reframe(reparent.window);
            return;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            others_.erase(destroyed.window);
            forget(destroyed.window);
            return;
        }
        default:
            return;
        }
    }

    // New clients of the process are created windows; ones gone from the list are destroyed.
    void refreshClients() {
        const std::vector<xcb_window_t> list = x11_.clientList();
        const std::set<xcb_window_t> listed(list.begin(), list.end());
        std::vector<xcb_window_t> gone;
        for (const auto& [window, tracked] : windows_) {
            if (listed.count(window) == 0) {
                gone.push_back(window);
            }
        }
        for (const xcb_window_t window : gone) {
            forget(window);
        }
        std::erase_if(others_, [&](xcb_window_t window) { return listed.count(window) == 0; });
        for (const xcb_window_t window : list) {
            if (windows_.count(window) != 0 || others_.count(window) != 0) {
                continue;
            }
            if (x11_.windowPid(window) != pid_) {
                others_.insert(window);
                continue;
            }
            track(window);
            send(accessibility::windowCreated, window);
        }
        refreshFocus();
    }

    void refreshFocus() {
        const auto active = x11_.activeWindow();
        if (!active || windows_.count(*active) == 0 || focused_ == active) {
            return;
        }
        focused_ = *active;
        send(accessibility::focusedWindowChanged, *active);
    }

    // Moved and resized are told apart by the outer frame, so a manager's redecoration that keeps
    // the frame says nothing; nor do the steps of the manager's own moving of a window (openbox's
    // minimise and restore): only where it settles is compared.
    void reframe(xcb_window_t window) {
        const auto found = windows_.find(window);
        if (found == windows_.end()) {
            return;
        }
        const FrameReading reading = readFrame(x11_, window, found->second.topLevel);
        if (!reading.frame || !reading.settled) {
            return;
        }
        const auto& frame = reading.frame;
        const std::optional<Rect> old = std::exchange(found->second.frame, frame);
        if (!old || old->x != frame->x || old->y != frame->y) {
            send(accessibility::windowMoved, window);
        }
        if (!old || old->width != frame->width || old->height != frame->height) {
            send(accessibility::windowResized, window);
        }
    }

    // An app lists the file it shows a moment after showing it: a window whose document changed
    // with the recent files is told as retitled, as the document comes with the title elsewhere.
    void recheckDocuments() {
        const auto windows = owner_->windows(pid_).value_or(std::vector<WindowElement>{});
        for (const std::uint64_t id : documents_.changed(windows, [this](const WindowElement& window) {
                 return owner_->document(window);
             })) {
            send(accessibility::titleChanged, static_cast<xcb_window_t>(id));
        }
    }

    void send(const char* name, xcb_window_t window) {
        {
            std::lock_guard guard(lock_);
            if (registrations_.count({0, name}) == 0 && registrations_.count({window, name}) == 0) {
                return;
            }
        }
        notices_.emit({name, WindowElement{pid_, window}});
    }

    X11Connection& x11_;
    const int pid_;

    // The event thread's.
    std::map<xcb_window_t, Tracked> windows_;
    std::map<xcb_window_t, xcb_window_t> topLevels_; // a manager's frame -> its client
    std::set<xcb_window_t> others_;                  // clients of other processes, looked at once
    std::optional<xcb_window_t> focused_;

    const X11WindowAccessibility* const owner_;

    std::mutex lock_;
    std::set<std::pair<std::uint64_t, std::string>> registrations_; // (element id, name)
    ShownDocuments documents_;

    Subscription documentsChanged_;

    Subscribers<Notice> notices_;
    Subscription subscription_;
    X11Listener listener_;
};

// ---- X11WindowAccessibility ----

X11WindowAccessibility::X11WindowAccessibility(X11Connection& x11, Settings& settings, const RecentDocuments* documents)
    : X11WindowAccessibility(x11, settings, RestoreLimits{}, documents) {}

X11WindowAccessibility::X11WindowAccessibility(X11Connection& x11, Settings& settings, RestoreLimits limits,
                                               const RecentDocuments* documents)
    : x11_(x11), settings_(settings), limits_(limits), documents_(documents) {
    x11_.run([this] {
        listener_ = x11_.listen(
            [this](const xcb_generic_event_t& event) {
                // A manager that came or went (the connection follows it before handlers run)
                // changes trust.
                const bool managed = x11_.windowManager().has_value();
                if (managed != managed_) {
                    managed_ = managed;
                    trustNotices_.emit({});
                }
                if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
                    return;
                }
                const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
                if (notify.window == x11_.root() && notify.atom == x11_.ewmh()._NET_ACTIVE_WINDOW) {
                    noteActive();
                }
            },
            [this] { trustNotices_.emit({}); });
        managed_ = x11_.windowManager().has_value();
        noteActive();
    });
}

X11WindowAccessibility::~X11WindowAccessibility() { listener_.reset(); }

Availability X11WindowAccessibility::availability() const { return x11_.managedAvailability(); }

bool X11WindowAccessibility::isTrusted() const {
    return settings_.boolean(settingsKeys::windowConsent) == std::optional<bool>(true) &&
           x11_.managedAvailability().available;
}

Subscription X11WindowAccessibility::subscribeTrust(Executor& executor, TrustCallback callback) {
    return trustNotices_.add(executor, [callback = std::move(callback)](const TrustNotice&) { callback(); });
}

void X11WindowAccessibility::requestTrust() {
    // Held while storing, so that two requests at once give one notice.
    std::lock_guard guard(consentLock_);
    if (settings_.boolean(settingsKeys::windowConsent) == std::optional<bool>(true)) {
        return;
    }
    try {
        settings_.set(settingsKeys::windowConsent, true);
    } catch (const SettingsError& error) {
        windowsLog().error("Couldn't keep the window consent: %{public}s", error);
        return;
    }
    trustNotices_.emit({});
}

void X11WindowAccessibility::setMessagingTimeout(double) {}

std::unique_ptr<AccessibilityObserver> X11WindowAccessibility::observe(int pid, Executor& executor,
                                                                       AccessibilityObserver::Callback callback) {
    if (!isTrusted() || !processRuns(pid)) {
        return nullptr;
    }
    return std::make_unique<Observer>(x11_, pid, executor, std::move(callback), this, documents_);
}

bool X11WindowAccessibility::owns(const WindowElement& element) const {
    return !element.isApplication() && isTrusted() && !x11_.broken() &&
           isClientOf(x11_, static_cast<xcb_window_t>(element.id), element.pid);
}

void X11WindowAccessibility::noteActive() {
    const auto active = x11_.activeWindow();
    if (!active) {
        return;
    }
    if (const auto pid = x11_.windowPid(*active)) {
        std::lock_guard guard(lock_);
        lastActive_[*pid] = *active;
    }
}

std::optional<std::vector<WindowElement>> X11WindowAccessibility::windows(int pid) const {
    if (!isTrusted() || !processRuns(pid)) {
        return std::nullopt;
    }
    std::vector<xcb_window_t> clients = x11_.clientList();
    if (x11_.broken()) {
        return std::nullopt;
    }
    std::vector<WindowElement> elements;
    for (auto window = clients.rbegin(); window != clients.rend(); ++window) {
        if (x11_.windowPid(*window) == pid) {
            elements.push_back({pid, *window});
        }
    }
    return elements;
}

std::optional<WindowElement> X11WindowAccessibility::focusedWindow(int pid) const {
    const auto all = windows(pid);
    if (!all || all->empty()) {
        return std::nullopt;
    }
    std::optional<xcb_window_t> last;
    {
        std::lock_guard guard(lock_);
        if (const auto found = lastActive_.find(pid); found != lastActive_.end()) {
            last = found->second;
        }
    }
    if (last) {
        for (const WindowElement& window : *all) {
            if (window.id == *last) {
                return window;
            }
        }
    }
    return all->front();
}

std::optional<std::string> X11WindowAccessibility::subrole(WindowElement element) const {
    if (!owns(element)) {
        return std::nullopt;
    }
    return subroleOf(x11_, static_cast<xcb_window_t>(element.id));
}

std::optional<std::string> X11WindowAccessibility::title(WindowElement element) const {
    if (!owns(element)) {
        return std::nullopt;
    }
    return titleOf(x11_, static_cast<xcb_window_t>(element.id));
}

std::optional<std::string> X11WindowAccessibility::document(WindowElement element) const {
    if (documents_ == nullptr || !owns(element)) {
        return std::nullopt;
    }
    const auto window = static_cast<xcb_window_t>(element.id);
    const auto title = titleOf(x11_, window);
    if (!title || title->empty()) {
        return std::nullopt;
    }
    return documents_->document(ownerOf(x11_, window, element.pid), element.pid, *title);
}

std::optional<Rect> X11WindowAccessibility::frame(WindowElement element) const {
    if (!owns(element)) {
        return std::nullopt;
    }
    const auto window = static_cast<xcb_window_t>(element.id);
    // A window the manager is still moving of its own accord is read once it settled (briefly
    // waited for): a restored window's frame is where it is restored to, never a step of the way.
    const auto deadline = std::chrono::steady_clock::now() + limits_.settle;
    for (;;) {
        const FrameReading reading = readFrame(x11_, window, topLevelOf(x11_, window));
        if (reading.settled || !reading.frame || x11_.broken() || std::chrono::steady_clock::now() >= deadline) {
            return reading.frame;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::optional<bool> X11WindowAccessibility::minimized(WindowElement element) const {
    if (!owns(element)) {
        return std::nullopt;
    }
    return hiddenState(x11_, static_cast<xcb_window_t>(element.id));
}

bool X11WindowAccessibility::clearMaximized(xcb_window_t window) const {
    const xcb_ewmh_connection_t& ewmh = x11_.ewmh();
    const auto enlarged = [&] {
        const auto state = words(x11_, window, ewmh._NET_WM_STATE);
        return std::pair(contains(state, ewmh._NET_WM_STATE_MAXIMIZED_VERT) ||
                             contains(state, ewmh._NET_WM_STATE_MAXIMIZED_HORZ),
                         contains(state, ewmh._NET_WM_STATE_FULLSCREEN));
    };
    const auto [maximized, fullScreen] = enlarged();
    if (maximized) {
        const std::uint32_t data[5] = {stateRemove, ewmh._NET_WM_STATE_MAXIMIZED_VERT,
                                       ewmh._NET_WM_STATE_MAXIMIZED_HORZ, 2, 0};
        if (!x11_.sendRootMessage(window, ewmh._NET_WM_STATE, data)) {
            return false;
        }
    }
    if (fullScreen) {
        const std::uint32_t data[5] = {stateRemove, ewmh._NET_WM_STATE_FULLSCREEN, 0, 2, 0};
        if (!x11_.sendRootMessage(window, ewmh._NET_WM_STATE, data)) {
            return false;
        }
    }
    if (!maximized && !fullScreen) {
        return true;
    }
    // A maximised frame has other decorations (often no borders): the extents a resize is
    // worked out with must be the restored window's, so wait (briefly) for the manager to clear
    // the state and then to change the extents, which it may publish a moment after the state.
    // The extents to see change are those of the moment the state is seen cleared: a maximise
    // still under way when we asked publishes its own extents before the manager restores.
    const auto deadline = std::chrono::steady_clock::now() + limits_.restore;
    std::optional<std::chrono::steady_clock::time_point> cleared;
    Extents atClearing;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (x11_.broken() || now >= deadline) {
            break;
        }
        if (!cleared && enlarged() == std::pair(false, false)) {
            cleared = now;
            atClearing = extentsOf(x11_, window);
        }
        if (cleared && (extentsOf(x11_, window) != atClearing || now >= *cleared + limits_.extents)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return !x11_.broken();
}

bool X11WindowAccessibility::moveResize(WindowElement window, std::optional<std::pair<double, double>> place,
                                        std::optional<std::pair<double, double>> size) {
    if (!owns(window)) {
        return false;
    }
    const auto client = static_cast<xcb_window_t>(window.id);
    if (!clearMaximized(client)) {
        return false;
    }
    std::uint32_t data[5] = {northWestGravity | fromPager, 0, 0, 0, 0};
    if (place) {
        data[0] |= moveX | moveY;
        data[1] = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(place->first)));
        data[2] = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(place->second)));
    }
    if (size) {
        // The manager sizes the client; the frame is the client and the decoration around it.
        const Extents extents = extentsOf(x11_, client);
        data[0] |= sizeWidth | sizeHeight;
        data[3] = static_cast<std::uint32_t>(std::max<std::int64_t>(1, std::llround(size->first) - extents.left - extents.right));
        data[4] = static_cast<std::uint32_t>(std::max<std::int64_t>(1, std::llround(size->second) - extents.top - extents.bottom));
    }
    return x11_.sendRootMessage(client, x11_.ewmh()._NET_MOVERESIZE_WINDOW, data) && x11_.sync();
}

bool X11WindowAccessibility::setSize(WindowElement window, double width, double height) {
    return moveResize(window, std::nullopt, std::pair(width, height));
}

bool X11WindowAccessibility::setPosition(WindowElement window, double x, double y) {
    return moveResize(window, std::pair(x, y), std::nullopt);
}

bool X11WindowAccessibility::setFrame(WindowElement window, Rect frame) {
    return moveResize(window, std::pair(frame.x, frame.y), std::pair(frame.width, frame.height));
}

bool X11WindowAccessibility::closeWindow(WindowElement window) {
    if (!owns(window)) {
        return false;
    }
    const auto client = static_cast<xcb_window_t>(window.id);
    // A manager closes a window that takes no WM_DELETE_WINDOW by killing its client: such a
    // window is left open.
    if (!contains(words(x11_, client, x11_.atom("WM_PROTOCOLS")), x11_.atom("WM_DELETE_WINDOW"))) {
        return false;
    }
    // As a pager asks (source 2), the current time.
    const std::uint32_t data[5] = {XCB_CURRENT_TIME, 2, 0, 0, 0};
    return x11_.sendRootMessage(client, x11_.ewmh()._NET_CLOSE_WINDOW, data) && x11_.sync();
}

} // namespace ostrel
