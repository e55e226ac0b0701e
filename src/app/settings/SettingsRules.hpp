#pragma once

#include "app/assistant/Codex.hpp"
#include "app/signals/CalendarSource.hpp"
#include "core/foundation/Date.hpp"
#include "platform/EventStore.hpp"
#include "platform/InstallKind.hpp"
#include "platform/LoginItems.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

class Calendar;

// The decisions of the Settings pages that are not drawing: what a switch shows, which line and
// button appear, the words of the details, when a pause ends and which day of the scores it is.
// Pure functions of what they are given.
class SettingsRules {
public:
    // The product's home page, and how many days the scores cover.
    static constexpr std::string_view website = "https://ostrel.org";
    static constexpr std::int64_t scoreDays = 21;
    // What lets Ostrel see which documents are open and where windows are, named as it is here.
    static constexpr std::string_view windowWatchingDetail =
        "Window watching through the X server, or Ostrel's desktop helper on Wayland, to see documents and "
        "window positions";

    // ---- General ----------------------------------------------------------------------------
    // The login switch is on while the entry is registered (or waits for approval); off otherwise.
    static bool loginSwitchOn(LoginItemStatus status);
    // Whether the mascot switch shows on: there is a mascot and "nuvoHidden" is not true.
    static bool nuvoShowing(bool hasNuvo, std::optional<bool> nuvoHidden);
    // When a pause started at now ends: the first moment of the next calendar day in the user's
    // calendar, so a day of 23 or 25 hours across a clock change still ends at midnight.
    static Date pauseEnd(Date now, const Calendar& calendar);
    // The assistant row's detail by the agent's state (none: not reported yet) and whether the
    // desktop gives a picture of the screen at all (screenPicture false: it says none is sent).
    static std::string talkDetail(std::optional<Codex::Status> codex, bool screenPicture = true);
    // The install or sign-in button under the assistant row, and whether it can be pressed.
    struct TalkButton {
        std::string label;
        bool enabled = true;
        friend bool operator==(const TalkButton&, const TalkButton&) = default;
    };
    static std::optional<TalkButton> talkButton(std::optional<Codex::Status> codex, bool installing, bool signingIn);
    // The updates row's detail: how this copy is updated, by the way it was installed (nothing
    // updates it by itself), and its version; version "" reads "dev".
    static std::string updatesDetail(std::string_view version, InstallKind kind);
    static std::string versionText(std::string_view version);

    // ---- Calendar ---------------------------------------------------------------------------
    // classCalendar: the calendar the student said at set-up their classes are in, named where
    // the calendars can be read.
    static std::string desktopCalendarDetail(CalendarAccess access,
                                             const std::optional<std::string>& classCalendar = std::nullopt);
    // Over the Google client's lines, where no client comes with this copy.
    static constexpr std::string_view googleClientNote =
        "To read Google Calendar, enter a Google client of your own: in the Google Cloud console, under "
        "APIs & Services > Credentials, create an OAuth client ID of the type \u201cDesktop app\u201d, then copy "
        "its client ID and secret here.";
    // The desktop calendar's detail, and the note under the choices, where the desktop runs no
    // calendar service we can read (no Evolution Data Server).
    static constexpr std::string_view noDesktopCalendar = "Not on this computer";
    static std::string noDesktopCalendarNote(bool googleOffered);
    static std::string googleDetail(bool connecting, bool connected);
    // "Turn on Calendars access" shows while the desktop calendar is chosen and access was refused.
    static bool accessButtonShown(CalendarSource source, CalendarAccess access);
    // The last Google failure shows unless the desktop calendar is chosen while Google stays
    // signed in (an old failure that no longer matters).
    static bool googleErrorShown(const std::optional<std::string>& error, CalendarSource source, bool connected);

    // ---- Your data --------------------------------------------------------------------------
    // The observing day as the scores count it: 1 to 21, whatever the day number says.
    static std::int64_t scoresDay(std::int64_t observingDay);
    static std::string scoresDetail(std::int64_t observingDay);
};

} // namespace ostrel
