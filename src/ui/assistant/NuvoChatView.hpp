#pragma once

#include "app/assistant/NuvoPlacement.hpp"
#include "app/assistant/NuvoTalk.hpp"
#include "platform/Subscription.hpp"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace ostrel::ui {

// What the chat panel shows inside its bubble: the three set-up steps that connect the assistant
// to the agent until talking is on, then the conversation (a bubble per line, the draft card of a
// proposed routine, the confirmation and progress cards of a hand-off, the "Thinking…" row), the
// first three suggestion chips, and the text field that is always there. A message sent before
// talking is on is answered without the agent: from then on the conversation shows under a card
// of the one set-up step to do next, so nothing said goes out of sight. After a click on any of
// its buttons the keyboard is back in the field.
//
// It keeps nothing of the conversation: every change the engine announces redraws it from the
// engine's state, and every control calls one engine operation. Only what changed is drawn again:
// a bubble whose line, card and buttons are as before stays as it is, so a selection in its text
// and the scroll position live through the thinking row coming and going, chips arriving and new
// lines. Only the typed text and the
// keyboard focus are its own, and both start afresh with every panel, since every opening builds
// a new view. The list scrolls to the end when the number of lines changes or thinking starts,
// never on first display, so reopening a long conversation shows it from its first line.
//
// Threading: the GUI thread only (the engine's main executor).
class NuvoChatView final : public QWidget {
public:
    struct Hooks {
        // The id of the screen the panel is on now, passed with every message; none when gone.
        std::function<std::optional<std::uint32_t>()> screen;
        // Closes the panel (Escape, and before "What I see" opens the privacy page).
        std::function<void()> close;
        // Opens our page on what the assistant sees.
        std::function<void()> whatISee;
        // Opens a web address named in a text (where to get the agent by hand).
        std::function<void(const std::string&)> openAddress;
    };

    // Everything the view draws, as read from the engine. The developer tool's pictures give one
    // of their own with showState(); the view reads the engine again on its next change.
    struct Shown {
        std::vector<NuvoTalk::Line> lines;
        std::vector<NuvoTalk::Chip> chips;
        std::optional<std::string> confirming;
        std::optional<std::string> runningStep; // a hand-off runs, at this step
        bool thinking = false;
        std::optional<Codex::Status> codex;
        bool enabled = false;
        bool installing = false;
        bool signingIn = false;
        std::optional<std::string> installProblem;

        // Talking: switched on and the agent signed in. Decides between steps and conversation.
        bool talking() const { return enabled && codex == Codex::Status::ready; }
    };
    static Shown read(const NuvoTalk& talk);

    // The view fills the chat's column (ChatPanel::column) of a panel with trail.
    NuvoChatView(NuvoTalk& talk, NuvoPlacement::Trail trail, Hooks hooks, QWidget* parent = nullptr);
    ~NuvoChatView() override;

    NuvoChatView(const NuvoChatView&) = delete;
    NuvoChatView& operator=(const NuvoChatView&) = delete;

    // The symbol in front of a chip, by what tapping it would do.
    static QString icon(const NuvoTalk::Chip& chip);

    void showState(Shown shown);
    const Shown& shown() const { return shown_; }
    NuvoPlacement::Trail trail() const { return trail_; }

    // Hands the typed text to the engine exactly as typed (the engine trims, ignores blank text
    // and refuses while it answers), with the panel's screen, and clears the field.
    void send();

    // The parts, for the tests and the pictures.
    QLineEdit& field() const { return *field_; }
    QAbstractButton& sendButton() const { return *send_; }
    QScrollArea* conversation() const { return scroll_; }
    // The buttons and links shown now with exactly this text, in the order they are laid out.
    std::vector<QAbstractButton*> buttons(const QString& text) const;
    // Every text shown now, in layout order (labels, buttons, chips).
    QStringList texts() const;
    // The chip buttons shown now.
    std::vector<QAbstractButton*> chipButtons() const;
    // The row of a line in the conversation; none when it is not shown.
    QWidget* lineRow(const std::string& lineID) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    // One part of the conversation as drawn, and what it was drawn from.
    struct Drawn {
        std::string key; // "greeting", "line " and the line's id, "running", "thinking"
        std::optional<NuvoTalk::Line> line;
        bool confirming = false; // the line's hand-off awaits confirmation
        bool blocked = false;    // the line has a hand-off and another one runs
        std::string step;        // the progress card's
        QPointer<QWidget> widget;

        // Whether other draws the same.
        bool sameAs(const Drawn& other) const;
    };

    void rebuild();
    void drawConversation();
    void drawChips(bool shown);
    // One set-up step: its title, whether it is done, its button's label (none: no button),
    // whether that button is busy, and what it does.
    struct SetupStep {
        QString title;
        bool done;
        std::optional<QString> button;
        bool busy;
        std::function<void()> action;
    };
    std::vector<SetupStep> setupStepList();
    QWidget* stepRow(int number, const SetupStep& step);
    QLabel* installProblem();
    // The whole steps, while nothing was said yet.
    QWidget* setupSteps();
    // The step to do next, above the conversation once something was said.
    QWidget* setupCard();
    // Talking, or lines to show: the conversation is in sight.
    bool conversationShown() const { return shown_.talking() || !shown_.lines.empty(); }
    QWidget* conversationPart(const Drawn& part);
    QWidget* lineBubble(const NuvoTalk::Line& line);
    QWidget* draftCard(const NuvoTalk::Line& line);
    QWidget* confirmationCard(const NuvoTalk::Line& line);
    QWidget* progressCard(const std::string& step);
    QWidget* chipsRow();
    QWidget* fieldRow();
    // Runs action when button is clicked, then gives the keyboard back to the field.
    void onClick(QAbstractButton* button, std::function<void()> action);
    void updateSend();
    // Scrolls the conversation so target's bottom edge is at the bottom of what shows, once the
    // content has its new size.
    void scrollTo(QWidget* target);
    void applyScroll();
    // Lays the conversation's new content out at once.
    void layOut();
    const NuvoTalk::Line* line(const std::string& id) const;

    NuvoTalk& talk_;
    NuvoPlacement::Trail trail_;
    Hooks hooks_;
    Shown shown_;
    QVBoxLayout* column_ = nullptr;
    QWidget* body_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* chips_ = nullptr;
    QWidget* steps_ = nullptr;   // the set-up steps, while shown
    QWidget* content_ = nullptr; // the conversation's column, made when talking first shows
    std::vector<Drawn> drawn_;   // its parts, in order
    std::vector<std::string> chipKeys_;
    QLineEdit* field_ = nullptr;
    QAbstractButton* send_ = nullptr;
    QPointer<QWidget> scrollTarget_;
    bool layingOut_ = false;
    std::vector<std::pair<std::string, QPointer<QWidget>>> rows_;
    Subscription watching_;
};

} // namespace ostrel::ui
