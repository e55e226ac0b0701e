/*
 * Gathers what the assistant tells the agent about the computer. known() and stored() read the
 * store, with each read that fails counting as empty. openApps() and context() ask the workspace
 * and accessibility, and addKnown() adds the routines and installed apps to a context.
 * screenshot() captures the screen into a fresh private folder. nowText() formats the current time
 * with ICU through a per-thread cached NowFormat.
 */
#include "app/assistant/NuvoGather.hpp"

#include "app/autopilot/Windows.hpp"
#include "app/shell/UpcomingEvent.hpp"
#include "core/browsing/TabPayload.hpp"
#include "core/foundation/IcuText.hpp"
#include "core/foundation/LocaleCache.hpp"
#include "core/foundation/Logger.hpp"
#include "core/foundation/Saturating.hpp"
#include "core/store/Store.hpp"
#include "platform/Logs.hpp"
#include "platform/ScreenCapture.hpp"
#include "platform/WindowAccessibility.hpp"
#include "platform/Workspace.hpp"

#include <exception>
#include <utility>

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace ostrel {

namespace {

// The locale's full date with its short time, in the calendar's zone. Building it loads locale
// data, so each thread keeps the last one it was asked for.
class NowFormat {
public:
    static const NowFormat& of(const Calendar& calendar) { return lastForLocale<NowFormat>(calendar); }

    NowFormat(std::string locale, std::string zone) : locale_(std::move(locale)), zone_(std::move(zone)) {
        const icu::Locale icuLocale(locale_.c_str());
        format_.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kFull, icu::DateFormat::kShort,
                                                              icuLocale));
        // When ICU cannot build a formatter, format_ stays null and format() returns an empty
        // string.
        if (!format_) {
            return;
        }
        std::unique_ptr<icu::TimeZone> timeZone(icu::TimeZone::createTimeZone(icuText::fromUtf8(zone_)));
        UErrorCode status = U_ZERO_ERROR;
        // The calendar gets a clone of the zone, because the zone itself is handed to the
        // formatter below; each adopt call takes ownership of its pointer.
        auto gregorian = std::make_unique<icu::GregorianCalendar>(timeZone->clone(), icuLocale, status);
        // If the Gregorian calendar fails, the formatter keeps its own calendar but still receives
        // the zone.
        if (U_SUCCESS(status)) {
            format_->adoptCalendar(gregorian.release());
        }
        format_->adoptTimeZone(timeZone.release());
    }

    std::string format(Date date) const {
        return format_ ? icuText::formatted(*format_, date) : std::string();
    }

private:
    std::string locale_;
    std::string zone_;
    std::unique_ptr<icu::DateFormat> format_;
};

// Runs read and, on any std::exception, returns a value-initialized result instead, for example an
// empty vector.
template <class Read>
auto orEmpty(Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception&) {
        // The assistant shows no store error: what cannot be read is simply not known.
        return {};
    }
}

} // namespace

NuvoKnown NuvoGather::known(Store* store, std::int64_t now, const Calendar& calendar,
                            const Settings& settings,
                            const std::function<std::vector<InstalledApps::App>()>& installedApps,
                            PlanningCache* planning) {
    NuvoKnown known;
    if (store != nullptr) {
        std::vector<Episode> read;
        // episodes points at the local read unless RoutinesLoader hands back a reference to
        // another list, such as one held through planning.
        const std::vector<Episode>* episodes = &read;
        try {
            // The upper bound is one millisecond past now, saturating so that a now near the
            // type's maximum cannot wrap.
            episodes = &RoutinesLoader::episodes(*store, planning, saturatingAdd(now, 1), read);
        } catch (const std::exception&) {
            read.clear(); // no history: no learned routines, the made ones still count
            episodes = &read;
        }
        known.series = orEmpty([&] { return store->calendarSeries(); });
        const auto edits = orEmpty([&] { return store->routineEdits(); });
        known.routines = RoutinesLoader::rows(*episodes, known.series, edits, calendar, settings);
    }
    // The callback is used only when it is non-empty.
    known.apps = installedApps ? installedApps() : InstalledApps::all(calendar.locale());
    return known;
}

NuvoGather::Stored NuvoGather::stored(Store* store, std::int64_t now, const Calendar& calendar) {
    Stored stored;
    if (store == nullptr) {
        return stored;
    }
    const auto tabs = orEmpty([&] {
        // The range is the last tabReach milliseconds, restricted to browser-tab observations. For
        // example, a now of 10,000,000 reads from 8,200,000.
        return store->observations(saturatingSub(now, tabReach), saturatingAdd(now, 1),
                                   std::set<Signal>{Signal::browserTab});
    });
    if (!tabs.empty()) {
        // The last observation in the list is the one used; a tab with no excluded flag counts as
        // not excluded.
        if (const auto tab = tabs.back().decoded<TabPayload>(); tab && !tab->excluded.value_or(false)) {
            // The address is preferred, and the site is used when no address was recorded.
            stored.tab = tab->url ? tab->url : tab->site;
        }
    }
    for (const UpcomingEvent& coming : UpcomingEvent::load(*store, now, eventsKept, calendar)) {
        stored.events.push_back({coming.event.title, coming.when});
    }
    return stored;
}

std::vector<NuvoContext::App> NuvoGather::openApps(const Workspace& workspace,
                                                   WindowAccessibility& accessibility,
                                                   const ExclusionList& exclusions) {
    // Window titles are read only when accessibility is both available and trusted.
    const bool trusted = accessibility.availability().available && accessibility.isTrusted();
    std::vector<NuvoContext::App> apps;
    for (const RunningApp& running : workspace.runningApps()) {
        // Apps that are not regular and apps without a bundle id are left out.
        if (!running.regular || !running.bundleID) {
            continue;
        }
        // The display name falls back to the bundle id.
        NuvoContext::App app{running.name.value_or(*running.bundleID), *running.bundleID};
        app.hidden = running.hidden;
        // The exclusion check comes before any accessibility call, so an excluded app's window is
        // never read.
        if (trusted && !exclusions.contains(running.bundleID)) {
            if (const auto window = Windows::front(accessibility, running.pid)) {
                // A missing or empty title leaves the app without a window.
                if (auto title = accessibility.title(*window); title && !title->empty()) {
                    app.window = std::move(title);
                }
            }
        }
        apps.push_back(std::move(app));
    }
    return apps;
}

NuvoContext NuvoGather::context(const NuvoKnown& known, bool screenshotAttached, Stored stored,
                                const std::optional<RunningApp>& front, const Workspace& workspace,
                                WindowAccessibility& accessibility, const ExclusionList& exclusions, Date now,
                                const Calendar& calendar) {
    NuvoContext context =
        NuvoGather::context(screenshotAttached, std::move(stored), front, workspace, accessibility, exclusions, now,
                            calendar);
    addKnown(context, known);
    return context;
}

NuvoContext NuvoGather::context(bool screenshotAttached, Stored stored, const std::optional<RunningApp>& front,
                                const Workspace& workspace, WindowAccessibility& accessibility,
                                const ExclusionList& exclusions, Date now, const Calendar& calendar) {
    NuvoContext context{nowText(now, calendar)};
    context.openApps = openApps(workspace, accessibility, exclusions);
    if (front) {
        context.frontApp = front->name;
    }
    context.browserTab = std::move(stored.tab);
    context.events = std::move(stored.events);
    context.screenshotAttached = screenshotAttached;
    return context;
}

void NuvoGather::addKnown(NuvoContext& context, const NuvoKnown& known) {
    for (const LearnedRoutine& routine : known.routines) {
        // The item list starts empty and is filled from the routine's items below.
        NuvoContext::RoutineSummary summary{routine.id(), routine.name, {}};
        for (const Item& item : routine.routine.items) {
            summary.items.push_back(item.id());
        }
        context.routines.push_back(std::move(summary));
    }
    for (const InstalledApps::App& app : known.apps) {
        // Each app is sent as one "Name: bundleID" line.
        context.installedApps.push_back(app.name + ": " + app.bundleID);
    }
}

std::string NuvoGather::nowText(Date now, const Calendar& calendar) {
    return NowFormat::of(calendar).format(now);
}

std::optional<NuvoGather::Shot> NuvoGather::screenshot(const ScreenCapture& capture,
                                                       const std::filesystem::path& parent,
                                                       std::optional<std::uint32_t> display,
                                                       const std::optional<std::string>& frontApp,
                                                       const ExclusionList& exclusions) {
    // Permission is checked first, so no folder is made when capture is not allowed.
    if (!capture.isAllowed()) {
        return std::nullopt;
    }
    Shot shot;
    try {
        shot.folder = std::make_unique<PrivateFolder>(parent, "ostrel-shot-");
    } catch (const std::exception& failure) {
        nuvoLog().notice("No screenshot: %{public}s", failure);
        return std::nullopt;
    }
    // The shot is written into the new folder; returning without it below releases the folder
    // together with shot.
    ScreenCapture::Shot taken = capture.take({display, frontApp, shot.folder->path(), exclusions});
    if (!taken.file) {
        nuvoLog().notice("No screenshot: %{public}s", taken.reason);
        return std::nullopt;
    }
    shot.file = std::move(taken.file);
    return shot;
}

} // namespace ostrel
