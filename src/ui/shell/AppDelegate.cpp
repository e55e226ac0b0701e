#include "ui/shell/AppDelegate.hpp"

#include "ui/WarmUp.hpp"
#include "ui/shell/QtScreenDisplays.hpp"

#include "app/editor/RoutineDraft.hpp"
#include "app/google/GoogleCalendar.hpp"
#include "app/onboarding/AppLocation.hpp"
#include "app/signals/PlaceSignal.hpp"
#include "app/shell/ScoresReminder.hpp"
#include "core/store/Store.hpp"
#include "platform/AppInfo.hpp"
#include "platform/InstallKind.hpp"
#include "platform/Logs.hpp"
#include "platform/PrivateFolder.hpp"
#include "platform/UserCalendar.hpp"
#include "platform/linux/xdg/DesktopAppIndex.hpp"
#include "platform/linux/NoUpdater.hpp"
#include "platform/linux/xdg/XdgAutostart.hpp"
#include "ui/assistant/NuvoArt.hpp"
#include "ui/banner/BannerPanel.hpp"
#include "ui/editor/RoutineEditorWindow.hpp"
#include "ui/shell/ModelMenuHost.hpp"
#include "ui/shell/QtAppWindows.hpp"
#include "platform/linux/xdg/DesktopSettingsPage.hpp"
#include "ui/shell/QtStatusItem.hpp"
#include "ui/shell/QuitFlow.hpp"
#include "ui/shell/StatusMenu.hpp"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <iostream>
#include <utility>
#include <unistd.h>

namespace ostrel::ui {
namespace {

// How long after the panel's first opening the windows start being made ahead, in milliseconds.
constexpr int windowsAfterPanel = 200;

} // namespace

AppDelegate::AppDelegate(QApplication& application, Runtime& runtime, Launch launch,
                         std::unique_ptr<QtSessionBusGuard> sessionGuard)
    : application_(application), runtime_(runtime), launch_(std::move(launch)),
      instance_(SingleInstance::lockPath()), quit_(std::make_unique<QuitFlow>()),
      sessionGuard_(std::move(sessionGuard)) {}

AppDelegate::~AppDelegate() {
    // No request arrives while the rest goes; first, so that a copy started now waits for the lock
    // at once instead of handing over to one that quits.
    door_.reset();
    // An index read or roles made after this are dropped, not built on; waits for the worker while
    // it makes the roles (at most the buses' deadline and the services' first answers).
    guard_.invalidate();
    // The calendar source's read under way, if any, ends now: the model's going waits for it.
    if (desktop_) {
        desktop_->stopReadingCalendars();
    }
    modelChanges_.cancel();
    menu_.reset();
    if (model_) {
        model_->setStatusItem(nullptr);
    }
    item_.reset();
    model_.reset();
    banner_.reset();
    // The editor window made ahead is held by no other window: it goes with them.
    RoutineEditorWindow::stopPreparing();
    windows_.reset();
    // The desktop's roles go last and here, while the QApplication exists: every back end and its
    // thread stops, the buses close and the bus thread is joined before main returns, never in the
    // exit handlers.
    languageModel_.reset();
    updater_.reset();
    commands_.reset();
    platform_.reset();
    desktop_.reset();
}

void AppDelegate::launch() {
    try {
        if (instance_.tryAcquire()) {
            listen();
            start();
            return;
        }
    } catch (const SingleInstanceError& failure) {
        // Without the lock two copies could run; saying why beats starting or vanishing silently.
        std::cerr << "ostrel: " << failure.what() << '\n';
        runtime_.main().post([this] { application_.exit(1); }); // the loop is not running yet
        return;
    }
    instance_.acquire(runtime_.main(), [this](bool held) {
        if (held) {
            listen();
            start();
        } else {
            application_.exit(0);
        }
    });
}

void AppDelegate::listen() {
    try {
        door_ = std::make_unique<InstanceSocket>(instance_.socketPath(), runtime_.main(),
                                                 [this](InstanceSocket::Request request) { serve(request); });
    } catch (const InstanceSocketError& failure) {
        appLog().error("later copies will wait instead of handing over: %{public}s", failure);
    }
}

void AppDelegate::serve(InstanceSocket::Request request) {
    if (!menu_ || !model_) {
        appLog().notice("asked for %{public}s: served once the start is done",
                        std::string(InstanceSocket::toString(request)));
        asked_ = request;
        return;
    }
    switch (request) {
    case InstanceSocket::Request::openPanel:
        openPanel();
        return;
    case InstanceSocket::Request::openHome:
        model_->windows().showHome(*model_, HomeTab::routines);
        return;
    case InstanceSocket::Request::openSettings:
        model_->windows().showSettings(*model_, std::nullopt);
        return;
    case InstanceSocket::Request::newRoutine:
        openNewRoutine();
        return;
    }
}

void AppDelegate::openNewRoutine() {
    std::unique_ptr<RoutineDraft> draft;
    try {
        draft = std::make_unique<RoutineDraft>(RoutineDraft::seriesFrom(model_->store()), RoutineEdits{}, model_->calendar(), runtime_.clock(),
                                               random_);
    } catch (const SecureRandomError&) {
        QApplication::beep(); // no key for a new routine; nothing opens
        return;
    }
    RoutineEditorWindow::show(*model_, std::move(draft), false);
}

void AppDelegate::openPanel() {
    if (!menu_ || !model_) {
        serve(InstanceSocket::Request::openPanel);
        return;
    }
    const Availability tray = item_->availability();
    appLog().notice("another copy asked for the panel: %{public}s", tray.available ? "opened at the icon" : "no tray, Home opened");
    if (tray.available) {
        menu_->openAtIcon();
    } else {
        model_->windows().showHome(*model_, HomeTab::routines);
    }
}

void AppDelegate::quitNow() {
    quit_->quitNow();
}

void AppDelegate::sweepPrivateFolders(const AppInfo::Environment& environment) {
    // Where the agent's requests and the screenshots go (as Codex has it: TMPDIR when absolute,
    // else /tmp). Only now, holding the single-instance lock, and on the worker: a crowded folder
    // must not hold the start.
    const std::optional<std::string> tmpdir = AppInfo::nonEmpty(environment, "TMPDIR");
    const std::filesystem::path parent = tmpdir && tmpdir->front() == '/' ? *tmpdir : "/tmp";
    runtime_.worker().post([parent] {
        if (const std::size_t removed = PrivateFolder::sweep(parent, PrivateFolder::ownPrefixes()); removed > 0) {
            appLog().notice("removed %{public}ld private folders left by an earlier run", static_cast<long>(removed));
        }
    });
}

void AppDelegate::start() {
    try {
        settings_ = std::make_unique<Settings>(Settings::defaultFolder());
    } catch (const std::exception& failure) {
        // The application still runs; what the user changes lasts until it quits.
        appLog().error("preferences not opened, kept in memory: %{public}s", failure);
        settings_ = std::make_unique<Settings>(Settings::inMemory);
    }
    if (!settings_->folder().empty()) {
        quit_->setKeptFile(KeptDraft::fileIn(settings_->folder()));
    }
    // The desktop entries are read on the worker, not here: a folder of them (or a file in one)
    // must never hold the main loop, which meanwhile still ends the application on a quit. The rest
    // of the start waits for them, so every part is built on the apps as installed.
    // The main loop turns while the entries are read, and Qt may reach for the session bus meanwhile:
    // the guard's probe, under way since the process started, is waited for here.
    if (sessionGuard_) {
        sessionAnswer_ = sessionGuard_->settle();
        sessionGuard_.reset();
    }
    const AppInfo::Environment environment = AppInfo::processEnvironment();
    sweepPrivateFolders(environment);
    runtime_.worker().post([folders = DesktopAppIndex::applicationsFolders(environment),
                            locale = DesktopAppIndex::messagesLocale(environment), &main = runtime_.main(),
                            ready = guard_.wrap([this](std::shared_ptr<DesktopAppIndex> applications) {
                                build(std::move(applications));
                            })] {
        auto applications = std::make_shared<DesktopAppIndex>(folders, locale);
        main.post([ready, applications]() mutable { ready(std::move(applications)); });
    });
}

void AppDelegate::build(std::shared_ptr<DesktopAppIndex> applications) {
    XdgAutostart::Paths autostart = XdgAutostart::userPaths();
    autostart.executable = launch_.executable;
    screens_ = std::make_unique<QtScreenDisplays>();
    LinuxPlatform::Options options{*settings_, std::move(autostart), AppInfo::processEnvironment(), screens_.get()};
    options.applications = std::move(applications);
    options.sessionAnswer = std::exchange(sessionAnswer_, std::nullopt);
    // Making the roles probes the buses, and a system bus that takes connections but does not
    // answer holds that for the probe's deadline; the parts read the roles once as they start (the
    // login time of the start record among them), so they wait for the services' first answers
    // too. Both on the worker, never on the main loop, which meanwhile serves a quit or a later
    // copy's request at once. The delegate waits for this task when it goes (guard_), so its
    // preferences and screens outlive the making.
    runtime_.worker().post(
        guard_.wrap([this, options = std::move(options), &main = runtime_.main()]() mutable {
            // A portable copy unpacked into an Applications folder under another name ("Ostrel-0.2")
            // takes the name "Ostrel" before anything else is built: the renamed copy starts and
            // takes over, and this one quits having built nothing more. On the worker, as it reads
            // the desktop's user folders.
            if (handedOverToRenamedCopy()) {
                main.post(guard_.wrap([this] { quit_->quitNow(); }));
                return;
            }
            desktop_ = std::make_unique<LinuxPlatform>(std::move(options));
            desktop_->waitForFirstAnswers();
            main.post(guard_.wrap([this] { assemble(); }));
        }));
}

bool AppDelegate::handedOverToRenamedCopy() const {
    if (!launch_.executable) {
        return false;
    }
    AppLocation::Places places = AppLocation::Places::ofThisProcess();
    places.executable = *launch_.executable;
    const auto renamed = AppLocation::fixName(places);
    if (!renamed) {
        return false;
    }
    try {
        AppLocation::relaunch(*renamed);
        return true;
    } catch (const std::exception& failure) {
        // This copy runs on from its new name; the next start is the renamed one anyway.
        appLog().error("the renamed copy did not start: %{public}s", failure);
        return false;
    }
}

void AppDelegate::assemble() {
    logRoles();
    platform_.emplace(desktop_->platform());
    commands_ = std::make_unique<ProcessCommandRunner>(*settings_);
    calendar_.emplace(UserCalendar::make());
    updater_ = std::make_unique<NoUpdater>();
    const AppInfo info(launch_.version, launch_.resourceFolder, *settings_);
    windows_ = std::make_unique<QtAppWindows>(
        runtime_.clock(), platform_->appearance, ScoresReminder::recipient(info),
        QtAppWindows::Mascot{runtime_, *settings_, *platform_, NuvoArt::applicationFolder(),
                                    launch_.resourceFolder, ownWindowPlaces()});
    windows_->setPrivacyFolder(launch_.resourceFolder);
    windows_->setQuit([this] { quit_->quitAsked(); });
    banner_ = std::make_unique<BannerPanel>(
        [this](Banner::Which which) {
            if (model_ && model_->banner()) {
                model_->banner()->press(which);
            }
        },
        [this](QWidget& window) {
            // On Wayland only our compositor helper can keep it over the windows a set-up opens.
            if (desktop_) {
                desktop_->keepOwnWindowAbove(window.windowTitle().toStdString());
            }
        });
    // The local model server of the preferences; its calls run on a queue of their own.
    languageModel_ =
        std::make_unique<LocalLanguageModel>(*settings_, runtime_.main(), runtime_.queue("Ostrel.model"));
    model_ = std::make_unique<AppModel>(modelServices(info));
    model_->setCheckForUpdates([this] { updater_->checkForUpdates(); });
    makeTray();
    if (const std::optional<InstanceSocket::Request> asked = std::exchange(asked_, std::nullopt)) {
        serve(*asked);
    }
    // After the model's own first turn (set-up, the score reminder): the routine the student was
    // working on when the application last ended comes in front of them.
    runtime_.main().post(guard_.wrap([this] { offerKeptRoutine(); }));
}

void AppDelegate::logRoles() const {
    for (const auto& [role, availability] : desktop_->roles()) {
        if (availability.available) {
            appLog().info("%{public}s via %{public}s", role, availability.via);
        } else {
            appLog().info("%{public}s not available: %{public}s", role, availability.reason);
        }
    }
}

AppModel::Services AppDelegate::modelServices(const AppInfo& info) {
    AppModel::Services services{runtime_,
                                *platform_,
                                desktop_->loginItems(),
                                *commands_,
                                *settings_,
                                random_,
                                *banner_,
                                *windows_,
                                *calendar_,
                                UserCalendar::locale(),
                                Store::defaultURL(),
                                launch_.version,
                                GoogleCalendar::Configuration::of(info, *settings_)};
    services.installKind = installKindOf(launch_.resourceFolder);
    services.model = languageModel_.get();
    services.installedApps = [&index = desktop_->applications()] { return InstalledApps::all(index); };
    services.beep = [] { QApplication::beep(); };
    services.openDesktopSettings = [page = DesktopSettingsPage(AppInfo::processEnvironment())](SettingsPane pane) {
        return page.open(pane);
    };
    if (launch_.executable) {
        // The set-up flow's first step: a portable copy run from Downloads or removable media moves
        // into place, then the moved copy takes over and this one quits.
        AppLocation::Places places = AppLocation::Places::ofThisProcess();
        places.executable = *launch_.executable;
        services.needsMove = [places] { return AppLocation::needsMove(places); };
        services.moveToApplications = [this, places](std::function<void(bool moved)> done) {
            AppLocation::moveAndHandOver(
                places, runtime_.worker(), runtime_.main(),
                [](const std::filesystem::path& program) { AppLocation::relaunch(program); },
                guard_.wrap([this] { quit_->quitNow(); }), guard_.wrap(std::move(done)));
        };
    }
    return services;
}

void AppDelegate::makeTray() {
    item_ = std::make_unique<QtStatusItem>();
    model_->setStatusItem(item_.get());
    const Availability tray = item_->availability();
    if (!tray.available) {
        // Said where whoever started it looks: until a tray appears (a panel that starts after the
        // application is usual at login) nothing shows that it runs.
        std::cerr << "ostrel: no tray on this desktop yet, the icon shows when one appears (" << tray.reason << ")\n";
        // On a terminal the log is standard error itself, which has the line already.
        if (::isatty(STDERR_FILENO) != 1) {
            appLog().info("no tray yet, the icon shows when one appears: %{public}s", tray.reason);
        }
    }
    MenuHost host = modelMenuHost(*model_, [this] { quit_->quitAsked(); });
    // Home, Settings and the editor open from the panel: they are made on the idle turns
    // once the panel has first opened, a moment after, so that their steps do not hold up the
    // panel's own first paint. Made at start, their megabytes stayed with an application that was
    // never opened.
    host.refresh = [this, refresh = std::move(host.refresh), windowsAsked = false]() mutable {
        if (!windowsAsked) {
            windowsAsked = true;
            QTimer::singleShot(windowsAfterPanel, qApp, guard_.wrap([this] {
                if (windows_ && model_) {
                    windows_->prepareHome(*model_, WarmUp::shared());
                    windows_->prepareSettings(*model_, WarmUp::shared());
                }
                RoutineEditorWindow::prepareAhead(WarmUp::shared());
            }));
        }
        if (refresh) refresh();
    };
    menu_ = std::make_unique<StatusMenu>(*item_, std::move(host), runtime_.clock(), platform_->appearance);
    // The panel is the window a student opens first: what its first opening would do for the first
    // time is done on the idle turns before it.
    menu_->warmUp(WarmUp::shared());
    modelChanges_ = model_->observe([this](AppModel::Property) {
        if (menu_) {
            menu_->statusChanged();
        }
    });
}

OwnWindowPlaces AppDelegate::ownWindowPlaces() {
    if (!desktop_ || !desktop_->placesOwnWindows()) {
        return {}; // the windows read and set their own places
    }
    LinuxPlatform& desktop = *desktop_;
    return {
        [&desktop](const std::string& title) { desktop.keepOwnWindowAbove(title); },
        [&desktop](const std::string& title) { return desktop.ownWindowFrame(title); },
        [&desktop, &main = runtime_.main()](const std::string& title, std::function<void(const Rect&)> told) {
            return desktop.watchOwnWindow(title, main, std::move(told));
        },
        [&desktop](const std::string& title, const Rect& frame) { desktop.placeOwnWindow(title, frame); },
    };
}

void AppDelegate::offerKeptRoutine() {
    std::vector<CalendarSeries> series = RoutineDraft::seriesFrom(model_->store());
    Wording::NetworkName networkName;
    if (PlaceSignal* place = model_->place()) {
        networkName = [place](const std::string& hash) { return place->nameOfNetwork(hash); };
    }
    quit_->offerKept({std::move(series), model_->calendar(), model_->settings(), std::move(networkName),
                      [this](std::unique_ptr<RoutineDraft> draft) {
                          return RoutineEditorWindow::show(*model_, std::move(draft), false);
                      }});
}

} // namespace ostrel::ui
