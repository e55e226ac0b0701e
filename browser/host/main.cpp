// ostrel-browser-host: the native messaging host of Ostrel's browser extension.

#include "BrowserHost.hpp"
#include "platform/BrokenPipes.hpp"
#include "platform/linux/BrowserReports.hpp"

#include <unistd.h>

#include <iostream>

int main(int argc, char** argv) {
    // A browser or application that goes ends our writes with an error, not us with a signal.
    ostrel::ignoreBrokenPipes();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto folder = ostrel::BrowserReports::folderFrom(ostrel::AppInfo::processEnvironment());
    if (!folder) {
        std::cerr << "ostrel-browser-host: no XDG_RUNTIME_DIR, so no application to tell\n";
        return 1;
    }
    ostrel::BrowserHost host(ostrel::BrowserHost::familyFrom(arguments), *folder / ostrel::BrowserReports::socketName);
    return host.run(STDIN_FILENO);
}
