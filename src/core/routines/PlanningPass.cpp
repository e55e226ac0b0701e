/*
 * Runs one planning pass: it reads the episodes, calendar series and stored edits, learns routines
 * with the edits applied, then picks a routine for a trigger or cue, fills pick-up items, names
 * the choice and asks the autopilot for an action. The cached and uncached overloads of run and
 * forCue share one body each, runWith and cueWith, and differ only in the callable that supplies
 * the Known. The plain overloads read the store into a local Known declared in the outer function,
 * so the reference the callable returns outlives the body that uses it. The cached overloads take
 * the reference from PlanningCache instead. decide does the choosing for any Known, including one
 * built for a moment still to come.
 */
#include "core/routines/PlanningPass.hpp"

#include "core/foundation/Saturating.hpp"
#include "core/foundation/Text.hpp"
#include "core/learning/Planner.hpp"
#include "core/learning/Prediction.hpp"
#include "core/learning/RoutineLearner.hpp"
#include "core/learning/RoutineName.hpp"
#include "core/routines/PickUp.hpp"
#include "core/routines/PlanningCache.hpp"
#include "core/routines/RoutineBook.hpp"
#include "core/store/SQLiteError.hpp"
#include "core/store/Store.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>

namespace ostrel::PlanningPass {

namespace {

// The first name there is: for a prediction the title of the class it was made for, then the
// user's, the language model's, and the system's own.
std::string name(const Routine& routine, bool guessed, const Context& context,
                 const std::vector<CalendarSeries>& series, const Calendar& calendar,
                 const SmartNames& smartNames) {
    // The class title is tried only for a prediction, so a chosen routine goes straight to the
    // user's name.
    if (guessed) {
        if (std::optional<std::string> title = Prediction::name(routine.key, context.events)) {
            return *title;
        }
    }
    if (routine.edits.name) {
        return *routine.edits.name;
    }
    // An empty SmartNames is skipped, so callers may pass none. A function that has no name for
    // the id falls through to the generated name.
    if (smartNames) {
        if (std::optional<std::string> smart = smartNames(routine.key.id())) {
            return *smart;
        }
    }
    return RoutineName::name(routine.key, series, calendar);
}

// A prediction for a key the user has edited: gone when they deleted the routine or said it no
// longer starts at its learned moment; else it takes their edits, without the items they took out.
// Nothing is left to guess when that removes every item and the edits do nothing else.
std::optional<Routine> withStoredEdits(Routine guess, const RoutineEdits& edits) {
    // A deleted routine, or one the user no longer wants at its learned moment, yields no
    // prediction at all, whatever its items.
    if (edits.deleted || !edits.learnedWhen) {
        return std::nullopt;
    }
    // Each guessed item is matched by equality against the whole removed list, so the cost grows
    // with the item count times the removed count.
    std::erase_if(guess.items, [&edits](const Item& item) {
        return std::find(edits.removed.begin(), edits.removed.end(), item) != edits.removed.end();
    });
    guess.edits = edits;
    // For example, a guess whose two items are both in removed, with edits that put nothing away,
    // set no layout, do not mute and bind no shortcut, leaves nothing to do, so there is no
    // prediction.
    if (guess.items.empty() && !edits.doesMoreThanOpen()) {
        return std::nullopt;
    }
    return guess;
}

} // namespace

Answers answers(Store& store, std::int64_t until) {
    try {
        // until is inclusive, so the exclusive end is until + 1. saturatingAdd keeps an until at
        // the int64 maximum from wrapping to a negative end.
        return Answers(store.autopilotRecords(0, saturatingAdd(until, 1)));
    } catch (const SQLiteError&) {
        // Without the user's answers the rules still decide, as for a routine never asked about.
        return Answers();
    }
}

// learn needs history, series and edits already filled. Both the routines and the summary come
// from the same history, so they stay consistent.
void learn(Known& known, const Calendar& calendar) {
    known.routines =
        RoutineBook::apply(known.edits, RoutineLearner::routines(known.history, known.series, calendar));
    known.summary = ContextKey::History(known.history);
}

Known known(Store& store, std::int64_t before, const Calendar& calendar) {
    Known result;
    // before is exclusive: the history holds the episodes of triggers in [0, before).
    result.history = store.episodes(0, before);
    result.series = store.calendarSeries();
    result.edits = store.routineEdits();
    learn(result, calendar);
    return result;
}

namespace {

// The cue's pass once it is known to be awaited; read gives what is known before the event from
// the edits already read.
template <class Read>
std::optional<CueResult> cueWith(Known::Edits edits, const CueEvent& event, std::int64_t at,
                                 const std::vector<Item>& open, const Calendar& calendar,
                                 const Autopilot::Demoted& demoted, const SmartNames& smartNames, Read&& read) {
    // The await test reads only the edits and stops at the first edit that waits for the event.
    // Only after it passes does read load episodes and learn.
    const bool awaited = std::any_of(edits.begin(), edits.end(), [&](const auto& entry) {
        return entry.second.awaits(event, at, calendar);
    });
    if (!awaited) {
        return std::nullopt;
    }
    // The edits are moved into the reader, which keeps them in its Known. The local edits must not
    // be used after this line.
    const Known& known = read(std::move(edits));

    std::optional<Choice> choice = Planner::choose(event, known.routines, open, at, calendar);
    CueResult result;
    if (choice) {
        Routine& routine = choice->routine;
        if (routine.edits.pickUp) {
            routine.items = PickUp::items(routine, known.history, known.summary, calendar);
        }
        result.name = name(routine, false, Context{}, known.series, calendar, smartNames);
    }
    // The cue is treated as an unlock with empty Answers, so no earlier answer affects its action.
    // The action is computed even when nothing was chosen.
    result.action = Autopilot::action(choice, Trigger::Kind::unlock, demoted, Answers());
    return result;
}

// The trigger's pass; before gives what is known before the trigger.
template <class Before>
std::optional<Result> runWith(Store& store, const Trigger& trigger, std::int64_t now, const Calendar& calendar,
                              const Autopilot::Demoted& demoted, const SmartNames& smartNames, Before&& before) {
    // Episodes from the trigger's moment through now inclusive. If now lies before trigger.ts the
    // range is empty and the pass returns nothing.
    const std::vector<Episode> recent = store.episodes(trigger.ts, saturatingAdd(now, 1));
    const auto own = std::find_if(recent.begin(), recent.end(),
                                  [&trigger](const Episode& episode) { return episode.trigger == trigger; });
    if (own == recent.end()) {
        return std::nullopt;
    }

    // The reads in this order: the answers last, so that they are as fresh as they can be.
    const Known& known = before();
    Answers upToNow = answers(store, now);
    return decide(known, trigger, own->context, std::move(upToNow), calendar, demoted, smartNames);
}

} // namespace

std::optional<CueResult> forCue(Store& store, const CueEvent& event, std::int64_t at,
                                const std::vector<Item>& open, const Calendar& calendar,
                                const Autopilot::Demoted& demoted, const SmartNames& smartNames) {
    Known read;
    return cueWith(store.routineEdits(), event, at, open, calendar, demoted, smartNames,
                   [&](Known::Edits edits) -> const Known& {
                       read.edits = std::move(edits);
                       // at + 1 makes the bound inclusive, so an episode triggered exactly at `at`
                       // is part of the history.
                       read.history = store.episodes(0, saturatingAdd(at, 1));
                       read.series = store.calendarSeries();
                       learn(read, calendar);
                       return read;
                   });
}

std::optional<CueResult> forCue(PlanningCache& cache, Store& store, const CueEvent& event, std::int64_t at,
                                const std::vector<Item>& open, const Calendar& calendar,
                                const Autopilot::Demoted& demoted, const SmartNames& smartNames) {
    return cueWith(store.routineEdits(), event, at, open, calendar, demoted, smartNames,
                   [&](Known::Edits edits) -> const Known& {
                       // The same inclusive bound as the uncached reader, so both overloads learn
                       // from the same episodes.
                       return cache.known(store, saturatingAdd(at, 1), calendar, std::move(edits));
                   });
}

std::optional<Result> run(Store& store, const Trigger& trigger, std::int64_t now, const Calendar& calendar,
                          const Autopilot::Demoted& demoted, const SmartNames& smartNames) {
    Known read;
    return runWith(store, trigger, now, calendar, demoted, smartNames, [&]() -> const Known& {
        // trigger.ts is exclusive here, so the trigger's own episode is not in the history it is
        // planned against.
        read = known(store, trigger.ts, calendar);
        return read;
    });
}

std::optional<Result> run(PlanningCache& cache, Store& store, const Trigger& trigger, std::int64_t now,
                          const Calendar& calendar, const Autopilot::Demoted& demoted,
                          const SmartNames& smartNames) {
    return runWith(store, trigger, now, calendar, demoted, smartNames,
                   [&]() -> const Known& { return cache.known(store, trigger.ts, calendar); });
}

Result decide(const Known& known, const Trigger& trigger, Context context, Answers answers,
              const Calendar& calendar, const Autopilot::Demoted& demoted, const SmartNames& smartNames) {
    Result result;
    result.context = std::move(context);
    result.answers = std::move(answers);
    result.choice = Planner::choose(trigger, result.context, result.context.open, known.routines,
                                    known.summary, calendar);
    // Pick-up replaces the chosen routine's items with those worked out from the history and
    // summary.
    if (result.choice && result.choice->routine.edits.pickUp) {
        Routine& routine = result.choice->routine;
        routine.items = PickUp::items(routine, known.history, known.summary, calendar);
    }
    if (!result.choice) {
        if (std::optional<Routine> guess =
                Planner::guess(result.context, result.context.open, known.routines, known.series)) {
            // Stored edits are looked up by the guessed key's id. A guess for a key with no stored
            // edits is kept unchanged.
            const auto stored = known.edits.find(guess->key.id());
            if (stored != known.edits.end()) {
                guess = withStoredEdits(std::move(*guess), stored->second);
            }
            if (guess) {
                result.choice = Choice{std::move(*guess), false};
                // guessed makes name try the class title first and marks the choice as a
                // prediction in the result.
                result.guessed = true;
            }
        }
    }
    if (result.choice) {
        result.name =
            name(result.choice->routine, result.guessed, result.context, known.series, calendar, smartNames);
    }

    // result.answers is read here, after the move into result, so the action sees the same answers
    // the result carries.
    result.action = Autopilot::action(result.choice, trigger.kind, demoted, result.answers);
    if (result.choice) {
        // A class end is looked up only with a choice, and a save offer only without one, so the
        // two are never both set.
        result.classEnds = classEnd(result.choice->routine, result.context);
    } else {
        result.saveOffer = Autopilot::saveOffer(result.context, result.answers);
    }
    return result;
}

std::optional<std::int64_t> classEnd(const Routine& routine, const Context& context) {
    // Series keys are hashed and compared with the text helpers, matching how keys compare
    // elsewhere.
    std::unordered_set<std::string, text::Hash, text::Equal> series;
    // The routine's own series counts only when it is a class routine that still starts at its
    // learned moment.
    if (const auto* event = std::get_if<ContextKey::Event>(&routine.key.value);
        event && routine.edits.learnedWhen) {
        series.insert(event->seriesKey);
    }
    for (const Cue& cue : routine.edits.cues) {
        if (const auto* event = std::get_if<Cue::Event>(&cue.value)) {
            series.insert(event->seriesKey);
        }
    }
    // Returns the end of the first matching event in context order, which need not be the earliest
    // end.
    for (const CalendarEvent& event : context.events) {
        if (series.contains(event.key)) {
            return event.end;
        }
    }
    return std::nullopt;
}

} // namespace ostrel::PlanningPass
