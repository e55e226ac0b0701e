/*
 * Produces the week's look-back text. facts renders a TimeReport into the plain lines the model
 * reads. write checks the activity threshold, then hands ModelCall::whenAvailable three steps. An
 * unavailable model gives nothing. A step run before asking returns today's stored text instead of
 * a request. The reply step trims, stores and passes on the answer. All three steps share one Done
 * through a shared pointer, so exactly the step that finishes answers.
 */
#include "app/ai/LookBack.hpp"

#include "app/ai/ModelCall.hpp"
#include "app/home/Duration.hpp"
#include "core/foundation/Text.hpp"
#include "platform/SettingsError.hpp"
#include "platform/SettingsKeys.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>

namespace ostrel::LookBack {

namespace {

// The first `listed` entries, each as its name and the words of its span.
template <class Name>
std::vector<std::string> entries(const std::vector<TimeReport::Usage>& usages, Name name) {
    // Stops at `listed`: a report with seven apps names only its first five, in the report's
    // order.
    std::vector<std::string> out;
    for (const TimeReport::Usage& usage : usages) {
        if (out.size() == listed) {
            break;
        }
        out.push_back(name(usage.key) + " " + Duration::words(usage.ms));
    }
    return out;
}

// none is returned for an empty list. The apps line passes "", so it reads "Apps: ." when nothing
// is named.
std::string joinedOr(const std::vector<std::string>& parts, std::string_view none) {
    if (parts.empty()) {
        return std::string(none);
    }
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) {
            out += "; ";
        }
        out += part;
    }
    return out;
}

// The locale's wide name of the weekday (1 = Sunday); empty when the locale has none.
std::string weekdayName(const std::string& locale, int weekday) {
    // A locale ICU cannot load symbols for gives an empty name, which busiestDay turns into
    // "unknown".
    UErrorCode status = U_ZERO_ERROR;
    const icu::DateFormatSymbols symbols(icu::Locale(locale.c_str()), "gregorian", status);
    if (U_FAILURE(status)) {
        return {};
    }
    std::int32_t count = 0;
    const icu::UnicodeString* days =
        symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    // The array is indexed by ICU's weekday numbers, with Sunday at 1, so count is one past the
    // last valid index.
    if (days == nullptr || weekday < 1 || weekday >= count) {
        return {};
    }
    std::string name;
    days[weekday].toUTF8String(name);
    return name;
}

std::string busiestDay(const std::vector<std::int64_t>& days, const Calendar& calendar, Date now) {
    if (days.empty()) {
        return "unknown";
    }
    // max_element gives the first of equal values: the earliest day wins a tie.
    const auto index = static_cast<int>(std::max_element(days.begin(), days.end()) - days.begin());
    // The last day in the list is today. With seven days and the largest at index 4, back is 4 - 7
    // + 1 = -2, two days before now.
    const int back = index - static_cast<int>(days.size()) + 1;
    const std::string name = weekdayName(calendar.locale(), calendar.weekday(calendar.addingDays(back, now)));
    return name.empty() ? "unknown" : name;
}

// Today's stored text, when the setting holds one for exactly this day.
std::optional<std::string> storedText(const Settings& settings, double day) {
    // A missing setting, a missing key, a value of the wrong type or another day's number all give
    // nothing. So yesterday's text is never reused, and the day is compared exactly as stored
    // seconds.
    const std::optional<SettingsValue> stored = settings.get(settingsKeys::lookBack);
    const SettingsDictionary* dictionary = stored ? stored->as<SettingsDictionary>() : nullptr;
    if (dictionary == nullptr) {
        return std::nullopt;
    }
    const auto storedDay = dictionary->find("day");
    const auto text = dictionary->find("text");
    if (storedDay == dictionary->end() || text == dictionary->end()) {
        return std::nullopt;
    }
    const double* number = storedDay->second.as<double>();
    const std::string* words = text->second.as<std::string>();
    if (number == nullptr || words == nullptr || *number != day) {
        return std::nullopt;
    }
    return *words;
}

} // namespace

std::string facts(const TimeReport& report, const Workspace& workspace, const Calendar& calendar, Date now,
                  const Exclusions& exclusions) {
    // Only the named lists are filtered. The total below still uses report.active, so hidden time
    // is counted but never named.
    const TimeReport named = exclusions.withoutHidden(report);
    const auto itself = [](const std::string& key) { return key; };
    const auto apps =
        entries(named.apps, [&](const std::string& id) { return workspace.appName(id).value_or(id); });
    const auto sites = entries(named.sites, itself);
    const auto classes = entries(named.classes, itself);

    return "Total on the computer this week: " + Duration::words(report.active) +
           ".\nApps: " + joinedOr(apps, "") + ".\nWebsites: " + joinedOr(sites, "none recorded") +
           ".\nIn classes: " + joinedOr(classes, "none recorded") +
           ".\nBusiest day: " + busiestDay(report.days, calendar, now) + ".\nOstrel set things up " +
           std::to_string(report.runs) + " times, saving about " + Duration::words(report.saved) + ".";
}

Subscription write(const TimeReport& report, const Calendar& calendar, Date now, const ModelAccess& access,
                   Done done) {
    // Below the threshold, done runs synchronously and an empty token comes back, so no model call
    // is made.
    if (report.active < threshold) {
        done(std::nullopt);
        return {};
    }
    // One answer, through whichever step gets there.
    auto finish = std::make_shared<Done>(std::move(done));
    // Start-of-day seconds serve both as the lookup key and as the stored day, which is what makes
    // the text last exactly one calendar day.
    const double day = calendar.startOfDay(now);
    ModelRequest request{std::string(instructions),
                         facts(report, access.workspace, calendar, now, access.exclusions), std::nullopt};
    Settings& settings = access.settings;
    return ModelCall::whenAvailable(
        access.model,
        {[finish] { (*finish)(std::nullopt); },
         [finish, &settings, day, request = std::move(request)]() -> std::optional<ModelRequest> {
             // The stored text is only checked once the model probed available, so an unavailable
             // model gives nothing even when today's text is stored.
             if (auto text = storedText(settings, day)) {
                 (*finish)(text);
                 return std::nullopt;
             }
             return request;
         },
         [finish, &settings, day](const ModelReply& reply) {
             // No content, or content that is only whitespace, stores nothing and gives nothing.
             const std::string text = reply.content ? text::trimmed(*reply.content) : std::string();
             if (text.empty()) {
                 (*finish)(std::nullopt);
                 return;
             }
             try {
                 // Writes the same "day" and "text" keys that storedText reads back, replacing any
                 // earlier day's entry.
                 settings.set(settingsKeys::lookBack, SettingsDictionary{{"day", day}, {"text", text}});
             } catch (const SettingsError&) {
                 // Kept for the screen only: the next call asks again.
             }
             (*finish)(text);
         }});
}

} // namespace ostrel::LookBack
