/*
 * Predicts a routine for a calendar event. It merges the items learned for the event's own key,
 * then items of learned series routines whose titles share the event's subject, then pages from
 * the event's links, deduplicated and capped at maxItems. subject reduces a title to its
 * course-like subject by dropping kind words and cutting after an early word with a number. key
 * picks the series or normalised-title key the learner uses. name maps a key back to an event's
 * displayed title.
 */
#include "core/learning/Prediction.hpp"

#include "core/foundation/Graphemes.hpp"
#include "core/foundation/Text.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace ostrel::Prediction {

namespace {

// A word with any numeric grapheme counts as a code.
bool hasNumber(std::string_view word) {
    const auto characters = graphemeClusters(word);
    return std::any_of(characters.begin(), characters.end(), isNumericCharacter);
}

// Where a course code stands among the first three words, it ends the subject.
constexpr std::size_t codeReach = 3;

} // namespace

// "in", "person" and "the" are here so that a phrase such as "in person" drops out of a subject.
const std::unordered_set<std::string>& kinds() {
    static const std::unordered_set<std::string> words = {
        "lecture", "lec",        "lab", "labs",   "laboratory", "recitation", "rec",
        "recit",   "discussion", "dis", "disc",   "seminar",    "section",    "sec",
        "class",   "tutorial",   "tut", "studio", "workshop",   "practicum",  "office",
        "hours",   "online",     "in",  "person", "the"};
    return words;
}

// Example: "CS 101 Lecture Section 3" gives cs, 101, lecture, section, 3, and the kind words leave
// cs, 101, 3. "101" has a number within the first three, so the words after it go and the result
// is "cs 101". A title made only of kind words gives nothing.
std::optional<std::string> subject(std::string_view title) {
    std::vector<std::string> kept;
    for (std::string& word : letterAndNumberRuns(text::lowercased(title))) {
        if (!kinds().contains(word)) {
            kept.push_back(std::move(word));
        }
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    const std::size_t reach = std::min(kept.size(), codeReach);
    const auto code = std::find_if(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(reach),
                                   [](const std::string& word) { return hasNumber(word); });
    // When no early word has a number, all kept words stay.
    if (code != kept.begin() + static_cast<std::ptrdiff_t>(reach)) {
        kept.erase(code + 1, kept.end());
    }
    std::string result;
    for (const std::string& word : kept) {
        if (!result.empty()) {
            result += ' ';
        }
        result += word;
    }
    return result;
}

ContextKey key(const CalendarEvent& event) {
    if (event.recurring) {
        return ContextKey::event(event.key);
    }
    return ContextKey::title(ContextKey::normalise(event.title));
}

std::optional<Routine> routine(const CalendarEvent& event, const std::vector<Routine>& learned,
                               const std::vector<CalendarSeries>& series) {
    const ContextKey own = key(event);
    const auto ownRoutine = std::find_if(learned.begin(), learned.end(),
                                         [&own](const Routine& candidate) { return candidate.key == own; });

    std::unordered_map<std::string, std::string, text::Hash, text::Equal> seriesTitles;
    for (const CalendarSeries& one : series) {
        seriesTitles.emplace(one.key, one.title); // the first title of a key stays
    }

    std::vector<const Routine*> borrowed;
    if (const auto eventSubject = subject(event.title)) {
        for (const Routine& candidate : learned) {
            // Only routines of recurring series lend their items.
            const auto* seriesKey = std::get_if<ContextKey::Event>(&candidate.key.value);
            if (seriesKey == nullptr) {
                continue;
            }
            // A series never borrows from itself.
            if (event.recurring && text::equal(seriesKey->seriesKey, event.key)) {
                continue;
            }
            const auto title = seriesTitles.find(seriesKey->seriesKey);
            if (title == seriesTitles.end()) {
                continue;
            }
            const auto sibling = subject(title->second);
            if (sibling && text::equal(*sibling, *eventSubject)) {
                borrowed.push_back(&candidate);
            }
        }
        // Higher support comes first, and the sort keeps learned order among ties. The
        // best-supported siblings' items therefore come before the maxItems cut.
        std::stable_sort(borrowed.begin(), borrowed.end(),
                         [](const Routine* a, const Routine* b) { return a->support > b->support; });
    }

    std::vector<Item> items;
    std::unordered_set<Item> seen;
    // Duplicates keep their first place, so the own routine's items come before borrowed ones and
    // links.
    const auto add = [&](const Item& item) {
        if (seen.insert(item).second) {
            items.push_back(item);
        }
    };
    if (ownRoutine != learned.end()) {
        std::for_each(ownRoutine->items.begin(), ownRoutine->items.end(), add);
    }
    for (const Routine* sibling : borrowed) {
        std::for_each(sibling->items.begin(), sibling->items.end(), add);
    }
    for (const std::string& link : event.links) {
        if (const auto page = Item::page(link)) {
            add(*page);
        }
    }
    if (items.empty()) {
        return std::nullopt;
    }
    // The cut keeps the earliest items: the own routine's first, then borrowed ones, then links.
    if (items.size() > maxItems) {
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(maxItems), items.end());
    }

    // Without an own routine the result still carries the event's own key, with support 0 and
    // unlearnedConfidence; a borrowed routine's figures are never taken.
    Routine result{own, std::move(items), 0, unlearnedConfidence, TrustLevel::suggest};
    if (ownRoutine != learned.end()) {
        result.support = ownRoutine->support;
        result.confidence = ownRoutine->confidence;
    }
    return result;
}

// Slot and made keys have no event to name them.
std::optional<std::string> name(const ContextKey& key, const std::vector<CalendarEvent>& events) {
    const auto* series = std::get_if<ContextKey::Event>(&key.value);
    const auto* title = std::get_if<ContextKey::Title>(&key.value);
    if (series == nullptr && title == nullptr) {
        return std::nullopt;
    }
    for (const CalendarEvent& event : events) {
        // A one-off title is normalised on each comparison, and the first matching event's raw
        // title is returned.
        if (event.recurring
                ? series != nullptr && text::equal(series->seriesKey, event.key)
                : title != nullptr && text::equal(title->title, ContextKey::normalise(event.title))) {
            return event.title;
        }
    }
    return std::nullopt;
}

} // namespace ostrel::Prediction
