#include "app/assistant/NuvoTalk.hpp"

#include "app/autopilot/AutopilotController.hpp"
#include "core/foundation/Graphemes.hpp"
#include "core/foundation/Logger.hpp"
#include "core/foundation/Text.hpp"
#include "core/learning/ContextKey.hpp"
#include "core/store/Store.hpp"
#include "platform/Logs.hpp"
#include "platform/Runtime.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace ostrel {

namespace {

constexpr std::string_view muddled = "I got muddled reading that answer. Try asking again?";

// An answer that runs a routine the user deleted while the agent was thinking: it is not carried
// out at all, as its reply would speak of something that no longer exists.
class RoutineGone : public std::runtime_error {
public:
    explicit RoutineGone(const std::string& id)
        : std::runtime_error("the answer runs a deleted routine " + id) {}
};

std::int64_t milliseconds(Date date) {
    return truncatedMilliseconds(date).value_or(0);
}

NuvoAsk::Names installedIDs(const NuvoKnown& known) {
    NuvoAsk::Names names;
    for (const InstalledApps::App& app : known.apps) {
        names.insert(app.bundleID);
    }
    return names;
}

NuvoAsk::Names routineIDs(const NuvoKnown& known) {
    NuvoAsk::Names names;
    for (const LearnedRoutine& routine : known.routines) {
        names.insert(routine.id());
    }
    return names;
}

// The plan of an answer, checked against what is known now. A routine the answer runs that was
// known when the request was made and is gone now fails the whole answer.
NuvoAsk::Plan checked(const std::string& answer, const NuvoKnown& asked, const NuvoKnown& now) {
    NuvoAsk::Plan plan = NuvoAsk::plan(answer, installedIDs(now), routineIDs(now));
    if (!plan.routine) {
        const NuvoAsk::Plan before = NuvoAsk::plan(answer, installedIDs(asked), routineIDs(asked));
        if (before.routine) {
            throw RoutineGone(*before.routine);
        }
    }
    return plan;
}

// ["a", "b"] as the chat-open context key and the dropped list write it.
std::string quotedList(const std::vector<std::string>& texts) {
    std::string list = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        list += (i == 0 ? "\"" : ", \"") + texts[i] + "\"";
    }
    return list + "]";
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

} // namespace

NuvoTalk::NuvoTalk(Services services)
    : services_(std::move(services)),
      bridge_(std::make_unique<Codex>(services_.runtime.main(), services_.codex)) {
    Workspace& workspace = services_.platform.workspace;
    if (auto front = workspace.frontmost(); front && front->pid != workspace.ownPid()) {
        lastOtherFront_ = std::move(front);
    }
    frontWatch_ = workspace.subscribe(services_.runtime.main(), guard_.wrap([this](const WorkspaceEvent& event) {
        if (!event.app || event.app->pid == services_.platform.workspace.ownPid()) {
            return;
        }
        if (event.kind == WorkspaceEvent::Kind::activated) {
            lastOtherFront_ = event.app;
        } else if (event.kind == WorkspaceEvent::Kind::terminated && lastOtherFront_ &&
                   lastOtherFront_->pid == event.app->pid) {
            lastOtherFront_.reset();
        }
    }));
}

NuvoTalk::~NuvoTalk() {
    // Nothing that comes back from here on reaches the engine; then the bridge stops its children
    // and drops their callbacks, and with them any screenshot a request still held.
    guard_.invalidate();
    reads_.invalidate();
    bridge_.reset();
}

// MARK: - Running work elsewhere

namespace {

// Runs work on the worker and done with its result on main, while guard's owner lives; work
// itself runs only while reads' owner lives, which waits for it when it goes.
template <class Work, class Done>
void offMain(Runtime& runtime, const LifetimeGuard& reads, const LifetimeGuard& guard, Work work, Done done) {
    Executor& main = runtime.main();
    auto back = guard.wrap(std::move(done));
    runtime.worker().post(reads.wrap([work = std::move(work), back, &main]() mutable {
        auto result = std::make_shared<decltype(work())>(work());
        main.post([back, result]() mutable { back(std::move(*result)); });
    }));
}

} // namespace

std::shared_ptr<PlanningCache> NuvoTalk::planning() const {
    return services_.autopilot != nullptr ? services_.autopilot->planning() : nullptr;
}

void NuvoTalk::loadKnown(std::function<void(Known)> done) {
    offMain(
        services_.runtime, reads_, guard_,
        [store = services_.store, &clock = services_.runtime.clock(), &calendar = services_.calendar,
         &settings = services_.settings, installedApps = services_.installedApps, planning = planning()] {
            return NuvoGather::known(store, milliseconds(clock.now()), calendar, settings, installedApps,
                                     planning.get());
        },
        std::move(done));
}

// MARK: - State

Date NuvoTalk::now() const {
    return services_.runtime.clock().now();
}

std::string NuvoTalk::uuid() {
    return services_.random.uuid();
}

NuvoTalk::Line NuvoTalk::line(Line::Who who, std::string text) {
    Line made;
    made.id = uuid();
    made.who = who;
    made.text = std::move(text);
    return made;
}

void NuvoTalk::append(Line line) {
    lines_.push_back(std::move(line));
    notifier_.notify(Property::lines);
}

void NuvoTalk::setChips(std::vector<Chip> chips) {
    if (chips.empty() && chips_.empty()) {
        return;
    }
    chips_ = std::move(chips);
    notifier_.notify(Property::chips);
}

void NuvoTalk::setThinking(bool thinking) {
    notifier_.assign(thinking_, thinking, Property::thinking);
}

void NuvoTalk::setCodex(Codex::Status status) {
    notifier_.assign(codex_, std::optional(status), Property::codex);
}

void NuvoTalk::setConfirming(std::optional<std::string> lineID) {
    notifier_.assign(confirming_, std::move(lineID), Property::confirming);
}

bool NuvoTalk::enabled() const {
    return services_.settings.boolean(settingsKeys::nuvoTalkEnabled).value_or(false);
}

void NuvoTalk::setEnabled(bool on, const std::function<void(std::function<void(bool)>)>& ask) {
    try {
        services_.settings.set(settingsKeys::nuvoTalkEnabled, on);
    } catch (const std::exception& failure) {
        nuvoLog().error("Couldn't keep whether talking is on: %{public}s", failure);
        return;
    }
    notifier_.notify(Property::enabled);
    // Where the desktop gives no picture of the screen there is nothing to ask for.
    ScreenCapture& capture = services_.platform.screenCapture;
    if (on && capture.availability().available && !capture.isAllowed()) {
        const ConsentAsker& asker = ask ? ask : askScreen_;
        if (!asker) {
            services_.platform.screenCapture.requestAccess();
            return;
        }
        // Where the platform has no question of its own, granting is the student's answer.
        asker(guard_.wrap([this](bool allowed) {
            if (allowed) {
                services_.platform.screenCapture.requestAccess();
            }
        }));
    }
}

Codex::Depth NuvoTalk::depth() const {
    const std::optional<SettingsValue> stored = services_.settings.get(settingsKeys::nuvoDepth);
    const double* number = stored ? stored->as<double>() : nullptr;
    if (number != nullptr && std::trunc(*number) == *number && *number >= 0 && *number <= 2) {
        return Codex::depthFromRaw(static_cast<int>(*number)).value_or(Codex::Depth::balanced);
    }
    return Codex::Depth::balanced;
}

void NuvoTalk::setDepth(Codex::Depth depth) {
    try {
        services_.settings.set(settingsKeys::nuvoDepth, static_cast<int>(depth));
    } catch (const std::exception& failure) {
        nuvoLog().error("Couldn't keep the answer depth: %{public}s", failure);
        return;
    }
    notifier_.notify(Property::depth);
}

bool NuvoTalk::silent() const {
    return !lastSaid_ || now() - *lastSaid_ > silence;
}

void NuvoTalk::forget(bool chipsToo) {
    earlier_.clear();
    if (!lines_.empty()) {
        lines_.clear();
        notifier_.notify(Property::lines);
    }
    if (chipsToo) {
        setChips({});
    }
}

void NuvoTalk::answered(std::string said, std::string reply) {
    earlier_.push_back({std::move(said), std::move(reply)});
    if (onAnswered_) {
        onAnswered_();
    }
}

// MARK: - A typed message

void NuvoTalk::send(const std::string& text, std::optional<std::uint32_t> screen) {
    const std::string said = text::trimmed(text);
    if (said.empty() || thinking_) {
        return;
    }
    if (silent()) {
        forget(false);
    }
    lastSaid_ = now();
    append(line(Line::Who::user, said));
    setChips({});
    if (enabled() && codex_ == Codex::Status::ready) {
        setThinking(true);
        if (onThinking_) {
            onThinking_(true);
        }
        ask(said, screen);
    } else {
        services_.runtime.main().post(guard_.wrap([this, said] { answerWithoutCodex(said); }));
    }
}

std::string NuvoTalk::failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Codex::Failure& failure) {
        return failure.what();
    } catch (...) {
        return std::string(muddled);
    }
}

void NuvoTalk::ask(const std::string& text, std::optional<std::uint32_t> screen) {
    plan(text, earlier_, screen, depth(),
         [this, text](std::optional<Planned> planned, std::exception_ptr error) {
             std::string reply;
             if (planned) {
                 const NuvoAsk::Plan& plan = planned->plan;
                 carryOut(plan, text, *planned->known);
                 reply = plan.reply.empty() ? "Done." : plan.reply;
                 Line answer = line(Line::Who::nuvo, reply);
                 answer.draft = plan.newRoutine;
                 if (plan.handoff) {
                     answer.handoff = Line::Handoff{*plan.handoff, text};
                 }
                 append(std::move(answer));
                 std::vector<Chip> chips;
                 for (const NuvoAsk::Suggestion& suggestion : plan.suggestions) {
                     chips.push_back({uuid(), suggestion.label, suggestion.plan});
                 }
                 setChips(std::move(chips));
             } else {
                 reply = failureText(error);
                 try {
                     std::rethrow_exception(error);
                 } catch (const Codex::Failure& failure) {
                     if (failure.kind() == Codex::Failure::Kind::missing) {
                         setCodex(Codex::Status::missing);
                     } else if (failure.kind() == Codex::Failure::Kind::signedOut) {
                         setCodex(Codex::Status::signedOut);
                     }
                 } catch (const std::exception& other) {
                     nuvoLog().error("Couldn't read Codex's answer: %s", other);
                 } catch (...) {
                     nuvoLog().error("Couldn't read Codex's answer: %s", reply);
                 }
                 append(line(Line::Who::nuvo, reply));
             }
             setThinking(false);
             if (onThinking_) {
                 onThinking_(false);
             }
             answered(text, reply);
         });
}

std::optional<RunningApp> NuvoTalk::studentsFront() const {
    if (openedFront_) {
        return *openedFront_;
    }
    Workspace& workspace = services_.platform.workspace;
    auto front = workspace.frontmost();
    if (front && front->pid == workspace.ownPid()) {
        return lastOtherFront_;
    }
    return front;
}

// What one plan() hands on from step to step, on the main thread.
struct NuvoTalk::PlanRun {
    std::string message;
    std::vector<NuvoAsk::Exchange> earlier;
    Codex::Depth depth;
    std::optional<RunningApp> frontApp;
    PlanDone done;
    // Held until the agent has finished reading it.
    std::shared_ptr<std::optional<NuvoGather::Shot>> shot;
    std::optional<std::filesystem::path> picture;
    // What was known when the request was made. Shared, not copied: the bridge hands its callback
    // on by value, and what is known holds every routine with its items.
    std::shared_ptr<const Known> asked;
};

struct NuvoTalk::Gathered {
    Known known;
    std::shared_ptr<std::optional<NuvoGather::Shot>> shot;
    NuvoGather::Stored stored;
};

struct NuvoTalk::Checked {
    std::shared_ptr<const Known> known;
    std::optional<NuvoAsk::Plan> plan;
    std::exception_ptr error;
};

void NuvoTalk::plan(std::string message, std::vector<NuvoAsk::Exchange> earlier,
                    std::optional<std::uint32_t> screen, Codex::Depth depth, PlanDone done) {
    auto run = std::make_shared<PlanRun>();
    run->message = std::move(message);
    run->earlier = std::move(earlier);
    run->depth = depth;
    run->frontApp = studentsFront();
    run->done = std::move(done);
    std::optional<std::string> front;
    if (run->frontApp) {
        front = run->frontApp->bundleID;
    }
    offMain(
        services_.runtime, reads_, guard_,
        [store = services_.store, &clock = services_.runtime.clock(), &calendar = services_.calendar,
         &settings = services_.settings, installedApps = services_.installedApps,
         &capture = services_.platform.screenCapture, folder = bridge_->temporaryFolder(),
         exclusions = services_.exclusions, screen, front, planning = planning()] {
            const std::int64_t at = milliseconds(clock.now());
            Gathered gathered;
            gathered.known = NuvoGather::known(store, at, calendar, settings, installedApps, planning.get());
            gathered.shot = std::make_shared<std::optional<NuvoGather::Shot>>(
                NuvoGather::screenshot(capture, folder, screen, front, exclusions));
            gathered.stored = NuvoGather::stored(store, at, calendar);
            return gathered;
        },
        [this, run](Gathered gathered) { planGathered(run, std::move(gathered)); });
}

void NuvoTalk::planGathered(const std::shared_ptr<PlanRun>& run, Gathered gathered) {
    run->shot = gathered.shot;
    if (*run->shot && (*run->shot)->file) {
        run->picture = (*run->shot)->file->path();
    }
    // The context reads the workspace, which is the main thread's; encoding the prompt (every
    // routine, the context, the conversation) is left to the worker.
    NuvoContext context = NuvoGather::context(run->picture.has_value(), std::move(gathered.stored), run->frontApp,
                                              services_.platform.workspace, services_.platform.accessibility,
                                              services_.exclusions, now(), services_.calendar);
    run->asked = std::make_shared<const Known>(std::move(gathered.known));
    offMain(
        services_.runtime, reads_, guard_,
        [message = std::move(run->message), context = std::move(context), earlier = std::move(run->earlier),
         asked = run->asked]() mutable {
            NuvoGather::addKnown(context, *asked);
            return NuvoAsk::prompt(message, context, earlier);
        },
        [this, run](std::string prompt) { askCodex(run, std::move(prompt)); });
}

void NuvoTalk::askCodex(const std::shared_ptr<PlanRun>& run, std::string prompt) {
    bridge_->ask(std::move(prompt), NuvoAsk::schema(), run->picture, run->depth,
                 guard_.wrap([this, run](const Codex::Reply& reply) { codexAnswered(run, reply); }));
}

void NuvoTalk::codexAnswered(const std::shared_ptr<PlanRun>& run, const Codex::Reply& reply) {
    run->shot->reset(); // the agent has finished reading it
    if (reply.error) {
        run->done(std::nullopt, reply.error);
        return;
    }
    // The answer is checked against the routines as they are now (the user may have deleted one
    // while the agent thought), on the worker.
    offMain(
        services_.runtime, reads_, guard_,
        [store = services_.store, &clock = services_.runtime.clock(), &calendar = services_.calendar,
         &settings = services_.settings, installedApps = services_.installedApps, planning = planning(),
         asked = run->asked, answer = reply.text.value_or("")] {
            Checked result;
            result.known = std::make_shared<const Known>(
                NuvoGather::known(store, milliseconds(clock.now()), calendar, settings, installedApps, planning.get()));
            try {
                result.plan = checked(answer, *asked, *result.known);
            } catch (...) {
                result.error = std::current_exception();
            }
            return result;
        },
        [this, run](Checked result) { planChecked(run, std::move(result)); });
}

void NuvoTalk::planChecked(const std::shared_ptr<PlanRun>& run, Checked result) {
    if (!result.plan) {
        run->done(std::nullopt, result.error);
    } else {
        if (!result.plan->dropped.empty()) {
            nuvoLog().notice("Dropped from Codex's answer: %{private}s", quotedList(result.plan->dropped));
        }
        run->done(Planned{std::move(*result.plan), result.known}, nullptr);
    }
    letGo(std::move(run->asked), std::move(result.known));
}

void NuvoTalk::letGo(std::shared_ptr<const Known> asked, std::shared_ptr<const Known> now) {
    // Every routine with its items, twice: freeing them takes milliseconds the main thread has
    // not got. Whatever else still holds them lets go of a reference only.
    services_.runtime.worker().post([asked = std::move(asked), now = std::move(now)] {});
}

void NuvoTalk::carryOut(const NuvoAsk::Plan& plan, const std::string& words, const Known& known) {
    AutopilotController* autopilot = services_.autopilot;
    if (plan.routine && !known.routines.empty()) {
        const auto named =
            std::find_if(known.routines.begin(), known.routines.end(),
                         [&](const LearnedRoutine& routine) { return routine.id() == *plan.routine; });
        if (named != known.routines.end() && autopilot != nullptr) {
            autopilot->setUpNow(named->routine, named->name);
        }
    }
    if (plan.setup && autopilot != nullptr) {
        autopilot->setUpNow(*plan.setup, setupName(words));
    }
}

std::string NuvoTalk::setupName(std::string_view words) {
    const std::vector<std::string_view> characters = graphemeClusters(words);
    if (characters.size() <= setupNameLength) {
        return std::string(words);
    }
    // The 30 characters are views into words, one after the other: cut after the 30th.
    const std::string_view last = characters[setupNameLength - 3];
    return std::string(words.substr(0, static_cast<std::size_t>(last.data() + last.size() - words.data()))) +
           "…";
}

void NuvoTalk::answerWithoutCodex(const std::string& text) {
    loadKnown([this, text](Known known) {
        std::vector<NuvoAsk::NamedRoutine> among;
        for (const LearnedRoutine& routine : known.routines) {
            among.push_back({routine.id(), routine.name});
        }
        std::string reply;
        const auto id = NuvoAsk::routine(text, among);
        const auto named =
            std::find_if(known.routines.begin(), known.routines.end(),
                         [&](const LearnedRoutine& routine) { return id && routine.id() == *id; });
        if (named != known.routines.end()) {
            if (services_.autopilot != nullptr) {
                services_.autopilot->setUpNow(named->routine, named->name);
            }
            reply = "Setting up " + named->name + ".";
        } else if (enabled()) {
            reply =
                "I can set up a routine by its name. For anything else I need Codex, signed in to ChatGPT.";
        } else {
            reply =
                "I can set up a routine by its name. To ask me anything else, turn on talking with ChatGPT.";
        }
        append(line(Line::Who::nuvo, reply));
        answered(text, reply);
    });
}

// MARK: - Chips

void NuvoTalk::opened(std::optional<std::uint32_t> screen) {
    openedFront_.reset();
    openedFront_ = studentsFront();
    if (silent() && !running_) {
        forget(true);
    }
    bridge_->status(guard_.wrap([this, screen](Codex::Status status) {
        setCodex(status);
        struct Local {
            Known known;
            std::vector<UpcomingEvent> events;
        };
        offMain(
        services_.runtime, reads_, guard_,
            [store = services_.store, &clock = services_.runtime.clock(), &calendar = services_.calendar,
             &settings = services_.settings, installedApps = services_.installedApps, planning = planning()] {
                const std::int64_t at = milliseconds(clock.now());
                Local local{NuvoGather::known(store, at, calendar, settings, installedApps, planning.get()), {}};
                if (store != nullptr) {
                    local.events = UpcomingEvent::load(*store, at, 4, calendar);
                }
                return local;
            },
            [this, screen](Local local) {
                std::optional<std::string> lastRun;
                if (services_.autopilot != nullptr && services_.autopilot->lastRun()) {
                    lastRun = services_.autopilot->lastRun()->name;
                }
                const std::vector<Chip> chips = localChips(lastRun, local.events, local.known.routines,
                                                           milliseconds(now()), services_.random);
                if (chips_.empty()) {
                    setChips(chips);
                }
                if (enabled() && codex_ == Codex::Status::ready && !thinking_ && !running_) {
                    suggest(screen, chips);
                }
            });
    }));
}

std::vector<NuvoTalk::Chip> NuvoTalk::localChips(const std::optional<std::string>& lastRun,
                                                 const std::vector<UpcomingEvent>& events,
                                                 const std::vector<LearnedRoutine>& routines,
                                                 std::int64_t now, SecureRandom& random) {
    constexpr std::size_t most = 3;
    constexpr std::int64_t hour = 3'600'000;
    std::vector<Chip> chips;
    if (lastRun) {
        chips.push_back({random.uuid(), "Undo " + *lastRun, Chip::Undo{}});
    }
    bool forEvent = false;
    for (const UpcomingEvent& coming : events) {
        if (forEvent || coming.event.start - now >= hour) {
            continue;
        }
        const std::string key = ContextKey::event(coming.event.key).id();
        const auto routine =
            std::find_if(routines.begin(), routines.end(),
                         [&](const LearnedRoutine& candidate) { return candidate.id() == key; });
        if (routine != routines.end()) {
            chips.push_back({random.uuid(), "Set up for " + routine->name, *routine});
            forEvent = true;
        }
    }
    std::vector<LearnedRoutine> bySupport = routines;
    std::stable_sort(bySupport.begin(), bySupport.end(),
                     [](const LearnedRoutine& a, const LearnedRoutine& b) {
                         return a.routine.support > b.routine.support;
                     });
    for (const LearnedRoutine& routine : bySupport) {
        if (chips.size() >= most) {
            break;
        }
        const bool offered = std::any_of(
            chips.begin(), chips.end(), [&](const Chip& chip) { return endsWith(chip.label, routine.name); });
        if (!offered) {
            chips.push_back({random.uuid(), "Set up " + routine.name, routine});
        }
    }
    if (chips.size() > most) {
        chips.resize(most);
    }
    return chips;
}

std::vector<NuvoTalk::Chip> NuvoTalk::merged(std::vector<Chip> current, const std::vector<Chip>& given) {
    constexpr std::size_t most = 4;
    std::unordered_set<std::string> labels;
    for (const Chip& chip : current) {
        labels.insert(text::lowercased(chip.label));
    }
    for (const Chip& chip : given) {
        if (!labels.contains(text::lowercased(chip.label))) {
            current.push_back(chip);
        }
    }
    if (current.size() > most) {
        current.resize(most);
    }
    return current;
}

void NuvoTalk::merge(const std::vector<Chip>& given) {
    if (thinking_) {
        return; // a message is being answered: its answer brings the chips
    }
    setChips(merged(chips_, given));
}

void NuvoTalk::suggest(std::optional<std::uint32_t> screen, const std::vector<Chip>& local) {
    std::vector<std::string> labels;
    for (const Chip& chip : local) {
        labels.push_back(chip.label);
    }
    std::string front;
    if (const auto app = studentsFront()) {
        front = app->bundleID.value_or("");
    }
    const std::string key = front + "|" + quotedList(labels);
    if (suggested_ && suggested_->context == key && now() - suggested_->at < suggestionsKept) {
        merge(suggested_->chips);
        return;
    }
    plan(std::string(NuvoAsk::suggestOnly), {}, screen, Codex::Depth::quick,
         [this, key](std::optional<Planned> planned, std::exception_ptr error) {
             if (!planned) {
                 nuvoLog().notice("No suggestions from Codex: %s", failureText(error));
                 return;
             }
             std::vector<Chip> chips;
             for (const NuvoAsk::Suggestion& suggestion : planned->plan.suggestions) {
                 chips.push_back({uuid(), suggestion.label, suggestion.plan});
             }
             suggested_ = Suggested{now(), key, chips};
             if (lines_.empty() && !planned->plan.reply.empty()) {
                 append(line(Line::Who::nuvo, planned->plan.reply));
             }
             merge(chips);
         });
}

void NuvoTalk::tap(const Chip& chip) {
    if (thinking_) {
        return;
    }
    std::vector<Chip> left = chips_;
    std::erase_if(left, [&](const Chip& shown) { return shown.id == chip.id; });
    if (left.size() != chips_.size()) {
        chips_ = std::move(left);
        notifier_.notify(Property::chips);
    }
    lastSaid_ = now();
    append(line(Line::Who::user, chip.label));
    AutopilotController* autopilot = services_.autopilot;
    if (std::holds_alternative<Chip::Undo>(chip.action)) {
        if (autopilot != nullptr) {
            autopilot->undoLastRun();
        }
        append(line(Line::Who::nuvo, "Undone."));
    } else if (const auto* routine = std::get_if<LearnedRoutine>(&chip.action)) {
        if (autopilot != nullptr) {
            autopilot->setUpNow(routine->routine, routine->name);
        }
        append(line(Line::Who::nuvo, "Setting up " + routine->name + "."));
    } else {
        const NuvoAsk::Plan& plan = std::get<NuvoAsk::Plan>(chip.action);
        if (plan.handoff) {
            Line offer = line(Line::Who::nuvo, "That needs your computer. Want Codex to do it?");
            offer.handoff = Line::Handoff{*plan.handoff, chip.label};
            append(std::move(offer));
        } else {
            loadKnown([this, plan, words = chip.label](Known known) { carryOut(plan, words, known); });
            Line reply = line(Line::Who::nuvo, plan.newRoutine ? "Here it is." : "On it.");
            reply.draft = plan.newRoutine;
            append(std::move(reply));
        }
    }
    answered(chip.label, lines_.back().text);
}

// MARK: - Saving a drafted routine

void NuvoTalk::save(const Line& line) {
    const auto shown =
        std::find_if(lines_.begin(), lines_.end(), [&](const Line& one) { return one.id == line.id; });
    if (!line.draft || services_.store == nullptr || shown == lines_.end()) {
        return;
    }
    RoutineEdits edits = *line.draft;
    const Date at = now();
    edits.created = milliseconds(at);
    const ContextKey key = ContextKey::made(uuid());
    try {
        services_.store->save(edits, key.id(), at);
    } catch (const std::exception& failure) {
        nuvoLog().error("Couldn't save the drafted routine: %{public}s", failure);
        if (services_.beep) {
            services_.beep();
        }
        return;
    }
    shown->saved = true;
    notifier_.notify(Property::lines);
    if (services_.autopilot != nullptr) {
        services_.autopilot->scheduleTimeCues();
    }
    if (services_.routinesChanged) {
        services_.routinesChanged();
    }
}

// MARK: - Hand-off

void NuvoTalk::startHandoff(const Line& line) {
    if (!line.handoff || running_) {
        return;
    }
    const Line::Handoff handoff = *line.handoff;
    setConfirming(std::nullopt);
    const auto shown =
        std::find_if(lines_.begin(), lines_.end(), [&](const Line& one) { return one.id == line.id; });
    if (shown != lines_.end()) {
        shown->handoff.reset();
        notifier_.notify(Property::lines);
    }
    auto handle = std::make_shared<Codex::Handoff>();
    running_ = Running{handoff.task, "Starting…", handle};
    notifier_.notify(Property::running);
    if (onHandoff_) {
        onHandoff_(true);
    }
    bridge_->handOff(NuvoAsk::handoffPrompt(handoff.task, handoff.said), handle,
                     guard_.wrap([this](const std::string& step) {
                         if (running_) {
                             running_->step = step;
                             notifier_.notify(Property::running);
                         }
                     }),
                     guard_.wrap([this, task = handoff.task](const Codex::Reply& reply) {
                         const std::string outcome = reply.text ? *reply.text : reply.errorText();
                         running_.reset();
                         notifier_.notify(Property::running);
                         if (onHandoff_) {
                             onHandoff_(false);
                         }
                         lastSaid_ = now();
                         append(this->line(Line::Who::nuvo, outcome));
                         answered("(Codex did: " + task + ")", outcome);
                     }));
}

void NuvoTalk::stopHandoff() {
    if (running_) {
        running_->handle->stop();
    }
}

// MARK: - The agent's state

void NuvoTalk::refreshCodex() {
    bridge_->status(guard_.wrap([this](Codex::Status status) { setCodex(status); }));
}

void NuvoTalk::install() {
    notifier_.assign(installing_, true, Property::installing);
    notifier_.assign(installProblem_, std::nullopt, Property::installProblem);
    bridge_->install(guard_.wrap([this](Codex::Installation installed) {
        setCodex(installed.status);
        if (const auto problem = installProblemText(installed.problem)) {
            notifier_.assign(installProblem_, *problem, Property::installProblem);
        }
        notifier_.assign(installing_, false, Property::installing);
    }));
}

std::optional<std::string> NuvoTalk::installProblemText(Codex::Installation::Problem problem) {
    switch (problem) {
    case Codex::Installation::Problem::none:
        break;
    case Codex::Installation::Problem::noNpm:
        return "Install Node.js and npm (on Debian: sudo apt install npm), then try again. Codex comes through npm.";
    case Codex::Installation::Problem::failed:
        return "Codex didn't install. Check your connection, or install it from " + std::string(downloadPage) + ".";
    case Codex::Installation::Problem::unreachable:
        return "Codex didn't install: npm couldn't reach its registry. Check your connection, then try again.";
    }
    return std::nullopt;
}

void NuvoTalk::signIn() {
    notifier_.assign(signingIn_, true, Property::signingIn);
    bridge_->signIn(guard_.wrap([this](Codex::Status status) {
        setCodex(status);
        notifier_.assign(signingIn_, false, Property::signingIn);
    }));
}

} // namespace ostrel
