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

#include <xcb/xcb.h>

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
