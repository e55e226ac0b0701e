/*
 * Finds the desktop-file id of the default web browser in two steps. First it runs xdg-settings
 * with a narrowed environment and accepts the answer only if the named entry is installed and
 * launchable. Failing that, it resolves the x-www-browser program through PATH and links, and
 * picks the first installed entry whose Exec program resolves to the same file. The object runs
 * ask() on a background thread started under lock_ and publishes the result under the same mutex,
 * which wakes current(); current() starts another ask once askAgainAfter has passed since the last
 * one began.
 */
#include "platform/linux/xdg/DefaultWebBrowser.hpp"

#include "platform/ChildProcess.hpp"
#include "platform/Logs.hpp"
#include "platform/OperationError.hpp"
#include "platform/linux/xdg/DesktopExec.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

namespace ostrel {

namespace fs = std::filesystem;

// Named, so that its helpers meet no other file's in a batched build.
namespace webBrowserLookup {
namespace {

// What xdg-settings and the tools it runs (gio, kreadconfig, xdg-mime) read to know the desktop
// and its lists.
constexpr const char* passedOn[] = {
    "PATH",          "HOME",           "XDG_CONFIG_HOME",         "XDG_CONFIG_DIRS", "XDG_DATA_HOME",
    "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
    "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "BROWSER", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
};

// Strips spaces, tabs and line ends from both ends; empty or all-blank text gives an empty string,
// since find_first_not_of then returns npos.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// The installed, launchable entry of that id.
bool installed(const DesktopEntries& entries, const std::string& id) {
    const DesktopEntry* entry = entries.find(id);
    // A hidden entry, or one whose type is not Application, counts as not installed, so neither
    // step can answer with it.
    return entry != nullptr && !entry->hidden && entry->type == "Application";
}

// What xdg-settings named, if anything; slow when it gave no answer in its time.
struct Named {
    std::optional<std::string> browser;
    bool slow = false;
};

// An empty Named (no browser, not slow) comes back when the tool is not on PATH, cannot start,
// exits non-zero or prints nothing usable; only a timeout sets slow.
Named askXdgSettings(const DesktopEntries& entries, const AppInfo::Environment& environment) {
    const std::optional<fs::path> tool = DesktopExec::findProgram("xdg-settings", environment);
    if (!tool) {
        return {};
    }
    // Only the passedOn variables the environment has reach the child, each as NAME=value; an
    // absent one is left out rather than passed empty.
    std::vector<std::string> variables;
    for (const char* name : passedOn) {
        if (const std::optional<std::string> value = environment(name)) {
            variables.push_back(std::string(name) + "=" + *value);
        }
    }
    ChildProcess::Options options;
    options.program = tool->string();
    options.arguments = {"get", "default-web-browser"};
    options.environment = std::move(variables);
    options.errors = ChildProcess::Errors::discarded;
    // The run limit is toolSeconds, so only a run longer than that comes back timedOut and marks
    // the answer slow below.
    options.limits = {.run = DefaultWebBrowser::toolSeconds, .grace = 0.5, .drain = 0.5};
    options.keepHead = 4096;
    options.keepTail = 0;
    ChildProcess::Result result;
    try {
        ChildProcess run(std::move(options));
        result = run.wait();
    } catch (const OperationError& failure) {
        appsLog().info("xdg-settings did not run: %{public}s", failure.what());
        return {};
    }
    if (result.timedOut) {
        appsLog().notice("xdg-settings gave no default browser in %d s", static_cast<int>(DefaultWebBrowser::toolSeconds));
        return {std::nullopt, true};
    }
    if (result.shellStatus() != 0) {
        return {};
    }
    // After trimming, the output must be longer than the suffix and end in it, so a bare
    // ".desktop" or a name without the suffix gives no answer.
    std::string name = trimmed(result.output);
    constexpr std::string_view suffix = ".desktop";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return {};
    }
    // Dropping the suffix turns the printed file name into the id entries.find takes, e.g.
    // "example.desktop" into "example".
    name.resize(name.size() - suffix.size());
    if (!installed(entries, name)) {
        return {};
    }
    return {name, false};
}

// The program a command line's first word leads to, links resolved.
std::optional<fs::path> resolved(const std::string& program, const AppInfo::Environment& environment) {
    const std::optional<fs::path> found = DesktopExec::findProgram(program, environment);
    if (!found) {
        return std::nullopt;
    }
    std::error_code error;
    // canonical follows every link in the chain to one real file; a broken link or an unreadable
    // path yields nothing.
    const fs::path real = fs::canonical(*found, error);
    return error ? std::nullopt : std::optional<fs::path>(real);
}

std::optional<std::string> followAlternative(const DesktopEntries& entries, const AppInfo::Environment& environment) {
    const std::optional<fs::path> browser = resolved("x-www-browser", environment);
    if (!browser) {
        return std::nullopt;
    }
    // Entries are tried in the order entries() gives them, and the first match wins when several
    // entries start the same binary.
    for (const DesktopEntry& entry : entries.entries()) {
        if (!installed(entries, entry.id) || entry.exec.empty()) {
            continue;
        }
        // Only the first word counts: for the Exec "example %u" it is "example", which is then
        // found and resolved like x-www-browser.
        const std::string first = entry.exec.substr(0, entry.exec.find(' '));
        if (first.empty() || first.find('=') != std::string::npos) {
            continue; // "env VAR=..." and the like say nothing about the program
        }
        // A program that cannot be resolved gives nullopt, which never equals the found browser
        // path.
        if (resolved(first, environment) == browser) {
            return entry.id;
        }
    }
    return std::nullopt;
}

} // namespace
} // namespace webBrowserLookup

// The alternative is tried only when xdg-settings named nothing installed, and only then is slow
// passed on, so a timed-out tool paired with a found alternative still reports slow.
DefaultWebBrowser::Answer DefaultWebBrowser::ask(const DesktopEntries& entries, const AppInfo::Environment& environment) {
    webBrowserLookup::Named named = webBrowserLookup::askXdgSettings(entries, environment);
    if (named.browser) {
        return {std::move(named.browser), false};
    }
    return {webBrowserLookup::followAlternative(entries, environment), named.slow};
}

std::optional<std::string> DefaultWebBrowser::find(const DesktopEntries& entries,
                                                   const AppInfo::Environment& environment) {
    // Runs both steps on the calling thread and drops the slow flag.
    return ask(entries, environment).browser;
}

DefaultWebBrowser::DefaultWebBrowser(Entries entries, AppInfo::Environment environment)
    : entries_(std::move(entries)), environment_(std::move(environment)) {
    // Held so that startAsking's precondition holds; the thread it starts takes lock_ only to
    // publish its answer.
    std::lock_guard guard(lock_);
    startAsking();
}

DefaultWebBrowser::~DefaultWebBrowser() {
    // The thread writes members under lock_, so destruction waits for an ask under way, up to the
    // tool's time limit.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void DefaultWebBrowser::startAsking() {
    if (thread_.joinable()) {
        thread_.join(); // the last ask is over: it cleared asking_ as its last step
    }
    asking_ = true;
    askedAt_ = std::chrono::steady_clock::now();
    thread_ = std::thread([this] {
        // Fetched inside the thread, so each ask sees the entries as they are then, not as they
        // were at construction.
        const std::shared_ptr<const DesktopEntries> entries = entries_();
        Answer answer = ask(*entries, environment_);
        std::lock_guard guard(lock_);
        // Asked again and too slow this time: the answer held stays; the first ask takes what it got.
        if (!answer.slow || !known_) {
            browser_ = std::move(answer.browser);
        }
        // Set on the first answer whatever it was, even none, which releases current()'s waiters
        // for good.
        known_ = true;
        asking_ = false;
        answered_.notify_all();
    });
}

std::optional<std::string> DefaultWebBrowser::current() {
    std::unique_lock guard(lock_);
    // Waits only for the first answer; a later ask runs in the background while callers keep
    // getting browser_ as it stands.
    answered_.wait(guard, [this] { return known_; });
    // A new ask starts only when none is running and askAgainAfter has passed since the last one
    // began: with 60 s, a call made 61 s after an ask started restarts it, one made at 59 s does
    // not.
    if (!asking_ && std::chrono::steady_clock::now() - askedAt_ >= askAgainAfter) {
        startAsking();
    }
    return browser_;
}

} // namespace ostrel
