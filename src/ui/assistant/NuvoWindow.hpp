#pragma once

#include "app/assistant/AwayWatch.hpp"
#include "app/assistant/NuvoMood.hpp"
#include "app/assistant/NuvoPlacement.hpp"
#include "app/shell/AppWindows.hpp"
#include "platform/Platform.hpp"
#include "platform/Runtime.hpp"
#include "platform/Settings.hpp"
#include "platform/Subscription.hpp"
#include "ui/assistant/NuvoArt.hpp"
#include "ui/assistant/NuvoView.hpp"
#include "ui/assistant/OwnWindowPlaces.hpp"

#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace ostrel {
class NuvoTalk;
class ObservationWriter;
} // namespace ostrel

namespace ostrel::ui {

class ChatPanel;
class NuvoChat;

// The mascot on the screen: a small frameless, translucent window that floats over every window on
// every workspace without ever taking the keyboard, and shows the mood its NuvoMood says. It can
// be dragged anywhere; where it is let go is kept inside the screen it overlaps most and stored
// under "nuvoPlace" for that display (by the display's identity), and it comes back there while
// that display is connected, else to the default corner of the main screen. A click opens the
// chat beside it (or closes it); without a conversation engine a click opens Home. A right press
// offers "Open Ostrel", "Hide Nuvo" and a reminder that Settings brings it back. "nuvoHidden"
// keeps it off the screen; it is dimmed while a task is handed off, which also closes the chat.
//
// On Wayland, where a window can neither read nor set its own place, our compositor helper does
// both (Services::places): the mascot is put at its place and kept above other windows through it,
// where it is shown is what the helper reports (after a drag, which is the compositor's own move,
// that is where the student let it go, and it is stored as such), and the chat is put beside it.
//
// Frames play only while it is on screen and the machine is awake and unlocked. It moves less (no
// bob, no hop) when the desktop asks for reduced motion or the preference "reduceMotion" is on.
// Once the user has left keyboard and pointer alone for stillAfter, a waiting mood holds still
// (NuvoView::setAway) until their next input, which the desktop tells at once (AwayWatch): an
// unattended computer is not woken for a bob nobody sees.
//
// Threading: the GUI thread only (the runtime's main executor). The writer's watcher reaches the
// mood on that thread through the mood itself.
class NuvoWindow final : public Nuvo {
public:
    // How long the user leaves keyboard and pointer alone before a waiting mood holds still.
    static constexpr double stillAfter = 60.0;

    struct Services {
        Runtime& runtime;
        Settings& settings;
        Platform& platform;          // displays, appearance, workspace (sleep) and session (lock)
        NuvoArt& art;
        ObservationWriter* writer;   // none: no observation reaches the mood
        NuvoTalk* talk;              // none: a click opens Home instead of the chat
        std::function<void()> openHome;
        std::filesystem::path resourceFolder = {}; // where the privacy page is shipped
        OwnWindowPlaces places = {};                // through our compositor helper (Wayland)
    };

    // The window's title, by which our compositor helper finds it.
    static constexpr const char* windowTitle = "Nuvo";

    // Builds, places and shows the mascot (unless "nuvoHidden"); everything given must outlive it.
    explicit NuvoWindow(Services services);
    ~NuvoWindow() override;

    NuvoWindow(const NuvoWindow&) = delete;
    NuvoWindow& operator=(const NuvoWindow&) = delete;

    void classSetUp(Date at, Date until) override;
    void refresh() override;
    void setAsking(bool asking) override;

    // Applies "nuvoHidden" and whether the frames may play (on screen, displays awake).
    void showOrHide() override;

    // The parts, for the application, the pictures and the tests.
    NuvoView& view() { return *view_; }
    NuvoMood& mood() { return *mood_; }
    AwayWatch& away() { return *away_; }
    // None without a conversation engine.
    NuvoChat* chat() { return chat_.get(); }
    QMenu& menu() { return *menu_; }
    // Whether reduced motion is asked for now, by the desktop or our own preference.
    bool reduceMotion() const;
    // The view's origin in the screens' space (y up).
    NuvoPlacement::Point origin() const;

private:
    void place();
    void savePlace();
    void clicked();
    // Puts the chat's view over the engine into a panel that is opening.
    void fillChat(ChatPanel& panel);
    // Opens our page on what the assistant sees, in the browser.
    void showPrivacyPage();
    void moodChanged();
    void buildMenu();
    void moveTo(NuvoPlacement::Point origin);
    // The helper reported where the compositor shows the mascot.
    void frameShown(const Rect& frame);

    Services services_;
    std::unique_ptr<NuvoMood> mood_;
    std::unique_ptr<AwayWatch> away_; // runs while the frames may play
    QPointer<NuvoView> view_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<NuvoChat> chat_;
    bool machineAsleep_ = false;
    bool locked_ = false;
    bool handingOff_ = false;
    // Where the compositor shows it, as our helper last reported (Wayland); none elsewhere.
    std::optional<Rect> shownFrame_;
    bool dragEnded_ = false; // frames reported after a drag are where it was let go
    Subscription frames_;
    Subscription moods_;
    Subscription screens_;
    Subscription sleeps_;
    Subscription locks_;
    LifetimeGuard guard_; // last, so that it goes first
};

} // namespace ostrel::ui
