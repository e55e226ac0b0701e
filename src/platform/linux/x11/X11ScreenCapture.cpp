/*
 * Takes screenshots of an X display by reading the root window's pixels and listing the areas of
 * windows that must be hidden. capture() gathers the pids to hide (this process and every running
 * app on the request's exclusion list), finds the root's screen and pixel format, and clips the
 * requested screen to the root. It then grabs the server, lists those pids' windows (managed
 * frames and override-redirect pop-ups) and reads the pixels in bands. PixelFormat turns each raw
 * pixel into 8-bit red, green and blue.
 */
#include "platform/linux/x11/X11ScreenCapture.hpp"

#include "platform/Logs.hpp"
#include "platform/SettingsError.hpp"
#include "platform/SettingsKeys.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>

namespace ostrel {

namespace {

// At most this many bytes of pixels in one GetImage reply: a big screen is read in bands.
constexpr std::size_t bandBytes = 4u << 20;

// Holds the server for this connection alone while it lives.
class ServerGrab {
public:
    explicit ServerGrab(xcb_connection_t* connection) : connection_(connection) { xcb_grab_server(connection_); }
    // The flush sends the ungrab at once; without it the ungrab would only be queued and the
    // server would stay held until this connection next sent something.
    ~ServerGrab() {
        xcb_ungrab_server(connection_);
        xcb_flush(connection_);
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    xcb_connection_t* connection_;
};

// How the root's pixels are laid out in a ZPixmap image.
struct PixelFormat {
    int bitsPerPixel = 0;
    bool bigEndian = false;
    // Red, green and blue, in that order, as colour() writes them out.
    std::uint32_t masks[3] = {};

    // Builds the pixel's value from its bytes in the server's byte order (big-endian 0x12 0x34
    // gives 0x1234), then scales each masked field to 0–255. With a 5-6-5 green mask 0x07E0 the
    // shift is 5 and max is 63, so a field of 32 becomes 32 * 255 / 63 = 129.
    ScreenImage::Colour colour(const std::uint8_t* at) const {
        const int bytes = bitsPerPixel / 8;
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const int shift = bigEndian ? (bytes - 1 - i) * 8 : i * 8;
            value |= static_cast<std::uint32_t>(at[i]) << shift;
        }
        std::uint8_t channels[3];
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t mask = masks[c];
            // rootScreen refuses any zero mask, so this shift and the division by max are defined.
            const std::uint32_t max = mask >> std::countr_zero(mask);
            channels[c] = static_cast<std::uint8_t>(((value & mask) >> std::countr_zero(mask)) * 255u / max);
        }
        return {channels[0], channels[1], channels[2]};
    }
};

struct RootScreen {
    const xcb_screen_t* screen = nullptr;
    PixelFormat format;
};

// Throws unless the given root belongs to one of the setup's screens and its format is 16, 24 or
// 32 bits per pixel with three non-zero colour masks. Bits per pixel come from the pixmap format
// of the root's depth; the masks come from the root visual.
RootScreen rootScreen(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    RootScreen found;
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem > 0; xcb_screen_next(&screens)) {
        if (screens.data->root == root) {
            found.screen = screens.data;
        }
    }
    if (found.screen == nullptr) {
        throw ScreenCaptureError("the X display has no such screen");
    }
    const std::uint8_t depth = found.screen->root_depth;
    const xcb_format_t* formats = xcb_setup_pixmap_formats(setup);
    for (int i = 0; i < xcb_setup_pixmap_formats_length(setup); ++i) {
        if (formats[i].depth == depth) {
            found.format.bitsPerPixel = formats[i].bits_per_pixel;
        }
    }
    for (auto depths = xcb_screen_allowed_depths_iterator(found.screen); depths.rem > 0; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == found.screen->root_visual) {
                found.format.masks[0] = visuals.data->red_mask;
                found.format.masks[1] = visuals.data->green_mask;
                found.format.masks[2] = visuals.data->blue_mask;
            }
        }
    }
    // Applies to the bytes of every ZPixmap reply read with this format.
    found.format.bigEndian = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    const int bits = found.format.bitsPerPixel;
    const bool trueColour = std::ranges::all_of(found.format.masks, [](std::uint32_t mask) { return mask != 0; });
    if ((bits != 16 && bits != 24 && bits != 32) || !trueColour) {
        throw ScreenCaptureError("the X display's colour depth (" + std::to_string(depth) + ") is not read here");
    }
    return found;
}

// The screen's pixels in area (root coordinates, on the root).
ScreenImage readRoot(xcb_connection_t* connection, xcb_window_t root, const PixelFormat& format, int x, int y,
                     int width, int height) {
    // The rows of the result hold 3 bytes per pixel; rows the loop never reaches would stay at the
    // default colour.
    ScreenImage image = ScreenImage::filled(width, height, {});
    // Assumes at most 4 bytes per pixel: a 3840-pixel-wide area gives 4194304 / 15360 = 273 rows
    // per band. At least one row is read even when a single row exceeds the limit.
    const int bandRows = std::max(1, static_cast<int>(bandBytes / (static_cast<std::size_t>(width) * 4)));
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        ReplyPtr<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y + top), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(rows), ~0u),
            nullptr));
        if (!reply) {
            throw ScreenCaptureError("the X server did not give the screen's pixels");
        }
        const std::uint8_t* data = xcb_get_image_data(reply.get());
        const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
        // Scanlines may be padded, so the stride comes from the reply's length divided by its rows
        // rather than from the width.
        const std::size_t stride = length / static_cast<std::size_t>(rows);
        const std::size_t pixelBytes = static_cast<std::size_t>(format.bitsPerPixel / 8);
        // Without this check the loops below could read past the end of the reply's data.
        if (stride < pixelBytes * static_cast<std::size_t>(width)) {
            throw ScreenCaptureError("the X server gave fewer pixels than asked for");
        }
        for (int row = 0; row < rows; ++row) {
            const std::uint8_t* source = data + static_cast<std::size_t>(row) * stride;
            std::uint8_t* target = image.rgb.data() + static_cast<std::size_t>(top + row) * static_cast<std::size_t>(width) * 3;
            for (int column = 0; column < width; ++column) {
                const ScreenImage::Colour colour = format.colour(source + static_cast<std::size_t>(column) * pixelBytes);
                target[column * 3] = colour.red;
                target[column * 3 + 1] = colour.green;
                target[column * 3 + 2] = colour.blue;
            }
        }
    }
    return image;
}

// False when the window has no attributes reply, for instance when it no longer exists;
// overrideRedirect is only written when a reply came.
bool viewable(xcb_connection_t* connection, xcb_window_t window, bool* overrideRedirect = nullptr) {
    ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    if (!attributes) {
        return false;
    }
    if (overrideRedirect != nullptr) {
        *overrideRedirect = attributes->override_redirect != 0;
    }
    return attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Null when the server gives no reply, as for a window that is gone.
ReplyPtr<xcb_get_geometry_reply_t> geometry(xcb_connection_t* connection, xcb_window_t window) {
    return ReplyPtr<xcb_get_geometry_reply_t>(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
}

// The outer frame of a managed window in root coordinates: the client with its border and the
// manager's decoration (_NET_FRAME_EXTENTS) around it.
std::optional<Rect> managedFrame(const X11Connection& x11, xcb_window_t client) {
    // The translated origin is the client's inside corner, so the border and the left and top
    // extents are subtracted. A 640x480 client at (100, 50) with border 1 and extents 2, 2, 24, 2
    // gives the frame {97, 25, 646, 508}.
    xcb_connection_t* connection = x11.connection();
    const auto shape = geometry(connection, client);
    ReplyPtr<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, client, x11.root(), 0, 0), nullptr));
    if (!shape || !origin) {
        return std::nullopt;
    }
    double extents[4] = {}; // left, right, top, bottom
    const auto property = x11.property(client, x11.ewmh()._NET_FRAME_EXTENTS, 16);
    // Without a four-word 32-bit extents property the extents stay zero and the frame is the
    // client with its border.
    if (property && property->format == 32 && property->bytes.size() >= 16) {
        std::uint32_t values[4];
        std::memcpy(values, property->bytes.data(), sizeof values);
        for (int i = 0; i < 4; ++i) {
            extents[i] = values[i];
        }
    }
    const double border = shape->border_width;
    return Rect{origin->dst_x - border - extents[0], origin->dst_y - border - extents[2],
                shape->width + 2 * border + extents[0] + extents[1], shape->height + 2 * border + extents[2] + extents[3]};
}

// Every shown window of the processes in pids, in root coordinates.
std::vector<Rect> windowsOf(const X11Connection& x11, const std::set<int>& pids) {
    xcb_connection_t* connection = x11.connection();
    std::vector<Rect> areas;
    // A window whose pid is unknown is never counted as one of theirs.
    const auto ofThem = [&](xcb_window_t window) {
        const auto pid = x11.windowPid(window);
        return pid && pids.contains(*pid);
    };
    for (const xcb_window_t client : x11.clientList()) {
        if (ofThem(client) && viewable(connection, client)) {
            if (const auto frame = managedFrame(x11, client)) {
                areas.push_back(*frame);
            }
        }
    }
    // Windows the manager never sees: menus, tooltips, pop-ups, straight on the root.
    ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, x11.root()), nullptr));
    if (!tree) {
        throw ScreenCaptureError("the X server did not list its windows");
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        bool unmanaged = false;
        // viewable() runs first because it also reads override_redirect; only windows outside the
        // manager's control are added here.
        if (viewable(connection, children[i], &unmanaged) && unmanaged && ofThem(children[i])) {
            if (const auto shape = geometry(connection, children[i])) {
                const double border = shape->border_width;
                // A root child's geometry is already in root coordinates, with x and y at the
                // outer corner of its border.
                areas.push_back({static_cast<double>(shape->x), static_cast<double>(shape->y),
                                 shape->width + 2 * border, shape->height + 2 * border});
            }
        }
    }
    return areas;
}

} // namespace

X11ScreenCapture::X11ScreenCapture(X11Connection& x11, const Workspace& workspace, const Displays& displays,
                                   Settings& settings)
    : x11_(x11), workspace_(workspace), displays_(displays), settings_(settings) {}

Availability X11ScreenCapture::availability() const { return x11_.managedAvailability(); }

bool X11ScreenCapture::isAllowed() const {
    return settings_.boolean(settingsKeys::screenConsent) == std::optional<bool>(true);
}

// The lock makes the check and the store one step, so two requests at once store the consent only
// once. A failed store leaves the setting as it was.
void X11ScreenCapture::requestAccess() {
    std::lock_guard guard(consentLock_);
    if (isAllowed()) {
        return;
    }
    try {
        settings_.set(settingsKeys::screenConsent, true);
    } catch (const SettingsError& error) {
        screenshotLog().error("Couldn't keep the screen consent: %{public}s", error);
    }
}

ScreenCapture::Picture X11ScreenCapture::capture(const ScreenshotRequest& request) const {
    xcb_connection_t* connection = x11_.connection();
    if (connection == nullptr || x11_.broken()) {
        throw ScreenCaptureError("the X display cannot be reached");
    }
    // This process's own windows are always hidden.
    std::set<int> pids{workspace_.ownPid()};
    for (const RunningApp& app : workspace_.runningApps()) {
        if (request.exclusions.contains(app.bundleID)) {
            pids.insert(app.pid);
        }
    }
    const RootScreen root = rootScreen(connection, x11_.root());
    // Window space is the root's: the first screen's top-left is the origin, y downward.
    const Rect whole{0, 0, static_cast<double>(root.screen->width_in_pixels),
                     static_cast<double>(root.screen->height_in_pixels)};
    // Without a screen listed for the request, the whole root is read.
    const Rect chosen = chosenScreen(displays_.screens(), request.display).value_or(whole);
    // The screen is clipped to the root: a screen of {1920, 0, 1920, 1080} on a 3840x1080 root
    // gives left 1920 and right 3840. right and bottom are clamped from left and top, so the size
    // is never negative.
    const int left = std::clamp(static_cast<int>(chosen.x), 0, static_cast<int>(whole.width));
    const int top = std::clamp(static_cast<int>(chosen.y), 0, static_cast<int>(whole.height));
    const int right = std::clamp(static_cast<int>(chosen.x + chosen.width), left, static_cast<int>(whole.width));
    const int bottom = std::clamp(static_cast<int>(chosen.y + chosen.height), top, static_cast<int>(whole.height));
    // A screen lying entirely outside the root leaves nothing to read.
    if (right == left || bottom == top) {
        throw ScreenCaptureError("the screen lies outside the X display");
    }

    Picture picture;
    {
        // The grab ends with this scope, before the picture is returned, and also when windowsOf
        // or readRoot throws.
        const ServerGrab grab(connection);
        for (const Rect& area : windowsOf(x11_, pids)) {
            // Window areas are moved into the image's coordinates but not clipped; an area may
            // reach beyond the image.
            picture.hidden.push_back({area.x - left, area.y - top, area.width, area.height});
        }
        picture.image = readRoot(connection, x11_.root(), root.format, left, top, right - left, bottom - top);
    }
    return picture;
}

} // namespace ostrel
