#include "Commands.hpp"
#include "Options.hpp"
#include "app/shell/LaunchAtLogin.hpp"
#include "core/foundation/Json.hpp"
#include "platform/linux/xdg/XdgAutostart.hpp"

#include <filesystem>
#include <iostream>
#include <optional>

namespace ostrel::dev {

namespace {

// The application beside this tool (both are built into one folder); nothing when it is not there,
// so that the entry reads as not found rather than starting the wrong program.
std::optional<std::filesystem::path> applicationBesideTool() {
    const auto tool = XdgAutostart::userPaths().executable;
    if (!tool) {
        return std::nullopt;
    }
    const std::filesystem::path application = tool->parent_path() / "ostrel";
    std::error_code error;
    if (!std::filesystem::is_regular_file(application, error)) {
        return std::nullopt;
    }
    return application;
}

// Starting at login through the desktop's autostart folder, the way the settings window changes
// it: on and off go through LaunchAtLogin, so a failure shows as its lastError and not as an exit
// status. Without --folder it is the user's own autostart folder.
int startAtLogin(const std::string& command, const Arguments& arguments,
                 const std::optional<std::filesystem::path>& defaultExecutable) {
    const Options options(command, arguments, {"--folder", "--exe"});
    const std::string& action = options.single("status, on or off");
    if (action != "status" && action != "on" && action != "off") {
        throw options.error("expects status, on or off, not \"" + action + "\"");
    }

    XdgAutostart::Paths paths = XdgAutostart::userPaths();
    paths.executable = defaultExecutable;
    if (const auto folder = options.text("--folder")) {
        paths.folder = *folder;
        paths.systemFolders.clear(); // a folder of one's own stands alone
    }
    if (const auto executable = options.text("--exe")) {
        if (executable->empty()) {
            throw options.error("--exe expects a path");
        }
        paths.executable = std::filesystem::absolute(*executable);
    }
    XdgAutostart items(std::move(paths));
    LaunchAtLogin launch(items);
    if (action != "status") {
        launch.set(action == "on");
    }

    json::Value line{{"status", std::string(toString(launch.status()))}, {"lastError", nullptr}};
    if (launch.lastError()) {
        line["lastError"] = *launch.lastError();
    }
    std::cout << json::encode(line) << '\n';
    return 0;
}

} // namespace

// Without --exe the entry starts this tool, which is enough to try it out.
int loginItemCommand(const Arguments& arguments) {
    return startAtLogin("login-item", arguments, XdgAutostart::userPaths().executable);
}

// The application's own entry: the ostrel program beside this tool, as the application writes it.
int autostartCommand(const Arguments& arguments) {
    return startAtLogin("autostart", arguments, applicationBesideTool());
}

} // namespace ostrel::dev
