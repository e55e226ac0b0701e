#include "platform/linux/browser/ExtensionBrowserScripting.hpp"

#include "core/foundation/Logger.hpp"
#include "platform/BrowserDesktopIds.hpp"
#include "platform/Logs.hpp"
#include "platform/OperationError.hpp"
#include "platform/UnixSocket.hpp"
#include "platform/linux/browser/BrowserHostManifests.hpp"

#include <algorithm>

namespace ostrel {

namespace {

// A title never holds a line feed in the name line: the source splits the answer at the first.
std::string oneLine(std::string text) {
    std::ranges::replace(text, '\n', ' ');
    return text;
}

// Whether a window's title shows the page titled title: browsers put their own name after the
// page's ("Page - Chromium", "Page — Mozilla Firefox").
bool titleShows(std::string_view windowTitle, std::string_view title) {
    if (windowTitle == title) {
        return true;
    }
    if (title.empty() || !windowTitle.starts_with(title)) {
        return false;
    }
    const std::string_view rest = windowTitle.substr(title.size());
    return rest.starts_with(" - ") || rest.starts_with(" \u2014 ") || rest.starts_with(" \u2013 ");
}

} // namespace

ExtensionBrowserScripting::ExtensionBrowserScripting(Options options, Workspace& workspace,
                                                     WindowAccessibility& windows, const Clock& clock)
    : options_(std::move(options)), workspace_(workspace), windows_(windows), clock_(clock) {
    if (!options_.folder) {
        reason_ = "no runtime directory (XDG_RUNTIME_DIR) for the browser extension's socket";
        return;
    }
    try {
        reports_ = std::make_unique<BrowserReports>(*options_.folder, clock_,
                                                    [this](const BrowserReport& report) { heard_.emit(report); });
    } catch (const std::exception& error) {
        reason_ = std::string("the browser extension's socket could not be made: ") + error.what();
        browserLog().error("%{public}s", reason_);
    }
}

ExtensionBrowserScripting::~ExtensionBrowserScripting() = default;

std::optional<BrowserFamily> ExtensionBrowserScripting::familyOf(std::string_view appID) {
    if (BrowserDesktopIds::chromium().contains(appID)) {
        return BrowserFamily::chromium;
    }
    if (BrowserDesktopIds::firefox().contains(appID)) {
        return BrowserFamily::firefox;
    }
    return std::nullopt;
}

Availability ExtensionBrowserScripting::availability() const {
    return reports_ ? Availability::yes("our browser extension and its native messaging host")
                    : Availability::no(reason_);
}

bool ExtensionBrowserScripting::installedAny(const std::vector<std::string>& browsers) const {
    for (const auto* ids : {&BrowserDesktopIds::chromium(), &BrowserDesktopIds::firefox()}) {
        for (const std::string& id : *ids) {
            const std::string browser = BrowserDesktopIds::canonical(id);
            if (std::find(browsers.begin(), browsers.end(), browser) != browsers.end() && workspace_.appName(id)) {
                return true;
            }
        }
    }
    return false;
}

std::string ExtensionBrowserScripting::browserOf(const std::string& appID, BrowserFamily family) const {
    std::string browser = BrowserDesktopIds::canonical(appID);
    if (reports_ && !reports_->lastContact(browser)) {
        // A host that could not tell its browser keeps its reports under the family's name.
        const std::string unnamed(toString(family));
        const std::optional<BrowserReports::Latest> latest = reports_->latest(unnamed);
        if (latest && latest->report.desktopID.empty()) {
            return unnamed;
        }
    }
    return browser;
}

bool ExtensionBrowserScripting::connected(const std::string& browser) const {
    const std::optional<Date> contact = reports_ ? reports_->lastContact(browser) : std::nullopt;
    return contact && clock_.now() - *contact <= connectedWithin;
}

Subscription ExtensionBrowserScripting::subscribe(Executor& executor, std::function<void()> changed) {
    return heard_.add(executor, [changed = std::move(changed)](const BrowserReport&) { changed(); });
}

Subscription ExtensionBrowserScripting::subscribeToReports(Executor& executor,
                                                           std::function<void(const BrowserReport&)> heard) {
    return heard_.add(executor, std::move(heard));
}

int ExtensionBrowserScripting::permission(const std::string& appID, bool askUser) {
    const std::optional<BrowserFamily> family = familyOf(appID);
    if (!family || !reports_) {
        return notPermitted;
    }
    if (connected(browserOf(appID, *family))) {
        return granted;
    }
    if (!askUser) {
        return wouldRequireConsent;
    }
    // Turning browsing on: the browsers learn where our host is, and the user how to add the
    // extension (there is no store item to send them to).
    try {
        if (options_.home) {
            // Only the installed browsers' folders: no ~/.config/vivaldi for a student without it.
            BrowserHostManifests::install(*options_.home, options_.hostPath,
                                          [this](const BrowserHostManifests::Manifest& manifest) {
                                              return installedAny(manifest.browsers);
                                          });
        }
    } catch (const std::exception& error) {
        browserLog().error("Couldn't write the browser host's manifests: %{public}s", error.what());
    }
    // A browser that runs takes the page in a window it has: that window comes to the front. One
    // that starts comes to the front as its window maps (the workspace's launch in front).
    std::optional<int> running;
    for (const RunningApp& app : workspace_.runningApps()) {
        if (app.bundleID == appID) {
            running = app.pid;
        }
    }
    try {
        workspace_.openURL("file://" + options_.installationPage.string(), appID);
    } catch (const OperationError& error) {
        browserLog().notice("Couldn't open the extension's page in %{public}s: %{public}s", appID, error);
        return connected(browserOf(appID, *family)) ? granted : notPermitted;
    }
    if (running) {
        try {
            workspace_.activate(*running);
        } catch (const OperationError& error) {
            browserLog().notice("Couldn't bring %{public}s forward: %{public}s", appID, error);
        }
    }
    return connected(browserOf(appID, *family)) ? granted : wouldRequireConsent;
}

std::string ExtensionBrowserScripting::nameLine(const BrowserReport& report, int pid) const {
    if (windows_.availability().available && windows_.isTrusted()) {
        const std::optional<WindowElement> window = windows_.focusedWindow(pid);
        const std::optional<std::string> title = window ? windows_.title(*window) : std::nullopt;
        if (title && titleShows(*title, report.title)) {
            return oneLine(*title);
        }
    }
    return oneLine(report.title);
}

ScriptResult ExtensionBrowserScripting::run(const std::string& script) {
    const std::optional<std::string> appID = targetOf(script);
    const std::optional<BrowserFamily> family = appID ? familyOf(*appID) : std::nullopt;
    if (!family) {
        return ScriptResult::failure(notUnderstood, "no browser of our extension is named");
    }
    if (!reports_) {
        return ScriptResult::failure(notPermitted, reason_);
    }
    const std::vector<RunningApp> running = workspace_.runningApps();
    if (std::ranges::none_of(running, [&](const RunningApp& app) { return app.bundleID == appID; })) {
        return ScriptResult::failure(appNotRunning, "the browser isn't running");
    }
    const std::string browser = browserOf(*appID, *family);
    if (!connected(browser)) {
        return ScriptResult::failure(notPermitted, "the browser's extension has not been heard from for a minute");
    }
    const std::optional<RunningApp> front = workspace_.frontmost();
    const std::optional<BrowserReports::Latest> latest = reports_->latest(browser);
    // A report from a browser behind another app, or an old one, is not the tab in front.
    if (!front || front->bundleID != appID || !latest || clock_.now() - latest->receivedAt > freshWithin) {
        return ScriptResult::success("");
    }
    const BrowserReport& report = latest->report;
    if (report.isPrivate) {
        return ScriptResult::success("private");
    }
    if (!report.windowFocused || report.url.empty()) {
        return ScriptResult::success("");
    }
    if (script.find("URL of current tab of front window") != std::string::npos) {
        return ScriptResult::success(nameLine(report, front->pid) + "\n" + report.url);
    }
    return ScriptResult::success(report.url);
}

} // namespace ostrel
