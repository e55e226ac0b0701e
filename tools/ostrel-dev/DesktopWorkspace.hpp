#pragma once

#include "platform/linux/dbus/QtCore.hpp"
#include "app/ai/InstalledApps.hpp"
#include "platform/AppInfo.hpp"
#include "platform/linux/dbus/BusThread.hpp"
#include "platform/linux/wayland/CompositorLink.hpp"
#include "platform/linux/wayland/CompositorWorkspace.hpp"
#include "platform/linux/xdg/DesktopAppIndex.hpp"
#include "platform/linux/xdg/MimeAssociations.hpp"
#include "platform/linux/x11/X11Connection.hpp"
#include "platform/linux/x11/X11Workspace.hpp"
#include "platform/linux/xdg/XdgOpener.hpp"

#include <QDBusConnection>

#include <chrono>
#include <memory>
#include <optional>

namespace ostrel::dev {

// Our compositor helper on the session bus of a Wayland session, as the platform reaches it.
struct CompositorDesktop {
    explicit CompositorDesktop(const AppInfo::Environment& environment)
        : session(connect(environment)), link(bus, BusLink(session, "the session bus does not answer")) {
        link.waitForFirstAnswer(std::chrono::seconds(3));
    }
    ~CompositorDesktop() { QDBusConnection::disconnectFromBus(QStringLiteral("ostrel-dev-session")); }

    static QDBusConnection connect(const AppInfo::Environment& environment) {
        const auto address = AppInfo::nonEmpty(environment, "DBUS_SESSION_BUS_ADDRESS");
        if (!address) {
            return QDBusConnection(QStringLiteral("ostrel-dev-no-session"));
        }
        return QDBusConnection::connectToBus(QString::fromStdString(*address), QStringLiteral("ostrel-dev-session"));
    }

    QtCore qt{"ostrel-dev"};
    BusThread bus;
    QDBusConnection session;
    CompositorLink link;
};

// The workspace of the environment's session and what it is built on, as the platform builds
// them: the X11 one, or in a Wayland session the one our compositor helper serves (which starts
// apps through the windowless X11 one). Each says why not when it cannot be used.
struct DesktopWorkspace {
    explicit DesktopWorkspace(const AppInfo::Environment& environment)
        : index(InstalledApps::folders(environment), environment("LANG").value_or("")),
          associations(index, environment), opener(environment) {
        const X11Connection::Display display = X11Connection::displayFrom(environment);
        connection = display.name ? std::make_unique<X11Connection>(*display.name)
                                  : X11Connection::unavailable(display.reason);
        x11 = std::make_unique<X11Workspace>(*connection, X11Workspace::sourcesFrom(index, associations), opener,
                                             environment);
        if (X11Connection::waylandSession(environment)) {
            compositor = std::make_unique<CompositorDesktop>(environment);
            apps = std::make_unique<CompositorWorkspace>(compositor->link, *x11, [this] { return index.current(); },
                                                         environment);
        }
    }

    Workspace& workspace() { return apps ? static_cast<Workspace&>(*apps) : *x11; }
    // quit(pid) with how many windows took the request.
    X11Workspace::QuitAsked quitApp(int pid) { return apps ? apps->quitApp(pid) : x11->quitApp(pid); }

    DesktopAppIndex index;
    MimeAssociations associations;
    XdgOpener opener;
    std::unique_ptr<X11Connection> connection;
    std::unique_ptr<X11Workspace> x11;
    std::unique_ptr<CompositorDesktop> compositor; // Wayland only
    std::unique_ptr<CompositorWorkspace> apps;     // Wayland only
};

} // namespace ostrel::dev
