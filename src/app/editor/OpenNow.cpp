/*
 * Reads the running apps and their windows on each call and turns them into routine edits. edits()
 * filters and orders the workspace's running apps and appends an app item for each. Only when
 * accessibility is trusted does it add the documents of that app's standard windows and its front
 * window's frame. placement() does the same frame lookup for one bundle id. framePlacement() turns
 * a floating-point frame into whole numbers through whole(), giving nothing when any value cannot
 * be represented.
 */
#include "app/editor/OpenNow.hpp"

#include "app/autopilot/Windows.hpp"
#include "core/observations/ExclusionList.hpp"
#include "core/observations/WindowPayload.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ostrel::OpenNow {

namespace {

// Truncated toward zero; nothing outside [-2^63, 2^63) or not finite.
std::optional<std::int64_t> whole(double value) {
    // Using >= excludes 2^63 itself, which an int64 cannot hold, while -2^63 is allowed; for
    // example 1e19 gives nothing and -3.7 gives -3.
    constexpr double limit = 9223372036854775808.0; // 2^63, exact in a double
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // Because truncation comes before the range check, the cast below only ever sees a whole value
    // inside int64's range.
    const double truncated = std::trunc(value);
    if (truncated < -limit || truncated >= limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(truncated);
}

std::optional<RoutineEdits::Placement> placementOf(int pid, WindowAccessibility& accessibility) {
    // Only the front standard window is used; an app without one, or whose frame cannot be read,
    // is left unplaced rather than failing the call.
    const auto window = Windows::front(accessibility, pid);
    if (!window) {
        return std::nullopt;
    }
    const auto frame = Windows::frame(accessibility, *window);
    return frame ? framePlacement(*frame) : std::nullopt;
}

// The documents the process's standard windows show, front to back, each after the app and once:
// opened again with the app, they bring back what it showed rather than an empty window.
void addDocuments(int pid, WindowAccessibility& accessibility, std::vector<Item>& added) {
    // A window list that cannot be read counts as no windows, so the app keeps its item and gets
    // no documents.
    for (const WindowElement& window : accessibility.windows(pid).value_or(std::vector<WindowElement>{})) {
        if (!Windows::isStandard(accessibility, window)) {
            continue;
        }
        const auto document = accessibility.document(window);
        // Any missing step skips the window: no document attribute, no path from it, or a path
        // that makes no item.
        const auto path = document ? WindowPayload::documentPath(*document) : std::nullopt;
        auto item = path ? Item::document(*path) : std::nullopt;
        // This searches the whole of added, so a document already listed under an earlier app is
        // not listed again under this one.
        if (item && std::find(added.begin(), added.end(), *item) == added.end()) {
            added.push_back(std::move(*item));
        }
    }
}

} // namespace

std::optional<RoutineEdits::Placement> framePlacement(const Rect& frame) {
    // Infinities would survive standardizing only to turn into NaN; check the raw values too.
    if (!std::isfinite(frame.x) || !std::isfinite(frame.y) || !std::isfinite(frame.width) ||
        !std::isfinite(frame.height)) {
        return std::nullopt;
    }
    const Rect standard = frame.standardized();
    const auto x = whole(standard.x);
    const auto y = whole(standard.y);
    const auto width = whole(standard.width);
    const auto height = whole(standard.height);
    // One unrepresentable value drops the whole placement; a partial frame is never stored.
    if (!x || !y || !width || !height) {
        return std::nullopt;
    }
    return RoutineEdits::Placement::frame({*x, *y, *width, *height});
}

RoutineEdits edits(const Workspace& workspace, WindowAccessibility& accessibility) {
    RoutineEdits result;
    const ExclusionList& excluded = ExclusionList::defaultList();
    const auto fileManager = workspace.defaultHandler(folderType);
    const int own = workspace.ownPid();

    std::vector<RunningApp> kept;
    for (RunningApp& app : workspace.runningApps()) {
        // !app.bundleID is tested before *app.bundleID is dereferenced for the exclusion check, so
        // the order of these tests matters.
        if (!app.regular || app.hidden || app.pid == own || !app.bundleID || excluded.contains(*app.bundleID) ||
            app.bundleID == fileManager) {
            continue;
        }
        kept.push_back(std::move(app));
    }

    const auto front = workspace.frontmost();
    const std::optional<std::string> frontID = front ? front->bundleID : std::nullopt;
    if (frontID) {
        // Every app with the front id moves to the start, and both groups keep workspace order;
        // for example [A, B(front), C] becomes [B, A, C].
        std::stable_partition(kept.begin(), kept.end(),
                              [&frontID](const RunningApp& app) { return app.bundleID == frontID; });
    }

    // Trust is read once, so every app in this call is treated alike.
    const bool trusted = accessibility.isTrusted();
    for (const RunningApp& app : kept) {
        // An id that makes no item (an empty one) counts as none.
        auto item = Item::app(*app.bundleID);
        if (!item) {
            continue;
        }
        result.added.push_back(std::move(*item));
        // Without trust the app item is still added; only documents and frames need window reads.
        if (!trusted) {
            continue;
        }
        addDocuments(app.pid, accessibility, result.added);
        if (auto placed = placementOf(app.pid, accessibility)) {
            result.layout.insert_or_assign(*app.bundleID, std::move(*placed));
        }
    }
    return result;
}

std::optional<RoutineEdits::Placement> placement(const std::string& bundleID, const Workspace& workspace,
                                                 WindowAccessibility& accessibility) {
    if (!accessibility.isTrusted()) {
        return std::nullopt;
    }
    const auto apps = workspace.runningApps();
    // This takes the first app of that id in workspace order, without edits()'s filters, so a
    // hidden or excluded app can still give a placement.
    const auto found = std::find_if(apps.begin(), apps.end(),
                                    [&bundleID](const RunningApp& app) { return app.bundleID == bundleID; });
    if (found == apps.end()) {
        return std::nullopt;
    }
    return placementOf(found->pid, accessibility);
}

} // namespace ostrel::OpenNow
