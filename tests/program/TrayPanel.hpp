#pragma once

#include "support/FakeBusService.hpp"

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <map>
#include <string>

namespace ostrel::test {

// A desktop panel's side of the StatusNotifierItem protocol on a test's private bus: a
// StatusNotifierWatcher of its own, with a host registered, that tray icons register with, and a
// connection of its own that reads an icon's exported menu and clicks its entries as a panel does.
// The watcher comes up when this is made, so a test can have the panel start after the application
// as at a login.
//
// Threading: the test's thread, which runs the Qt event loop the fake service answers on.
class TrayPanel {
public:
    explicit TrayPanel(const std::string& address);
    ~TrayPanel();

    TrayPanel(const TrayPanel&) = delete;
    TrayPanel& operator=(const TrayPanel&) = delete;

    FakeBusService& watcher() { return watcher_; }

    // Waits up to limit (scaled) for an icon to register, the first after `seen` registrations;
    // gives its service name, or an empty one.
    QString waitForItem(std::chrono::milliseconds limit, int seen = 0);
    // How many times icons registered so far.
    int registrations() const;
    // The item's exported menu as a panel reads it: each visible top-level entry's label and id.
    std::map<std::string, int> menu(const QString& item);
    // Clicks the entry id of the item's menu.
    void click(const QString& item, int id);
    // Clicks the icon itself (the primary button), as a panel reports it: the item's Activate at
    // the pointer's place on the screen.
    void activate(const QString& item, int x = 0, int y = 0);

private:
    QString menuPath(const QString& item);

    FakeBusService watcher_;
    QDBusConnection bus_;
};

} // namespace ostrel::test
