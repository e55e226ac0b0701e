// The tray application: one copy per user, over the store, the observer and the autopilot.

#include "app/shell/CommandLine.hpp"
#include "platform/AppInfo.hpp"
#include "platform/BrokenPipes.hpp"
#include "platform/InstanceSocket.hpp"
#include "platform/SingleInstance.hpp"
#include "platform/linux/LinuxPlatform.hpp"
#include "ui/Application.hpp"
#include "ui/MainLoopTurns.hpp"
#include "ui/QtRuntime.hpp"
#include "ui/QuitSignals.hpp"
#include "ui/WarmUp.hpp"
#include "ui/cloud/CloudArt.hpp"
#include "ui/cloud/CloudBackdrop.hpp"
#include "ui/cloud/CloudFade.hpp"
#include "ui/cloud/CloudWindow.hpp"
#include "ui/theme/ItemIconKeeper.hpp"
#include "ui/shell/AppDelegate.hpp"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>
#include <utility>

namespace {

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

std::optional<std::filesystem::path> executable() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return path;
}

// How long after the tray's panel first opens the windows opened from it are prepared.
constexpr std::chrono::milliseconds afterPanelOpened{150};

// Ends the workers that draw the windows' art and item icons while the application still stands,
// whichever way main leaves (an exit from the loop or a failure at start).
struct DrawingWorkers {
    DrawingWorkers() = default;
    DrawingWorkers(const DrawingWorkers&) = delete;
    DrawingWorkers& operator=(const DrawingWorkers&) = delete;
    ~DrawingWorkers() {
        ostrel::ui::ItemIconKeeper::stop();
        ostrel::ui::CloudBackdrop::stop();
        ostrel::ui::CloudArt::shared().stop();
    }
};

} // namespace

int main(int argc, char** argv) {
    // A peer that goes away while we write (the X server, a socket) is an error to handle, not the end.
    ostrel::ignoreBrokenPipes();
    const ostrel::CommandLine command = ostrel::CommandLine::parse(argc, argv);
    switch (command.action) {
    case ostrel::CommandLine::Action::help:
        std::cout << ostrel::CommandLine::usage();
        return 0;
    case ostrel::CommandLine::Action::version:
        std::cout << "ostrel " << OSTREL_VERSION << '\n';
        return 0;
    case ostrel::CommandLine::Action::refuse:
        std::cerr << command.refusal();
        return ostrel::CommandLine::usageStatus;
    case ostrel::CommandLine::Action::run:
        break;
    }
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM")) {
        std::cerr << "ostrel: no desktop to show on (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset)\n";
        return 1;
    }
    // A copy the user starts while one runs hands over to it and ends; only a copy replacing one
    // that quits (or one that finds nobody answering) goes on to wait for the lock.
    if (command.start == ostrel::CommandLine::Start::handOver &&
        ostrel::InstanceSocket::ask(ostrel::SingleInstance::socketFor(ostrel::SingleInstance::lockPath()),
                                    ostrel::InstanceSocket::Request::openPanel)) {
        return 0;
    }
    // Before any thread starts, so that every thread inherits the mask and only the loop sees them.
    ostrel::ui::QuitSignals::block();
    try {
        // Asks the session bus whether it answers while the application starts; the delegate waits
        // for the answer before the main loop first turns.
        auto sessionGuard = ostrel::LinuxPlatform::guardQtSessionBus();
        QApplication application(argc, argv);
        // Destroyed before the application: the workers drawing art and icons paint with it.
        const DrawingWorkers drawing;
        ostrel::ui::prepareApplication(application);
        // The windows' cloud art is drawn by a worker while the application starts, not when a
        // window first opens.
        ostrel::ui::CloudArt::shared().prepare(ostrel::ui::CloudArt::windowArt(application.devicePixelRatio()));
        ostrel::ui::CloudBackdrop::startWorkers();
        const qreal ratio = application.devicePixelRatio();
        ostrel::ui::CloudBackdrop::prepare(ostrel::ui::CloudBackdrop::firstWindows(ratio));
        // What opens from the tray's panel (Home, and the memory the windows' faded pages draw
        // into) is made ready once the panel has first opened: held from the start, its megabytes
        // stayed with an application left idle for hours. A moment later, so that its workers do
        // not compete with the panel's own first paint; a student's click on a row comes later still.
        ostrel::ui::CloudBackdrop::whenFirstUsed(ostrel::ui::CloudBackdrop::firstWindows(ratio), [ratio] {
            QTimer::singleShot(afterPanelOpened, QCoreApplication::instance(), [ratio] {
                ostrel::ui::CloudBackdrop::prepare(ostrel::ui::CloudBackdrop::fromPanel(ratio));
                ostrel::ui::CloudFade::reserve((QSizeF(ostrel::ui::CloudWindow::largestSize()) * ratio).toSize());
            });
        });
        // On the start's idle turns, so that the first window opens without loading them.
        ostrel::ui::warmUpApplication(ostrel::ui::WarmUp::shared());
        ostrel::ui::MainLoopTurns::logFromEnvironment();
        ostrel::ui::QtRuntime runtime;
        const auto path = executable();
        int status = 0;
        {
            ostrel::ui::AppDelegate delegate(application, runtime,
                                             {OSTREL_VERSION, path, ostrel::AppInfo::resourceFolder(path, OSTREL_RESOURCES)},
                                             std::move(sessionGuard));
            // No one answers a signal: it ends the application without asking anything.
            const ostrel::ui::QuitSignals quit([&delegate](int) { delegate.quitNow(); });
            delegate.launch();
            status = application.exec();
        }
        return status;
    } catch (const std::exception& failure) {
        std::cerr << "ostrel: " << failure.what() << '\n';
        return 1;
    }
}
