/*
 * Holds two desktop commands. app-id scans desktop entries into an AppIdentity and identifies one
 * window's owner, or it feeds the windows through ProcessIdentity to decide which app a whole
 * process is. open hands a target to XdgOpener and waits on a promise until the opener's callback
 * answers. Windows come either from single options or from a --windows JSON array parsed into
 * ShownWindow, and the --exe path is given to each of them.
 */
#include "Commands.hpp"
#include "Options.hpp"
#include "app/ai/InstalledApps.hpp"
#include "core/foundation/Json.hpp"
#include "platform/linux/AppIdentity.hpp"
#include "platform/linux/ProcessIdentity.hpp"
#include "platform/linux/xdg/XdgOpener.hpp"

#include <future>
#include <iostream>
#include <set>
#include <stdexcept>

namespace ostrel::dev {

namespace {

// One window of the process as --windows gives it: {"class", "instance", "stated", "type"}.
struct ShownWindow {
    // The owner is what AppIdentity::identify is given for this window.
    WindowOwner owner;
    // The splash flag changes the role ProcessIdentity::roleOf gives the window.
    bool splash = false;
};

bool splashType(const Options& options, const std::string& type) {
    // An unknown type is a usage error rather than being read as normal.
    static const std::set<std::string> types{"normal", "dialog", "utility", "splash"};
    if (types.count(type) == 0) {
        throw options.error("a window's type is normal, dialog, utility or splash, not \"" + type + "\"");
    }
    return type == "splash";
}

std::vector<ShownWindow> windowsFrom(const Options& options, const std::string& text) {
    json::Value list;
    try {
        list = json::parse(text);
    } catch (const json::DecodingError& error) {
        throw options.error("--windows is not JSON: " + std::string(error.what()));
    }
    // A non-array value and an empty array are both refused.
    if (!list.is_array() || list.empty()) {
        throw options.error("--windows expects a non-empty JSON array of windows");
    }
    const auto textOf = [&](const json::Value& window, const char* key) -> std::string {
        const auto found = window.find(key);
        // A missing or null key reads as empty text; any other non-string value is a usage error.
        if (found == window.end() || found->is_null()) {
            return {};
        }
        if (!found->is_string()) {
            throw options.error(std::string("a window's \"") + key + "\" is text");
        }
        return found->get<std::string>();
    };
    std::vector<ShownWindow> windows;
    for (const json::Value& window : list) {
        if (!window.is_object()) {
            throw options.error("each of --windows is an object {\"class\", \"instance\", \"stated\", \"type\"}");
        }
        ShownWindow shown;
        shown.owner.wmClass = textOf(window, "class");
        shown.owner.wmInstance = textOf(window, "instance");
        // A stated id is added only when it is non-empty.
        if (const std::string stated = textOf(window, "stated"); !stated.empty()) {
            shown.owner.statedIDs.push_back(stated);
        }
        const std::string type = textOf(window, "type");
        // A missing type counts as normal.
        shown.splash = splashType(options, type.empty() ? "normal" : type);
        windows.push_back(std::move(shown));
    }
    return windows;
}

json::Value appJSON(const IdentifiedApp& app) {
    if (!app.id) {
        // An unidentified app prints only {"id": null}.
        return json::Value{{"id", json::Value()}};
    }
    return json::Value{{"id", *app.id}, {"name", app.name}, {"path", app.path}};
}

} // namespace

// The installed app a window of that WM_CLASS (process executable, and application id it states)
// belongs to, from the applications folders this session's environment names. Given the window's
// type, or the process's windows in the order they appeared, the app the process is.
int appIdCommand(const Arguments& arguments) {
    const Options options("app-id", arguments,
                          {"--class", "--instance", "--exe", "--stated", "--type", "--windows", "--locale", "--folders"});
    if (!options.positional().empty()) {
        throw options.error("takes no arguments, not \"" + options.positional().front() + "\"");
    }
    const auto wmClass = options.text("--class");
    const auto listed = options.text("--windows");
    if (!wmClass && !listed) {
        throw options.error("needs --class or --windows");
    }
    // --windows describes every window on its own, so it cannot be combined with the single-window
    // options.
    if (listed && (wmClass || options.text("--instance") || options.text("--stated") || options.text("--type"))) {
        throw options.error("--windows describes every window: no --class, --instance, --stated or --type with it");
    }
    const AppInfo::Environment environment = AppInfo::processEnvironment();
    const auto folders = options.folders("--folders");
    // --folders replaces the application folders the environment names, and the locale defaults to
    // "C".
    const AppIdentity identity(std::make_shared<const DesktopEntries>(DesktopEntries::scan(
                                   folders ? *folders : InstalledApps::folders(environment),
                                   options.text("--locale").value_or("C"))),
                               environment);
    std::optional<std::filesystem::path> executable;
    if (const auto exe = options.text("--exe")) {
        executable = *exe;
    }
    std::vector<ShownWindow> windows;
    if (listed) {
        windows = windowsFrom(options, *listed);
    } else {
        ShownWindow shown;
        // The executable is left unset here and filled in below together with any listed windows.
        shown.owner = {*wmClass, options.text("--instance").value_or(""), std::nullopt, {}};
        if (const auto stated = options.text("--stated")) {
            shown.owner.statedIDs.push_back(*stated);
        }
        if (const auto type = options.text("--type")) {
            shown.splash = splashType(options, *type);
        }
        windows.push_back(std::move(shown));
    }
    for (ShownWindow& shown : windows) {
        shown.owner.executable = executable;
    }
    // Without --windows or --type, only the plain identification is printed, with no "shown" or
    // "decided".
    if (!listed && !options.text("--type")) {
        std::cout << json::encode(appJSON(identity.identify(windows.front().owner))) << '\n';
        return 0;
    }
    ProcessIdentity process;
    for (const ShownWindow& shown : windows) {
        const IdentifiedApp app = identity.identify(shown.owner);
        // Windows are added in the order given, which stands for the order in which they appeared.
        process.add(app, ProcessIdentity::roleOf(app, shown.splash));
    }
    json::Value out = process.app() ? appJSON(*process.app()) : json::Value{{"id", json::Value()}};
    // When the process's app has no id, its name is still printed beside the null id.
    if (process.app() && !process.app()->id) {
        out["name"] = process.app()->name;
    }
    out["shown"] = process.app().has_value();
    out["decided"] = process.decided();
    std::cout << json::encode(out) << '\n';
    return 0;
}

// Opens a web page or file with the desktop's default app, as the setup runner does.
int openCommand(const Arguments& arguments) {
    const Options options("open", arguments, {"--opener"});
    const std::string& target = options.single("URL or PATH");
    const XdgOpener opener(AppInfo::processEnvironment(), options.text("--opener").value_or("xdg-open"));
    // get() blocks this thread until the opener's callback sets the value; a non-empty error is
    // then thrown as a runtime_error.
    std::promise<std::optional<std::string>> done;
    auto outcome = done.get_future();
    opener.open(target, [&done](const std::optional<std::string>& error) { done.set_value(error); });
    if (const auto error = outcome.get()) {
        throw std::runtime_error(*error);
    }
    std::cout << json::encode(json::Value{{"opened", true}}) << '\n';
    return 0;
}

} // namespace ostrel::dev
