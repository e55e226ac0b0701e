/*
 * Gives the application its name, desktop file name and window icon once, and on X11 also installs
 * an event filter on the application that writes the desktop id onto each top-level window as Qt
 * makes its native surface. The filter is parented to qApp, so it lives as long as the
 * application. The static flag in apply makes later calls return before a second filter could be
 * installed.
 */
#include "ui/shell/DesktopIdentity.hpp"

#include "ui/XAtom.hpp"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPlatformSurfaceEvent>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace ostrel::ui::DesktopIdentity {
namespace {

// Writes the id on each top-level X11 window as its native window is made, before it is mapped,
// so the window manager reads it with the window's first appearance.
class X11Marker final : public QObject {
public:
    // Both property names and the UTF8_STRING type are interned once, here. Any of them that
    // equals XCB_ATOM_NONE makes mark skip that write.
    explicit X11Marker(xcb_connection_t* connection)
        : QObject(qApp), connection_(connection), utf8_(internAtom(connection, "UTF8_STRING")),
          names_{internAtom(connection, "_GTK_APPLICATION_ID"), internAtom(connection, "_KDE_NET_WM_DESKTOP_FILE")} {}

    // Installed on the application, the filter sees every object's events. It acts only on
    // SurfaceCreated and returns false, so the window still gets the event and Qt handles it as
    // usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceCreated) {
            // Only parentless QWindows are marked; child windows and any other watched object pass
            // through.
            if (auto* window = qobject_cast<QWindow*>(watched); window != nullptr && window->parent() == nullptr) {
                mark(static_cast<xcb_window_t>(window->winId()));
            }
        }
        return false;
    }

private:
    // Replaces each property with the id as 8-bit UTF8_STRING data of id.size() bytes, with no
    // trailing NUL. The flush sends the requests at once, so they reach the server before the
    // window is mapped.
    void mark(xcb_window_t window) const {
        const std::string_view id(desktopID);
        for (const xcb_atom_t name : names_) {
            if (name == XCB_ATOM_NONE || utf8_ == XCB_ATOM_NONE) continue;
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, name, utf8_, 8,
                                static_cast<std::uint32_t>(id.size()), id.data());
        }
        xcb_flush(connection_);
    }

    xcb_connection_t* connection_;
    xcb_atom_t utf8_;
    xcb_atom_t names_[2];
};

} // namespace

void apply(QApplication& application) {
    // A plain static with no lock: this relies on the GUI-thread-only rule.
    static bool applied = false;
    if (applied) return;
    applied = true;
    // The X11 class is the application name: "Ostrel", the entry's StartupWMClass.
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(desktopID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/AppIcon/org.ostrel.Ostrel.svg")));
    // Null when the platform is not X11, for example on Wayland, where the desktop file name alone
    // carries the id.
    const auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>();
    if (x11 != nullptr && x11->connection() != nullptr) {
        application.installEventFilter(new X11Marker(x11->connection()));
    }
}

} // namespace ostrel::ui::DesktopIdentity
