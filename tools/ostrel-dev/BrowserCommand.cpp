/*
 * Gives three views of the browser link. status prints each browser family's report state,
 * install-hosts writes the host manifests, and watch polls the reports and prints each family's
 * front tab as the browser source would record it. ReportSource asks the running application over
 * its socket in the runtime folder and, when no application answers, opens a BrowserReports
 * listener of its own on that folder. browserCommand picks one of these from the single positional
 * word.
 */
#include "Commands.hpp"
#include "Options.hpp"
#include "core/browsing/SiteExclusionList.hpp"
#include "core/browsing/TabPayload.hpp"
#include "core/foundation/Date.hpp"
#include "core/foundation/Json.hpp"
#include "platform/AppInfo.hpp"
#include "platform/Clock.hpp"
#include "platform/linux/browser/BrowserHostManifests.hpp"
#include "platform/linux/browser/BrowserReports.hpp"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

namespace ostrel::dev {

namespace {

namespace fs = std::filesystem;

// The reports as the running application holds them, or, when no application listens, as a
// listener of this tool's own hears them.
class ReportSource {
public:
    // The socket is probed only once, here; an application that starts later is not noticed, and
    // this tool keeps its own listener.
    explicit ReportSource(const fs::path& folder) : socket_(folder / BrowserReports::socketName) {
        if (!BrowserReports::askStatus(socket_)) {
            // clock_ is declared before own_, so it is already built when passed here, and it is
            // destroyed after the listener.
            own_ = std::make_unique<BrowserReports>(folder, clock_);
        }
    }

    // True when the application answered at construction, meaning no own listener exists.
    bool application() const { return own_ == nullptr; }

    json::Value status() const {
        if (own_) {
            return own_->statusJSON();
        }
        // The application is asked again on each call; a failed ask gives an empty object, so
        // callers see no families.
        return BrowserReports::askStatus(socket_).value_or(json::Value::object());
    }

private:
    fs::path socket_;
    SystemClock clock_;
    std::unique_ptr<BrowserReports> own_;
};

fs::path runtimeFolder(const Options& options) {
    const auto folder = BrowserReports::folderFrom(AppInfo::processEnvironment());
    // A missing runtime folder in the environment is an error; no other place is tried.
    if (!folder) {
        throw options.error("needs XDG_RUNTIME_DIR, where the browser socket is");
    }
    return *folder;
}

// The front tab as the browser source records it from one family's state: its site (no trigger
// is known here, so never its address), {"excluded": true} for a private window or an excluded
// site, null for none or a report older than the source takes.
json::Value recordedTab(const json::Value& family, Date now) {
    // A missing report or receivedAt reads as null and makes the check below return null.
    const json::Value& report = family.value("report", json::Value());
    const json::Value& receivedAt = family.value("receivedAt", json::Value());
    // Reports more than 15 seconds old give null; for example, receivedAt 100 with now 116 is 16
    // seconds old.
    if (!report.is_object() || !receivedAt.is_number() || now - receivedAt.get<double>() > 15) {
        return nullptr;
    }
    // A private window is reported as excluded before focus is checked, so it counts as excluded
    // even when unfocused.
    if (report.value("private", false)) {
        return json::Value{{"excluded", true}};
    }
    if (!report.value("windowFocused", false)) {
        return nullptr;
    }
    // The tab is stamped with now truncated to milliseconds; when that fails, no tab is made and
    // null is returned.
    const auto at = truncatedMilliseconds(now);
    const auto tab = at ? TabPayload::make(report.value("url", ""), *at, std::nullopt, SiteExclusionList::defaultList())
                        : std::nullopt;
    return tab ? tab->toJSON() : json::Value(nullptr);
}

int status(const Options& options) {
    const ReportSource source(runtimeFolder(options));
    const json::Value state = source.status();
    // Both families are always printed; a family missing from the state prints as an object
    // holding only family and application.
    for (const char* family : {"chromium", "firefox"}) {
        json::Value line = state.value(family, json::Value::object());
        line["family"] = family;
        line["application"] = source.application();
        std::cout << json::encode(line) << '\n';
    }
    return 0;
}

int installHosts(const Options& options) {
    // --home wins over HOME; an empty --home fails at the check below.
    const auto home = options.text("--home") ? options.text("--home")
                                             : AppInfo::nonEmpty(AppInfo::processEnvironment(), "HOME");
    if (!home || home->empty()) {
        throw options.error("needs --home DIR or HOME");
    }
    // A relative --host is made absolute against the current folder.
    const fs::path host = options.text("--host") ? fs::absolute(*options.text("--host"))
                                                 : BrowserHostManifests::hostBesideProgram();
    json::Value written = json::Value::array();
    for (const fs::path& path : BrowserHostManifests::install(*home, host)) {
        written.push_back(path.string());
    }
    std::cout << json::encode(json::Value{{"host", host.string()}, {"written", written}}) << '\n';
    return 0;
}

int watch(const Options& options) {
    // --for must lie between 1 and 86400 seconds, and there is no default.
    const auto seconds = options.integer("--for", 1, 86400);
    if (!seconds) {
        throw options.error("watch needs --for SECONDS");
    }
    const ReportSource source(runtimeFolder(options));
    const SystemClock clock;
    // A steady clock bounds the loop, so changes to the wall clock do not stretch or cut it;
    // recordedTab still ages reports by the system clock.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(*seconds);
    json::Value last = json::Value::object();
    while (std::chrono::steady_clock::now() < end) {
        const json::Value state = source.status();
        for (const char* family : {"chromium", "firefox"}) {
            const json::Value tab = recordedTab(state.value(family, json::Value::object()), clock.now());
            // A family's line is printed the first time and afterwards only when its tab changes;
            // std::endl flushes each line, so a reader sees it at once.
            if (!last.contains(family) || last[family] != tab) {
                last[family] = tab;
                std::cout << json::encode(json::Value{{"family", family}, {"tab", tab}}) << std::endl;
            }
        }
        // Polls every 250 ms, so the last poll may finish a little after the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return 0;
}

} // namespace

int browserCommand(const Arguments& arguments) {
    const Options options("browser", arguments, {"--home", "--host", "--for"});
    // The single positional argument names the action; any other word is reported back in the
    // error.
    const std::string& action = options.single("status, install-hosts or watch");
    if (action == "status") {
        return status(options);
    }
    if (action == "install-hosts") {
        return installHosts(options);
    }
    if (action == "watch") {
        return watch(options);
    }
    throw options.error("expects status, install-hosts or watch, not \"" + action + "\"");
}

} // namespace ostrel::dev
