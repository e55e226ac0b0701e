// Puts our compositor helper in place and turns it on, as the application does when the student
// turns window watching on, in the session this program's environment names (its settings, its
// bus, its home); prints how that went: the state, a tab and the reason of a failure. A program of
// its own so that GNOME's settings are the session's from the start, as in the application.

#include "platform/AppInfo.hpp"
#include "platform/linux/wayland/CompositorHelperInstaller.hpp"

#include <iostream>

int main(int argc, char** argv) {
    using State = ostrel::WindowHelperStatus::State;
    if (argc != 2) {
        std::cerr << "usage: ostrel-test-helper-install EXTENSION-FOLDER\n";
        return 2;
    }
    const ostrel::CompositorHelperInstaller installer(argv[1], ostrel::AppInfo::processEnvironment());
    const ostrel::WindowHelperStatus status = installer.install();
    switch (status.state) {
    case State::none:
        std::cout << "none";
        break;
    case State::settingUp:
        std::cout << "settingUp";
        break;
    case State::starting:
        std::cout << "starting";
        break;
    case State::nextLogin:
        std::cout << "nextLogin";
        break;
    case State::failed:
        std::cout << "failed";
        break;
    case State::turnedOff:
        std::cout << "turnedOff";
        break;
    }
    std::cout << '\t' << status.detail << '\n';
    return 0;
}
