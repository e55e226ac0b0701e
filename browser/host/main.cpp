// ostrel-browser-host: the native messaging host of Ostrel's browser extension.

#include "BrowserHost.hpp"
#include "platform/BrokenPipes.hpp"
#include "platform/linux/browser/BrowserReports.hpp"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    // A browser or application that goes ends our writes with an error, not us with a signal.
    ostrel::ignoreBrokenPipes();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto folder = ostrel::BrowserReports::folderFrom(ostrel::AppInfo::processEnvironment());
    if (!folder) {
        std::cerr << "ostrel-browser-host: no XDG_RUNTIME_DIR, so no application to tell\n";
        return 1;
    }
    // The browser's main process starts us: its program tells which browser this is.
    std::error_code error;
    const auto parent = std::filesystem::read_symlink("/proc/" + std::to_string(::getppid()) + "/exe", error);
    ostrel::BrowserHost host(ostrel::BrowserHost::familyFrom(arguments), *folder / ostrel::BrowserReports::socketName,
                             error ? std::string() : ostrel::BrowserHost::browserFrom(parent));
    return host.run(STDIN_FILENO);
}
