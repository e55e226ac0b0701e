#pragma once

#include "platform/StatusItem.hpp"

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace ostrel::ui {

class TrayPresence;

// The tray role over Qt's system tray icon (the freedesktop StatusNotifierItem or the X11 tray,
// whichever the desktop offers). A click reports the icon's frame when the tray tells it, and the
// pointer; a right click opens the entries of setMenu() as a menu (exported over D-Bus to a
// StatusNotifierItem host, which places it; drawn by Qt for the X11 tray, which would pop it up at
// the pointer, over the icon: it is moved beside the icon as the panel is, MenuPlacement).
//
// Qt's icon is made only once TrayPresence sees a tray, never before: Qt decides at its first
// tray icon whether to speak D-Bus and keeps that choice, so an icon made before a late panel
// came up would never reach it. Until then the item keeps what it was given (image, tooltip,
// menu, shown) and hands it all over when the tray comes; once made, Qt follows the tray going
// and coming back by itself.
//
// Threading: the GUI thread only.
class QtStatusItem final : public QObject, public StatusItem {
    Q_OBJECT
public:
    QtStatusItem();
    ~QtStatusItem() override;

    Availability availability() const override;
    // An SVG is drawn at the tray's usual sizes; anything else is read as a bitmap.
    void setIcon(const std::string& image) override;
    void setToolTip(const std::string& text) override;
    void setAccessibleName(const std::string& name) override;
    void setOnClick(OnClick onClick) override;
    void setMenu(std::vector<MenuEntry> entries) override;
    std::optional<Rect> frame() const override;
    void show() override;

    // The Qt icon once a tray was seen, else null; and the right click's menu. For tests.
    const QSystemTrayIcon* tray() const { return tray_.get(); }
    QMenu& menu() const { return *menu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void trayChanged();
    void placeMenu();
    void makeTray();

    std::unique_ptr<TrayPresence> presence_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QIcon icon_;
    QString toolTip_;
    QString name_;
    bool shown_ = false;
    OnClick onClick_;
    std::vector<MenuEntry> entries_;
};

} // namespace ostrel::ui
