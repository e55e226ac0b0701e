/*
 * Turns a time report's numbers into the time page's words and sizes. These are the span labels,
 * the total, the saved line, the hour labels, the day amounts, the weekday labels and the bar
 * lengths. Each bar length has a floor of 4, and each peak is raised to at least 1 so no division
 * is by zero. Hour labels come from an ICU hour-only pattern in the calendar's locale and zone,
 * built once and reused per thread; every other function is pure arithmetic or string building.
 */
#include "app/home/TimeTexts.hpp"

#include "app/editor/Wording.hpp"
#include "app/home/Duration.hpp"
#include "core/foundation/IcuText.hpp"
#include "core/foundation/LocaleCache.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace ostrel::TimeTexts {

namespace {

// The locale's hour-alone format in the calendar's zone. Building it loads locale data, so each
// thread keeps the last one it was asked for (a page asks in one locale for its life).
class HourFormat {
public:
    static const HourFormat& of(const Calendar& calendar) { return lastForLocale<HourFormat>(calendar); }

    // Any ICU failure leaves format_ null, and format() then returns an empty string.
    HourFormat(std::string locale, std::string zone) : locale_(std::move(locale)), zone_(std::move(zone)) {
        const icu::Locale icuLocale(locale_.c_str());
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(icuLocale, status));
        if (U_FAILURE(status)) {
            return;
        }
        // "j": the locale's preferred hour cycle, with its day-period marker where it has one.
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"j"), status);
        if (U_FAILURE(status)) {
            return;
        }
        auto format = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status);
        if (U_FAILURE(status)) {
            return;
        }
        // The zone is cloned into the Gregorian calendar and the original is adopted by the
        // format. If the calendar cannot be built, the format keeps its own calendar but still
        // gets the zone.
        std::unique_ptr<icu::TimeZone> timeZone(icu::TimeZone::createTimeZone(icuText::fromUtf8(zone_)));
        auto gregorian = std::make_unique<icu::GregorianCalendar>(timeZone->clone(), icuLocale, status);
        if (U_SUCCESS(status)) {
            format->adoptCalendar(gregorian.release());
        }
        format->adoptTimeZone(timeZone.release());
        format_ = std::move(format);
    }

    std::string format(Date date) const {
        if (!format_) {
            return {};
        }
        return icuText::formatted(*format_, date);
    }

private:
    std::string locale_;
    std::string zone_;
    std::unique_ptr<icu::SimpleDateFormat> format_;
};

} // namespace

std::string_view label(TimeSpan span) {
    return span == TimeSpan::today ? "Today" : "This week";
}

std::string_view caption(TimeSpan span) {
    return span == TimeSpan::today ? "on your computer today" : "this week";
}

std::string bigNumber(const std::optional<TimeReport>& report) {
    return report ? Duration::words(report->active) : std::string(waiting);
}

std::string savedLine(const TimeReport& report) {
    // Zero, or any negative count, reads as nothing set up yet.
    if (report.runs < 1) {
        return "Ostrel hasn't set anything up for you yet";
    }
    const std::string count = report.runs == 1 ? "1 setup" : std::to_string(report.runs) + " setups";
    return "Ostrel saved you about " + Duration::words(report.saved) + " with " + count;
}

bool hourLabelled(int hour) {
    // With 0 to 23, hours 0, 6, 12 and 18 are labelled; hour 7 is not.
    return hour % 6 == 0;
}

std::string hourLabel(int hour, const Calendar& calendar) {
    // The fixed day only carries the hour; the pattern shows nothing of the date.
    return HourFormat::of(calendar).format(calendar.date(2026, 1, 1, hour));
}

std::string hourHelp(int hour, std::int64_t ms, const Calendar& calendar) {
    return hourLabel(hour, calendar) + ": " + Duration::words(ms);
}

double hourBarHeight(std::int64_t ms) {
    // 90 per full hour: 30 minutes (1,800,000 ms) give 45, and one minute gives 1.5, raised to 4.
    return std::max(static_cast<double>(ms) * 90.0 / 3'600'000.0, 4.0);
}

std::int64_t dayPeak(std::span<const std::int64_t> days) {
    const std::int64_t largest = days.empty() ? 1 : *std::max_element(days.begin(), days.end());
    // An empty list, or one whose days are all zero, gives a peak of 1.
    return std::max<std::int64_t>(largest, 1);
}

double dayBarHeight(std::int64_t ms, std::int64_t peak) {
    // Scaled to 100 at the peak: half the peak gives 50.
    return std::max(static_cast<double>(ms) * 100.0 / static_cast<double>(std::max<std::int64_t>(peak, 1)), 4.0);
}

std::string dayAmount(std::int64_t ms) {
    // Zero or negative durations get no label.
    if (ms < 1) {
        return {};
    }
    // Half away from zero, as llround does.
    const std::int64_t minutes = std::llround(static_cast<double>(ms) / 60'000.0);
    // Rounding comes first, so 3,570,000 ms (59.5 minutes) becomes 60, which takes the hour path
    // and reads "1h".
    if (minutes <= 59) {
        return std::to_string(minutes) + "m";
    }
    // One decimal of the binary value, correctly rounded like printf's "%.1f" but free of the C
    // locale (Qt may set a decimal comma): 75 minutes are 1.25 h, which is below the half and reads 1.2.
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(minutes) / 60.0,
                                            std::chars_format::fixed, 1);
    // If to_chars fails, the whole hours come from integer division.
    std::string text = error == std::errc() ? std::string(buffer, end) : std::to_string(minutes / 60);
    // A trailing ".0" is dropped: 120 minutes give "2.0" and read "2h".
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0) {
        text.resize(text.size() - 2);
    }
    return text + "h";
}

std::string dayLabel(Date firstDay, int index, const Calendar& calendar) {
    // The index counts calendar days from firstDay, so index 6 of a week window is today.
    return Wording::shortWeekday(calendar.weekday(calendar.addingDays(index, firstDay)), calendar);
}

std::vector<TimeReport::Usage> firstOf(const std::vector<TimeReport::Usage>& usage, std::size_t limit) {
    // At most limit entries; a limit above the size takes the whole list.
    return {usage.begin(), usage.begin() + static_cast<std::ptrdiff_t>(std::min(limit, usage.size()))};
}

std::int64_t usagePeak(std::span<const TimeReport::Usage> usage) {
    // The first entry's ms is the peak, raised to at least 1.
    return usage.empty() ? 1 : std::max<std::int64_t>(usage.front().ms, 1);
}

double usageBarWidth(double track, std::int64_t ms, std::int64_t peak) {
    // A bar at the peak fills the track; one at a quarter of it takes a quarter, but never less
    // than 4.
    return std::max(track * static_cast<double>(ms) / static_cast<double>(std::max<std::int64_t>(peak, 1)), 4.0);
}

} // namespace ostrel::TimeTexts
