/*
 * Reads and writes the time picker's typed text. tokenize splits the text into runs of digits and
 * non-digits. Parser walks those runs into a Parsed value (numbers, spans and an optional day
 * period), and minuteOf then judges the numbers and turns them into a minute of the day.
 * LocaleClock supplies one locale's period words, hour–minute separators and formatter; clockOf
 * gets it through lastForLocale. text() formats with the pattern made by fieldPattern, and the
 * parser accepts the separators and period words that pattern writes.
 */
#include "app/editor/TypedTime.hpp"

#include "app/editor/Wording.hpp"
#include "core/foundation/IcuText.hpp"
#include "core/foundation/LocaleCache.hpp"

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace ostrel {

namespace {

// Used to wrap minutes round the day in step() and text().
constexpr std::int64_t minutesPerDay = 24 * 60;
// One step of the period part in step(): it moves to the same time in the other half of the day.
constexpr std::int64_t minutesPerHalfDay = 12 * 60;

// The general category Nd covers every script's decimal digits. u_charDigitValue later gives each
// one its value from 0 to 9.
bool isDigit(UChar32 c) { return u_charType(c) == U_DECIMAL_DIGIT_NUMBER; }
// Left out of every comparison: spaces of any width and the invisible marks (direction marks,
// joiners) some locales write between the parts.
bool isIgnorable(UChar32 c) { return u_isUWhiteSpace(c) || u_charType(c) == U_FORMAT_CHAR; }

// Period words drop dots so "p.m." equals "pm". Separators keep them, because "." is itself a
// separator.
enum class Dots { kept, dropped };

// text without white space and invisible marks (and dots, for a period word), case-folded: what
// two spellings of one separator or period have in common.
std::u16string loose(std::u16string_view text, Dots dots) {
    icu::UnicodeString kept;
    // Walks by code point with U16_NEXT, so a surrogate pair is tested and kept whole. For
    // example, "P. M." with Dots::dropped becomes "pm" after folding.
    for (std::size_t at = 0; at < text.size();) {
        UChar32 c = 0;
        U16_NEXT(text.data(), at, text.size(), c);
        if (isIgnorable(c) || (dots == Dots::dropped && c == '.')) {
            continue;
        }
        kept.append(c);
    }
    // Case folding makes "PM", "Pm" and "pm" compare equal.
    kept.foldCase();
    return std::u16string(kept.getBuffer(), static_cast<std::size_t>(kept.length()));
}

std::u16string utf16(const icu::UnicodeString& text) {
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

// The ICU pattern's literal text between the hour and the minute fields ("h" of "HH 'h' mm").
std::u16string hourMinuteLiteral(const std::string& pattern) {
    const icu::UnicodeString text = icuText::fromUtf8(pattern);
    icu::UnicodeString literal;
    bool afterHour = false;
    bool quoted = false;
    for (int32_t at = 0; at < text.length(); ++at) {
        const char16_t c = text.charAt(at);
        // A quote toggles quoting and is never copied, so the quote marks around "'h'" do not
        // reach the literal.
        if (c == '\'') {
            quoted = !quoted;
            continue;
        }
        const bool letter = !quoted && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        // Each hour letter starts the literal afresh, so only text after the last hour letter
        // counts. If no minute letter follows, everything after the hour to the end is kept.
        if (letter && (c == 'h' || c == 'H' || c == 'k' || c == 'K')) {
            afterHour = true;
            literal.remove();
        } else if (letter && c == 'm' && afterHour) {
            // The first unquoted 'm' after an hour ends the literal. For "HH 'h' mm" the literal
            // is " h ", which loose() later reduces to "h".
            break;
        } else if (afterHour && !letter) {
            literal.append(c);
        }
    }
    return utf16(literal);
}

// The field's clock in one locale: its day-period words, the separators between hour and minute,
// and the format of its text. Building it loads locale data, so each thread keeps the last one
// (lastForLocale). The zone does not matter: the text is a time of day, formatted in UTC.
class LocaleClock {
public:
    LocaleClock(const std::string& locale, const std::string& zone) {
        const icu::Locale icuLocale(locale.c_str());
        // The formatter uses the same field pattern that the parser's separators come from, which
        // is what lets text() read back.
        const std::string pattern = TypedTime::fieldPattern(Wording::timePattern(Calendar(zone, locale)));
        UErrorCode status = U_ZERO_ERROR;
        format_ = std::make_unique<icu::SimpleDateFormat>(icuText::fromUtf8(pattern), icuLocale, status);
        // ICU calls do nothing on an already failed status, so the status is reset before the
        // "HH:mm" fallback.
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"HH:mm"), icuLocale, status);
        }
        // adoptTimeZone takes ownership of the clone. In GMT, adding a minute offset to a UTC
        // midnight formats as that exact wall time.
        format_->adoptTimeZone(icu::TimeZone::getGMT()->clone());

        status = U_ZERO_ERROR;
        const icu::DateFormatSymbols symbols(icuLocale, status);
        int32_t count = 0;
        // The array belongs to symbols, which goes away at the end of the constructor, so its
        // words are copied into words_.
        const icu::UnicodeString* words = U_SUCCESS(status) ? symbols.getAmPmStrings(count) : nullptr;
        if (words != nullptr && count >= 2) {
            words_ = {utf16(words[0]), utf16(words[1])};
        } else {
            words_ = {u"AM", u"PM"};
        }
        for (std::size_t half = 0; half < 2; ++half) {
            loose_[half] = loose(words_[half], Dots::dropped);
        }
        // ":" and "." are always accepted. The locale's literal is added only when it is something
        // else (e.g. "h"), so it is not listed twice.
        separators_ = {u":", u"."};
        const std::u16string literal = loose(hourMinuteLiteral(pattern), Dots::kept);
        if (!literal.empty() && literal != u":" && literal != u".") {
            separators_.push_back(literal);
        }
    }

    // 0 for the morning, 1 for the afternoon; nothing when the text names neither or both.
    std::optional<std::size_t> half(std::u16string_view text) const {
        // Dots are dropped, so "p.m." and "P.M." read like "pm".
        const std::u16string typed = loose(text, Dots::dropped);
        if (typed.empty()) {
            return std::nullopt;
        }
        std::array<bool, 2> names{};
        // English "a", "am", "p" and "pm" read in every locale, alongside the locale's own words.
        static const std::array<std::array<std::u16string_view, 2>, 2> english{{{u"a", u"am"}, {u"p", u"pm"}}};
        for (std::size_t half = 0; half < 2; ++half) {
            // Any start of the locale's word counts: "P" names the afternoon because it starts
            // "pm" and not "am".
            names[half] = typed == english[half][0] || typed == english[half][1] || loose_[half].starts_with(typed);
        }
        if (names[0] == names[1]) {
            // Both: a start the two words share ("오" of 오전 and 오후) reads only when whole.
            for (std::size_t half = 0; half < 2; ++half) {
                if (typed == loose_[half] && loose_[half] != loose_[1 - half]) {
                    return half;
                }
            }
            return std::nullopt;
        }
        // Exactly one of the two matched here.
        return names[0] ? 0 : 1;
    }

    bool isSeparator(std::u16string_view text) const {
        const std::u16string typed = loose(text, Dots::kept);
        for (const std::u16string& separator : separators_) {
            if (typed == separator) {
                return true;
            }
        }
        return false;
    }

    std::string text(std::int64_t minute) const {
        // 2026-01-01 00:00 UTC: a day without a change of offset anywhere.
        constexpr double dayStart = 1767225600000.0;
        constexpr double millisecondsPerMinute = 60000.0;
        icu::UnicodeString text;
        // Minute 870 is 870 × 60000 ms after the day's start, which formats as 14:30 in the
        // locale's pattern.
        format_->format(dayStart + static_cast<double>(minute) * millisecondsPerMinute, text);
        return icuText::toUtf8(text);
    }

    const std::u16string& word(std::size_t half) const { return words_[half]; }
    const std::u16string& looseWord(std::size_t half) const { return loose_[half]; }

private:
    std::array<std::u16string, 2> words_;
    std::array<std::u16string, 2> loose_;
    std::vector<std::u16string> separators_;
    std::unique_ptr<icu::SimpleDateFormat> format_;
};

// One run of digits or of non-digits. span is in UTF-16 code units, and values holds one entry per
// digit.
struct Token {
    bool digits = false;
    TypedTime::Span span;
    std::vector<int> values; // the digits' values
};

std::vector<Token> tokenize(std::u16string_view text) {
    std::vector<Token> tokens;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t begin = at;
        UChar32 c = 0;
        U16_NEXT(text.data(), at, text.size(), c);
        const bool digit = isDigit(c);
        // A new token starts whenever the kind changes. "10:48 PM" becomes "10", ":", "48", " PM".
        if (tokens.empty() || tokens.back().digits != digit) {
            tokens.push_back(Token{digit, TypedTime::Span{begin, begin}, {}});
        }
        tokens.back().span.end = at;
        if (digit) {
            tokens.back().values.push_back(u_charDigitValue(c));
        }
    }
    return tokens;
}

std::u16string_view textOf(std::u16string_view text, TypedTime::Span span) {
    return text.substr(span.begin, span.end - span.begin);
}

// span without the white space and invisible marks at its ends.
TypedTime::Span trimmed(std::u16string_view text, TypedTime::Span span) {
    // Trims code point by code point from the front, then from the back, so a two-unit mark is
    // removed whole.
    while (span.begin < span.end) {
        std::size_t at = span.begin;
        UChar32 c = 0;
        U16_NEXT(text.data(), at, span.end, c);
        if (!isIgnorable(c)) {
            break;
        }
        span.begin = at;
    }
    while (span.end > span.begin) {
        std::size_t at = span.end;
        UChar32 c = 0;
        U16_PREV(text.data(), span.begin, at, c);
        if (!isIgnorable(c)) {
            break;
        }
        span.end = at;
    }
    return span;
}

// A non-digit run of only white space and invisible marks. A lone "." is not blank.
bool isBlank(std::u16string_view text, const Token& token) {
    return !token.digits && loose(textOf(text, token.span), Dots::kept).empty();
}

// Callers pass at most four digits, so the value stays small.
std::int64_t number(const std::vector<int>& values, std::size_t from, std::size_t to) {
    std::int64_t value = 0;
    for (std::size_t at = from; at < to; ++at) {
        value = value * 10 + values[at];
    }
    return value;
}

// What the tokens say, before the numbers are judged.
struct Parsed {
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    TypedTime::Span hourSpan;
    std::optional<TypedTime::Span> minuteSpan;
    std::optional<std::size_t> half;
    std::optional<TypedTime::Span> periodSpan;
};

// Collects into parsed_ as it goes, so each Parser is meant for a single parse() call.
class Parser {
public:
    Parser(std::u16string_view text, const LocaleClock& clock) : text_(text), clock_(clock) {}

    std::optional<Parsed> parse() {
        std::vector<Token> tokens = tokenize(text_);
        // Blank runs at either end are dropped before the structure is checked, so " 9 " reads
        // like "9".
        while (!tokens.empty() && isBlank(text_, tokens.back())) {
            tokens.pop_back();
        }
        std::size_t at = 0;
        while (at < tokens.size() && isBlank(text_, tokens[at])) {
            ++at;
        }
        // A leading non-digit run must be a period word. period() also records the half and its
        // span.
        if (at < tokens.size() && !tokens[at].digits && !period(tokens[at].span)) {
            return std::nullopt;
        }
        at += at < tokens.size() && !tokens[at].digits ? 1 : 0;
        if (at >= tokens.size()) {
            return std::nullopt;
        }
        const Token& hour = tokens[at++];
        // Taken before the hour is read: only the leading word can have set half by now.
        const bool leadingPeriod = parsed_.half.has_value();
        // Three runs of the form digits, non-digits, digits mean hour, separator and minutes, as
        // in "10:48".
        if (at + 1 < tokens.size() && tokens[at + 1].digits) {
            // Hour, separator, minutes.
            if (!clock_.isSeparator(textOf(text_, tokens[at].span)) || !hourAndMinutes(hour, tokens[at + 1])) {
                return std::nullopt;
            }
            at += 2;
        } else if (!hourAlone(hour)) {
            return std::nullopt;
        }
        if (at < tokens.size()) {
            // After the digits: a period, a separator, or a separator and a period.
            if (leadingPeriod || at + 1 != tokens.size() || !ending(tokens[at].span, !parsed_.minuteSpan)) {
                return std::nullopt;
            }
        }
        return parsed_;
    }

private:
    bool period(TypedTime::Span span) {
        const TypedTime::Span word = trimmed(text_, span);
        const auto half = clock_.half(textOf(text_, word));
        if (half) {
            parsed_.half = half;
            parsed_.periodSpan = word;
        }
        return half.has_value();
    }

    bool hourAndMinutes(const Token& hour, const Token& minutes) {
        // Each part has at most two digits, so "9:5" reads as minute 5, i.e. 9:05.
        if (hour.values.size() > 2 || minutes.values.size() > 2) {
            return false;
        }
        parsed_.hour = number(hour.values, 0, hour.values.size());
        parsed_.hourSpan = hour.span;
        parsed_.minute = number(minutes.values, 0, minutes.values.size());
        parsed_.minuteSpan = minutes.span;
        return true;
    }

    // "9", "21", or hour and minutes run together: "930", "2130".
    bool hourAlone(const Token& hour) {
        const std::size_t count = hour.values.size();
        if (count > 4) {
            return false;
        }
        if (count <= 2) {
            parsed_.hour = number(hour.values, 0, count);
            parsed_.hourSpan = hour.span;
            return true;
        }
        // Split by code units: a digit of another script may take two.
        std::size_t split = hour.span.begin;
        // Steps forward by count − 2 code points rather than units. "930" gives hour 9 and minutes
        // 30; "2130" gives 21 and 30.
        for (std::size_t digit = 0; digit < count - 2; ++digit) {
            U16_FWD_1(text_.data(), split, hour.span.end);
        }
        parsed_.hour = number(hour.values, 0, count - 2);
        parsed_.hourSpan = TypedTime::Span{hour.span.begin, split};
        parsed_.minute = number(hour.values, count - 2, count);
        parsed_.minuteSpan = TypedTime::Span{split, hour.span.end};
        return true;
    }

    bool ending(TypedTime::Span span, bool mayHaveSeparator) {
        if (period(span)) {
            return true;
        }
        if (!mayHaveSeparator) {
            return false;
        }
        // A separator with no minutes yet ("10:"), maybe with a period after it ("10: PM").
        for (std::size_t cut = span.begin; cut < span.end;) {
            U16_FWD_1(text_.data(), cut, span.end);
            if (!clock_.isSeparator(textOf(text_, TypedTime::Span{span.begin, cut}))) {
                continue;
            }
            const TypedTime::Span rest{cut, span.end};
            if (loose(textOf(text_, rest), Dots::kept).empty() || period(rest)) {
                return true;
            }
        }
        return false;
    }

    std::u16string_view text_;
    const LocaleClock& clock_;
    Parsed parsed_;
};

std::optional<std::int64_t> minuteOf(const Parsed& parsed) {
    // A minute above 59 never reads, whichever clock is used.
    if (parsed.minute > 59) {
        return std::nullopt;
    }
    std::int64_t hour = parsed.hour;
    if (parsed.half) {
        if (hour < 1 || hour > 12) {
            return std::nullopt;
        }
        // With a period, 12 AM is minute 0, 12 PM is 720, and 1 PM is hour 13.
        hour = hour % 12 + (*parsed.half == 1 ? 12 : 0);
    } else if (hour > 23) {
        return std::nullopt;
    }
    return hour * 60 + parsed.minute;
}

const LocaleClock& clockOf(const Calendar& calendar) { return lastForLocale<LocaleClock>(calendar); }

} // namespace

std::optional<TypedTime::Reading> TypedTime::read(std::u16string_view text, const Calendar& calendar) {
    const std::optional<Parsed> parsed = Parser(text, clockOf(calendar)).parse();
    if (!parsed) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> minute = minuteOf(*parsed);
    if (!minute) {
        return std::nullopt;
    }
    return Reading{*minute, parsed->hourSpan, parsed->minuteSpan, parsed->periodSpan};
}

std::optional<std::int64_t> TypedTime::minute(std::string_view text, const Calendar& calendar) {
    // wide outlives the view passed to read, which points into its buffer.
    const icu::UnicodeString wide = icuText::fromUtf8(text);
    const std::optional<Reading> reading =
        read(std::u16string_view(wide.getBuffer(), static_cast<std::size_t>(wide.length())), calendar);
    if (!reading) {
        return std::nullopt;
    }
    return reading->minute;
}

std::optional<TypedTime::Span> TypedTime::spanOf(const Reading& reading, Part part) {
    switch (part) {
    case Part::hour:
        return reading.hour;
    case Part::minute:
        return reading.minutes;
    case Part::period:
        return reading.period;
    }
    return std::nullopt;
}

TypedTime::Part TypedTime::partAt(const Reading& reading, std::size_t position) {
    // In text order: a period may come first.
    std::vector<std::pair<Span, Part>> parts{{reading.hour, Part::hour}};
    if (reading.minutes) {
        parts.emplace_back(*reading.minutes, Part::minute);
    }
    if (reading.period) {
        parts.emplace_back(*reading.period, Part::period);
    }
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first.begin < b.first.begin; });
    Part found = parts.front().second;
    for (const auto& [span, part] : parts) {
        if (span.begin > position) {
            break;
        }
        found = part;
        // A span's end counts as inside it, so the cursor right after "10" is in the hour.
        if (position <= span.end) {
            break;
        }
    }
    return found;
}

std::int64_t TypedTime::step(std::int64_t minute, Part part, int steps) {
    // The hour steps by 60 minutes, the minute by 1, and the period by 720.
    const std::int64_t by = part == Part::hour ? 60 : part == Part::minute ? 1 : minutesPerHalfDay;
    // Taking steps modulo a day keeps the product small. C++ % keeps the sign, so from minute 0
    // one minute down gives −1, and the next line makes it 1439. Likewise 1410 (23:30) plus an
    // hour gives 1470 % 1440 = 30.
    const std::int64_t moved = (minute + by * (steps % minutesPerDay)) % minutesPerDay;
    return moved < 0 ? moved + minutesPerDay : moved;
}

std::optional<std::size_t> TypedTime::stepOver(std::u16string_view text, std::size_t cursor, char16_t typed) {
    // Here a separator is any character that is neither a digit nor a letter.
    const auto isSeparator = [](UChar32 c) { return !isDigit(c) && !u_isalpha(c); };
    if (!isSeparator(typed) || cursor >= text.size()) {
        return std::nullopt;
    }
    std::size_t at = cursor;
    UChar32 next = 0;
    U16_NEXT(text.data(), at, text.size(), next);
    // A typed space also matches any white space or invisible mark, such as the narrow spaces some
    // formatters write.
    const bool same = next == typed || (u_isUWhiteSpace(typed) && isIgnorable(next));
    if (!same || !isSeparator(next)) {
        return std::nullopt;
    }
    std::size_t end = at;
    // Moves past the whole run of separators. In "10:48 PM", a space typed at position 5 lands at
    // 6.
    while (end < text.size()) {
        std::size_t after = end;
        UChar32 c = 0;
        U16_NEXT(text.data(), after, text.size(), c);
        if (!isSeparator(c)) {
            break;
        }
        end = after;
    }
    return end;
}

std::optional<std::u16string> TypedTime::periodWord(const Reading& reading, std::u16string_view text,
                                                    const Calendar& calendar) {
    if (!reading.period) {
        return std::nullopt;
    }
    const LocaleClock& clock = clockOf(calendar);
    const std::u16string_view typed = textOf(text, *reading.period);
    const std::optional<std::size_t> half = clock.half(typed);
    if (!half) {
        return std::nullopt;
    }
    // Only a proper start of the locale's word is completed. "P" gives "PM", while a whole "pm",
    // or an English "p" in a locale whose word does not start with "p", gives nothing.
    const std::u16string shown = loose(typed, Dots::dropped);
    const std::u16string& whole = clock.looseWord(*half);
    if (shown.size() >= whole.size() || !whole.starts_with(shown)) {
        return std::nullopt;
    }
    return clock.word(*half);
}

std::string TypedTime::text(std::int64_t minute, const Calendar& calendar) {
    // The double modulo maps any minute into the day, so −30 becomes 1410.
    const std::int64_t inDay = ((minute % minutesPerDay) + minutesPerDay) % minutesPerDay;
    return clockOf(calendar).text(inDay);
}

std::string TypedTime::fieldPattern(const std::string& pattern) {
    const icu::UnicodeString text = icuText::fromUtf8(pattern);
    icu::UnicodeString field;
    for (int32_t at = 0; at < text.length();) {
        const char16_t c = text.charAt(at);
        if (c == '\'') {
            // Quoted text is copied as it stands; '' is a quote.
            int32_t end = text.indexOf(u'\'', at + 1);
            end = end < 0 ? text.length() : end + 1;
            field.append(text, at, end - at);
            at = end;
            continue;
        }
        int32_t run = at;
        while (run < text.length() && text.charAt(run) == c) {
            ++run;
        }
        const int32_t count = run - at;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) {
            field.append(text, at, count);
        } else if (c == 'h' || c == 'K') {
            field.append(icu::UnicodeString(count >= 2 ? u"hh" : u"h"));
        } else if (c == 'H' || c == 'k') {
            field.append(icu::UnicodeString(count >= 2 ? u"HH" : u"H"));
        } else if (c == 'm' || c == 's') {
            field.append(text, at, std::min<int32_t>(count, 2));
        } else if (c == 'a' || c == 'b' || c == 'B') {
            // Any day-period letters, however many, become a single 'a', which writes the plain
            // AM/PM words that half() reads.
            field.append(char16_t(u'a'));
        }
        at = run;
    }
    // A field left out may leave its separator at either end.
    int32_t begin = 0;
    int32_t end = field.length();
    while (begin < end && u_isUWhiteSpace(field.char32At(begin))) {
        begin = field.moveIndex32(begin, 1);
    }
    while (end > begin && u_isUWhiteSpace(field.char32At(field.moveIndex32(end, -1)))) {
        end = field.moveIndex32(end, -1);
    }
    return icuText::toUtf8(field.tempSubStringBetween(begin, end));
}

std::string TypedTime::unreadable(const Calendar& calendar) {
    // Minute 870, written in the locale's own clock.
    constexpr std::int64_t halfPastTwo = 14 * 60 + 30;
    return "Can't read that time. Try " + text(halfPastTwo, calendar) + ".";
}

} // namespace ostrel
