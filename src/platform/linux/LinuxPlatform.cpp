#include "platform/linux/LinuxPlatform.hpp"

#include "platform/Logs.hpp"
#include "platform/UserCalendar.hpp"
#include "platform/UnavailableScreenCapture.hpp"
#include "platform/linux/browser/BrowserHostManifests.hpp"
#include "platform/linux/xdg/DefaultWebBrowser.hpp"
#include "platform/linux/dbus/BusThread.hpp"
#include "platform/linux/wayland/CompositorDisplays.hpp"
#include "platform/linux/wayland/CompositorHelperInstaller.hpp"
#include "platform/linux/wayland/CompositorKeepAbove.hpp"
#include "platform/linux/wayland/CompositorLink.hpp"
#include "platform/linux/wayland/CompositorOwnWindows.hpp"
#include "platform/linux/wayland/CompositorWindows.hpp"
#include "platform/linux/wayland/GnomeShellExtensions.hpp"
#include "platform/linux/wayland/CompositorWorkspace.hpp"
#include "platform/linux/browser/ExtensionBrowserScripting.hpp"
#include "platform/linux/xdg/DesktopAppIndex.hpp"
#include "platform/linux/eds/EdsEventStore.hpp"
#include "platform/linux/dbus/GeoClueLocation.hpp"
#include "platform/linux/GnomeAppearance.hpp"
#include "platform/linux/LinuxActivity.hpp"
#include "platform/linux/dbus/LogindLogins.hpp"
#include "platform/linux/dbus/LogindSession.hpp"
#include "platform/linux/dbus/LogindSleep.hpp"
#include "platform/linux/xdg/MimeAssociations.hpp"
#include "platform/linux/dbus/NetworkManagerWiFi.hpp"
#include "platform/linux/pulse/PulseAudioSystem.hpp"
#include "platform/linux/x11/RandRDisplays.hpp"
#include "platform/linux/dbus/SecretServiceKeychain.hpp"
#include "platform/linux/SleepAwareWorkspace.hpp"
#include "platform/linux/dbus/StandardBuses.hpp"
#include "platform/linux/dbus/UPowerSources.hpp"
#include "platform/linux/UnavailablePlatform.hpp"
#include "platform/linux/x11/X11Connection.hpp"
#include "platform/linux/x11/X11ScreenCapture.hpp"
#include "platform/linux/xdg/RecentDocuments.hpp"
#include "platform/linux/x11/X11WindowAccessibility.hpp"
#include "platform/linux/x11/X11Workspace.hpp"
#include "platform/linux/xdg/XdgOpener.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ostrel {

namespace {

std::string systemAddress(const AppInfo::Environment& environment) {
    return AppInfo::nonEmpty(environment, "DBUS_SYSTEM_BUS_ADDRESS").value_or("unix:path=/run/dbus/system_bus_socket");
}

// The session bus the environment names, else the user's bus socket; never one started on demand
// (a bus launched for us would serve no desktop).
std::optional<std::string> sessionAddress(const AppInfo::Environment& environment) {
    if (auto address = AppInfo::nonEmpty(environment, "DBUS_SESSION_BUS_ADDRESS")) {
        return address;
    }
    if (const auto runtime = AppInfo::nonEmpty(environment, "XDG_RUNTIME_DIR")) {
        const std::string socket = *runtime + "/bus";
        struct stat info {};
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            return "unix:path=" + socket;
        }
    }
    return std::nullopt;
}

// The X display of an X11 session; a Wayland session or none gives a connection that says why.
std::unique_ptr<X11Connection> connectX11(const AppInfo::Environment& environment) {
    const X11Connection::Display display = X11Connection::displayFrom(environment);
    if (!display.name) {
        platformLog().info("no X11 desktop: %{public}s", display.reason);
        return X11Connection::unavailable(display.reason);
    }
    return std::make_unique<X11Connection>(*display.name);
}

// The sources of the X11 workspace, with web pages going to the browser the desktop's own tool
// names (xdg-settings, then x-www-browser), as the desktop's links do, asked once and kept; the
// MIME associations where neither names one, and for every other scheme and file.
X11Workspace::Sources workspaceSources(const DesktopAppIndex& index, const MimeAssociations& associations,
                                       DefaultWebBrowser& browser) {
    X11Workspace::Sources sources = X11Workspace::sourcesFrom(index, associations);
    sources.schemeHandler = [&associations, &browser](const std::string& scheme) -> std::optional<std::string> {
        std::string lower = scheme;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower == "http" || lower == "https") {
            if (std::optional<std::string> named = browser.current()) {
                return named;
            }
        }
        const std::optional<AssociatedApp> app = associations.forScheme(scheme);
        return app ? std::optional<std::string>(app->id) : std::nullopt;
    };
    return sources;
}

// xdg-settings asks the session bus which desktop runs (dbus-send): on a bus the start found
// silent it would hang there for its whole time, so it is given no bus and goes by the rest.
AppInfo::Environment browserEnvironment(const AppInfo::Environment& environment, const BusLink& session) {
    if (session.connection.isConnected()) {
        return environment;
    }
    return [environment](const std::string& name) -> std::optional<std::string> {
        if (name == "DBUS_SESSION_BUS_ADDRESS") {
            return std::nullopt;
        }
        return environment(name);
    };
}

ExtensionBrowserScripting::Options browserOptions(const AppInfo::Environment& environment) {
    const auto home = AppInfo::nonEmpty(environment, "HOME");
    return {BrowserReports::folderFrom(environment),
            home ? std::optional<std::filesystem::path>(*home) : std::nullopt,
            BrowserHostManifests::hostBesideProgram(), BrowserHostManifests::installationPage()};
}

// Puts our compositor helper in place and turns it on, in a Wayland session only (an X11 session's
// windows come from the X server): when window watching is turned on, and at every start while it
// is on. CompositorWindows runs it on a thread of its own.
CompositorWindows::Installer helperInstaller(const AppInfo::Environment& environment) {
    if (!X11Connection::waylandSession(environment)) {
        return {};
    }
    return [environment] {
        const CompositorHelperInstaller installer(CompositorHelperInstaller::extensionSource(), environment);
        const WindowHelperStatus status = installer.install();
        if (status.state == WindowHelperStatus::State::failed) {
            windowsLog().info("The compositor helper is not in place: %{public}s", status.detail);
        }
        return status;
    };
}

// How our GNOME Shell extension stands when it does not answer, read from the Shell on the
// session bus and GNOME's keys: turned off, or failed. Nothing to read on other desktops.
CompositorWindows::Standing helperStanding(const AppInfo::Environment& environment) {
    std::string desktop = AppInfo::nonEmpty(environment, "XDG_CURRENT_DESKTOP").value_or("");
    std::ranges::transform(desktop, desktop.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (!X11Connection::waylandSession(environment) || desktop.find("GNOME") == std::string::npos) {
        return {};
    }
    std::optional<std::string> address = AppInfo::nonEmpty(environment, "DBUS_SESSION_BUS_ADDRESS");
    if (!address) {
        if (const auto runtime = AppInfo::nonEmpty(environment, "XDG_RUNTIME_DIR")) {
            address = "unix:path=" + *runtime + "/bus";
        }
    }
    if (!address) {
        return {};
    }
    return [address = *address] {
        return GnomeShellExtensions::standing(address, CompositorHelperInstaller::gnomeUUID, std::chrono::seconds(2));
    };
}

} // namespace

struct LinuxPlatform::Parts {
    explicit Parts(Options& options)
        : settings(options.settings), environment(options.environment),
          buses(bus, {systemAddress(environment), sessionAddress(environment),
                      sessionAddress(environment) == sessionAddress(AppInfo::processEnvironment()),
                      std::move(options.sessionAnswer)}),
          autostart(std::move(options.autostart)), sleep(bus, systemBus()), x11(connectX11(environment)),
          applications(options.applications ? std::move(options.applications)
                                             : std::make_shared<DesktopAppIndex>(
                                                   DesktopAppIndex::applicationsFolders(environment),
                                                   DesktopAppIndex::messagesLocale(environment))),
          associations(*applications, environment), opener(environment),
          webBrowser([index = applications] { return index->current(); }, browserEnvironment(environment, sessionBus())),
          documents({[index = applications] { return index->current(); }, environment}),
          apps(*x11, workspaceSources(*applications, associations, webBrowser), opener, environment),
          wayland(X11Connection::waylandSession(environment)), compositor(bus, sessionBus(), 2000,
                     CompositorHelperInstaller::installable(environment).available ? CompositorLink::absentHelper
                                                                                   : CompositorLink::noHelperHere),
          compositorApps(compositor, apps, [index = applications] { return index->current(); }, environment),
          compositorWindows(compositor, settings, helperInstaller(environment),
                            CompositorHelperInstaller::installable(environment), &documents, helperStanding(environment)),
          keepAbove(compositor, static_cast<int>(::getpid())),
          ownWindows(compositor, static_cast<int>(::getpid())), workspace(wayland ? static_cast<Workspace&>(compositorApps) : apps, sleep),
          windows(*x11, settings, &documents),
          accessibility(wayland ? static_cast<WindowAccessibility&>(compositorWindows) : windows),
          scripting(browserOptions(environment), workspace, accessibility, clock),
          randr(*x11), capture(*x11, workspace, randr, settings),
          waylandScreens(X11ScreenCapture::waylandReason), audio(AppInfo::nonEmpty(environment, "PULSE_SERVER")),
          screens(options.screens),
          compositorScreens(compositor, screens != nullptr && !x11->availability().available ? screens : static_cast<Displays*>(&randr)),
          session(bus, systemBus(), sessionBus(), static_cast<int>(::getpid()), ::getuid()), logins(bus, systemBus()),
          wifi(bus, systemBus()), location(bus, systemBus(), settings, std::string(AppInfo::applicationID())),
          activity(bus, systemBus(), sessionBus(), LinuxActivity::idleSourceFrom(environment)), power(bus, systemBus()) {
        // libsecret finds the session bus in the process's environment by itself; without one here
        // the keychain stays not available rather than reaching a bus that serves no desktop.
        if (sessionBus().connection.isConnected()) {
            keychain.emplace();
            // The desktop's settings belong to its session too; dconf tells of changes over it.
            appearance.emplace();
            // So do its calendars: Evolution Data Server's client libraries find the bus as libsecret does.
            events.emplace(options.calendarZone.empty() ? UserCalendar::zone() : options.calendarZone);
        }
    }

    const BusLink& systemBus() const { return buses.system(); }
    const BusLink& sessionBus() const { return buses.session(); }

    Settings& settings;
    AppInfo::Environment environment;
    UnavailablePlatform unavailable;
    // Destroyed in the reverse order: the back ends stop first, then the buses close (and QtDBus
    // lets go of them), then the bus thread is joined.
    BusThread bus;
    StandardBuses buses;
    XdgAutostart autostart;
    // The back ends, after the bus thread and the connections they use.
    LogindSleep sleep;
    std::unique_ptr<X11Connection> x11; // outlives the back ends that listen on it
    std::shared_ptr<DesktopAppIndex> applications;
    MimeAssociations associations;
    XdgOpener opener;
    DefaultWebBrowser webBrowser; // asked from the start, off the main thread
    // The documents other apps' windows show, from the desktop's recent files, for both window back ends.
    RecentDocuments documents;
    X11Workspace apps; // on Wayland it still starts apps and opens pages, seeing no window
    // On Wayland apps and windows come from our compositor helper instead.
    bool wayland;
    CompositorLink compositor;
    CompositorWorkspace compositorApps;
    CompositorWindows compositorWindows;
    CompositorKeepAbove keepAbove; // our own windows, through the helper
    CompositorOwnWindows ownWindows;
    SleepAwareWorkspace workspace;
    X11WindowAccessibility windows;
    WindowAccessibility& accessibility;
    SystemClock clock;
    ExtensionBrowserScripting scripting;
    RandRDisplays randr;
    X11ScreenCapture capture;
    UnavailableScreenCapture waylandScreens;
    PulseAudioSystem audio;
    Displays* screens; // the app's own screens, used where X11 cannot say
    // On Wayland the screens and their work areas come from the compositor helper's monitors,
    // else from what is used without it.
    CompositorDisplays compositorScreens;
    LogindSession session;
    LogindLogins logins;
    NetworkManagerWiFi wifi;
    GeoClueLocation location;
    LinuxActivity activity;
    UPowerSources power;
    std::optional<SecretServiceKeychain> keychain;
    std::optional<GnomeAppearance> appearance;
    std::optional<EdsEventStore> events;
};

LinuxPlatform::LinuxPlatform(Options options) : parts_(std::make_unique<Parts>(options)) {}

std::unique_ptr<QtSessionBusGuard> LinuxPlatform::guardQtSessionBus() {
    return std::make_unique<QtSessionBusGuard>(sessionAddress(AppInfo::processEnvironment()),
                                               StandardBuses::defaultDeadline);
}

LinuxPlatform::~LinuxPlatform() = default;

void LinuxPlatform::waitForFirstAnswers(std::chrono::milliseconds limit) const {
    // One deadline for all: the services are asked at once and answer side by side.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto left = [deadline] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    const Parts& parts = *parts_;
    parts.session.waitForFirstAnswer(left());
    parts.logins.waitForFirstAnswer(left());
    parts.wifi.waitForFirstAnswer(left());
    parts.location.waitForFirstAnswer(left());
    if (parts.events) {
        parts.events->waitForFirstAnswer(left());
    }
    if (parts.wayland) {
        parts.compositor.waitForFirstAnswer(left());
    }
}

void LinuxPlatform::stopReadingCalendars() {
    if (parts_->events) {
        parts_->events->stopReading();
    }
}

Platform LinuxPlatform::platform() {
    Parts& parts = *parts_;
    UnavailablePlatform& none = parts.unavailable;
    Keychain& keychain = parts.keychain ? static_cast<Keychain&>(*parts.keychain) : none.keychain();
    // The store itself says whether EDS answered: until the registry does, access is not determined;
    // where EDS is missing it is refused, as a desktop without calendars would have it.
    EventStore& events = parts.events ? static_cast<EventStore&>(*parts.events) : none.events();
    Appearance& appearance = parts.appearance && parts.appearance->availability().available
                                 ? static_cast<Appearance&>(*parts.appearance)
                                 : none.appearance();
    // In a Wayland session the screens come from the compositor helper's monitors; without it (or
    // without an X11 session) from the app's own Qt, when it gave them.
    Displays& displays = parts.wayland ? static_cast<Displays&>(parts.compositorScreens)
                         : parts.screens != nullptr && !parts.x11->availability().available ? *parts.screens
                                                                                            : static_cast<Displays&>(parts.randr);
    ScreenCapture& capture = X11Connection::waylandSession(parts.environment)
                                 ? static_cast<ScreenCapture&>(parts.waylandScreens)
                                 : static_cast<ScreenCapture&>(parts.capture);
    return Platform{parts.workspace, parts.session,  parts.activity, parts.accessibility, parts.logins,
                    parts.wifi,      parts.location, parts.audio,     displays,             parts.power,
                    parts.scripting, events,         keychain,        appearance,           capture};
}

LoginItems& LinuxPlatform::loginItems() { return parts_->autostart; }

void LinuxPlatform::keepOwnWindowAbove(const std::string& title) {
    if (parts_->wayland) {
        parts_->keepAbove.keepAbove(title);
    }
}

bool LinuxPlatform::placesOwnWindows() const {
    return parts_->wayland;
}

std::optional<Rect> LinuxPlatform::ownWindowFrame(const std::string& title) const {
    return parts_->wayland ? parts_->ownWindows.frame(title) : std::nullopt;
}

Subscription LinuxPlatform::watchOwnWindow(const std::string& title, Executor& executor,
                                           std::function<void(const Rect& frame)> callback) {
    if (!parts_->wayland) {
        return {};
    }
    return parts_->ownWindows.watch(title, executor, std::move(callback));
}

void LinuxPlatform::placeOwnWindow(const std::string& title, const Rect& frame) {
    if (parts_->wayland) {
        parts_->ownWindows.place(title, frame);
    }
}

const DesktopAppIndex& LinuxPlatform::applications() const { return *parts_->applications; }

std::vector<LinuxPlatform::RoleState> LinuxPlatform::roles() const {
    const Platform roles = const_cast<LinuxPlatform*>(this)->platform();
    return {
        {"workspace", roles.workspace.availability()},
        {"session", roles.session.availability()},
        {"activity", roles.activity.availability()},
        {"accessibility", roles.accessibility.availability()},
        {"logins", roles.logins.availability()},
        {"wifi", roles.wifi.availability()},
        {"location", roles.location.availability()},
        {"audio", roles.audio.availability()},
        {"displays", roles.displays.availability()},
        {"power", roles.power.availability()},
        // Our browser extension reports through our host; a browser without it reads as not permitted.
        {"scripting", roles.scripting.availability()},
        {"events", parts_->events ? roles.events.availability() : Availability::no(parts_->sessionBus().reason("session"))},
        {"keychain", parts_->keychain ? roles.keychain.availability()
                                      : Availability::no(parts_->sessionBus().reason("session"))},
        {"loginItems", parts_->autostart.availability()},
        {"appearance", parts_->appearance ? parts_->appearance->availability()
                                          : Availability::no(parts_->sessionBus().reason("session"))},
        {"screenCapture", roles.screenCapture.availability()},
    };
}

} // namespace ostrel
