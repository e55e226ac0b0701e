#pragma once

#include "app/ai/InstalledApps.hpp"
#include "app/home/RoutinesLoader.hpp"
#include "core/assistant/NuvoContext.hpp"
#include "core/calendar/CalendarSeries.hpp"
#include "core/foundation/Calendar.hpp"
#include "core/foundation/Date.hpp"
#include "core/observations/ExclusionList.hpp"
#include "platform/PrivateFolder.hpp"
#include "platform/Workspace.hpp"
#include "platform/ScreenshotFile.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class PlanningCache;
class ScreenCapture;
class Settings;
class Store;
class WindowAccessibility;
class Workspace;

// What the assistant knows of the computer ahead of a request: the installed apps, every routine it
// can run (learned ones with the user's edits, then the ones the user made) under its display
// name, and the calendar series the names come from.
struct NuvoKnown {
    std::vector<InstalledApps::App> apps;
    std::vector<LearnedRoutine> routines; // never demoted here
    std::vector<CalendarSeries> series;
};

// How the assistant gathers what it tells the agent: what it knows (store and disk), the context
// record of one request (the apps on screen, the front tab, the coming events, the routines) and
// the screenshot the request may attach. None of it fails: a store that cannot be read gives empty
// lists or no tab, a screenshot that cannot be taken gives none.
//
// Privacy: an app of the exclusion list is named among the open apps but never with its window's
// title, a tab recorded as excluded is no tab, and the screenshot leaves out (paints over) every
// window of an excluded app, and is not taken at all with one in front.
//
// Threading: known(), stored() and screenshot() block on the store, the disk or the screen and run
// on the worker; openApps() and context() ask the workspace and accessibility and run on the main
// executor.
class NuvoGather {
public:
    NuvoGather() = delete;

    // The browser tab and the coming events of one request, read off the main thread.
    struct Stored {
        std::optional<std::string> tab;
        std::vector<NuvoContext::Event> events;
    };

    // A screenshot in a private folder of its request. The file goes first, then its folder, when
    // this goes; moved-from shots delete nothing.
    struct Shot {
        std::unique_ptr<PrivateFolder> folder;
        std::optional<ScreenshotFile> file;
    };

    // How far back the front tab may have been recorded (30 minutes) and how many coming events
    // a request names.
    static constexpr std::int64_t tabReach = 1'800'000;
    static constexpr std::size_t eventsKept = 6;

    // What is known at now (ms). Without a store no routines and no series; each store read that
    // fails counts as empty on its own. The episodes come through planning when given (the
    // autopilot's cache, on its worker), with the same routines as without it. The installed apps
    // come from installedApps when given, else from a scan of the applications folders in the
    // calendar's locale.
    static NuvoKnown known(Store* store, std::int64_t now, const Calendar& calendar, const Settings& settings,
                           const std::function<std::vector<InstalledApps::App>()>& installedApps,
                           PlanningCache* planning = nullptr);

    // The last "browser.tab" of the 30 minutes up to now, as its address, else its site (none when
    // excluded, undecodable or neither is recorded), and the next six events. Without a store,
    // nothing.
    static Stored stored(Store* store, std::int64_t now, const Calendar& calendar);

    // The running regular apps with a desktop id, in the workspace's order, each with the title of
    // its front window when accessibility is trusted and the app is not excluded.
    static std::vector<NuvoContext::App>
    openApps(const Workspace& workspace, WindowAccessibility& accessibility, const ExclusionList& exclusions);

    // The record of one request at now; front is the app the student is working in (the chat's
    // caller knows it: the workspace's front app is the chat itself once it has the keyboard).
    static NuvoContext context(const NuvoKnown& known, bool screenshotAttached, Stored stored,
                               const std::optional<RunningApp>& front, const Workspace& workspace,
                               WindowAccessibility& accessibility, const ExclusionList& exclusions, Date now,
                               const Calendar& calendar);
    // The same in two halves: what the workspace and accessibility say (main thread), and what is
    // known (the routines and installed apps, which any thread may add, since only values are read).
    static NuvoContext context(bool screenshotAttached, Stored stored, const std::optional<RunningApp>& front,
                               const Workspace& workspace, WindowAccessibility& accessibility,
                               const ExclusionList& exclusions, Date now, const Calendar& calendar);
    static void addKnown(NuvoContext& context, const NuvoKnown& known);

    // now with the complete date and the short time of the calendar's locale, in its zone.
    static std::string nowText(Date now, const Calendar& calendar);

    // One screenshot into a new private folder under parent, when the user allows it: of the
    // screen display (a Screen id; none or an unknown one: the first), with every window of an
    // excluded app painted out and none at all with one in front. Nothing when not allowed, when
    // the folder cannot be made or the shot fails (the reason is logged).
    static std::optional<Shot> screenshot(const ScreenCapture& capture, const std::filesystem::path& parent,
                                          std::optional<std::uint32_t> display,
                                          const std::optional<std::string>& frontApp,
                                          const ExclusionList& exclusions);
};

} // namespace ostrel
