#pragma once

#include "platform/Availability.hpp"

#include <QObject>

namespace ostrel::ui {

class XSelectionWatch;

// Whether the desktop shows tray icons now, and when that changes. A tray is either a
// StatusNotifierItem host (the name org.kde.StatusNotifierWatcher on the session bus, owned by a
// watcher whose IsStatusNotifierHostRegistered is true) or an X11 tray (an owner of the
// _NET_SYSTEM_TRAY_S<screen> selection). At login the panel often starts after the apps of the
// session, so either may appear, go (a panel restarting) and come back at any time.
//
// It never asks Qt's tray classes: Qt decides once per process, at the first tray icon or
// availability check, whether the D-Bus tray exists, and keeps that answer. Asking before a tray
// is there would tie the process to "no D-Bus tray" for good.
//
// Threading: the GUI thread only; made after the QGuiApplication. The bus is watched without
// blocking: the first answer may come after the constructor returns, through changed().
class TrayPresence final : public QObject {
    Q_OBJECT
public:
    explicit TrayPresence(QObject* parent = nullptr);
    ~TrayPresence() override;

    // Present, "via the StatusNotifierItem watcher" or "via the X11 tray", or why not.
    Availability availability() const;
    bool present() const { return statusNotifierHost_ || xTray(); }

Q_SIGNALS:
    // present() or the way the tray is reached may have changed.
    void changed();

private Q_SLOTS:
    void readHost();
    void hostRegistered();
    void watcherGone();

private:
    bool xTray() const;
    void setHost(bool registered);

    XSelectionWatch* xTray_ = nullptr;
    bool busConnected_ = false;
    bool statusNotifierHost_ = false;
    int reads_ = 0; // the newest host read, so an older answer arriving late is dropped
};

} // namespace ostrel::ui
