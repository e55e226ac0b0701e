/*
 * Holds one routine's editable state: the key and learned items fixed at construction, and one
 * RoutineEdits value that every change goes through. The constructor splits a learned routine's
 * current items back into what was learned and what the edits added. That lets items() and
 * removedItems() recompute the shown list from learnedItems_ and edits_. Mutators make their
 * change inside change(), and setEdits() assigns through notifier_ with Property::edits.
 */
#include "app/editor/RoutineDraft.hpp"

#include "app/ai/SmartNames.hpp"
#include "core/store/Store.hpp"
#include "core/foundation/Text.hpp"
#include "core/learning/RoutineName.hpp"

#include <algorithm>

namespace ostrel {

namespace {

bool contains(const std::vector<Item>& items, const Item& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Whether the text holds anything but spaces and tabs (a line break counts as text, as it is not
// white space in a name). Bytes that are not UTF-8 count as text.
bool hasText(const std::string& text) {
    return !text::trimmedOfBlanks(text).empty();
}

} // namespace

RoutineDraft::RoutineDraft(const Routine& routine, std::vector<CalendarSeries> series, bool isNew,
                           const Calendar& calendar, const Settings& settings,
                           const Wording::NetworkName& networkName)
    : RoutineDraft(routine, std::move(series), isNew, calendar, &settings, networkName) {}

std::vector<CalendarSeries> RoutineDraft::seriesFrom(Store* store) {
    // With no store, or a read that throws, the list is empty, and the draft still opens and names
    // itself from no calendar series.
    if (store == nullptr) return {};
    try {
        return store->calendarSeries();
    } catch (const std::exception&) {
        return {};
    }
}

RoutineDraft::RoutineDraft(std::vector<CalendarSeries> series, RoutineEdits edits, const Calendar& calendar,
                           const Clock& clock, SecureRandom& random)
    : RoutineDraft(madeRoutine(std::move(edits), clock, random), std::move(series), true, calendar, nullptr, {}) {}

RoutineDraft::RoutineDraft(const Routine& routine, std::vector<CalendarSeries> series, bool isNew,
                           const Calendar& calendar, const Settings* settings,
                           const Wording::NetworkName& networkName)
    : id_(routine.key.id()), key_(routine.key), openedItems_(routine.items), series_(std::move(series)),
      edits_(routine.edits), isNew_(isNew) {
    // A made routine has no learned items to split; its default name comes from RoutineName alone,
    // and learnedMoment_ is not set here.
    if (routine.isMade()) {
        defaultName_ = RoutineName::name(key_, series_, calendar);
        return;
    }
    // The routine book put the additions in and took the removals out; undo both.
    for (const Item& item : routine.items) {
        if (contains(routine.edits.added, item)) {
            addedAndOpened_.push_back(item);
        } else {
            learnedItems_.push_back(item);
        }
    }
    // The routine's items had the removals taken out, so they are appended back to rebuild what
    // was learned.
    learnedItems_.insert(learnedItems_.end(), routine.edits.removed.begin(), routine.edits.removed.end());
    std::optional<std::string> smartName = settings ? SmartNames::cached(*settings, id_) : std::nullopt;
    // A cached smart name takes precedence. setName() compares with this default, so typing it
    // back clears edits.name.
    defaultName_ = smartName ? *smartName : RoutineName::name(key_, series_, calendar);
    learnedMoment_ = Wording::moment(key_, series_, calendar, networkName);
}

Routine RoutineDraft::madeRoutine(RoutineEdits edits, const Clock& clock, SecureRandom& random) {
    if (!edits.created) {
        // Edits that already carry a creation time keep it; only edits without one are stamped.
        edits.created = truncatedMilliseconds(clock.now());
    }
    return Routine{ContextKey::made(random.uuid()), {}, 0, 1.0, TrustLevel::suggest, std::move(edits)};
}

void RoutineDraft::setEdits(RoutineEdits edits) {
    notifier_.assign(edits_, std::move(edits), Property::edits);
}

std::string RoutineDraft::name() const {
    if (edits_.name) {
        return *edits_.name;
    }
    // A made routine has no default to fall back on, so unnamed it gives the empty string that
    // windowTitle() and tryName() replace.
    return std::holds_alternative<ContextKey::Made>(key_.value) ? std::string() : defaultName_;
}

void RoutineDraft::setName(const std::string& name) {
    change([&](RoutineEdits& edits) {
        // Blank text or the default name stores no name, so retyping the default leaves the edits
        // as they were before.
        if (!hasText(name) || name == defaultName_) {
            edits.name.reset();
        } else {
            edits.name = name;
        }
    });
}

std::vector<Item> RoutineDraft::items() const {
    std::vector<Item> result;
    // Learned items still shown come first, then added ones not already present, each listed once.
    for (const Item& item : learnedItems_) {
        if (!contains(edits_.removed, item)) {
            result.push_back(item);
        }
    }
    for (const Item& item : edits_.added) {
        if (!contains(result, item)) {
            result.push_back(item);
        }
    }
    return result;
}

std::vector<Item> RoutineDraft::removedItems() const {
    std::vector<Item> result;
    for (const Item& item : learnedItems_) {
        if (contains(edits_.removed, item)) {
            result.push_back(item);
        }
    }
    return result;
}

void RoutineDraft::add(const Item& item) {
    change([&](RoutineEdits& edits) {
        // The removal is cleared first. For example, with learned [A] and removed [A], add(A) only
        // empties removed, and A is not also put in added.
        std::erase(edits.removed, item);
        std::vector<Item> opened;
        for (const Item& learned : learnedItems_) {
            if (!contains(edits.removed, learned)) {
                opened.push_back(learned);
            }
        }
        if (!contains(opened, item) && !contains(edits.added, item)) {
            edits.added.push_back(item);
        }
    });
}

void RoutineDraft::remove(const Item& item) {
    change([&](RoutineEdits& edits) {
        std::erase(edits.added, item);
        // Items the routine opened with, learned or added earlier, are recorded as removed; an
        // item added only in this draft is just taken out of added.
        const bool mayBeLearned = contains(learnedItems_, item) || contains(addedAndOpened_, item);
        if (mayBeLearned && !contains(edits.removed, item)) {
            edits.removed.push_back(item);
        }
        // Removing an app also drops its saved window placement, which is keyed by bundle id.
        if (const auto* app = std::get_if<Item::App>(&item.value())) {
            edits.layout.erase(app->bundleID);
        }
    });
}

void RoutineDraft::add(const Cue& cue) {
    change([&](RoutineEdits& edits) {
        if (std::find(edits.cues.begin(), edits.cues.end(), cue) == edits.cues.end()) {
            edits.cues.push_back(cue);
        }
    });
}

bool RoutineDraft::hasEvent() const {
    // An event key counts only while edits.learnedWhen is set; otherwise an event cue in the edits
    // is needed.
    if (key_.isEvent() && edits_.learnedWhen) {
        return true;
    }
    return std::any_of(edits_.cues.begin(), edits_.cues.end(),
                       [](const Cue& cue) { return std::holds_alternative<Cue::Event>(cue.value); });
}

void RoutineDraft::removeCue(std::ptrdiff_t index) {
    // An out-of-range index returns before change() runs, leaving the edits as they were.
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(edits_.cues.size())) {
        return;
    }
    change([&](RoutineEdits& edits) { edits.cues.erase(edits.cues.begin() + index); });
}

void RoutineDraft::replaceCue(std::ptrdiff_t index, Cue cue) {
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(edits_.cues.size())) {
        return;
    }
    change([&](RoutineEdits& edits) { edits.cues[static_cast<std::size_t>(index)] = std::move(cue); });
}

} // namespace ostrel
