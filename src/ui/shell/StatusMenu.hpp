#pragma once

#include "platform/Appearance.hpp"
#include "platform/Clock.hpp"
#include "platform/StatusItem.hpp"
#include "ui/shell/MenuPanel.hpp"
#include "ui/shell/MenuContent.hpp"
#include "ui/shell/MenuPlacement.hpp"
#include "ui/shell/MenuStatus.hpp"

#include <QObject>
#include <QPointer>

#include <optional>
#include <vector>

namespace ostrel::ui {



// The application's menu in the tray: the tray icon with its tooltip, and the cloud panel a click
// on it opens under (or above) the icon. The panel is made afresh from the host's status at every
// opening and closes on a click outside it, when it loses the focus, on Escape and when a row is
// chosen (closed first, then the row's action performed).
//
// A right click on the icon opens a small menu instead: open the panel, pause for today or
// resume, quit; it follows the status as the tooltip does.
//
// The icon shows in the tray once there is one; a desktop without a tray still has the menu, and
// openAtIcon() (another copy asking) places the panel at the screen's top right corner there.
//
// A click on the tray icon while the panel is open takes the focus from the panel before the tray
// reports it, so the panel is already closed when the click arrives: a tray click within
// reopenGuard seconds of a close by focus loss is that same click, and does not open it again.
//
// Threading: the GUI thread only.
class WarmUp;

class StatusMenu : public QObject {
    Q_OBJECT
public:
    static constexpr double reopenGuard = 0.3; // seconds, on the monotonic clock

    // item, clock and appearance must outlive the menu. Shows the icon in the tray at once.
    StatusMenu(StatusItem& item, MenuHost host, const Clock& clock, Appearance& appearance,
               QObject* parent = nullptr);
    ~StatusMenu() override;

    StatusMenu(const StatusMenu&) = delete;
    StatusMenu& operator=(const StatusMenu&) = delete;

    // The tray's click: closes an open panel, else opens one.
    void toggle(const StatusItem::Click& click);
    void open(const StatusItem::Click& click);
    // Opens the panel under the icon where the tray says it is; brings an open one to the front.
    void openAtIcon();
    void close();

    bool isOpen() const { return panel_ != nullptr; }
    // The open panel; null when closed.
    MenuPanel* panel() const { return panel_; }

    // A panel window for content, as the menu opens it (frameless over everything, translucent and
    // shaped where no compositor runs), neither placed nor shown; the caller owns it.
    static MenuPanel* makePanel(const MenuContent& content, const Clock& clock, Appearance& appearance);

    // Queues on warmUp what the panel's first opening would otherwise do for the first time while
    // the student waits: its faces loaded at their sizes, its rows' symbols drawn, and a panel of
    // every row polished, laid out and drawn once off screen (without its cloud art, which the
    // art's own keeper draws). Nothing shows, and the panel opens the same with or without it.
    void warmUp(WarmUp& warmUp);

    // The screens the panel is placed on, primary first, from QGuiApplication.
    static std::vector<MenuPlacement::Screen> screens();

public Q_SLOTS:
    // The host's status may have changed: the tooltip follows, and an open panel whose row count
    // no longer matches is made again at its new size, as is one whose next event is not the
    // host's (it is read after the panel opened).
    void statusChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Why { asked, focusLost };

    void present(const MenuStatus& status);
    void closeFor(Why why);
    void choose(MenuAction action);
    void chooseFromTray(TrayAction action);
    void showIcon(const MenuStatus& status);

    StatusItem& item_;
    MenuHost host_;
    const Clock& clock_;
    Appearance& appearance_;
    QPointer<MenuPanel> panel_;
    std::optional<UpcomingEvent> shownNextUp_; // the next event of the panel shown
    bool panelActive_ = false; // the panel has had the focus since it opened
    StatusItem::Click lastClick_;
    std::optional<double> focusLostAt_; // monotonic seconds of the last close by focus loss
};

} // namespace ostrel::ui
