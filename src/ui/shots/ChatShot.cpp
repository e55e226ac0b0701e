/*
 * Draws the assistant's chat panel as a still picture from a JSON description. The chat entry
 * point reads the panel's trail and the view's shown state through small parsers: lineOf builds
 * conversation lines with optional drafts and hand-offs, chipOf builds reply chips of each action
 * kind, and listOf applies either one to a JSON array. It then stands up a talk engine on a
 * simulated machine in virtual time, puts a chat view in a panel, shows the state and renders the
 * panel at twice its size. Any decoding or range problem comes out as a ShotError that names the
 * bad key.
 */
#include "app/assistant/NuvoTalk.hpp"
#include "core/learning/ContextKey.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/Settings.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "ui/assistant/ChatPanel.hpp"
#include "ui/assistant/NuvoChatView.hpp"
#include "ui/shots/Shot.hpp"
#include "ui/shots/Shots.hpp"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

namespace ostrel::ui::shots {
namespace {

using Shown = NuvoChatView::Shown;

// The apps a draft names, by their desktop names.
MachineState chatMachine() {
    MachineState state = MachineState::withOwnApp();
    // Each pair is an app id and the name shown for it. chipOf builds its layout, putAway and apps
    // chips from two of these ids.
    for (const auto& [id, name] : {std::pair{"org.mozilla.firefox", "Firefox"}, std::pair{"org.gnome.Nautilus", "Files"},
                                   std::pair{"org.gnome.TextEditor", "Text Editor"}}) {
        MachineState::InstalledApp app;
        app.appID = id;
        app.name = name;
        state.installed.push_back(app);
    }
    return state;
}

// Maps the word under "codex" to an agent status. "none" gives no status at all, and any other
// unknown word stops the shot instead of falling back to a default.
std::optional<Codex::Status> agentStatus(const std::string& name) {
    if (name == "none") return std::nullopt;
    if (name == "missing") return Codex::Status::missing;
    if (name == "signedOut") return Codex::Status::signedOut;
    if (name == "ready") return Codex::Status::ready;
    throw ShotError("chat: \"codex\" is none, missing, signedOut or ready, not " + name);
}

// Turns each id into an item, in order, and fails on the first id that Item::fromId rejects. where
// only names the key in the error, e.g. a draft's "added". An empty list gives an empty vector.
std::vector<Item> itemsOf(const std::vector<std::string>& ids, const char* where) {
    std::vector<Item> items;
    for (const std::string& id : ids) {
        const auto item = Item::fromId(id);
        if (!item) throw ShotError(std::string("chat: ") + where + ": \"" + id + "\" is not an item id");
        items.push_back(*item);
    }
    return items;
}

NuvoTalk::Line lineOf(const json::Value& value, std::size_t index) {
    const json::ObjectReader reader(value);
    NuvoTalk::Line line;
    // Ids are numbered from 1 by position, so the third line is line-3. chat's "confirming" check
    // relies on the same numbering to find its line.
    line.id = "line-" + std::to_string(index + 1);
    // A line without "who" is the assistant's, and only user and nuvo are accepted.
    const std::string who = reader.value<std::string>("who", "nuvo");
    if (who != "user" && who != "nuvo") throw ShotError("chat: a line's \"who\" is user or nuvo, not " + who);
    line.who = who == "user" ? NuvoTalk::Line::Who::user : NuvoTalk::Line::Who::nuvo;
    line.text = reader.required<std::string>("text");
    // A missing or null "draft" leaves the line without one. Otherwise only the name and the added
    // items are read into the edits.
    if (value.contains("draft") && !value.at("draft").is_null()) {
        const json::ObjectReader draft(value.at("draft"));
        RoutineEdits edits;
        edits.name = draft.optional<std::string>("name");
        edits.added = itemsOf(draft.value<std::vector<std::string>>("added", {}), "a draft's \"added\"");
        line.draft = edits;
    }
    line.saved = reader.value<bool>("saved", false);
    // A hand-off pairs the task given under "handoff" with the line's own text.
    if (const auto task = reader.optional<std::string>("handoff")) line.handoff = NuvoTalk::Line::Handoff{*task, line.text};
    return line;
}

// A chip of each kind the symbol rule tells apart.
NuvoTalk::Chip chipOf(const json::Value& value, std::size_t index) {
    const json::ObjectReader reader(value);
    NuvoTalk::Chip chip;
    // Chips are numbered from 1 by position, like lines.
    chip.id = "chip-" + std::to_string(index + 1);
    chip.label = reader.required<std::string>("label");
    const std::string kind = reader.value<std::string>("kind", "reply");
    // Every setup chip gets the same routine under the assistant's setup key with suggest trust,
    // and only its items differ. Some kinds then adjust its edits.
    const auto setup = [](std::vector<Item> items) {
        return Routine{NuvoAsk::setupKey(), std::move(items), 0, 1.0, TrustLevel::suggest};
    };
    NuvoAsk::Plan plan;
    // "routine" and "undo" return at once with their own action types. Every other kind falls
    // through to a plan.
    if (kind == "routine") {
        chip.action = LearnedRoutine{setup({}), chip.label, false};
        return chip;
    }
    if (kind == "undo") {
        chip.action = NuvoTalk::Chip::Undo{};
        return chip;
    }
    // Each kind fills one part of the plan, and "reply" leaves the plan empty. An unknown kind
    // throws before any action is set.
    if (kind == "handoff") {
        plan.handoff = chip.label;
    } else if (kind == "newRoutine") {
        plan.newRoutine = RoutineEdits{};
    } else if (kind == "knownRoutine") {
        plan.routine = ContextKey::made("shot").id();
    } else if (kind == "layout") {
        plan.setup = setup({*Item::app("org.mozilla.firefox")});
        plan.setup->edits.layout["org.mozilla.firefox"] = RoutineEdits::Placement::left();
    } else if (kind == "page") {
        plan.setup = setup({*Item::page("https://moodle.example.edu")});
    } else if (kind == "mute") {
        plan.setup = setup({});
        plan.setup->edits.mute = true;
    } else if (kind == "putAway") {
        plan.setup = setup({});
        plan.setup->edits.putAway = {"org.gnome.Nautilus"};
    } else if (kind == "apps") {
        plan.setup = setup({*Item::app("org.gnome.Nautilus")});
    } else if (kind != "reply") {
        throw ShotError("chat: a chip's \"kind\" is routine, undo, handoff, newRoutine, knownRoutine, layout, page, "
                        "mute, putAway, apps or reply, not " + kind);
    }
    chip.action = plan;
    return chip;
}

// Reads an optional JSON array under key. A missing or null key gives an empty list, and anything
// but an array throws. Each element is made with made.size() as its index, which is its position
// from 0.
template <class T, class Make>
std::vector<T> listOf(const json::Value& state, const char* key, Make make) {
    std::vector<T> made;
    if (!state.contains(key) || state.at(key).is_null()) return made;
    if (!state.at(key).is_array()) throw ShotError(std::string("chat: \"") + key + "\" is a list");
    for (const json::Value& value : state.at(key)) made.push_back(make(value, made.size()));
    return made;
}

} // namespace

QImage chat(const json::Value& state) {
    // The default trail position is the panel's chat width less its reach. "trailX" and "below"
    // may override it.
    NuvoPlacement::Trail trail{NuvoPlacement::chatWidth - NuvoPlacement::chatReach, false};
    Shown shown;
    bool top = false;
    try {
        const json::ObjectReader reader(state);
        trail.x = reader.value<double>("trailX", trail.x);
        trail.bubbleBelow = reader.value<bool>("below", false);
        // Without "codex" the agent reads as ready.
        shown.codex = agentStatus(reader.value<std::string>("codex", "ready"));
        shown.enabled = reader.value<bool>("enabled", true);
        shown.installing = reader.value<bool>("installing", false);
        shown.signingIn = reader.value<bool>("signingIn", false);
        shown.installProblem = reader.optional<std::string>("installProblem");
        shown.thinking = reader.value<bool>("thinking", false);
        shown.runningStep = reader.optional<std::string>("running");
        top = reader.value<bool>("top", false);
        // Lines are read before chips and before "confirming", which indexes into them.
        shown.lines = listOf<NuvoTalk::Line>(state, "lines", lineOf);
        shown.chips = listOf<NuvoTalk::Chip>(state, "chips", chipOf);
        if (const auto confirming = reader.optional<std::int64_t>("confirming")) {
            // "confirming" counts from 1. With three lines, 3 picks line-3 at index 2, while 0, 4,
            // or a line without a hand-off throws.
            if (*confirming < 1 || std::size_t(*confirming) > shown.lines.size() ||
                !shown.lines[std::size_t(*confirming - 1)].handoff) {
                throw ShotError("chat: \"confirming\" is the number (from 1) of a line with a hand-off");
            }
            shown.confirming = shown.lines[std::size_t(*confirming - 1)].id;
        }
    } catch (const json::DecodingError& e) {
        throw ShotError(std::string("chat: ") + e.what());
    }
    // The range test is negated so that a NaN position also fails, since every comparison with NaN
    // is false.
    if (!(trail.x >= NuvoPlacement::trailMin && trail.x <= NuvoPlacement::trailMax)) {
        throw ShotError("chat: \"trailX\" is from 40 to 290");
    }

    // The engine at rest on a simulated machine: the view is drawn from the state above, as the
    // engine would announce it (so a conversation shows scrolled to its last line), or as a panel
// opening on it shows it, from the top.
    VirtualTime time;
    VirtualRuntime runtime(time);
    SimulatedMachine machine(chatMachine(), &time);
    Platform platform = machine.platform();
    Settings settings(Settings::inMemory);
    const Calendar calendar("UTC", "en_US");
    // A fixed seed makes anything random the engine draws the same from picture to picture.
    SecureRandom random(7);
    NuvoTalk talk(NuvoTalk::Services{nullptr, nullptr, runtime, platform, settings, calendar, random});

    ChatPanel panel(trail);
    // The view's parent is the panel's chat area, so the panel's widget tree deletes it with the
    // panel.
    auto* view = new NuvoChatView(talk, trail, {}, &panel.chatArea());
    panel.show();
    // Events are processed once so the panel is laid out before the state arrives, and again after
    // showState so the view has finished scrolling before "top" resets the scroll bar.
    QApplication::processEvents();
    view->showState(std::move(shown));
    QApplication::processEvents();
    if (top) view->conversation()->verticalScrollBar()->setValue(0); // as a panel opens on it
    // The image is twice the panel's size and has a device pixel ratio of 2, so the panel renders
    // at double density while keeping its logical size.
    QImage image(panel.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    panel.render(&image, {}, {}, QWidget::DrawChildren);
    panel.hide();
    return image;
}

} // namespace ostrel::ui::shots
