/*
 * Replays the routine editor from a step script on a simulated machine in virtual time. The whole
 * script is read and checked before the window opens. The reader table turns each step's JSON
 * value into a closure, and bad input throws at read time. Each closure acts on the Window, which
 * owns the draft, its controller and the time popover. Each Window effect and the autopilot's
 * trace print as JSON lines. editCommand builds the desk, observer, autopilot and draft, then
 * plays the steps in order. After each step it settles virtual time and prints the draft's edits.
 */
#include "CommandDatabase.hpp"
#include "CommandDesk.hpp"
#include "CommandMachine.hpp"
#include "Commands.hpp"
#include "Options.hpp"
#include "StepScript.hpp"
#include "app/autopilot/AutopilotController.hpp"
#include "app/autopilot/Banner.hpp"
#include "app/autopilot/BannerSurface.hpp"
#include "app/autopilot/RunLedger.hpp"
#include "app/autopilot/Shortcuts.hpp"
#include "app/editor/AlsoEdits.hpp"
#include "app/editor/EditorController.hpp"
#include "app/editor/OpenNow.hpp"
#include "app/editor/OpensEdits.hpp"
#include "app/editor/RoutineDraft.hpp"
#include "app/editor/TimeChoice.hpp"
#include "app/signals/Observer.hpp"
#include "core/foundation/EnumText.hpp"
#include "core/foundation/Json.hpp"
#include "core/routines/PlanningPass.hpp"
#include "core/store/Store.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "core/routines/PlacementSide.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::dev {
namespace {

// Ends each line with '\n' rather than flushing, so output stays buffered until the stream
// flushes; the step loop flushes before it reports a step error, so earlier lines come out first.
void print(const json::Value& line) {
    std::cout << json::encode(line) << '\n';
}

// A mistake of the script found while it plays (a control the window does not show): the line's
// number and what is wrong.
class StepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The editor window as the script drives it: the draft, its controller and the time popover,
// printing what the student would notice.
class Window {
public:
    // controller_ is built from *draft_, which works only because draft_ is declared, and so
    // initialised, before controller_. store, autopilot and machine are held by reference and must
    // outlive the window. The controller's three callbacks report a successful write, refuse with
    // a beep, and close the window.
    Window(std::unique_ptr<RoutineDraft> draft, Store& store, AutopilotController& autopilot, const Clock& clock,
           SimulatedMachine& machine)
        : draft_(std::move(draft)), store_(store), autopilot_(autopilot), machine_(machine),
          controller_(*draft_, {&store, &autopilot, clock,
                                [this] {
                                    tellWrite();
                                    print({{"effect", "notification"}, {"name", "quevRoutinesChanged"}});
                                },
                                [] { print({{"effect", "beep"}}); },
                                [this] {
                                    closed_ = true;
                                    print({{"effect", "closed"}});
                                }}) {
        // Of the autopilot's effects, promote and schedule come after a write, so the write is
        // reported first. A run prints as it is. Every other effect is dropped.
        autopilot_.setTrace([this](const json::Value& effect) {
            const std::string name = effect.at("effect").get<std::string>();
            if (name == "promote" || name == "schedule") {
                tellWrite();
                print(effect);
            } else if (name == "run") {
                print(effect);
            }
        });
    }
    // Clears the trace so the autopilot no longer calls into a window that is gone.
    ~Window() { autopilot_.setTrace({}); }

    // Copying is deleted because the controller callbacks and the trace capture this.
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    RoutineDraft& draft() { return *draft_; }
    EditorController& controller() { return controller_; }
    SimulatedMachine& machine() { return machine_; }
    bool closed() const { return closed_; }

    // Before each step: a time or day step on the cue the popover is open on keeps it open; any
    // other step closes it.
    void beginStep(std::optional<std::ptrdiff_t> popoverCue) {
        // Resetting told_ lets the first write in every step report once what it left in the
        // store.
        told_ = false;
        // With the popover open on cue 2, a time or day step on cue 2 keeps its picker; a step on
        // cue 1, or a step of any other kind, drops it.
        if (!popoverCue || !popover_ || popover_->first != *popoverCue) {
            popover_.reset();
        }
    }

    // The time picker of the cue at index, opened on it unless it is open already.
    TimeChoice& timeChoice(std::ptrdiff_t index) {
        // The picker is built lazily from the draft's current time cue. Later steps on the same
        // cue reuse it, so its state carries over from step to step.
        if (!popover_) {
            const auto& cues = draft_->edits().cues;
            // The index is range-checked before the cue is read, and a cue that is not a time cue
            // yields null. Both cases end in a StepError.
            const Cue::Time* time = index >= 0 && index < static_cast<std::ptrdiff_t>(cues.size())
                                        ? std::get_if<Cue::Time>(&cues[static_cast<std::size_t>(index)].value)
                                        : nullptr;
            if (time == nullptr) {
                throw StepError("no time cue at " + std::to_string(index));
            }
            popover_.emplace(index, TimeChoice(*time));
        }
        return popover_->second;
    }

private:
    // Promoting, rescheduling and the notification follow only a write that succeeded; the first
    // of them tells what it left in the store: the row, or none (a made routine deleted, a learned
    // one put back as it was learned).
    void tellWrite() {
        // Several effects may follow one write; only the first prints stored or deleted.
        if (told_) {
            return;
        }
        told_ = true;
        const auto rows = store_.routineEdits();
        // The draft's id is looked up among the stored routine edits. Found means stored, absent
        // means deleted.
        print({{"effect", rows.find(draft_->id()) != rows.end() ? "stored" : "deleted"}, {"id", draft_->id()}});
    }

    std::unique_ptr<RoutineDraft> draft_;
    Store& store_;
    AutopilotController& autopilot_;
    SimulatedMachine& machine_;
    EditorController controller_;
    // The index of the cue the popover is open on, paired with its picker; empty when the popover
    // is closed.
    std::optional<std::pair<std::ptrdiff_t, TimeChoice>> popover_;
    bool told_ = false;
    bool closed_ = false;
};

// One line of the script, read: what it does to the window, and the cue whose time popover it
// keeps open (time and day steps only).
struct Step {
    explicit Step(std::function<void(Window&)> play, std::optional<std::ptrdiff_t> popoverCue = std::nullopt)
        : play(std::move(play)), popoverCue(popoverCue) {}

    // Stays 0 unless the script reader fills it in; the loop prints it and reports errors with it.
    int line = 0;
    std::function<void(Window&)> play;
    std::optional<std::ptrdiff_t> popoverCue;
};

using script::integer;
using script::text;
using script::yes;

// Rejects an empty id with the same message as a missing one.
std::string appID(const json::Value& value, const char* step) {
    const std::string id = text(value, step);
    if (id.empty()) {
        throw std::invalid_argument(std::string(step) + " needs an app id");
    }
    return id;
}

// Item::app may refuse the id, which gives the same error as an empty id.
Item appItem(const json::Value& value, const char* step) {
    const auto item = Item::app(appID(value, step));
    if (!item) {
        throw std::invalid_argument(std::string(step) + " needs an app id");
    }
    return *item;
}

// Only the JSON value true counts as a click; false, strings and numbers are all rejected.
void onlyTrue(const json::Value& value, const char* step) {
    if (value != true) {
        throw std::invalid_argument(std::string(step) + " takes true (a click)");
    }
}

// Only the type is checked here. The range is checked as the step plays, since earlier steps
// change how many cues there are.
std::ptrdiff_t cueIndex(const json::Value& value) {
    if (!value.is_number_integer()) {
        throw std::invalid_argument("a cue's index must be an integer");
    }
    return static_cast<std::ptrdiff_t>(value.get<std::int64_t>());
}

std::ptrdiff_t checkedIndex(Window& window, std::ptrdiff_t index) {
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(window.draft().edits().cues.size())) {
        throw StepError("no cue at " + std::to_string(index));
    }
    return index;
}

// Placements and the "Don't open it" menu hang on a pill: the app must be one the routine opens.
void requireOpened(Window& window, const Item& item) {
    // The app must be among the draft's current items, compared with ==.
    const auto items = window.draft().items();
    if (std::find(items.begin(), items.end(), item) == items.end()) {
        throw StepError("the routine does not open " + item.id());
    }
}

std::optional<RoutineEdits::Mode> tidyUp(const json::Value& value) {
    // A non-string becomes an empty string, which matches none of the three choices and throws.
    const std::string given = value.is_string() ? value.get<std::string>() : std::string();
    if (given == "automatic") return RoutineEdits::Mode::automatic;
    if (given == "off") return RoutineEdits::Mode::off;
    if (given == "none") return std::nullopt;
    throw std::invalid_argument("tidyUp takes \"automatic\", \"off\" or \"none\"");
}

std::optional<RoutineEdits::Placement> placementTo(const json::Value& value) {
    // As with tidyUp, a non-string value falls through to the error.
    const std::string given = value.is_string() ? value.get<std::string>() : std::string();
    if (auto side = placementSide(given)) return side;
    if (given == "none") return std::nullopt;
    throw std::invalid_argument("placement \"to\" takes \"left\", \"right\", \"full\" or \"none\"");
}

using Reader = std::function<Step(const json::Value& value)>;

// Each step by the name of its one member; a reader checks the value and gives what to play.
const std::map<std::string, Reader>& readers() {
    // The table is built once, on the first call. Readers throw std::invalid_argument while the
    // script is read; the closures they return throw StepError while it plays.
    static const std::map<std::string, Reader> table = {
        {"name",
         [](const json::Value& v) {
             return Step{[name = text(v, "name")](Window& w) { w.draft().setName(name); }};
         }},
        {"add",
         [](const json::Value& v) {
             return Step{[item = Item::fromJSON(v)](Window& w) { w.draft().add(item); }};
         }},
        {"remove",
         [](const json::Value& v) {
             return Step{[item = Item::fromJSON(v)](Window& w) {
                             requireOpened(w, item);
                             w.draft().remove(item);
                         }};
         }},
        {"addCue",
         [](const json::Value& v) {
             return Step{[cue = Cue::fromJSON(v)](Window& w) { w.draft().add(cue); }};
         }},
        {"removeCue",
         [](const json::Value& v) {
             return Step{[index = cueIndex(v)](Window& w) { w.draft().removeCue(checkedIndex(w, index)); }};
         }},
        {"time",
         [](const json::Value& v) {
             if (!v.is_object()) throw std::invalid_argument("time takes {\"cue\", \"hour\", \"minute\"}");
             // A missing "cue" passes JSON null, which cueIndex rejects as not an integer.
             const std::ptrdiff_t index = cueIndex(v.contains("cue") ? v.at("cue") : json::Value());
             const int hour = static_cast<int>(integer(v, "hour", 0, 23));
             const int minute = static_cast<int>(integer(v, "minute", 0, 59));
             // Passing index as the popover cue keeps the picker open across consecutive time and
             // day steps on that cue.
             return Step{
                         [=](Window& w) {
                             // The picker returns the changed time, and replaceCue writes it back
                             // into the draft at the same index.
                             const Cue::Time time = w.timeChoice(index).setTime(hour, minute);
                             w.draft().replaceCue(index, Cue{time});
                         },
                         index};
         }},
        {"day",
         [](const json::Value& v) {
             if (!v.is_object()) throw std::invalid_argument("day takes {\"cue\", \"day\"}");
             const std::ptrdiff_t index = cueIndex(v.contains("cue") ? v.at("cue") : json::Value());
             // Days are numbered 1 through 7; 0 or 8 fails while the script is read.
             const std::int64_t day = integer(v, "day", 1, 7);
             return Step{
                         [=](Window& w) {
                             // toggle flips the day in the picker, so the same day step played
                             // twice restores the earlier set.
                             const Cue::Time time = w.timeChoice(index).toggle(day);
                             w.draft().replaceCue(index, Cue{time});
                         },
                         index};
         }},
        {"placement",
         [](const json::Value& v) {
             if (!v.is_object() || !v.contains("app") || !v.contains("to")) {
                 throw std::invalid_argument("placement takes {\"app\", \"to\"}");
             }
             const Item app = appItem(v.at("app"), "placement's \"app\"");
             return Step{[app, to = placementTo(v.at("to"))](Window& w) {
                             requireOpened(w, app);
                             // The bundle id comes from the item built by Item::app; "none" in
                             // "to" clears the placement.
                             OpensEdits::setPlacement(w.draft(), std::get<Item::App>(app.value()).bundleID, to);
                         }};
         }},
        {"whereItIsNow",
         [](const json::Value& v) {
             return Step{[item = appItem(v, "whereItIsNow")](Window& w) {
                             requireOpened(w, item);
                             const std::string& app = std::get<Item::App>(item.value()).bundleID;
                             SimulatedMachine& machine = w.machine();
                             // Reads where the app is now on the simulated machine. When there is
                             // no placement it beeps and leaves the draft unchanged.
                             const auto now = OpenNow::placement(app, machine.workspace(), machine.accessibility());
                             if (!now) {
                                 print({{"effect", "beep"}});
                                 return;
                             }
                             OpensEdits::setPlacement(w.draft(), app, now);
                         }};
         }},
        {"everythingOpenNow",
         [](const json::Value& v) {
             onlyTrue(v, "everythingOpenNow");
             return Step{[](Window& w) {
                             SimulatedMachine& machine = w.machine();
                             // Merges the whole open-now picture of the simulated machine into the
                             // draft's edits.
                             OpensEdits::mergeOpenNow(w.draft(),
                                                      OpenNow::edits(machine.workspace(), machine.accessibility()));
                         }};
         }},
        {"page",
         [](const json::Value& v) {
             return Step{[typed = text(v, "page")](Window& w) {
                             // A refused page beeps; any other outcome is silent, and the edits
                             // line shows it.
                             if (OpensEdits::addPage(w.draft(), typed) == OpensEdits::PageOutcome::refused) {
                                 print({{"effect", "beep"}});
                             }
                         }};
         }},
        {"putAway",
         [](const json::Value& v) {
             return Step{[app = appID(v, "putAway")](Window& w) { AlsoEdits::putAway(w.draft(), app); }};
         }},
        {"keepOut",
         [](const json::Value& v) {
             return Step{[app = appID(v, "keepOut")](Window& w) {
                             const auto& away = w.draft().edits().putAway;
                             // Keeping an app out only applies to an app the draft already puts
                             // away.
                             if (std::find(away.begin(), away.end(), app) == away.end()) {
                                 throw StepError("the routine puts no " + app + " away");
                             }
                             AlsoEdits::keepOut(w.draft(), app);
                         }};
         }},
        {"mute",
         [](const json::Value& v) {
             return Step{[on = yes(v, "mute")](Window& w) {
                             w.draft().change([on](RoutineEdits& edits) { edits.mute = on; });
                         }};
         }},
        {"pickUp",
         [](const json::Value& v) {
             return Step{[on = yes(v, "pickUp")](Window& w) {
                             w.draft().change([on](RoutineEdits& edits) { edits.pickUp = on; });
                         }};
         }},
        {"learnedWhen",
         [](const json::Value& v) {
             return Step{[on = yes(v, "learnedWhen")](Window& w) {
                             w.draft().change([on](RoutineEdits& edits) { edits.learnedWhen = on; });
                         }};
         }},
        {"tidyUp",
         [](const json::Value& v) {
             return Step{[mode = tidyUp(v)](Window& w) {
                             w.draft().change([mode](RoutineEdits& edits) { edits.tidyUp = mode; });
                         }};
         }},
        {"shortcut",
         [](const json::Value& v) {
             std::optional<std::string> name;
             // JSON null clears the shortcut; any other value must be text.
             if (!v.is_null()) {
                 name = text(v, "shortcut");
             }
             return Step{[name](Window& w) {
                             w.draft().change([&name](RoutineEdits& edits) { edits.shortcut = name; });
                         }};
         }},
        {"mode",
         [](const json::Value& v) {
             // fromString yields nothing for an unknown word, and a non-string never reaches it;
             // both throw.
             const auto mode = v.is_string() ? fromString<RoutineEdits::Mode>(v.get<std::string>()) : std::nullopt;
             if (!mode) throw std::invalid_argument("mode takes \"automatic\", \"ask\" or \"off\"");
             return Step{[mode = *mode](Window& w) { w.controller().how().choose(mode); }};
         }},
        {"save",
         [](const json::Value& v) {
             onlyTrue(v, "save");
             return Step{[](Window& w) { w.controller().save(); }};
         }},
        {"delete",
         [](const json::Value& v) {
             onlyTrue(v, "delete");
             return Step{[](Window& w) {
                             // Delete is unavailable while a routine is being made, so clicking it
                             // is a script error.
                             if (!w.controller().canDelete()) {
                                 throw StepError("a routine being made has no Delete");
                             }
                             w.controller().deleteClicked();
                         }};
         }},
        {"try",
         [](const json::Value& v) {
             onlyTrue(v, "try");
             return Step{[](Window& w) { w.controller().tryIt(); }};
         }},
    };
    return table;
}

// The whole script, read and checked before the window opens.
std::vector<Step> readScript(const Options& options, const std::string& path) {
    // A bad step fails here, before the window or the store is touched.
    return readSteps<Step>(options, path, readers());
}

// The routine the routine book shows under id, with its name.
std::optional<Routine> bookRoutine(Store& store, const std::string& id, std::int64_t now, const Calendar& calendar) {
    // Asks for routines known one millisecond past now, except at the largest int64 value, where
    // adding 1 would overflow.
    PlanningPass::Known known =
        PlanningPass::known(store, now == std::numeric_limits<std::int64_t>::max() ? now : now + 1, calendar);
    for (Routine& routine : known.routines) {
        // Returns the first routine whose key id matches; later ones with the same id are ignored.
        if (routine.key.id() == id) {
            return std::move(routine);
        }
    }
    return std::nullopt;
}

} // namespace

// The routine editor played by a script (steps: README) on a simulated machine in virtual time: the real draft and
// footer over the store and the autopilot; the edits after each step and what the student would
// notice, one JSON line each.
int editCommand(const Arguments& arguments) {
    const Options options("edit", arguments, {"--tz", "--routine", "--script", "--machine", "--config", "--at"});
    // The one positional argument is the database path.
    const std::string& databasePath = options.single("a DB");
    const Calendar calendar = options.calendar("--tz");
    const auto routineID = options.text("--routine");
    const auto scriptPath = options.text("--script");
    if (!routineID || !scriptPath) {
        throw options.error("--routine ID|new and --script FILE are required");
    }
    // Without --at, uses the wall clock in milliseconds since the epoch.
    const std::int64_t at = options.moment("--at", calendar).value_or(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    const auto machinePath = options.text("--machine");
    // Without --machine, the machine starts with only its own app.
    MachineState state = machinePath ? readMachineState(options, *machinePath) : MachineState::withOwnApp();
    const std::vector<Step> steps = readScript(options, *scriptPath);
    const std::unique_ptr<Settings> settings = commandSettings(options);

    const LogToStderr logToStderr(LogLevel::notice);
    // The banner of "Try it now" is the autopilot's business; its trace already says what ran.
    CommandDesk desk(std::move(state), static_cast<Date>(at) / 1000.0, databasePath);
    VirtualTime& time = desk.time;
    Store& store = desk.store;
    // Built for its writer (what "Try it now" records) and its network names; never started, so it
    // records nothing of its own.
    Observer observer(store, desk.runtime, desk.platform, *settings, desk.random, "", ExclusionList::defaultList(),
                      [](const std::vector<Trigger>&) {});
    // Every settle of virtual time also flushes the observer's writer, so what "Try it now"
    // records reaches the store.
    time.addFlusher([&observer] { observer.writer().flush(); });
    AutopilotController autopilot(AutopilotController::Services{store, observer.writer(), desk.runtime, *settings,
                                                                desk.platform, desk.banner, desk.ledger,
                                                                desk.shortcuts, desk.random, calendar, "en_US"});

    std::unique_ptr<RoutineDraft> draft;
    try {
        // The literal id "new" opens an empty draft; any other id must name a routine in the book.
        if (*routineID == "new") {
            draft = std::make_unique<RoutineDraft>(store.calendarSeries(), RoutineEdits{}, calendar, time.clock(),
                                                   desk.random);
        } else {
            const auto routine = bookRoutine(store, *routineID, at, calendar);
            if (!routine) {
                throw options.error("the routine book shows no routine \"" + *routineID + "\"");
            }
            draft = std::make_unique<RoutineDraft>(
                *routine, store.calendarSeries(), false, calendar, *settings,
                [&observer](const std::string& hash) { return observer.place().nameOfNetwork(hash); });
        }
    } catch (const CommandError&) {
        throw;
    } catch (const std::exception& failure) {
        throw options.error("cannot read " + databasePath + ": " + failure.what());
    }
    // Lets virtual time settle before the first step, so work started while building the draft is
    // done first.
    time.settle();

    Window window(std::move(draft), store, autopilot, time.clock(), desk.machine);
    for (const Step& step : steps) {
        try {
            // A step after the window has closed is a script error.
            if (window.closed()) {
                throw StepError("the window is closed");
            }
            window.beginStep(step.popoverCue);
            step.play(window);
        } catch (const StepError& failure) {
            // Flushes the lines already printed so they appear before the error is reported.
            std::cout.flush();
            throw stepError(options, *scriptPath, step.line, failure.what());
        }
        // Settles the virtual time the step started before printing that step's edits, so the
        // effects print first.
        time.settle();
        print({{"step", step.line}, {"edits", window.draft().edits().toJSON()}});
    }
    // A last settle and flush before exit, so nothing the steps started is left unwritten.
    time.settle();
    observer.writer().flush();
    return 0;
}

} // namespace ostrel::dev
