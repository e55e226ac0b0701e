#pragma once

#include "app/assistant/NuvoPlacement.hpp"
#include "platform/Displays.hpp"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ostrel::ui {

class ChatPanel;

// Opens the chat as a panel beside the mascot (NuvoPlacement::chatFrame: above or below it, on
// the roomier side, kept inside the screen's usable area, its trail pointing at the mascot) and
// closes it again: when it loses the keyboard to another window, on Escape, and whenever the
// owner asks (a click on the mascot, a drag, a hand-off, hiding). Every opening makes a new panel
// and every close drops it, so nothing of a panel (nor of what it showed) outlives its close; the
// conversation itself is the engine's.
//
// Threading: the GUI thread only.
class NuvoChat {
public:
    struct Hooks {
        // True after an opening, false on every close (also when nothing was open).
        std::function<void(bool)> onOpen;
        // After an opening, with the id of the mascot's screen as it was given, or none.
        std::function<void(std::optional<std::uint32_t>)> opened;
        // Puts the chat's content into a new panel before it shows; none leaves the bubble empty.
        std::function<void(ChatPanel&)> fill;
        // After the panel shows, with the frame it was put at (top-left origin, y downward), for a
        // desktop where only the compositor can put it there; none: the panel's own move stands.
        std::function<void(ChatPanel&, const Rect& frame)> place;
    };

    explicit NuvoChat(Hooks hooks);
    ~NuvoChat();

    NuvoChat(const NuvoChat&) = delete;
    NuvoChat& operator=(const NuvoChat&) = delete;

    // Opens a new panel beside mascot (in the screens' space, y up) on screen, else on the main
    // screen of screens; call only while closed.
    void open(const Rect& mascot, const std::optional<Screen>& screen, const std::vector<Screen>& screens);
    // Closes the open panel, if any, and reports onOpen(false).
    void close();

    // The open panel; none while closed.
    ChatPanel* panel() const;

private:
    Hooks hooks_;
    QPointer<ChatPanel> panel_;
};

} // namespace ostrel::ui
