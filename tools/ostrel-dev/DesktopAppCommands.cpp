#include "Commands.hpp"
#include "Options.hpp"
#include "app/ai/InstalledApps.hpp"
#include "core/foundation/Json.hpp"
#include "platform/linux/AppIdentity.hpp"
#include "platform/linux/XdgOpener.hpp"

#include <future>
#include <iostream>
#include <stdexcept>

namespace ostrel::dev {

// The installed app a window of that WM_CLASS (process executable, and application id it states)
// belongs to, from the applications folders this session's environment names.
int appIdCommand(const Arguments& arguments) {
    const Options options("app-id", arguments, {"--class", "--instance", "--exe", "--stated", "--locale"});
    if (!options.positional().empty()) {
        throw options.error("takes no arguments, not \"" + options.positional().front() + "\"");
    }
    const auto wmClass = options.text("--class");
    if (!wmClass) {
        throw options.error("needs --class");
    }
    const AppInfo::Environment environment = AppInfo::processEnvironment();
    const AppIdentity identity(std::make_shared<const DesktopEntries>(DesktopEntries::scan(
                                   InstalledApps::folders(environment), options.text("--locale").value_or("C"))),
                               environment);
    WindowOwner owner{*wmClass, options.text("--instance").value_or(""), std::nullopt, {}};
    if (const auto exe = options.text("--exe")) {
        owner.executable = *exe;
    }
    if (const auto stated = options.text("--stated")) {
        owner.statedIDs.push_back(*stated);
    }
    const IdentifiedApp app = identity.identify(owner);
    if (!app.id) {
        std::cout << json::encode(json::Value{{"id", json::Value()}}) << '\n';
        return 0;
    }
    std::cout << json::encode(json::Value{{"id", *app.id}, {"name", app.name}, {"path", app.path}}) << '\n';
    return 0;
}

// Opens a web page or file with the desktop's default app, as the setup runner does.
int openCommand(const Arguments& arguments) {
    const Options options("open", arguments, {"--opener"});
    const std::string& target = options.single("URL or PATH");
    const XdgOpener opener(AppInfo::processEnvironment(), options.text("--opener").value_or("xdg-open"));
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
