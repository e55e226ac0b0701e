/*
 * Builds the Screen list from a fresh RandR monitors query on each call and turns X events into
 * change notices. screens() gathers one Monitor per active monitor, moves the primary to the
 * front, clips each to the current desktop's work area and flips both frames into the main
 * monitor's bottom-left space. The constructor registers handle() and selects root and RandR
 * events; handle() emits an empty ScreensChanged, leaving subscribers to read screens() again.
 * Without a live connection with RandR nothing is registered and screens() returns empty.
 */
#include "platform/linux/x11/RandRDisplays.hpp"

#include "platform/linux/x11/Edid.hpp"
#include "platform/linux/PanelNames.hpp"

#include <xcb/randr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace ostrel {

namespace {

// EDIDs are 128 bytes per block and at most 256 blocks; the request counts 32-bit units.
constexpr std::uint32_t edidMaxUnits = 256 * 128 / 4;

// One active monitor as the server gives it, in the server's top-left space.
struct Monitor {
    // screens() sets it for every monitor: the first output's XID, or else the monitor's name
    // atom.
    std::optional<std::uint32_t> id;
    std::optional<std::string> uuid;
    std::string name;
    bool builtin = false;
    bool primary = false;
    Rect rect;
};

// The overlap of two rects, absent when they only touch or lie apart; e.g. {0,0,100,100} and
// {50,20,100,100} give {50,20,50,80}.
std::optional<Rect> intersection(const Rect& a, const Rect& b) {
    const double left = std::max(a.x, b.x);
    const double top = std::max(a.y, b.y);
    const double right = std::min(a.x + a.width, b.x + b.width);
    const double bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) {
        return std::nullopt;
    }
    return Rect{left, top, right - left, bottom - top};
}

// Absent when no reply comes; the reply's name is not NUL-terminated, so its length is passed
// explicitly.
std::optional<std::string> atomName(xcb_connection_t* connection, xcb_atom_t atom) {
    ReplyPtr<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

std::optional<std::string> outputName(xcb_connection_t* connection, xcb_randr_output_t output) {
    ReplyPtr<xcb_randr_get_output_info_reply_t> reply(xcb_randr_get_output_info_reply(
        connection, xcb_randr_get_output_info(connection, output, XCB_CURRENT_TIME), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(reply.get())),
                       static_cast<std::size_t>(xcb_randr_get_output_info_name_length(reply.get())));
}

// The output's EDID, when it has a valid one.
std::optional<Edid> outputEdid(xcb_connection_t* connection, xcb_randr_output_t output, xcb_atom_t edidAtom) {
    if (edidAtom == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    // Reads from offset 0, any type, up to edidMaxUnits units (enough for the largest EDID),
    // without deleting the property.
    ReplyPtr<xcb_randr_get_output_property_reply_t> reply(xcb_randr_get_output_property_reply(
        connection,
        xcb_randr_get_output_property(connection, output, edidAtom, XCB_ATOM_ANY, 0, edidMaxUnits, 0, 0),
        nullptr));
    // An EDID is a byte array: any other format, or an empty value, counts as no EDID; num_items
    // then counts bytes.
    if (!reply || reply->format != 8 || reply->num_items == 0) {
        return std::nullopt;
    }
    const auto* data = xcb_randr_get_output_property_data(reply.get());
    try {
        return Edid(std::span<const std::uint8_t>(data, reply->num_items));
    } catch (const EdidError&) {
        // A damaged EDID identifies nothing: the monitor's own name stands in.
        return std::nullopt;
    }
}

// Copies a format-32 property into 32-bit values; any other format, or fewer than four bytes,
// gives empty, and trailing bytes short of a whole value are dropped.
std::vector<std::uint32_t> cardinals(const std::optional<X11Connection::Property>& property) {
    std::vector<std::uint32_t> values;
    if (!property || property->format != 32 || property->bytes.size() < 4) {
        return values;
    }
    values.resize(property->bytes.size() / 4);
    std::memcpy(values.data(), property->bytes.data(), values.size() * 4);
    return values;
}

} // namespace

RandRDisplays::RandRDisplays(X11Connection& connection) : x_(connection) {
    if (x_.connection() == nullptr || x_.broken() || x_.randrFirstEvent() == 0) {
        return;
    }
    workArea_ = x_.atom("_NET_WORKAREA");
    currentDesktop_ = x_.atom("_NET_CURRENT_DESKTOP");
    listener_ = x_.listen([this](const xcb_generic_event_t& event) { handle(event); });
    // A monitor defined or deleted by a client comes only as the root's ConfigureNotify.
    x_.selectInput(x_.root(), XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    // Output property changes cover a monitor swapped on the same connector (a new EDID).
    xcb_randr_select_input(x_.connection(), x_.root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE
                               | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY);
    x_.sync();
}

RandRDisplays::~RandRDisplays() { listener_.reset(); }

Availability RandRDisplays::availability() const {
    Availability reachable = x_.availability();
    if (!reachable.available) {
        return reachable;
    }
    if (x_.randrFirstEvent() == 0) {
        return Availability::no("the X display has no RandR 1.5");
    }
    return Availability::yes(reachable.via + ", RandR");
}

void RandRDisplays::handle(const xcb_generic_event_t& event) {
    // The top bit marks an event sent by another client; masking it treats those like the server's
    // own.
    const std::uint8_t type = event.response_type & 0x7F;
    const std::uint8_t randr = x_.randrFirstEvent();
    // RandR events are numbered from the extension's first event code: ScreenChangeNotify, and
    // RRNotify, which carries the output, CRTC and output property kinds.
    if (type == randr + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randr + XCB_RANDR_NOTIFY) {
        notices_.emit({});
        return;
    }
    if (type == XCB_CONFIGURE_NOTIFY) {
        if (reinterpret_cast<const xcb_configure_notify_event_t&>(event).window == x_.root()) {
            notices_.emit({});
        }
        return;
    }
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (notify.window == x_.root() && (notify.atom == workArea_ || notify.atom == currentDesktop_)) {
            notices_.emit({});
        }
    }
}

std::vector<Screen> RandRDisplays::screens() const {
    xcb_connection_t* connection = x_.connection();
    if (connection == nullptr || x_.broken() || x_.randrFirstEvent() == 0) {
        return {};
    }
    // The final 1 asks for active monitors only.
    ReplyPtr<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, x_.root(), 1), nullptr));
    if (!reply) {
        return {};
    }
    const xcb_atom_t edidAtom = x_.atom("EDID");
    std::vector<Monitor> monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& info = *it.data;
        Monitor monitor;
        monitor.primary = info.primary != 0;
        monitor.rect = {static_cast<double>(info.x), static_cast<double>(info.y), static_cast<double>(info.width),
                        static_cast<double>(info.height)};
        std::optional<Edid> edid;
        // A monitor spanning several outputs is identified and named by its first output only.
        if (info.nOutput > 0) {
            const xcb_randr_output_t output = xcb_randr_monitor_info_outputs(&info)[0];
            monitor.id = output;
            monitor.builtin = isBuiltinPanel(outputName(connection, output).value_or(""));
            edid = outputEdid(connection, output, edidAtom);
        } else {
            // A monitor with no outputs has its name atom as its id, and never has a uuid or the
            // built-in flag.
            monitor.id = info.name;
        }
        const std::optional<std::string> edidName = edid ? edid->name() : std::nullopt;
        monitor.uuid = edid ? std::optional(edid->uuid()) : std::nullopt;
        // Name priority: the EDID's name descriptor, then the monitor's atom name, then empty.
        monitor.name = edidName ? *edidName : atomName(connection, info.name).value_or("");
        monitors.push_back(std::move(monitor));
    }
    if (monitors.empty()) {
        return {};
    }
    // Primaries go to the front, the server's order otherwise kept; with no primary the server's
    // first monitor becomes the main one (i == 0 below).
    std::stable_partition(monitors.begin(), monitors.end(), [](const Monitor& monitor) { return monitor.primary; });

    // The window manager's work area of the current desktop (one x, y, width, height per desktop);
    // a session with one desktop may leave the current one unset.
    std::optional<Rect> workArea;
    const std::vector<std::uint32_t> areas = cardinals(x_.property(x_.root(), workArea_));
    const std::vector<std::uint32_t> current = cardinals(x_.property(x_.root(), currentDesktop_));
    // An unset current desktop means desktop 0; a desktop past the listed areas, or no
    // _NET_WORKAREA, leaves no work area. E.g. desktop 1 with 8 values reads values 4 to 7.
    const std::size_t desktop = current.empty() ? 0 : current.front();
    if (desktop < areas.size() / 4) {
        const std::uint32_t* area = areas.data() + desktop * 4;
        // x and y go through int32 so that negative coordinates survive; width and height stay
        // unsigned.
        workArea = Rect{static_cast<double>(static_cast<std::int32_t>(area[0])),
                        static_cast<double>(static_cast<std::int32_t>(area[1])), static_cast<double>(area[2]),
                        static_cast<double>(area[3])};
    }

    // Bottom-left space: the main monitor's bottom edge is y = 0, y grows upward.
    const double height = monitors.front().rect.height;
    // With the main height H = 1080, a monitor at y = 0 of height 1080 lands at y = 0, and one
    // below it at y = 1080 of height 768 lands at 1080 - 1848 = -768.
    const auto flipped = [height](const Rect& rect) {
        return Rect{rect.x, height - (rect.y + rect.height), rect.width, rect.height};
    };
    std::vector<Screen> screens;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        Monitor& monitor = monitors[i];
        // A work area that misses this monitor says nothing about it (a manager that counts only
        // some monitors): the whole monitor is usable rather than none of it.
        const std::optional<Rect> usable = workArea ? intersection(monitor.rect, *workArea) : std::nullopt;
        // The usable frame is flipped about the same height, so it stays inside its flipped
        // monitor; moving uuid and name out is harmless, as monitors is not read again.
        screens.push_back({monitor.id, std::move(monitor.uuid), std::move(monitor.name), flipped(monitor.rect),
                           monitor.builtin, i == 0, flipped(usable.value_or(monitor.rect))});
    }
    return screens;
}

Subscription RandRDisplays::subscribe(Executor& executor, Callback callback) {
    // The notice carries nothing the callback needs, so the caller's no-argument callback is
    // wrapped to ignore it.
    return notices_.add(executor, [callback = std::move(callback)](const ScreensChanged&) { callback(); });
}

} // namespace ostrel
