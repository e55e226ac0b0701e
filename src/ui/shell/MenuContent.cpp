/*
 * Turns a MenuStatus into what the tray shows: the panel's header and rows, the right-click menu,
 * the tooltip and the art name for a row count, plus the text of a store error and the pause's end
 * in milliseconds. The header is picked by priority: store error, full disk, pause, next event,
 * then the idle line. The rows are the optional finish-setup and undo rows, then pause or resume,
 * then four fixed rows. rowCount must count the same optional rows that of adds.
 */
#include "ui/shell/MenuContent.hpp"

#include "app/settings/SettingsRules.hpp"

#include <cmath>
#include <stdexcept>

namespace ostrel::ui {
namespace {

// The titles the panel's rows and the right-click menu share.
constexpr const char* pauseTitle = "Pause for today";
constexpr const char* resumeTitle = "Resume setups";
constexpr const char* quitTitle = "Quit Ostrel";

// The parts that have text, with " · " between them, so a missing part leaves no dangling dot.
std::string joined(const std::string& first, const std::string& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + " \u00B7 " + second;
}

// path from "~" when it lies under home, else as it is.
std::string shownPath(const std::filesystem::path& path, const std::optional<std::string>& home) {
    if (home && !home->empty()) {
        const std::filesystem::path base = std::filesystem::path(*home).lexically_normal();
        const std::filesystem::path relative = path.lexically_normal().lexically_relative(base);
        if (!relative.empty() && *relative.begin() != "..") {
            return relative == "." ? "~" : "~/" + relative.string();
        }
    }
    return path.string();
}

// The first case that holds wins, so a store error hides even a pause or an upcoming event.
MenuHeader headerOf(const MenuStatus& status) {
    if (status.storeError) {
        return {"Ostrel", "Can't open its data", *status.storeError};
    }
    if (status.diskFull) {
        return {"Ostrel", "Can't save what it notices",
                "The disk is full. Free up some space and Ostrel saves again by itself."};
    }
    if (status.paused) return {"Paused", "Resting until tomorrow", "Ostrel won't set anything up today."};
    if (status.nextUp) {
        const UpcomingEvent& next = *status.nextUp;
        // The literal string "Now" picks the "Now" header, whose detail is the plan alone.
        // Otherwise when and plan are joined, for example "in 10 min · <plan>".
        const bool now = next.when == "Now";
        const std::string title = next.event.title.empty() ? "Untitled event" : next.event.title;
        return {now ? "Now" : "Next", title, now ? next.plan : joined(next.when, next.plan)};
    }
    return {"Ostrel", "Nothing else today",
            status.calendarReadable ? "It'll get your computer ready for what's next."
                                    : "Pick a calendar in Settings so it knows your classes."};
}

} // namespace

// Kind other, and any kind this switch does not list, falls through to the generic line. For a
// damaged store only the file name of path is shown.
std::string MenuContent::storeErrorLine(const StoreProblem& problem, const std::optional<std::string>& home) {
    switch (problem.kind) {
    case StoreProblem::Kind::newerVersion:
        return "It's from a newer version of Ostrel. Update Ostrel to open it.";
    case StoreProblem::Kind::diskFull:
        return "The disk is full. Free up some space and Ostrel opens it by itself.";
    case StoreProblem::Kind::unusableFolder:
        return "Its folder isn't Ostrel's or can't be read: " + shownPath(problem.path, home);
    case StoreProblem::Kind::damaged:
        return "It was damaged. Quit and open it again; it's now " + problem.path.filename().string();
    case StoreProblem::Kind::other:
        break;
    }
    return "Quit and open it again. If that doesn't help, tell Oruki.";
}

// Adds one for each optional row of() pushes, under the same tests. A setupRemaining of zero or
// below adds no row.
int MenuContent::rowCount(const MenuStatus& status) {
    return baseRows + (status.setupRemaining >= 1 ? 1 : 0) + (status.lastRunName ? 1 : 0);
}

// For example, a row count of 7 gives "menu-7".
std::string MenuContent::art(int rowCount) { return "menu-" + std::to_string(rowCount); }

std::string MenuContent::toolTip(const MenuStatus& status) {
    return status.setupRemaining >= 1 ? "Ostrel \u2014 finish setting up" : "Ostrel";
}

// Always three entries, with pause and resume swapped by status.paused.
std::vector<TrayEntry> MenuContent::trayMenu(const MenuStatus& status) {
    return {{TrayAction::open, "Open Ostrel"},
            status.paused ? TrayEntry{TrayAction::resume, resumeTitle} : TrayEntry{TrayAction::pause, pauseTitle},
            {TrayAction::quit, quitTitle}};
}

MenuContent MenuContent::of(const MenuStatus& status) {
    MenuContent content;
    content.header = headerOf(status);
    // The count is shown as it is, for example 3 gives "3 left".
    if (status.setupRemaining >= 1) {
        content.items.push_back({MenuAction::finishSetup, "exclamationmark.circle.fill", "Finish setting up",
                                 std::to_string(status.setupRemaining) + " left"});
    }
    if (status.lastRunName) {
        const std::string& name = *status.lastRunName;
        content.items.push_back(
            {MenuAction::undo, "arrow.uturn.backward", name.empty() ? "Undo last setup" : "Undo " + name, std::nullopt});
    }
    if (status.paused) {
        content.items.push_back({MenuAction::resume, "play.circle", resumeTitle, std::nullopt});
    } else {
        content.items.push_back({MenuAction::pause, "pause.circle", pauseTitle, std::nullopt});
    }
    content.items.push_back({MenuAction::routines, "sparkles", "Routines", std::nullopt});
    content.items.push_back({MenuAction::time, "chart.bar", "Your time", std::nullopt});
    content.items.push_back({MenuAction::settings, "gearshape", "Settings", std::nullopt});
    content.items.push_back({MenuAction::quit, "power", quitTitle, std::nullopt});
    return content;
}

// When roundedMilliseconds gives no value for the end, this throws DateRangeError rather than
// returning a number.
std::int64_t MenuContent::pauseEnd(Date now, const Calendar& calendar) {
    const Date end = SettingsRules::pauseEnd(now, calendar);
    const auto milliseconds = roundedMilliseconds(end);
    if (!milliseconds) throw DateRangeError("the pause's end is out of range");
    return *milliseconds;
}

} // namespace ostrel::ui
