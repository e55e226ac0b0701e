#include "platform/linux/wayland/CompositorLink.hpp"

#include "platform/Logs.hpp"
#include "platform/linux/dbus/BusNameHolder.hpp"
#include "platform/linux/wayland/CompositorHelperInstaller.hpp"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMetaType>
#include <QTimer>

#include <algorithm>
#include <set>
#include <utility>

namespace ostrel {

const QString CompositorLink::service = QStringLiteral("org.ostrel.Compositor1");
const QString CompositorLink::path = QStringLiteral("/org/ostrel/Compositor1");
const QString CompositorLink::interface = QStringLiteral("org.ostrel.Compositor1");
const QString CompositorLink::unknownWindowError = QStringLiteral("org.ostrel.Compositor1.Error.UnknownWindow");
const QString CompositorLink::invalidArgumentError = QStringLiteral("org.ostrel.Compositor1.Error.InvalidArgument");
const QString CompositorLink::accessDeniedError = QStringLiteral("org.ostrel.Compositor1.Error.AccessDenied");
const QString CompositorLink::kwinBridgeService = QStringLiteral("org.ostrel.KWinBridge1");

namespace {

const QString daemonService = QStringLiteral("org.freedesktop.DBus");
const QString daemonPath = QStringLiteral("/org/freedesktop/DBus");


// "aa{sv}" as its dictionaries; empty when the value is something else.
std::vector<QVariantMap> dictionaries(const QVariant& value) {
    std::vector<QVariantMap> maps;
    if (value.userType() != qMetaTypeId<QDBusArgument>()) {
        return maps;
    }
    const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
    if (argument.currentSignature() != QStringLiteral("aa{sv}")) {
        return maps;
    }
    argument.beginArray();
    while (!argument.atEnd()) {
        QVariantMap map;
        argument >> map;
        maps.push_back(std::move(map));
    }
    argument.endArray();
    return maps;
}

// One value of a dictionary if it holds exactly that D-Bus type.
template <class T>
std::optional<T> typed(const QVariantMap& values, const char* key) {
    const auto found = values.find(QString::fromLatin1(key));
    if (found == values.end() || found->userType() != qMetaTypeId<T>()) {
        return std::nullopt;
    }
    return found->value<T>();
}

std::vector<std::uint64_t> idList(const QVariant& value) {
    std::vector<std::uint64_t> ids;
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
        if (argument.currentSignature() != QStringLiteral("at")) {
            return ids;
        }
        argument.beginArray();
        while (!argument.atEnd()) {
            qulonglong id = 0;
            argument >> id;
            ids.push_back(id);
        }
        argument.endArray();
        return ids;
    }
    for (const qulonglong id : value.value<QList<qulonglong>>()) {
        ids.push_back(id);
    }
    return ids;
}

bool sameApp(const CompositorApp& app, const std::string& appID, int pid) { return app.appID == appID && app.pid == pid; }

} // namespace

const CompositorWindow* CompositorPicture::window(std::uint64_t id) const {
    const auto found = std::ranges::find(windows, id, &CompositorWindow::id);
    return found == windows.end() ? nullptr : &*found;
}

CompositorWindow* CompositorPicture::window(std::uint64_t id) {
    return const_cast<CompositorWindow*>(std::as_const(*this).window(id));
}

const CompositorApp* CompositorPicture::appOf(const CompositorWindow& window) const {
    const auto found = std::ranges::find_if(apps, [&](const CompositorApp& app) { return sameApp(app, window.appID, window.pid); });
    return found == apps.end() ? nullptr : &*found;
}

std::optional<CompositorWindow> CompositorLink::windowFrom(const QVariantMap& values) {
    const auto id = typed<qulonglong>(values, "id");
    const auto appID = typed<QString>(values, "app_id");
    const auto pid = typed<int>(values, "pid");
    const auto x = typed<int>(values, "x");
    const auto y = typed<int>(values, "y");
    const auto width = typed<int>(values, "width");
    const auto height = typed<int>(values, "height");
    if (!id || *id == 0 || !appID || appID->isEmpty() || !pid || !x || !y || !width || !height) {
        return std::nullopt;
    }
    CompositorWindow window;
    window.id = *id;
    window.appID = appID->toStdString();
    window.pid = std::max(0, *pid);
    window.title = typed<QString>(values, "title").value_or(QString()).toStdString();
    window.dialog = typed<QString>(values, "kind") == QStringLiteral("dialog");
    window.transient = typed<bool>(values, "transient").value_or(false);
    window.frame = Rect{double(*x), double(*y), double(*width), double(*height)};
    window.monitor = typed<int>(values, "monitor").value_or(-1);
    window.minimized = typed<bool>(values, "minimized").value_or(false);
    window.maximized = typed<bool>(values, "maximized").value_or(false);
    window.focused = typed<bool>(values, "focused").value_or(false);
    return window;
}

std::optional<CompositorApp> CompositorLink::appFrom(const QVariantMap& values) {
    const auto appID = typed<QString>(values, "app_id");
    const auto pid = typed<int>(values, "pid");
    if (!appID || appID->isEmpty() || !pid) {
        return std::nullopt;
    }
    CompositorApp app;
    app.appID = appID->toStdString();
    app.pid = std::max(0, *pid);
    if (const auto found = values.find(QStringLiteral("windows")); found != values.end()) {
        app.windows = idList(*found);
    }
    return app;
}

std::optional<CompositorMonitor> CompositorLink::monitorFrom(const QVariantMap& values) {
    const auto id = typed<int>(values, "id");
    int numbers[8] = {};
    const char* const keys[] = {"x", "y", "width", "height", "work_x", "work_y", "work_width", "work_height"};
    for (std::size_t index = 0; index < std::size(keys); ++index) {
        const auto number = typed<int>(values, keys[index]);
        if (!number) {
            return std::nullopt;
        }
        numbers[index] = *number;
    }
    if (!id || *id < 0 || numbers[2] <= 0 || numbers[3] <= 0 || numbers[6] <= 0 || numbers[7] <= 0) {
        return std::nullopt;
    }
    CompositorMonitor monitor;
    monitor.id = *id;
    monitor.frame = Rect{double(numbers[0]), double(numbers[1]), double(numbers[2]), double(numbers[3])};
    monitor.workArea = Rect{double(numbers[4]), double(numbers[5]), double(numbers[6]), double(numbers[7])};
    monitor.primary = typed<bool>(values, "primary").value_or(false);
    return monitor;
}

std::vector<CompositorMonitor> CompositorLink::monitorsFrom(const QVariant& value) { return monitorsFrom(dictionaries(value)); }

std::vector<CompositorMonitor> CompositorLink::monitorsFrom(const std::vector<QVariantMap>& dictionaries) {
    std::vector<CompositorMonitor> monitors;
    for (const QVariantMap& values : dictionaries) {
        if (auto monitor = monitorFrom(values)) {
            // One primary at most: the first the helper marked.
            if (monitor->primary && std::ranges::any_of(monitors, &CompositorMonitor::primary)) {
                monitor->primary = false;
            }
            monitors.push_back(*monitor);
        }
    }
    if (!monitors.empty() && std::ranges::none_of(monitors, &CompositorMonitor::primary)) {
        monitors.front().primary = true;
    }
    return monitors;
}

std::vector<CompositorChange> CompositorLink::difference(const CompositorPicture& before, const CompositorPicture& after) {
    using Kind = CompositorChange::Kind;
    std::vector<CompositorChange> changes;
    const auto has = [](const CompositorPicture& picture, const CompositorApp& app) {
        return std::ranges::any_of(picture.apps, [&](const CompositorApp& each) { return sameApp(each, app.appID, app.pid); });
    };
    // An app starts with its first window: told right after that window opened, listing the
    // windows told so far.
    std::vector<const CompositorApp*> started;
    std::set<std::uint64_t> told;
    const auto start = [&](const CompositorApp& app) {
        if (!has(before, app) && std::ranges::find(started, &app) == started.end()) {
            started.push_back(&app);
            CompositorApp starting = app;
            std::erase_if(starting.windows, [&](std::uint64_t id) { return !told.contains(id) && before.window(id) == nullptr; });
            changes.push_back({Kind::appStarted, std::move(starting), {}});
        }
    };
    for (auto it = after.windows.rbegin(); it != after.windows.rend(); ++it) { // bottom first: opened earlier
        if (before.window(it->id) == nullptr) {
            const CompositorApp* app = after.appOf(*it);
            told.insert(it->id);
            changes.push_back({Kind::windowOpened, app != nullptr ? *app : CompositorApp{it->appID, it->pid, {}}, *it});
            if (app != nullptr) {
                start(*app);
            }
        }
    }
    for (const CompositorApp& app : after.apps) { // one whose windows came from another app
        start(app);
    }
    for (const CompositorWindow& window : before.windows) {
        if (after.window(window.id) == nullptr) {
            const CompositorApp* app = before.appOf(window);
            changes.push_back({Kind::windowClosed, app != nullptr ? *app : CompositorApp{window.appID, window.pid, {}}, window});
        }
    }
    for (const CompositorApp& app : before.apps) {
        if (!has(after, app)) {
            changes.push_back({Kind::appQuit, app, {}});
        }
    }
    for (const CompositorWindow& window : after.windows) {
        const CompositorWindow* was = before.window(window.id);
        if (was == nullptr) {
            continue;
        }
        const CompositorApp* app = after.appOf(window);
        const CompositorApp owner = app != nullptr ? *app : CompositorApp{window.appID, window.pid, {}};
        if (was->frame != window.frame || was->maximized != window.maximized) {
            changes.push_back({Kind::windowMoved, owner, window});
        }
        if (was->minimized != window.minimized) {
            changes.push_back({window.minimized ? Kind::windowMinimized : Kind::windowRestored, owner, window});
        }
        if (was->title != window.title) {
            changes.push_back({Kind::windowRetitled, owner, window});
        }
    }
    if (before.monitors != after.monitors || before.monitorsServed != after.monitorsServed) {
        changes.push_back({Kind::monitorsChanged, {}, {}});
    }
    if (before.active != after.active) {
        const CompositorWindow* focused = after.window(after.active);
        CompositorChange change{Kind::windowFocused, {}, focused != nullptr ? *focused : CompositorWindow{}};
        if (focused != nullptr) {
            if (const CompositorApp* app = after.appOf(*focused)) {
                change.app = *app;
            }
        }
        changes.push_back(std::move(change));
    }
    return changes;
}

const std::string CompositorLink::absentHelper = "the compositor helper of ours does not run (turn window watching on)";
const std::string CompositorLink::noHelperHere = "this desktop does not let Ostrel see other windows";

CompositorLink::CompositorLink(BusThread& bus, BusLink session, int timeoutMs, std::string absentReason)
    : bus_(bus), session_(std::move(session)), timeoutMs_(timeoutMs), absentReason_(std::move(absentReason)) {
    if (!session_.connection.isConnected()) {
        state_ = Availability::no(session_.reason("session"));
        answeredOnce_ = true;
        return;
    }
    bus_.run([this] { start(); });
}

CompositorLink::~CompositorLink() {
    bus_.run([this] {
        listeners_.clear();
        calls_.reset();
        timers_.reset(); // its pending timers go with it
    });
}

void CompositorLink::start() {
    timers_ = std::make_unique<QObject>();
    calls_ = std::make_unique<BusCalls>(bus_, session_.connection, timeoutMs_.load());
    const char* const names[] = {"AppStarted",   "AppQuit",    "WindowOpened",    "WindowClosed",
                                 "WindowFocused", "WindowMoved", "WindowMinimized", "WindowRetitled",
                                 "MonitorsChanged"};
    for (const char* name : names) {
        listeners_.push_back(bus_.listen(session_.connection, service, path, interface, QString::fromLatin1(name),
                                         [this](const QDBusMessage& message) { signal(message); }));
    }
    listeners_.push_back(bus_.listen(session_.connection, daemonService, daemonPath, daemonService, QStringLiteral("NameOwnerChanged"),
                                     [this](const QDBusMessage& message) { ownerChanged(message); }));
    // GNOME Shell tells when our extension is turned off or on, or fails, whether or not it held
    // the name then: the listeners read how the helper stands again.
    listeners_.push_back(bus_.listen(session_.connection, QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                     QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("ExtensionStateChanged"),
                                     [this](const QDBusMessage& message) {
                                         if (message.arguments().value(0).toString() == QLatin1String(CompositorHelperInstaller::gnomeUUID)) {
                                             apply({{CompositorChange::Kind::availabilityChanged, {}, {}}}, picture(), std::nullopt);
                                         }
                                     }));
    load();
}

void CompositorLink::load() {
    calls_->clear();
    ++loads_; // a retry planned for an earlier load is not needed any more
    QDBusMessage describe = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Describe"));
    describe.setAutoStartService(false);
    calls_->send(describe, [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage) {
            if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
                reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")) {
                lose(heldByAnother().value_or(absentReason_));
            } else if (busTimedOut(reply)) {
                // A helper that stalled (stopped, swapped out) may answer later: asked again.
                retryLater();
                lose(heldByAnother().value_or("the compositor helper does not answer"));
            } else if (reply.errorName() == accessDeniedError) {
                // It serves the copy of Ostrel that installed it: this copy's installer, which runs
                // at every start while window watching is on, lists this one too. Asked again then.
                retryLater();
                lose(heldByAnother().value_or("the compositor helper serves another copy of Ostrel (turn window watching on from this one)"));
            } else {
                lose(heldByAnother().value_or("the compositor helper refused to describe itself: " + reply.errorMessage().toStdString()));
            }
            return;
        }
        const QVariantList arguments = reply.arguments();
        if (arguments.size() != 2 || arguments[0].userType() != QMetaType::UInt) {
            lose("the compositor helper answers in a form we do not read");
            return;
        }
        const std::uint32_t theirs = arguments[0].toUInt();
        if (theirs != version) {
            lose("the compositor helper speaks version " + std::to_string(theirs) + ", we read version " +
                 std::to_string(version));
            return;
        }
        const std::string helper = arguments[1].toString().toStdString();
        QDBusMessage state = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetState"));
        state.setAutoStartService(false);
        calls_->send(state, [this, helper](const QDBusMessage& reply) {
            const QVariantList arguments = reply.arguments();
            if (reply.type() != QDBusMessage::ReplyMessage || arguments.size() != 3) {
                retryLater();
                lose("the compositor helper did not give its apps and windows");
                return;
            }
            retryDelay_ = firstRetry;
            CompositorPicture after;
            for (const QVariantMap& values : dictionaries(arguments[0])) {
                if (auto app = appFrom(values)) {
                    after.apps.push_back(std::move(*app));
                }
            }
            for (const QVariantMap& values : dictionaries(arguments[1])) {
                if (auto window = windowFrom(values)) {
                    after.windows.push_back(std::move(*window));
                }
            }
            after.active = arguments[2].toULongLong();
            if (after.window(after.active) == nullptr) {
                after.active = 0;
            }
            loadMonitors(std::move(after), helper);
        });
    });
}

void CompositorLink::loadMonitors(CompositorPicture after, const std::string& helper) {
    QDBusMessage monitors = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetMonitors"));
    monitors.setAutoStartService(false);
    calls_->send(monitors, [this, helper, after = std::move(after)](const QDBusMessage& reply) mutable {
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
            after.monitors = monitorsFrom(reply.arguments()[0]);
            after.monitorsServed = true;
        } else {
            // A helper from before monitors were in the contract: apps and windows as before.
            platformLog().info("the compositor helper gives no monitors: %{public}s", reply.errorName().toStdString());
        }
        CompositorPicture before = picture();
        std::vector<CompositorChange> changes = difference(before, after);
        for (CompositorChange& change : changes) {
            change.fromState = true;
        }
        apply(std::move(changes), std::move(after), Availability::yes(helper));
    });
}

std::optional<std::string> CompositorLink::heldByAnother() const {
    // Which program holds a name is asked of the daemon, which answers at once.
    const int limit = std::min(timeoutMs_.load(), 1000);
    const auto held = [&](const QString& name, std::initializer_list<const char*> ours) -> std::optional<std::string> {
        const auto holder = BusNameHolder::of(session_.connection, name, limit);
        if (!holder || holder->runs(ours)) {
            return std::nullopt;
        }
        return "another program, " + holder->describe() + ", holds " + name.toStdString() +
               ", the name Ostrel's window helper needs: quit that program and the helper takes the name";
    };
    if (auto why = held(service, {"ostrel-kwin-bridge", "gnome-shell"})) {
        return why;
    }
    return held(kwinBridgeService, {"ostrel-kwin-bridge"});
}

void CompositorLink::retryLater() {
    // On the bus thread: the timer goes with timers_ when this goes. Each retry waits twice as
    // long as the one before, up to a limit, so that a helper that never answers costs little.
    const std::uint64_t load = loads_;
    QTimer::singleShot(retryDelay_, timers_.get(), [this, load] {
        if (loads_ == load) {
            this->load();
        }
    });
    retryDelay_ = std::min(retryDelay_ * 2, lastRetry);
}

void CompositorLink::lose(const std::string& reason) {
    platformLog().info("apps and windows through the compositor: %{public}s", reason);
    apply(difference(picture(), {}), {}, Availability::no(reason));
}

void CompositorLink::ownerChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() == 3 && arguments[0].toString() == kwinBridgeService) {
        // The KWin bridge's name changed hands: what keeps the helper away may have changed too.
        if (!availability().available) {
            load();
        }
        return;
    }
    if (arguments.size() != 3 || arguments[0].toString() != service) {
        return;
    }
    ++loads_; // a new owner, or none: what was planned for the old one is not
    retryDelay_ = firstRetry;
    if (arguments[2].toString().isEmpty()) {
        lose(heldByAnother().value_or(absentReason_));
    } else {
        load();
    }
}

namespace {

using SignalChanges = std::vector<CompositorChange>;

// The app a window is of; one the picture lacks stands as an app of that window alone.
CompositorApp appOfWindow(const CompositorPicture& picture, const CompositorWindow& window) {
    const CompositorApp* app = picture.appOf(window);
    return app != nullptr ? *app : CompositorApp{window.appID, window.pid, {}};
}

// Each signal of the contract, taken into the picture with the changes it makes. False when it
// changes nothing: a repeat, or a window or app the picture does not have.

bool takeAppStarted(const QVariantList& arguments, CompositorPicture& after, SignalChanges& changes) {
    const auto app = CompositorLink::appFrom(busValues::dictionary(arguments[0]));
    if (!app || after.appOf(CompositorWindow{.appID = app->appID, .pid = app->pid}) != nullptr) {
        return false;
    }
    after.apps.push_back(*app);
    changes.push_back({CompositorChange::Kind::appStarted, *app, {}});
    return true;
}

bool takeAppQuit(const QVariantList& arguments, CompositorPicture& after, SignalChanges& changes) {
    const std::string appID = arguments[0].toString().toStdString();
    const int pid = arguments[1].toInt();
    const auto found = std::ranges::find_if(after.apps, [&](const CompositorApp& app) { return sameApp(app, appID, pid); });
    if (found == after.apps.end()) {
        return false;
    }
    changes.push_back({CompositorChange::Kind::appQuit, *found, {}});
    after.apps.erase(found);
    return true;
}

bool takeWindowOpened(const QVariantList& arguments, CompositorPicture& after, SignalChanges& changes) {
    const auto window = CompositorLink::windowFrom(busValues::dictionary(arguments[0]));
    if (!window || after.window(window->id) != nullptr) {
        return false;
    }
    after.windows.insert(after.windows.begin(), *window);
    auto app = std::ranges::find_if(after.apps, [&](const CompositorApp& each) { return sameApp(each, window->appID, window->pid); });
    if (app == after.apps.end()) {
        // An app starts with its first window; its AppStarted follows (and finds it there).
        after.apps.push_back({window->appID, window->pid, {}});
        app = std::prev(after.apps.end());
        changes.push_back({CompositorChange::Kind::appStarted, *app, {}});
    }
    if (std::ranges::find(app->windows, window->id) == app->windows.end()) {
        app->windows.push_back(window->id);
    }
    changes.push_back({CompositorChange::Kind::windowOpened, *app, *window});
    return true;
}

bool takeWindowClosed(const QVariantList& arguments, CompositorPicture& after, SignalChanges& changes) {
    const std::uint64_t id = arguments[0].toULongLong();
    const auto found = std::ranges::find(after.windows, id, &CompositorWindow::id);
    if (found == after.windows.end()) {
        return false;
    }
    const CompositorWindow closed = *found;
    after.windows.erase(found);
    for (CompositorApp& app : after.apps) {
        std::erase(app.windows, id);
    }
    if (after.active == id) {
        after.active = 0;
    }
    changes.push_back({CompositorChange::Kind::windowClosed, appOfWindow(after, closed), closed});
    return true;
}

bool takeWindowFocused(const QVariantList& arguments, CompositorPicture& after, SignalChanges& changes) {
    const std::uint64_t id = arguments[0].toULongLong();
    if (id == after.active || (id != 0 && after.window(id) == nullptr)) {
        return false;
    }
    for (CompositorWindow& window : after.windows) {
        window.focused = window.id == id;
    }
    after.active = id;
    CompositorChange change{CompositorChange::Kind::windowFocused, {}, {}};
    if (id != 0) {
        // Focusing raises: the focused window is the top one.
        const auto found = std::ranges::find(after.windows, id, &CompositorWindow::id);
        std::rotate(after.windows.begin(), found, std::next(found));
        change.window = after.windows.front();
        change.app = appOfWindow(after, change.window);
    }
    changes.push_back(std::move(change));
    return true;
}

bool takeWindowMoved(const QVariantList& arguments, CompositorPicture& after, SignalChanges& changes) {
    CompositorWindow* window = after.window(arguments[0].toULongLong());
    if (window == nullptr) {
        return false;
    }
    window->frame = Rect{arguments[1].toDouble(), arguments[2].toDouble(), arguments[3].toDouble(), arguments[4].toDouble()};
    window->maximized = arguments[5].toBool();
    changes.push_back({CompositorChange::Kind::windowMoved, appOfWindow(after, *window), *window});
    return true;
}

bool takeWindowMinimized(const QVariantList& arguments, CompositorPicture& after, SignalChanges& changes) {
    using Kind = CompositorChange::Kind;
    CompositorWindow* window = after.window(arguments[0].toULongLong());
    if (window == nullptr || window->minimized == arguments[1].toBool()) {
        return false;
    }
    window->minimized = arguments[1].toBool();
    changes.push_back({window->minimized ? Kind::windowMinimized : Kind::windowRestored, appOfWindow(after, *window), *window});
    return true;
}

bool takeMonitorsChanged(const QVariantList& arguments, CompositorPicture& after, SignalChanges& changes) {
    after.monitors = CompositorLink::monitorsFrom(arguments[0]);
    after.monitorsServed = true;
    changes.push_back({CompositorChange::Kind::monitorsChanged, {}, {}});
    return true;
}

bool takeWindowRetitled(const QVariantList& arguments, CompositorPicture& after, SignalChanges& changes) {
    CompositorWindow* window = after.window(arguments[0].toULongLong());
    if (window == nullptr) {
        return false;
    }
    window->title = arguments[1].toString().toStdString();
    changes.push_back({CompositorChange::Kind::windowRetitled, appOfWindow(after, *window), *window});
    return true;
}

// The signals read, each with the number of arguments the contract gives it.
struct SignalReader {
    QLatin1String member;
    qsizetype arguments;
    bool (*take)(const QVariantList& arguments, CompositorPicture& after, SignalChanges& changes);
};

const SignalReader signalReaders[] = {
    {QLatin1String("AppStarted"), 1, &takeAppStarted},
    {QLatin1String("AppQuit"), 2, &takeAppQuit},
    {QLatin1String("WindowOpened"), 1, &takeWindowOpened},
    {QLatin1String("WindowClosed"), 1, &takeWindowClosed},
    {QLatin1String("WindowFocused"), 1, &takeWindowFocused},
    {QLatin1String("WindowMoved"), 6, &takeWindowMoved},
    {QLatin1String("WindowMinimized"), 2, &takeWindowMinimized},
    {QLatin1String("MonitorsChanged"), 1, &takeMonitorsChanged},
    {QLatin1String("WindowRetitled"), 2, &takeWindowRetitled},
};

} // namespace

void CompositorLink::signal(const QDBusMessage& message) {
    const QString name = message.member();
    const QVariantList arguments = message.arguments();
    CompositorPicture after = picture();
    std::vector<CompositorChange> changes;
    {
        std::lock_guard guard(lock_);
        if (!state_.available) {
            return; // the state read on its way holds this change
        }
    }
    const auto reader = std::ranges::find_if(signalReaders, [&](const SignalReader& each) {
        return name == each.member && arguments.size() == each.arguments;
    });
    if (reader == std::end(signalReaders)) {
        return; // of a shape we do not read: skipped, never guessed
    }
    if (!reader->take(arguments, after, changes)) {
        return;
    }
    apply(std::move(changes), std::move(after), std::nullopt);
}

void CompositorLink::apply(std::vector<CompositorChange> changes, CompositorPicture after, std::optional<Availability> state) {
    {
        std::lock_guard guard(lock_);
        picture_ = std::move(after);
        if (state) {
            if (*state != state_) {
                changes.push_back({CompositorChange::Kind::availabilityChanged, {}, {}});
            }
            state_ = std::move(*state);
            answeredOnce_ = true;
        }
    }
    answered_.notify_all();
    std::lock_guard guard(listenerLock_);
    for (const CompositorChange& change : changes) {
        for (const auto& [id, listener] : subscribers_) {
            listener(change);
        }
    }
}

Availability CompositorLink::availability() const {
    std::lock_guard guard(lock_);
    return state_;
}

void CompositorLink::waitForFirstAnswer(std::chrono::milliseconds limit) const {
    if (bus_.isCurrent()) {
        return;
    }
    std::unique_lock guard(lock_);
    answered_.wait_for(guard, limit, [this] { return answeredOnce_; });
}

CompositorPicture CompositorLink::picture() const {
    std::lock_guard guard(lock_);
    return picture_;
}

std::uint64_t CompositorLink::addListener(Listener listener) {
    std::lock_guard guard(listenerLock_);
    const std::uint64_t id = nextListener_++;
    subscribers_.emplace(id, std::move(listener));
    return id;
}

void CompositorLink::removeListener(std::uint64_t id) {
    std::lock_guard guard(listenerLock_);
    subscribers_.erase(id);
}

void CompositorLink::setTimeout(std::chrono::milliseconds timeout) {
    timeoutMs_ = static_cast<int>(std::clamp<std::int64_t>(timeout.count(), 1, 60000));
}

void CompositorLink::after(std::chrono::milliseconds delay, std::function<void()> task) {
    bus_.post([this, delay, task = std::move(task)]() mutable {
        if (!timers_) {
            return;
        }
        QTimer::singleShot(delay, timers_.get(), std::move(task));
    });
}

std::optional<CompositorWindow> CompositorLink::readWindow(std::uint64_t id) const {
    if (!session_.connection.isConnected() || !availability().available) {
        return std::nullopt;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetWindow"));
    message.setArguments({QVariant::fromValue(qulonglong(id))});
    message.setAutoStartService(false);
    const QDBusMessage reply = session_.connection.call(message, QDBus::Block, timeoutMs_.load());
    if (!busAnsweredOne(reply)) {
        return std::nullopt;
    }
    return windowFrom(busValues::dictionary(reply.arguments().constFirst()));
}

bool CompositorLink::act(const QString& method, std::uint64_t id, const QVariantList& more) const {
    if (!session_.connection.isConnected()) {
        throw CompositorError(session_.reason("session"));
    }
    if (const Availability state = availability(); !state.available) {
        throw CompositorError(state.reason);
    }
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    QVariantList arguments{QVariant::fromValue(qulonglong(id))};
    arguments.append(more);
    message.setArguments(arguments);
    message.setAutoStartService(false);
    const QDBusMessage reply = session_.connection.call(message, QDBus::Block, timeoutMs_.load());
    if (reply.type() != QDBusMessage::ReplyMessage) {
        throw CompositorError("the compositor helper refused " + method.toStdString() + ": " +
                              (reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()).toStdString());
    }
    if (!busAnsweredOne(reply) || reply.arguments().constFirst().userType() != QMetaType::Bool) {
        throw CompositorError("the compositor helper answered " + method.toStdString() + " in a form we do not read");
    }
    return reply.arguments().constFirst().toBool();
}

void CompositorLink::actLater(const QString& method, std::uint64_t id, std::function<void(std::optional<bool>)> done,
                              const QVariantList& more) {
    const auto answer = [done](std::optional<bool> value) {
        if (done) {
            done(value);
        }
    };
    if (!session_.connection.isConnected()) {
        answer(std::nullopt);
        return;
    }
    bus_.post([this, method, id, answer, more] {
        if (!calls_ || !availability().available) {
            answer(std::nullopt);
            return;
        }
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(QVariantList{QVariant::fromValue(qulonglong(id))} + more);
        message.setAutoStartService(false);
        calls_->send(message, [answer](const QDBusMessage& reply) {
            if (!busAnsweredOne(reply) || reply.arguments().constFirst().userType() != QMetaType::Bool) {
                answer(std::nullopt);
                return;
            }
            answer(reply.arguments().constFirst().toBool());
        });
    });
}

} // namespace ostrel
