/*
 * Builds what the Settings pages show from the plain values it is handed, keeping no state of its
 * own. The assistant sentence is assembled from fixed pieces: whether the screen can be pictured
 * decides which pieces go in and in what order, and a note on the agent's status is added after
 * them. The other details and switch states pick one fixed result for each case of an enum or each
 * pair of flags. The pause end uses the given calendar's day arithmetic, and the scores day is
 * held to the range the scores cover.
 */
#include "app/settings/SettingsRules.hpp"

#include "core/foundation/Calendar.hpp"

#include <algorithm>

namespace ostrel {

namespace {

// The chat asks the agent for suggestions as it opens, with the same context as a message: the
// sentence says both moments.
constexpr std::string_view talkStart = "Click Nuvo to ask anything. It answers through Codex with your own ChatGPT account, and sees ";
// Goes between talkStart and talkRest, so its trailing ", " joins the list; where no picture is
// taken it is left out rather than replaced.
constexpr std::string_view talkScreen = "your screen, ";
constexpr std::string_view talkRest =
    "open apps and windows, browser page, classes and routines each time you open the chat and each time you send "
    "a message.";
// Where the desktop gives no picture of the screen (Wayland), nothing of it is sent.
constexpr std::string_view talkNoScreen = " This desktop doesn't let Ostrel see your screen, so it never sends a picture of it.";
// Added after talkNoScreen when that is present, so this sentence always closes the part about
// what is sent, before any status note.
constexpr std::string_view talkEnd = " Nothing is kept.";

} // namespace

bool SettingsRules::loginSwitchOn(LoginItemStatus status) {
    return status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval;
}

bool SettingsRules::nuvoShowing(bool hasNuvo, std::optional<bool> nuvoHidden) {
    // An unset preference counts as not hidden, so an existing mascot shows by default; without a
    // mascot the switch is off whatever the preference says.
    return hasNuvo && !nuvoHidden.value_or(false);
}

Date SettingsRules::pauseEnd(Date now, const Calendar& calendar) {
    // Counted from the start of today, so 23:59 pauses for a minute, and a whole day is walked as
    // one calendar day rather than 86,400 s (which ends at 23:00 or 01:00 on a clock-change day).
    return calendar.startOfDay(calendar.addingDays(1, calendar.startOfDay(now)));
}

// With a picture and a ready agent, the result is talkStart, "your screen, ", talkRest and
// talkEnd; without a picture, it is talkStart, talkRest, talkNoScreen and talkEnd.
std::string SettingsRules::talkDetail(std::optional<Codex::Status> codex, bool screenPicture) {
    std::string detail(talkStart);
    if (screenPicture) {
        detail += talkScreen;
    }
    detail += talkRest;
    if (!screenPicture) {
        detail += talkNoScreen;
    }
    detail += talkEnd;
    // An unreported status (nullopt) compares unequal to both, so it adds no note.
    if (codex == Codex::Status::signedOut) {
        detail += " Codex is signed out.";
    } else if (codex == Codex::Status::missing) {
        detail += " Codex isn't on this computer yet.";
    }
    return detail;
}

std::optional<SettingsRules::TalkButton> SettingsRules::talkButton(std::optional<Codex::Status> codex, bool installing,
                                                                   bool signingIn) {
    // While the install or sign-in is running, the label shows progress and the button cannot be
    // pressed; any other status, or none reported yet, gives no button.
    if (codex == Codex::Status::missing) {
        return TalkButton{installing ? "Installing…" : "Install Codex", !installing};
    }
    if (codex == Codex::Status::signedOut) {
        return TalkButton{signingIn ? "Waiting for the browser…" : "Sign in to ChatGPT", !signingIn};
    }
    return std::nullopt;
}

std::string SettingsRules::versionText(std::string_view version) {
    return version.empty() ? std::string("dev") : std::string(version);
}

std::string SettingsRules::updatesDetail(std::string_view version, InstallKind kind) {
    std::string how;
    // With no default, a kind outside the three cases leaves how empty, and only the version
    // sentence remains.
    switch (kind) {
    case InstallKind::debianPackage:
        // The package adds no repository of its own: only one the user added brings updates.
        how = "To update, install a newer Ostrel package, or let your package manager do it if you added a "
              "repository that has Ostrel.";
        break;
    case InstallKind::portable:
        how = "To update, download the newest portable Ostrel from ostrel.org.";
        break;
    case InstallKind::fromSource:
        how = "Built from source: build a newer version to update.";
        break;
    }
    // For example, portable with an empty version ends with " You're on dev.".
    return how + " You're on " + versionText(version) + ".";
}

std::string SettingsRules::desktopCalendarDetail(CalendarAccess access, const std::optional<std::string>& classCalendar) {
    switch (access) {
    case CalendarAccess::fullAccess:
        // A class calendar with an empty name is treated as none, so only the general sentence
        // shows.
        if (classCalendar && !classCalendar->empty()) {
            return "The calendars in your computer's calendar app. Your classes are in \u201c" + *classCalendar +
                   "\u201d";
        }
        return "The calendars in your computer's calendar app";
    case CalendarAccess::notDetermined:
        return "Asks for access when you pick it";
    case CalendarAccess::restricted:
    // These three break out to the shared "turned off" line after the switch.
    case CalendarAccess::denied:
    case CalendarAccess::writeOnly:
        break;
    }
    return "Calendars access is turned off";
}

std::string SettingsRules::googleDetail(bool connecting, bool connected) {
    // Connecting is checked first, so a sign-in that is under way shows even while an earlier one
    // holds.
    if (connecting) {
        return "Signing in, in your browser…";
    }
    return connected ? "Signed in. Read-only." : "Sign in with Google when you pick it";
}

std::string SettingsRules::noDesktopCalendarNote(bool googleOffered) {
    return googleOffered ? "This computer has no desktop calendar Ostrel can read (Evolution Data Server isn't "
                           "running), so Ostrel can read Google Calendar only."
                         : "This computer has no desktop calendar Ostrel can read (Evolution Data Server isn't "
                           "running), so there's no calendar to turn on here.";
}

bool SettingsRules::accessButtonShown(CalendarSource source, CalendarAccess access) {
    // A desktop source with denied access gives true; notDetermined gives false, since access is
    // asked for when the source is picked.
    return source == CalendarSource::apple && access != CalendarAccess::fullAccess &&
           access != CalendarAccess::notDetermined;
}

bool SettingsRules::googleErrorShown(const std::optional<std::string>& error, CalendarSource source, bool connected) {
    // With the Google source the error always shows; with the desktop source it is hidden only
    // while Google is still connected.
    return error.has_value() && !(source == CalendarSource::apple && connected);
}

std::int64_t SettingsRules::scoresDay(std::int64_t observingDay) {
    // For example, day 0 becomes 1 and day 30 becomes 21.
    return std::clamp<std::int64_t>(observingDay, 1, scoreDays);
}

std::string SettingsRules::scoresDetail(std::int64_t observingDay) {
    // An observing day of 25 reads "Day 21 of 21.".
    return "Day " + std::to_string(scoresDay(observingDay)) + " of " + std::to_string(scoreDays) +
           ". How well Ostrel guessed your setups, with no names, places or pages. You see it before it's sent.";
}

} // namespace ostrel
