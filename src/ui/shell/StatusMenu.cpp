#include "ui/shell/StatusMenu.hpp"

#include "ui/Application.hpp"
#include "ui/WarmUp.hpp"
#include "ui/cloud/CloudScene.hpp"
#include "ui/cloud/WindowShape.hpp"
#include "ui/shell/MenuIcon.hpp"
#include "ui/shell/MenuPanel.hpp"
#include "ui/shell/MenuRow.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/QtValues.hpp"
#include "ui/theme/Sky.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

#include <memory>
#include <set>
#include <utility>

namespace ostrel::ui {
namespace {

qreal screenRatio() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->devicePixelRatio() : 1.0;
}

// A status that gives the panel every row it can have.
MenuStatus everyRow() {
    MenuStatus status;
    status.setupRemaining = 1;
    status.lastRunName = "Calculus";
    return status;
}

} // namespace

StatusMenu::StatusMenu(StatusItem& item, MenuHost host, const Clock& clock, Appearance& appearance, QObject* parent)
    : QObject(parent), item_(item), host_(std::move(host)), clock_(clock), appearance_(appearance) {
    item_.setAccessibleName("Ostrel");
    showIcon(host_.status ? host_.status() : MenuStatus{});
    item_.setOnClick([this](const StatusItem::Click& click) { toggle(click); });
    item_.show();
}

StatusMenu::~StatusMenu() {
    item_.setOnClick({});
    item_.setMenu({});
    // Deferred: the menu may go from inside a row's click, while the panel still handles it.
    if (panel_) {
        qApp->removeEventFilter(this);
        panel_->hide();
        panel_->deleteLater();
    }
}

std::vector<MenuPlacement::Screen> StatusMenu::screens() {
    std::vector<MenuPlacement::Screen> result;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) result.push_back({rectOf(primary->geometry()), rectOf(primary->availableGeometry())});
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) result.push_back({rectOf(screen->geometry()), rectOf(screen->availableGeometry())});
    }
    return result;
}

void StatusMenu::toggle(const StatusItem::Click& click) {
    if (isOpen()) {
        close();
        return;
    }
    if (focusLostAt_) {
        const double since = clock_.monotonic() - *focusLostAt_;
        focusLostAt_.reset();
        // The click that took the focus from the panel has already closed it.
        if (since >= 0 && since < reopenGuard) return;
    }
    open(click);
}

void StatusMenu::open(const StatusItem::Click& click) {
    if (host_.refresh) host_.refresh();
    const MenuStatus status = host_.status ? host_.status() : MenuStatus{};
    showIcon(status);
    lastClick_ = click;
    present(status);
}

MenuPanel* StatusMenu::makePanel(const MenuContent& content, const Clock& clock, Appearance& appearance) {
    auto* panel = new MenuPanel(content, clock, appearance);
    panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    WindowShape::follow(panel);
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    panel->setPalette(lightPalette());
    panel->setStyle(lightStyle());
    return panel;
}

void StatusMenu::warmUp(WarmUp& warmUp) {
    using Weight = Fonts::Weight;
    // The title's own size first: it fits at that size unless it is long.
    const std::pair<int, Weight> faces[] = {
        {MenuPanel::titleSize, Weight::bold},   {MenuRow::titleSize, Weight::medium}, {MenuPanel::lineSize, Weight::medium},
        {MenuPanel::captionSize, Weight::bold}, {MenuRow::badgeSize, Weight::bold},
    };
    for (const auto& [size, weight] : faces) {
        warmUp.add([size, weight] { Fonts::warm(size, weight, screenRatio()); });
    }
    MenuStatus paused = everyRow();
    paused.paused = true;
    std::set<std::string> symbols;
    for (const MenuStatus& status : {everyRow(), paused}) {
        for (const MenuItem& item : MenuContent::of(status).items) symbols.insert(item.symbol);
    }
    for (const std::string& symbol : symbols) {
        warmUp.add([name = QString::fromStdString(symbol)] {
            Icons::image(name, QSize(MenuRow::iconSide, MenuRow::iconSide), Sky::button(), screenRatio());
        });
    }
    // A panel of every row, never shown: made and polished on one turn, drawn into an image as its
    // window would draw it on the next.
    auto panel = std::make_shared<std::unique_ptr<MenuPanel>>();
    QPointer<StatusMenu> self(this);
    warmUp.add([self, panel] {
        if (!self) return;
        *panel = std::make_unique<MenuPanel>(MenuContent::of(everyRow()), self->clock_, self->appearance_);
        (*panel)->setAttribute(Qt::WA_TranslucentBackground);
        (*panel)->setPalette(lightPalette());
        (*panel)->setStyle(lightStyle());
        (*panel)->scene().hide(); // the art is its keeper's to draw
        (*panel)->ensurePolished();
    });
    warmUp.add([panel] {
        if (!*panel) return;
        const qreal ratio = screenRatio();
        QImage image((*panel)->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        (*panel)->render(&image, {}, {}, QWidget::DrawChildren);
        panel->reset();
    });
}

void StatusMenu::present(const MenuStatus& status) {
    if (panel_) closeFor(Why::asked);
    const MenuContent content = MenuContent::of(status);
    shownNextUp_ = status.nextUp;
    MenuPanel* panel = makePanel(content, clock_, appearance_);
    panel->setOnChoose([this](MenuAction action) { choose(action); });
    panel->setOnEscape([this] { close(); });

    const MenuPlacement::Point at =
        MenuPlacement::place(lastClick_.anchor, lastClick_.pointer, screens(), content.height());
    panel->move(qRound(at.x), qRound(at.y));

    panel_ = panel;
    panelActive_ = false;
    qApp->installEventFilter(this);
    panel->show();
    panel->raise();
    panel->activateWindow();
    panel->setFocus(Qt::ActiveWindowFocusReason);
}

void StatusMenu::openAtIcon() {
    if (panel_) {
        panel_->raise();
        panel_->activateWindow();
        return;
    }
    StatusItem::Click click;
    click.anchor = item_.frame();
    open(click);
}

void StatusMenu::close() { closeFor(Why::asked); }

void StatusMenu::closeFor(Why why) {
    if (!panel_) return;
    if (why == Why::focusLost) focusLostAt_ = clock_.monotonic();
    qApp->removeEventFilter(this);
    MenuPanel* panel = panel_;
    panel_ = nullptr;
    panel->setOnChoose({});
    panel->setOnEscape({});
    panel->hide();
    // Deferred: closing is often asked from inside the panel's own event handling.
    panel->deleteLater();
}

void StatusMenu::choose(MenuAction action) {
    // Copied: performing may end the application, and with it this menu.
    const auto perform = host_.perform;
    close();
    if (perform) perform(action);
}

void StatusMenu::chooseFromTray(TrayAction action) {
    switch (action) {
    case TrayAction::open:
        openAtIcon();
        return;
    case TrayAction::pause:
    case TrayAction::resume:
        choose(action == TrayAction::pause ? MenuAction::pause : MenuAction::resume);
        statusChanged(); // the entry turns into its opposite
        return;
    case TrayAction::quit:
        choose(MenuAction::quit); // may end this menu: nothing after it
        return;
    }
}

void StatusMenu::statusChanged() {
    const MenuStatus status = host_.status ? host_.status() : MenuStatus{};
    showIcon(status);
    // The next event is read off the main thread and follows the opening: it replaces the panel
    // when it differs from the one shown, as a change in the number of rows does.
    if (panel_ && (MenuContent::rowCount(status) != panel_->content().rowCount() || status.nextUp != shownNextUp_)) {
        present(status);
    }
}

void StatusMenu::showIcon(const MenuStatus& status) {
    const QByteArray svg = MenuIcon::svg();
    item_.setIcon(std::string(svg.constData(), static_cast<std::size_t>(svg.size())));
    item_.setToolTip(MenuContent::toolTip(status));
    std::vector<StatusItem::MenuEntry> entries;
    for (const TrayEntry& entry : MenuContent::trayMenu(status)) {
        entries.push_back({entry.title, [this, action = entry.action] { chooseFromTray(action); }});
    }
    item_.setMenu(std::move(entries));
}

bool StatusMenu::eventFilter(QObject* watched, QEvent* event) {
    if (!panel_) return false;
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (watched == panel_) panelActive_ = true;
        break;
    case QEvent::WindowDeactivate:
        // Only a panel that had the focus loses it; a deactivation on the way up is not a leave.
        if (watched == panel_ && panelActive_) closeFor(Why::focusLost);
        break;
    case QEvent::MouseButtonPress:
        // A press in another of our own windows, which the window system may not count as a
        // change of focus when both stay on top.
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() != panel_) {
            closeFor(Why::asked);
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace ostrel::ui
