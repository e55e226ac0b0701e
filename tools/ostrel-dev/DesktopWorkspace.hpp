#pragma once

#include "app/ai/InstalledApps.hpp"
#include "platform/AppInfo.hpp"
#include "platform/linux/DesktopAppIndex.hpp"
#include "platform/linux/MimeAssociations.hpp"
#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11Workspace.hpp"
#include "platform/linux/XdgOpener.hpp"

#include <memory>

namespace ostrel::dev {

// The X11 workspace of the environment's session and what it is built on, as the platform builds
// them; the connection says why not when there is no X11 session.
struct DesktopWorkspace {
    explicit DesktopWorkspace(const AppInfo::Environment& environment)
        : index(InstalledApps::folders(environment), environment("LANG").value_or("")),
          associations(index, environment), opener(environment) {
        const X11Connection::Display display = X11Connection::displayFrom(environment);
        connection = display.name ? std::make_unique<X11Connection>(*display.name)
                                  : X11Connection::unavailable(display.reason);
        workspace = std::make_unique<X11Workspace>(*connection, X11Workspace::sourcesFrom(index, associations), opener,
                                                   environment);
    }

    DesktopAppIndex index;
    MimeAssociations associations;
    XdgOpener opener;
    std::unique_ptr<X11Connection> connection;
    std::unique_ptr<X11Workspace> workspace;
};

} // namespace ostrel::dev
