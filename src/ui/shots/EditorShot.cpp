/*
 * Draws the routine editor in its cloud window as a still picture, brought to a state described in
 * JSON. The editor entry point reads an EditorState, builds an EditorStage for its machine and
 * calendar, and opens a RoutineEditor on the draft that draftOf makes: a new routine, or one
 * learned from a database opened for reading. It then plays any describe stage, settles virtual
 * time, and replays through bringEditorToState what happened after the window opened. After that
 * it scrolls, moves focus, opens any pop-up asked for and renders the window with that pop-up over
 * it. The order matters: edits land before scrolling and pop-ups, and icons settle before the
 * picture is taken.
 */
#include "core/learning/RoutineLearner.hpp"
#include "core/routines/RoutineBook.hpp"
#include "core/store/Store.hpp"
#include "ui/theme/ItemIconKeeper.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/cloud/CloudWindow.hpp"
#include "ui/editor/AlsoSection.hpp"
#include "ui/editor/OpensSection.hpp"
#include "ui/editor/RoutineEditor.hpp"
#include "ui/editor/WhenSection.hpp"
#include "ui/shots/DescribeStage.hpp"
#include "ui/shots/EditorStage.hpp"
#include "ui/shots/Shot.hpp"
#include "ui/shots/Shots.hpp"
#include "ui/theme/SkyLink.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <fstream>
#include <limits>
#include <sstream>

namespace ostrel::ui::shots {

namespace {

// Every key the editor shot accepts, each with the value it takes when the key is absent.
struct EditorState {
    std::optional<std::string> db;
    std::string tz = "UTC";
    std::string routine = "new";
    std::optional<std::string> machine;
    std::optional<json::Value> edits;
    bool describing = false;
    std::string describe = "idle";
    std::string words;
    std::optional<int> timePopover;
    std::optional<std::string> page;
    bool confirmingDelete = false;
    std::optional<bool> trusted;
    int scroll = 0;
    std::optional<int> focus;
    std::optional<json::Value> unsaved;
    bool closing = false;
    std::optional<std::vector<std::string>> shortcuts; // none given: the machine's
    // Set when "shortcuts" is given as null. The machine then reports no shortcuts tool at all,
    // which is different from an empty list.
    bool noShortcutsTool = false;
    bool shortcutMenu = false;
    bool demoted = false;
    bool kept = false;
};

EditorState readEditorState(const json::Value& value) {
    EditorState state;
    try {
        const json::ObjectReader reader(value);
        state.db = reader.optional<std::string>("db");
        state.tz = reader.value<std::string>("tz", "UTC");
        state.routine = reader.value<std::string>("routine", "new");
        state.machine = reader.optional<std::string>("machine");
        if (value.contains("edits")) {
            state.edits = value.at("edits");
        }
        // "describing" defaults to whether "describe" was given, so naming a describe stage alone
        // opens the editor describing.
        state.describing = reader.value<bool>("describing", value.contains("describe"));
        state.describe = reader.value<std::string>("describe", "idle");
        state.words = reader.value<std::string>("words", "");
        state.timePopover = reader.optional<int>("timePopover");
        state.page = reader.optional<std::string>("page");
        state.confirmingDelete = reader.value<bool>("confirmingDelete", false);
        state.trusted = reader.optional<bool>("trusted");
        state.scroll = reader.value<int>("scroll", 0);
        state.focus = reader.optional<int>("focus");
        if (value.contains("unsaved")) {
            state.unsaved = value.at("unsaved");
        }
        state.closing = reader.value<bool>("closing", false);
        // There are three cases. An absent key keeps the machine's own shortcuts, null marks the
        // tool missing, and a list replaces the machine's shortcuts.
        if (value.contains("shortcuts")) {
            if (value.at("shortcuts").is_null()) {
                state.noShortcutsTool = true;
            } else {
                state.shortcuts = reader.value<std::vector<std::string>>("shortcuts", {});
            }
        }
        state.shortcutMenu = reader.value<bool>("shortcutMenu", false);
        state.demoted = reader.value<bool>("demoted", false);
        state.kept = reader.value<bool>("kept", false);
    } catch (const json::DecodingError& e) {
        throw ShotError(e.what());
    }
    return state;
}

// A machine file replaces the default machine whole, and "trusted" and "shortcuts" then override
// that file's values.
MachineState machineOf(const EditorState& state) {
    MachineState machine = MachineState::withOwnApp();
    if (state.machine) {
        machine = machineStateFile(*state.machine);
    }
    if (state.trusted) {
        machine.trusted = *state.trusted;
    }
    if (state.shortcuts) {
        machine.shortcuts = *state.shortcuts;
    }
    return machine;
}

// A time zone the calendar rejects becomes a ShotError naming "tz".
Calendar calendarOf(const EditorState& state) {
    try {
        return Calendar(state.tz, "en_US");
    } catch (const std::exception& e) {
        throw ShotError("\"tz\": " + std::string(e.what()));
    }
}

// The routine the routine book shows under the id, with the classes, from the database as it is.
std::unique_ptr<RoutineDraft> learnedDraft(const EditorState& state, EditorStage& stage) {
    // A learned routine needs a database. The check comes first so the message says what to give.
    if (!state.db) {
        throw ShotError("a routine other than \"new\" is read from a database: give \"db\" (--db)");
    }
    std::vector<Routine> routines;
    std::vector<CalendarSeries> series;
    try {
        Store store(*state.db, Store::Access::reader);
        series = store.calendarSeries();
        // Routines are learned from every stored episode over the whole int64 range, against the
        // calendar series. The stored routine edits are then applied over them.
        routines = RoutineBook::apply(store.routineEdits(),
                                      RoutineLearner::routines(store.episodes(std::numeric_limits<std::int64_t>::min(),
                                                                              std::numeric_limits<std::int64_t>::max()),
                                                               series, stage.calendar()));
    } catch (const std::exception& e) {
        throw ShotError("couldn't read " + *state.db + ": " + e.what());
    }
    // The first routine whose key id equals "routine" is opened. If none matches, the shot throws,
    // and the store has already closed at the end of the try block.
    for (const Routine& routine : routines) {
        if (routine.key.id() == state.routine) {
            return std::make_unique<RoutineDraft>(routine, series, false, stage.calendar(), stage.settings(),
                                                  [](const std::string&) { return std::optional<std::string>(); });
        }
    }
    throw ShotError("no routine \"" + state.routine + "\" in " + *state.db);
}

// key only names the JSON key in the error message, e.g. "unsaved": followed by the parse message.
RoutineEdits editsOf(const json::Value& value, const char* key) {
    try {
        return RoutineEdits::fromJSON(value);
    } catch (const std::exception& e) {
        throw ShotError("\"" + std::string(key) + "\": " + e.what());
    }
}

// The draft the shot opens: a new routine or one learned from the database, with the state's edits.
std::unique_ptr<RoutineDraft> draftOf(const EditorState& state, EditorStage& stage) {
    std::unique_ptr<RoutineDraft> draft;
    // A new routine starts from empty edits and no calendar series. It takes the stage's virtual
    // clock and its seeded random, so its key is the same in every picture.
    if (state.routine == "new") {
        std::vector<CalendarSeries> series;
        draft = std::make_unique<RoutineDraft>(series, RoutineEdits{}, stage.calendar(), stage.time().clock(),
                                               stage.random());
    } else {
        draft = learnedDraft(state, stage);
    }
    if (state.edits) {
        RoutineEdits edits = editsOf(*state.edits, "edits");
        // The JSON edits replace the draft's own, but the draft's created value is carried over in
        // place of whatever the JSON held.
        edits.created = draft->edits().created;
        draft->setEdits(std::move(edits));
    }
    return draft;
}

// What happened in the window after it opened: a delete pressed, changes made or kept, a page typed.
void bringEditorToState(RoutineEditor& editor, const EditorState& state) {
    // Clicking Delete puts up its confirmation. A routine still being made has no Delete button,
    // and asking for one stops the shot instead of skipping it.
    if (state.confirmingDelete) {
        if (editor.deleteButton() == nullptr) {
            throw ShotError("a routine being made has no Delete button");
        }
        editor.deleteButton()->click();
    }
    if (state.unsaved) {
        // What the student changed after the window opened.
        RoutineEdits edits = editsOf(*state.unsaved, "unsaved");
        // As in draftOf, created is kept from the draft.
        edits.created = editor.draft().edits().created;
        editor.draft().setEdits(std::move(edits));
    }
    if (state.kept) {
        // Offered at a start after an end that kept it: what is unsaved came from the kept file.
        editor.takeKept(KeptDraft::of(editor.draft(), editor.controller()));
    }
    // "closing" needs something unsaved to show. If the editor may close at once, the shot
    // refuses.
    if (state.closing && editor.mayClose()) {
        throw ShotError("\"closing\": nothing is unsaved, so the window would just close (give \"unsaved\")");
    }
    // Opens the page entry and types the given address into its field.
    if (state.page) {
        editor.opens()->startPage();
        editor.opens()->pageField()->setText(QString::fromStdString(*state.page));
    }
}

// The pop-up the state asks for, open over the editor; null for none.
QWidget* openPopover(RoutineEditor& editor, const EditorState& state) {
    QWidget* popover = nullptr;
    // The editor is asked to edit the time cue at this index. If no pop-up results, no cue stands
    // at that index.
    if (state.timePopover) {
        editor.when()->editTime(static_cast<std::size_t>(*state.timePopover));
        popover = editor.when()->popover();
        if (popover == nullptr) {
            throw ShotError("\"timePopover\": no time cue at " + std::to_string(*state.timePopover));
        }
    }
    // Both pop-ups may be asked for. The shortcut menu is opened second, and it is the one
    // returned.
    if (state.shortcutMenu) {
        QComboBox* picker = editor.also()->shortcut();
        // A picker the row hides can't pop up, so the shot stops.
        if (!picker->isVisibleTo(&editor)) {
            throw ShotError("\"shortcutMenu\": the row shows a line, not a picker");
        }
        // Scrolls the picker into view with a 60 point vertical margin, then lets the scroll land
        // before the pop-up is placed.
        editor.formArea()->ensureWidgetVisible(picker, 0, 60);
        QApplication::processEvents();
        picker->showPopup();
        // The returned widget is the window holding the menu's list, since that is what stands
        // over the editor.
        popover = picker->view()->window();
    }
    return popover;
}

// The window as drawn, with the pop-up (a window of its own) drawn where it stands over it.
QImage renderWithPopover(QWidget& window, QWidget* popover) {
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    if (popover != nullptr) {
        // The pop-up is a window of its own: drawn where it stands over the editor.
        QPainter painter(&image);
        // The offset is the difference between the two global origins. A pop-up at global (300,
        // 220) over a window at (100, 20) is drawn at (200, 200).
        const QPoint at = popover->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0));
        const QImage over = popover->grab().toImage();
        painter.drawImage(at, over);
    }
    return image;
}

} // namespace

QImage editor(const json::Value& value) {
    const EditorState state = readEditorState(value);
    EditorStage stage(machineOf(state), calendarOf(state));
    // The tool is removed on the machine before the editor opens, so the editor never sees it.
    if (state.noShortcutsTool) {
        stage.machine().setAvailability("commands", Availability::no("no shortcuts tool on the PATH"));
    }
    if (state.demoted) {
        // Every routine id reads as demoted.
        stage.context().demoted = [](const std::string&) { return true; };
    }
    // The editor goes to CloudWindow::make as the window's content. The window is held in a
    // unique_ptr and goes when editor returns.
    auto* editor = new RoutineEditor(draftOf(state, stage), stage.context(), {}, false, state.describing);
    const std::unique_ptr<CloudPanel> window(CloudWindow::make(CloudWindow::editorSize, CloudWindow::lightsAt, editor));
    // The window is shown without appearing on screen, so its widgets get real geometry for layout
    // and rendering.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    // Only an editor opened describing has a describe fill. The stage's scripted model plays the
    // named stage into it.
    if (DescribeFill* fill = editor->describeFill()) {
        fill->setWords(state.words);
        DescribeStage::play(*fill, stage.model(), stage.time(), state.describe);
    }
    // Virtual time settles so that timers started while opening and describing have run before the
    // state is replayed.
    stage.time().settle();
    bringEditorToState(*editor, state);
    QApplication::processEvents();
    // Scrolling waits until the events are processed, so the form has its full height when the
    // value is set.
    editor->formArea()->verticalScrollBar()->setValue(state.scroll);
    if (state.focus) {
        // pressTab starts from the name field and is given the requested count.
        pressTab(*window, *editor->nameField(), *state.focus);
    }
    QWidget* popover = openPopover(*editor, state);
    QApplication::processEvents();
    // The icons as a student sees them a moment later, not their placeholders.
    ItemIconKeeper::instance().settle(std::chrono::seconds(10));
    QApplication::processEvents();

    const QImage image = renderWithPopover(*window, popover);
    // The menu is closed once the picture holds it.
    if (state.shortcutMenu) {
        editor->also()->shortcut()->hidePopup();
    }
    // The keyboard leaves the form while the form is whole: the page's focus follower must not
    // hear of focus moving while the window is being taken apart.
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    return image;
}

} // namespace ostrel::ui::shots
