#pragma once

#include "platform/Displays.hpp"

#include <QObject>

#include <mutex>
#include <string>
#include <vector>

class QScreen;

namespace ostrel::ui {

// The screens as the application's own Qt sees them (QGuiApplication::screens()): the display
// source where no other process's screens can be asked, as in a Wayland session, and the app's
// fallback where the X back end is not available. The primary screen comes first and is the main
// one; frames are turned into the bottom-left space of the primary screen (y' = H - (y + h), H
// its height); the visible frame is Qt's available geometry. A screen's id is a stable hash of
// its connector name and serial number (Qt gives no numeric id), its name the connector name
// (else the model), and a connector named eDP, LVDS or DSI is the built-in panel.
//
// It has no uuid to give: Qt does not pass a monitor's EDID on. It never moves anything.
//
// Threading: made and destroyed on the GUI thread, after the QGuiApplication. Qt's screen signals
// refresh a kept copy there, and then the notice goes out; screens() and availability() read the
// copy and may be called from any thread.
class QtScreenDisplays final : public Displays {
public:
    QtScreenDisplays();
    ~QtScreenDisplays() override;

    QtScreenDisplays(const QtScreenDisplays&) = delete;
    QtScreenDisplays& operator=(const QtScreenDisplays&) = delete;

    // yes("Qt <platform>") while Qt lists a screen; no(reason) without one.
    Availability availability() const override;
    std::vector<Screen> screens() const override;
    Subscription subscribe(Executor& executor, Callback callback) override;

    // The screens Qt lists now, primary first; call on the GUI thread.
    static std::vector<Screen> read();

private:
    void watch(QScreen* screen);
    void refresh();

    std::string via_; // "Qt <platform>", read once on the GUI thread
    QObject context_; // the receiver of Qt's signals: its end disconnects them
    mutable std::mutex lock_;
    std::vector<Screen> screens_;
    Subscribers<ScreensChanged> notices_;
};

} // namespace ostrel::ui
