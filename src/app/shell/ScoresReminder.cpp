/*
 * Decides whether the scores reminder opens at launch. It first makes sure a first-launch date is
 * stored, then opens the reminder only when scores were not sent, enough time has passed since the
 * first launch and since the last reminder, and fewer than most reminders were shown. The new
 * count and date are written before open() runs. recipient() reads the scores address from the
 * app's info.
 */
#include "app/shell/ScoresReminder.hpp"

#include "platform/AppInfo.hpp"
#include "platform/Logs.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {

// "scoresReminded" as a whole count: a number truncated toward zero, anything else 0.
std::int64_t remindedCount(const Settings& settings) {
    const auto stored = settings.number(settingsKeys::scoresReminded);
    // Absent, NaN or infinite values count as no reminder shown yet.
    if (!stored || !std::isfinite(*stored)) {
        return 0;
    }
    // Far beyond three either way reads as itself clamped: it only has to compare with three.
    return static_cast<std::int64_t>(std::clamp(*stored, -1e9, 1e9));
}

} // namespace

bool ScoresReminder::showIfDue(Settings& settings, Date now, const std::function<void()>& open) {
    try {
        if (!settings.get(settingsKeys::firstLaunch)) {
            settings.set(settingsKeys::firstLaunch, SettingsDate{now});
        }
    } catch (const SettingsError& failure) {
        scoresLog().error("first launch not stored: %{public}s", failure.what());
    }
    // If storing the first launch failed, this falls back to now, so the wait counts from this
    // launch.
    const Date first = settings.date(settingsKeys::firstLaunch).value_or(now);
    const std::int64_t reminded = remindedCount(settings);
    // With no earlier reminder, last is minus infinity, so now - last is infinite and the gap test
    // passes.
    const Date last = settings.date(settingsKeys::scoresLastReminded).value_or(-std::numeric_limits<Date>::infinity());

    if (settings.boolean(settingsKeys::scoresSent).value_or(false)) {
        return false;
    }
    // The tests are negated >= so that a NaN difference blocks the reminder. reminded > most - 1
    // means reminded >= most.
    if (!(now - first >= firstAfter) || reminded > most - 1 || !(now - last >= apart)) {
        return false;
    }
    try {
        // The reminder is counted before open(). If a write throws, it stays hidden rather than
        // being shown uncounted.
        settings.set(settingsKeys::scoresReminded, static_cast<double>(reminded + 1));
        settings.set(settingsKeys::scoresLastReminded, SettingsDate{now});
    } catch (const SettingsError& failure) {
        scoresLog().error("score reminder not counted, so not shown: %{public}s", failure.what());
        return false;
    }
    open();
    return true;
}

std::optional<std::string> ScoresReminder::recipient(const AppInfo& info) {
    std::string address = info.info("OstrelScoresEmail");
    // An empty value gives no recipient.
    if (address.empty()) {
        return std::nullopt;
    }
    return address;
}

} // namespace ostrel
