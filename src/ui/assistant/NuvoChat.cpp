#include "ui/assistant/NuvoChat.hpp"

#include "ui/assistant/ChatPanel.hpp"

#include <cmath>

namespace ostrel::ui {

NuvoChat::NuvoChat(Hooks hooks) : hooks_(std::move(hooks)) {}

NuvoChat::~NuvoChat() { delete panel_.data(); }

void NuvoChat::open(const Rect& mascot, const std::optional<Screen>& screen, const std::vector<Screen>& screens) {
    const Screen* on = screen ? &*screen : NuvoPlacement::mainScreen(screens);
    const NuvoPlacement::ChatFrame chat = NuvoPlacement::chatFrame(mascot, on ? on->visibleFrame : Rect{});
    auto* panel = new ChatPanel(chat.trail);
    // Only the panel still open closes the chat: a hidden one losing the focus on its way out
    // must not close the next.
    panel->setOnClose([this, panel] {
        if (panel_ == panel) close();
    });
    const Rect frame = flippedSpace(chat.frame, screens);
    panel->move(int(std::lround(frame.x)), int(std::lround(frame.y)));
    panel_ = panel;
    if (hooks_.fill) hooks_.fill(*panel);
    panel->show();
    panel->raise();
    panel->activateWindow();
    if (hooks_.place) hooks_.place(*panel, {std::round(frame.x), std::round(frame.y), double(panel->width()), double(panel->height())});
    if (hooks_.onOpen) hooks_.onOpen(true);
    if (hooks_.opened) hooks_.opened(screen ? screen->id : std::nullopt);
}

ChatPanel* NuvoChat::panel() const { return panel_.data(); }

void NuvoChat::close() {
    if (ChatPanel* panel = panel_.data()) {
        panel_.clear();
        panel->hide();
        // It may be closing from inside one of its own events.
        panel->deleteLater();
    }
    if (hooks_.onOpen) hooks_.onOpen(false);
}

} // namespace ostrel::ui
