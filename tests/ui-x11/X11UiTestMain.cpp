// Windows on a real X server: a virtual display with openbox of the tests' own (never the user's),
// and the QApplication on it through Qt's xcb platform. Listing the tests starts no display.

#include "X11Desktop.hpp"

#include "ui/Application.hpp"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "support/TestDeadline.hpp"

#include <chrono>
#include <thread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace ostrel::test {

namespace {
ManagedDisplay* desktop = nullptr;
}

ManagedDisplay& x11Desktop() {
    if (desktop == nullptr) throw std::logic_error("no X11 desktop: the tests' main makes it");
    return *desktop;
}

void paintWallpaper(QRgb colour) {
    ManagedDisplay& display = x11Desktop();
    xcb_connection_t* c = display.connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, display.root(), screen->width_in_pixels, screen->height_in_pixels);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t pixel = colour & 0xffffffu;
    xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &pixel);
    const xcb_rectangle_t all{0, 0, screen->width_in_pixels, screen->height_in_pixels};
    xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);
    xcb_free_gc(c, gc);
    xcb_change_window_attributes(c, display.root(), XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, display.root(), display.atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 32,
                        1, &pixmap);
    xcb_clear_area(c, 0, display.root(), 0, 0, 0, 0);
    // The pixmap stays: the root and the compositor paint from it for the rest of the run.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

QImage screenImage() {
    ManagedDisplay& display = x11Desktop();
    xcb_connection_t* c = display.connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, display.root(), 0, 0,
                                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u),
                            nullptr),
        &std::free);
    if (!reply || xcb_get_image_data_length(reply.get()) < width * height * 4) return {};
    // Xvfb's default visual: 24 bits of colour in 32-bit pixels, as QImage's RGB32.
    QImage image(xcb_get_image_data(reply.get()), width, height, width * 4, QImage::Format_RGB32);
    return image.copy();
}

void keepShot(const QImage& image, const std::string& name) {
    const char* folder = std::getenv("OSTREL_TEST_SHOTS");
    if (folder == nullptr || *folder == '\0') return;
    QDir().mkpath(QString::fromUtf8(folder));
    image.save(QDir(QString::fromUtf8(folder)).filePath(QString::fromStdString(name) + ".png"));
}

std::optional<QRect> shownAt(xcb_window_t window) {
    xcb_connection_t* c = x11Desktop().connection();
    const auto attributes = std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)>(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    const auto geometry = std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)>(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    const auto onRoot = std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)>(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, x11Desktop().root(), 0, 0), nullptr),
        &std::free);
    if (!attributes || !geometry || !onRoot || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
        return std::nullopt;
    }
    return QRect(onRoot->dst_x, onRoot->dst_y, geometry->width, geometry->height);
}

void pointerTo(QPoint at) {
    xcb_connection_t* c = x11Desktop().connection();
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x11Desktop().root(), std::int16_t(at.x()),
                        std::int16_t(at.y()), 0);
    xcb_flush(c);
}

void firstButton(bool press) {
    xcb_connection_t* c = x11Desktop().connection();
    xcb_test_fake_input(c, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, x11Desktop().root(), 0,
                        0, 0);
    xcb_flush(c);
}

void managerCaughtUp() {
    ManagedDisplay& display = x11Desktop();
    xcb_connection_t* c = display.connection();
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, display.root(), -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t extents = display.atom("_NET_FRAME_EXTENTS");
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = probe;
    message.type = display.atom("_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(c, 0, display.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + testDeadline(std::chrono::seconds(10));
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, probe, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr),
            &std::free);
        answered = reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 16;
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a poll, not a wait for time
    }
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    if (!answered) throw std::runtime_error("the window manager did not answer _NET_REQUEST_FRAME_EXTENTS");
}

} // namespace ostrel::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    ostrel::test::ManagedDisplay display;
    ostrel::test::desktop = &display;
    std::string name = display.name();
    std::vector<char*> arguments{argv[0], const_cast<char*>("-platform"), const_cast<char*>("xcb"),
                                 const_cast<char*>("-display"), name.data()};
    int count = static_cast<int>(arguments.size());
    int status = 0;
    {
        QApplication application(count, arguments.data());
        ostrel::ui::prepareApplication(application);
        status = RUN_ALL_TESTS();
    }
    ostrel::test::desktop = nullptr;
    return status;
}
