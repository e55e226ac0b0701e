#pragma once

#include "app/shell/AppModel.hpp"
#include "core/calendar/CalendarSeries.hpp"
#include "core/foundation/Calendar.hpp"
#include "platform/AppInfo.hpp"
#include "platform/Executor.hpp"
#include "platform/InstanceSocket.hpp"
#include "platform/LocalLanguageModel.hpp"
#include "platform/LoginItems.hpp"
#include "platform/ProcessCommandRunner.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/Settings.hpp"
#include "platform/SingleInstance.hpp"
#include "platform/Updater.hpp"
#include "platform/linux/LinuxPlatform.hpp"
#include "ui/assistant/OwnWindowPlaces.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QApplication;

namespace ostrel::ui {

class BannerPanel;
class QtAppWindows;
class QuitFlow;
class QtScreenDisplays;
class QtStatusItem;
class StatusMenu;

// The running application: it waits until no other copy of it runs, then builds the model (with
// the store, the observer and the autopilot), the banner and the windows, and the tray menu, and
// owns them for the life of the process. A copy that finds another still running after the wait
// quits with status 0 having built nothing and said nothing. On a desktop without a tray it says so
// once on standard error and runs on without the menu.
//
// The copy that holds the lock listens on the lock's socket at once: a copy the user starts later
// asks it to open its panel there (see main), and it does as soon as it has been built, under the
// tray icon, or the Home window on a desktop showing no tray.
//
// No desktop file is read on the GUI thread while it starts: the desktop entries are read on the
// runtime's worker and the rest is built once they are back on the main loop; the model reads the
// login item and the default browser on the worker too. Nor does the GUI thread wait for the
// desktop's buses or services to answer: the desktop's roles are made on the worker (where the
// buses are probed, a silent one for up to its deadline) and wait there for the services' first
// answers, and the start goes on once they did. Only the guard of Qt's session connection is
// waited for on the GUI thread, before the main loop first turns; its probe runs from the start of
// the process.
//
// Threading: the GUI thread only. Destroy it after the loop has ended and before the QApplication:
// the menu goes, then the model (sources stop, the writer drains, the store closes), then the
// desktop's roles (their threads joined, the buses closed).
class AppDelegate {
public:
    struct Launch {
        std::string version;
        std::optional<std::filesystem::path> executable; // unknown: login items cannot be made
        std::filesystem::path resourceFolder;             // the Google sign-in's result page
    };

    // application and runtime must outlive this. sessionGuard: the guard of Qt's session
    // connection, its probe under way (LinuxPlatform::guardQtSessionBus).
    AppDelegate(QApplication& application, Runtime& runtime, Launch launch,
                std::unique_ptr<QtSessionBusGuard> sessionGuard);
    ~AppDelegate();

    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Tries for the single-instance lock now and during the wait; returns at once.
    void launch();

    // The model, once this copy runs.
    AppModel* model() { return model_.get(); }
    // The tray menu; none before the start.
    StatusMenu* menu() { return menu_.get(); }

    // What another copy asked for: the panel at the icon, or Home without a tray.
    void openPanel();
    // A request through the single-instance socket: the panel, Home, Settings or the editor on a
    // new routine. One asked before the start is done is kept (the latest) and served once it is.
    void serve(InstanceSocket::Request request);

    // A quit no one is there to answer (SIGTERM, SIGINT, SIGHUP): ends the main loop at once, the
    // editor's unsaved routine kept for the next start (QuitFlow). The tray's and Settings' Quit
    // ask the editor first.
    void quitNow();

private:
    // Opens the lock's socket for later copies; a failure is logged and they wait instead.
    void listen();
    // Reads the preferences, then has the worker read the desktop's apps and build() go on.
    void start();
    // Removes our private folders that a killed earlier run left in the temporary folder.
    void sweepPrivateFolders(const AppInfo::Environment& environment);
    // Has the worker make the desktop's roles on the apps as read and wait for the services' first
    // answers, then assemble() go on.
    void build(std::shared_ptr<DesktopAppIndex> applications);
    // The rest of the start, once the roles answer (or their wait ran out).
    void assemble();
    void logRoles() const;
    // What the model is made with: the platform, the windows, and the set-up's move of the program.
    AppModel::Services modelServices(const AppInfo& info);
    // The tray icon and its panel, which also starts Home and Settings being made ahead.
    void makeTray();
    // Gives a portable copy in an Applications folder its proper name (AppLocation::fixName) and
    // starts the renamed copy; whether it did, and this copy should quit. On the worker.
    bool handedOverToRenamedCopy() const;
    // Opens the editor on a routine kept when the application last ended, if there is one.
    void offerKeptRoutine();
    // Opens the editor on a new, empty routine, as Home's "New routine" does.
    void openNewRoutine();
    // Our compositor helper's hold on our windows' places, where it has one (Wayland).
    OwnWindowPlaces ownWindowPlaces();

    QApplication& application_;
    Runtime& runtime_;
    const Launch launch_;
    SingleInstance instance_;
    std::unique_ptr<InstanceSocket> door_;
    std::optional<InstanceSocket::Request> asked_; // asked before the menu was built
    std::unique_ptr<QuitFlow> quit_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<QtSessionBusGuard> sessionGuard_;
    // What the guard of Qt's session bus found, handed to the platform: one probe per start.
    std::optional<BusProbe::Answer> sessionAnswer_;
    std::unique_ptr<QtScreenDisplays> screens_; // the screens where X11 cannot say; outlives desktop_
    std::unique_ptr<LinuxPlatform> desktop_;    // outlives everything that uses its roles; made on the worker
    std::optional<Platform> platform_;
    std::unique_ptr<ProcessCommandRunner> commands_;
    SecureRandom random_;
    std::optional<Calendar> calendar_;
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<QtAppWindows> windows_;
    std::unique_ptr<BannerPanel> banner_;
    std::unique_ptr<LocalLanguageModel> languageModel_; // outlives the model that holds it
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<QtStatusItem> item_;
    std::unique_ptr<StatusMenu> menu_;
    Subscription modelChanges_;
    LifetimeGuard guard_; // last, so that it goes first
};

} // namespace ostrel::ui
