/*
 * Builds the keys that name a moment's context for learning: a recurring event's series, a
 * normalised one-off title, a weekday/half-hour/place slot, or a made identifier. id and fromId
 * turn keys into "kind:rest" text and back. normalise lowercases a title, drops number runs and
 * collapses whitespace, so titles that differ only in dates or counts meet. History collects the
 * trigger times of each normalised one-off title across past episodes, together with their places.
 * candidates turns a Moment and a History into keys from most to least specific, and of takes the
 * first. Ordering and hashing use the same fields as the id.
 */
#include "core/learning/ContextKey.hpp"

#include "core/foundation/HashCombine.hpp"
#include "core/foundation/IdText.hpp"
#include "core/foundation/Text.hpp"

#include <charconv>
#include <memory>
#include <stdexcept>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace ostrel {

namespace {

// 24 bytes hold any 64-bit integer in decimal (at most 20 characters with the sign), so to_chars
// always succeeds here.
void appendInteger(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Digits with any separated digit groups after them: "2", "12/3", "10:15", "1.5", "2024-09-01".
const icu::RegexPattern& numberPattern() {
    // The pattern is compiled once, on first use, and shared by every thread; a failed compile
    // throws logic_error on every call that reaches it.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            UNICODE_STRING_SIMPLE("[0-9]+([\\/.:\\-][0-9]+)*"), 0, parseError, status));
        if (U_FAILURE(status)) {
            throw std::logic_error(std::string("bad built-in pattern: ") + u_errorName(status));
        }
        return compiled;
    }();
    return *pattern;
}

} // namespace

// Example: Slot{weekday 2, halfHour 19, place "home"} gives "slot:2:19:home".
std::string ContextKey::id() const {
    return std::visit(
        [](const auto& key) {
            using T = std::decay_t<decltype(key)>;
            std::string out;
            if constexpr (std::is_same_v<T, Event>) {
                out = "event:" + key.seriesKey;
            } else if constexpr (std::is_same_v<T, Title>) {
                out = "title:" + key.title;
            } else if constexpr (std::is_same_v<T, Slot>) {
                out = "slot:";
                appendInteger(out, key.weekday);
                out += ':';
                appendInteger(out, key.halfHour);
                out += ':';
                out += key.place;
            } else {
                out = "made:" + key.identifier;
            }
            return out;
        },
        value);
}

std::optional<ContextKey> ContextKey::fromId(std::string_view id) {
    const auto parts = idtext::split(id, 1);
    // Unknown kinds and malformed slot ids give nothing rather than throwing.
    if (parts.size() != 2) {
        return std::nullopt;
    }
    const std::string_view kind = parts[0];
    if (kind == "event") {
        return event(std::string(parts[1]));
    }
    if (kind == "title") {
        return title(std::string(parts[1]));
    }
    if (kind == "made") {
        return made(std::string(parts[1]));
    }
    if (kind != "slot") {
        return std::nullopt;
    }
    const auto slotParts = idtext::split(parts[1], 2);
    if (slotParts.size() != 3) {
        return std::nullopt;
    }
    const auto weekday = idtext::parseInteger(slotParts[0]);
    const auto halfHour = idtext::parseInteger(slotParts[1]);
    if (!weekday || !halfHour) {
        return std::nullopt;
    }
    // The weekday and half hour are taken as parsed, with no range check.
    return slot(*weekday, *halfHour, std::string(slotParts[2]));
}

std::string ContextKey::normalise(std::string_view title) {
    // ICU indexes strings with int32_t, so a longer title is refused before conversion.
    if (title.size() > static_cast<std::size_t>(INT32_MAX)) {
        throw std::length_error("title too long");
    }
    const icu::UnicodeString lower = icu::UnicodeString::fromUTF8(text::lowercased(title));

    // Every number starts with an ASCII digit, so a title without one has nothing to remove.
    icu::UnicodeString stripped;
    if (title.find_first_of("0123456789") == std::string_view::npos) {
        stripped = lower;
    } else {
        // A matcher is costly to make and not to be shared between threads: one per thread.
        UErrorCode status = U_ZERO_ERROR;
        // On a thread where the matcher was once made, status stays U_ZERO_ERROR; a thread whose
        // matcher failed to build throws on each call.
        thread_local const std::unique_ptr<icu::RegexMatcher> matcher(numberPattern().matcher(status));
        if (U_FAILURE(status) || !matcher) {
            throw std::runtime_error(std::string("regular expression failed: ") + u_errorName(status));
        }
        matcher->reset(lower);
        // Example: "Week 3 Review 2024-09-01" lowercases to "week 3 review 2024-09-01" and strips
        // to "week  review ". The join below turns that into "week review". "10am" becomes "am".
        stripped = matcher->replaceAll(icu::UnicodeString(), status);
        if (U_FAILURE(status)) {
            throw std::runtime_error(std::string("regular expression failed: ") + u_errorName(status));
        }
    }

    // Split at any Unicode whitespace and join the words with one blank.
    icu::UnicodeString joined;
    const int32_t length = stripped.length();
    int32_t at = 0;
    while (at < length) {
        // char32At and moveIndex32 step over whole code points, so a surrogate pair is tested as
        // one character.
        while (at < length && u_isUWhiteSpace(stripped.char32At(at))) {
            at = stripped.moveIndex32(at, 1);
        }
        const int32_t start = at;
        while (at < length && !u_isUWhiteSpace(stripped.char32At(at))) {
            at = stripped.moveIndex32(at, 1);
        }
        if (at > start) {
            if (!joined.isEmpty()) {
                joined.append(u' ');
            }
            joined.append(stripped, start, at - start);
        }
    }
    std::string result;
    joined.toUTF8String(result);
    return result;
}

// Recurring events are left out because they are keyed by their series. Each title maps to a set,
// so two events with the same title in one episode add one time.
ContextKey::History::History(const std::vector<Episode>& episodes) : places(episodes) {
    for (const Episode& episode : episodes) {
        for (const CalendarEvent& event : episode.context.events) {
            if (!event.recurring) {
                titles[normalise(event.title)].insert(episode.trigger.ts);
            }
        }
    }
}

ContextKey::Moment ContextKey::Moment::of(const Context& context, std::int64_t at, const Calendar& calendar) {
    Moment moment;
    // at is in milliseconds; the calendar is given seconds.
    const Calendar::Components local = calendar.components(static_cast<Date>(at) / 1000.0);
    moment.weekday = local.weekday;
    // Example: 9:45 gives 9*2 + 45/30 = 19; values run from 0 to 47.
    moment.halfHour = local.hour * 2 + local.minute / 30;
    moment.titles.reserve(context.events.size());
    for (const CalendarEvent& event : context.events) {
        // A recurring event gets an empty placeholder, so titles stays index-aligned with
        // context.events, which candidates relies on.
        moment.titles.push_back(event.recurring ? std::string() : normalise(event.title));
    }
    return moment;
}

std::vector<ContextKey> ContextKey::candidates(const Context& context, std::int64_t at,
                                               const History& history, const Calendar& calendar) {
    return candidates(context, at, Moment::of(context, at, calendar), history);
}

// The keys come in order: every recurring event's series, then at most one title (the first
// one-off event that qualifies), then always one slot.
std::vector<ContextKey> ContextKey::candidates(const Context& context, std::int64_t at, const Moment& moment,
                                               const History& history) {
    std::vector<ContextKey> keys;
    for (const CalendarEvent& event : context.events) {
        if (event.recurring) {
            keys.push_back(ContextKey::event(event.key));
        }
    }

    for (std::size_t index = 0; index < context.events.size(); ++index) {
        if (context.events[index].recurring) {
            continue;
        }
        // at() throws when the moment was built from a context with fewer events.
        const std::string& normalised = moment.titles.at(index);
        // Titles of only digits and punctuation would all meet under one empty key, whose id does
        // not even read back; such an event is no title to learn by.
        if (normalised.empty()) {
            continue;
        }
        // Example: at 1000 with a history set {1000} means only this episode itself, so no title
        // key; {1000, 5000} or {5000} gives one.
        const auto seen = history.titles.find(normalised);
        // A title counts once it was seen at some other moment than this one.
        if (seen != history.titles.end() &&
            (seen->second.size() > 1 || (seen->second.size() == 1 && *seen->second.begin() != at))) {
            keys.push_back(ContextKey::title(normalised));
            break;
        }
    }

    std::string place = "unknown";
    // A named place found from the location wins, then the Wi-Fi network, then "unknown".
    if (auto named = context.location ? history.places.place(*context.location) : std::nullopt) {
        place = std::move(*named);
    } else if (context.network) {
        place = "wifi:" + *context.network;
    }
    keys.push_back(ContextKey::slot(moment.weekday, moment.halfHour, std::move(place)));
    return keys;
}

ContextKey ContextKey::of(const Episode& episode, const std::vector<Episode>& among,
                          const Calendar& calendar) {
    return of(episode, History(among), calendar);
}

ContextKey ContextKey::of(const Episode& episode, const History& history, const Calendar& calendar) {
    // front() always exists, since candidates always ends with a slot.
    return candidates(episode.context, episode.trigger.ts, history, calendar).front();
}

std::weak_ordering operator<=>(const ContextKey& a, const ContextKey& b) {
    if (const auto order = text::compare(a.id(), b.id()); order != 0) {
        return order;
    }
    // Equal ids mean the same case; only a slot's id joins several fields.
    if (a.value.index() != b.value.index()) {
        return a.value.index() <=> b.value.index();
    }
    if (const auto* left = std::get_if<ContextKey::Slot>(&a.value)) {
        const auto& right = std::get<ContextKey::Slot>(b.value);
        if (left->weekday != right.weekday) {
            return left->weekday <=> right.weekday;
        }
        if (left->halfHour != right.halfHour) {
            return left->halfHour <=> right.halfHour;
        }
        return text::compare(left->place, right.place);
    }
    // Any non-slot kind with equal ids is the same key.
    return std::weak_ordering::equivalent;
}

std::size_t ContextKey::hash() const {
    // Seeding with the variant index makes an Event and a Title with the same text hash apart.
    std::size_t seed = value.index();
    std::visit(
        [&seed](const auto& key) {
            using T = std::decay_t<decltype(key)>;
            if constexpr (std::is_same_v<T, Event>) {
                hashCombine(seed, text::hash(key.seriesKey));
            } else if constexpr (std::is_same_v<T, Title>) {
                hashCombine(seed, text::hash(key.title));
            } else if constexpr (std::is_same_v<T, Slot>) {
                hashCombine(seed, std::hash<std::int64_t>{}(key.weekday));
                hashCombine(seed, std::hash<std::int64_t>{}(key.halfHour));
                hashCombine(seed, text::hash(key.place));
            } else {
                hashCombine(seed, text::hash(key.identifier));
            }
        },
        value);
    return seed;
}

} // namespace ostrel
