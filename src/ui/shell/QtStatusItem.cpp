/*
 * Every setter stores its value in a member and applies it to the Qt icon only when tray_ exists.
 * makeTray runs once, when TrayPresence first reports a tray, and hands over the stored icon,
 * tooltip, name, menu and shown state. The menu belongs to this object, not to the tray. The event
 * filter on it moves it beside the icon each time it is shown.
 */
#include "ui/shell/QtStatusItem.hpp"

#include "platform/Logs.hpp"
#include "ui/shell/MenuPlacement.hpp"
#include "ui/shell/StatusMenu.hpp"
#include "ui/shell/TrayPresence.hpp"

#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

namespace ostrel::ui {


QtStatusItem::QtStatusItem() : presence_(std::make_unique<TrayPresence>()), menu_(std::make_unique<QMenu>()) {
    // Connected before the first check, so a tray that appears only later still leads to makeTray.
    QObject::connect(presence_.get(), &TrayPresence::changed, this, [this] { trayChanged(); });
    // Shown by Qt's X11 tray at the pointer: moved before it maps.
    menu_->installEventFilter(this);
    if (presence_->present()) makeTray();
}

QtStatusItem::~QtStatusItem() {
    // The menu is this object's own, so the tray is told to let go of it first.
    if (tray_) tray_->setContextMenu(nullptr);
}

Availability QtStatusItem::availability() const { return presence_->availability(); }

void QtStatusItem::trayChanged() {
    const Availability now = presence_->availability();
    if (now.available) {
        menuLog().info("a tray is shown via %{public}s", now.via);
    } else {
        menuLog().info("no tray: %{public}s", now.reason);
    }
    // A tray that goes away leaves tray_ in place, so when it comes back no second icon is made.
    if (now.available && !tray_) makeTray();
}

void QtStatusItem::makeTray() {
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setIcon(icon_);
    tray_->setToolTip(toolTip_);
    tray_->setObjectName(name_);
    tray_->setContextMenu(menu_.get());
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only Trigger (a plain click) is reported; the other reasons, such as the context menu's,
        // are left to Qt. anchor is empty when the tray gives no valid geometry.
        if (reason != QSystemTrayIcon::Trigger || !onClick_) return;
        Click click;
        click.anchor = frame();
        const QPoint pointer = QCursor::pos();
        click.pointer = Rect{double(pointer.x()), double(pointer.y()), 0, 0};
        onClick_(click);
    });
    if (shown_) tray_->show();
}

void QtStatusItem::setIcon(const std::string& image) {
    // An empty or unreadable image fails both as SVG and as bitmap. The empty QIcon that results
    // still replaces the earlier one.
    const QByteArray bytes(image.data(), static_cast<qsizetype>(image.size()));
    QIcon icon;
    QSvgRenderer svg(bytes);
    if (svg.isValid()) {
        // The tray asks for its own size; these cover the usual panels at one and two pixels a point.
        for (const int side : {16, 18, 22, 24, 32, 36, 44, 48}) {
            QPixmap pixmap(side, side);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            svg.render(&painter, QRectF(0, 0, side, side));
            painter.end();
            icon.addPixmap(pixmap);
        }
    } else {
        QPixmap pixmap;
        if (pixmap.loadFromData(bytes)) icon.addPixmap(pixmap);
    }
    icon_ = icon;
    if (tray_) tray_->setIcon(icon_);
}

void QtStatusItem::setToolTip(const std::string& text) {
    toolTip_ = QString::fromStdString(text);
    if (tray_) tray_->setToolTip(toolTip_);
}

// The tray names an icon by its tooltip and the application's name; Qt offers no other label.
void QtStatusItem::setAccessibleName(const std::string& name) {
    name_ = QString::fromStdString(name);
    if (tray_) tray_->setObjectName(name_);
}

void QtStatusItem::setOnClick(OnClick onClick) { onClick_ = std::move(onClick); }

void QtStatusItem::setMenu(std::vector<MenuEntry> entries) {
    // The same menu and, while the count stays, the same actions: Qt has exported them to the
    // tray and follows their changes, and an entry's own choice may be what changes them.
    entries_ = std::move(entries);
    QList<QAction*> actions = menu_->actions();
    // Example: five actions and two entries retitle actions 0 and 1 and remove 2 to 4. Three
    // actions and five entries retitle three and add actions for indices 3 and 4.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const QString title = QString::fromStdString(entries_[i].title);
        if (i < static_cast<std::size_t>(actions.size())) {
            actions[static_cast<qsizetype>(i)]->setText(title);
            continue;
        }
        menu_->addAction(title, this, [this, i] {
            // The action holds an index, not an entry, so after a retitle it runs whatever entry
            // now sits there. The check covers a list that has since shrunk.
            if (i >= entries_.size()) return;
            const auto choose = entries_[i].choose; // copied: choosing may set the entries anew
            if (choose) choose();
        });
    }
    for (qsizetype i = static_cast<qsizetype>(entries_.size()); i < actions.size(); ++i) {
        menu_->removeAction(actions[i]);
        // Deleted later, because this can run inside that action's own choice.
        actions[i]->deleteLater();
    }
}

std::optional<Rect> QtStatusItem::frame() const {
    if (!tray_) return std::nullopt;
    const QRect frame = tray_->geometry();
    if (!frame.isValid()) return std::nullopt;
    return Rect{double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())};
}

bool QtStatusItem::eventFilter(QObject* watched, QEvent* event) {
    // The event is passed on unchanged, so Qt still shows the menu, now moved.
    if (watched == menu_.get() && event->type() == QEvent::Show) placeMenu();
    return QObject::eventFilter(watched, event);
}

void QtStatusItem::placeMenu() {
    const QPoint pointer = QCursor::pos();
    // Before its first showing the menu may have no valid size yet, so its size hint is used
    // instead.
    const QSize size = menu_->size().isValid() && !menu_->size().isEmpty() ? menu_->size() : menu_->sizeHint();
    const MenuPlacement::Point at =
        MenuPlacement::place(frame(), Rect{double(pointer.x()), double(pointer.y()), 0, 0}, StatusMenu::screens(),
                             size.width(), size.height());
    menu_->move(qRound(at.x), qRound(at.y));
}

void QtStatusItem::show() {
    // Remembered so that a tray made later is shown too.
    shown_ = true;
    if (tray_) tray_->show();
}

} // namespace ostrel::ui
