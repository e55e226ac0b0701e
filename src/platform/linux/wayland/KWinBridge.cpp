/*
 * Stands in for a window helper on KWin. It serves org.ostrel.Compositor1 to admitted clients from
 * data that a KWin script sends over the bridge's own interface. start registers one virtual
 * object for every path and queues for the bridge name. The script's Hello and Report JSON are
 * turned into CompositorWindow values by take, and settle compares the old and new picture_ and
 * sends each change as a signal targeted at every admitted client. Calls that act on a window
 * become Requests. They are handed to the script as the reply to its pending NextRequest, and the
 * held caller gets its answer when the script's Answer arrives, the time limit expires, or the
 * script leaves the bus.
 */
#include "platform/linux/wayland/KWinBridge.hpp"

#include "core/foundation/Json.hpp"
#include "platform/Logs.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace ostrel {

// The bus name, object path and interface on which the KWin script talks to the bridge.
const QString KWinBridge::service = QStringLiteral("org.ostrel.KWinBridge1");
const QString KWinBridge::path = QStringLiteral("/org/ostrel/KWinBridge1");
const QString KWinBridge::interface = QStringLiteral("org.ostrel.KWinBridge1");

namespace {

// Error names the bridge sends back. The KWin service name is also the only owner allowed to send
// Hello, and it is where loadScript sends its calls.
const QString bridgeInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString bridgeNotTheScript = QStringLiteral("org.ostrel.KWinBridge1.Error.NotTheScript");
const QString bridgeKWinService = QStringLiteral("org.kde.KWin");

// A whole number of the script's JSON within bounds; nothing otherwise.
std::optional<int> scriptInteger(const json::Value& object, const char* key, int low, int high) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return std::nullopt;
    }
    const double value = found->get<double>();
    if (value != static_cast<double>(static_cast<long long>(value)) || value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// Only a JSON string counts; a number under the key gives nothing.
std::optional<std::string> scriptText(const json::Value& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// Only a JSON boolean counts; a missing key or any other type, such as the string "true", gives
// otherwise.
bool scriptFlag(const json::Value& object, const char* key, bool otherwise) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() ? found->get<bool>() : otherwise;
}

// The script's monitors ({"id", "x", ..., "work_height", "primary"} each) as the contract reads a
// helper's: the ones without what a monitor needs are skipped.
std::vector<CompositorMonitor> scriptMonitors(const json::Value& list) {
    // Each object becomes a map holding only the coordinates that pass the 16-bit range check. A
    // monitor without some of them is left for monitorsFrom to drop. A non-array gives an empty
    // list, and primary defaults to false.
    std::vector<QVariantMap> dictionaries;
    if (!list.is_array()) {
        return {};
    }
    for (const json::Value& monitor : list) {
        if (!monitor.is_object()) {
            continue;
        }
        QVariantMap values;
        for (const char* key : {"id", "x", "y", "width", "height", "work_x", "work_y", "work_width", "work_height"}) {
            if (const auto number = scriptInteger(monitor, key, -32768, 32767)) {
                values.insert(QString::fromLatin1(key), *number);
            }
        }
        values.insert(QStringLiteral("primary"), scriptFlag(monitor, "primary", false));
        dictionaries.push_back(std::move(values));
    }
    return CompositorLink::monitorsFrom(dictionaries);
}

// Only decoding errors are turned into nothing; callers treat nothing as a malformed message.
std::optional<json::Value> scriptJson(const std::string& text) {
    try {
        return json::parse(text);
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

// Both bounds are inclusive.
bool inBounds(int value, int low, int high) { return value >= low && value <= high; }

} // namespace

// Receives every message sent to the bridge's objects on the connection's thread.
class KWinBridge::Object final : public QDBusVirtualObject {
public:
    // The watchers live here, and the bridge's lambdas use this object as their context. Their
    // signals and timers therefore stop when the bridge destroys it.
    explicit Object(KWinBridge& owner) : owner_(owner) {}

    // No introspection data is offered for the bridge's paths.
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override { return owner_.handle(message); }

    // Watches for names leaving the bus: the greeted script and each admitted client.
    QDBusServiceWatcher watcher;
    QDBusServiceWatcher name; // the script's name, while the bridge waits for it

private:
    KWinBridge& owner_;
};

// The clients reader captures its own copy of the clients file path. Every contract call asks it
// who is admitted.
KWinBridge::KWinBridge(QDBusConnection bus, Options options)
    : bus_(std::move(bus)), options_(std::move(options)), clients_([file = options_.clients] { return CompositorClients::read(file); }),
      object_(std::make_unique<Object>(*this)) {
    // Registers the types that replies and signals put on the wire as aa{sv} and at.
    qDBusRegisterMetaType<QList<QVariantMap>>();
    qDBusRegisterMetaType<QList<qulonglong>>();
    object_->watcher.setConnection(bus_);
    object_->watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    // When the script leaves, all its windows are dropped. When a client leaves, its admission is
    // forgotten and it is no longer watched, so the watch list does not grow with past callers.
    QObject::connect(&object_->watcher, &QDBusServiceWatcher::serviceUnregistered, object_.get(), [this](const QString& name) {
        if (name == script_) {
            scriptGone();
        } else {
            clients_.forget(name);
            object_->watcher.removeWatchedService(name);
        }
    });
}

// Compositor1 is released only when this bridge owns it; the bridge name and the whole object tree
// at "/" are always released.
KWinBridge::~KWinBridge() {
    if (owning_) {
        bus_.unregisterService(CompositorLink::service);
    }
    bus_.unregisterService(service);
    bus_.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
}

KWinBridge::Start KWinBridge::start() {
    // SubPath delivers calls for every path under "/" to the object, and handle sorts them by path
    // and interface.
    if (!bus_.registerVirtualObject(QStringLiteral("/"), object_.get(), QDBusConnection::SubPath)) {
        return Start::failed;
    }
    // Followed before the request, so that a holder letting go at once is not missed.
    object_->name.setConnection(bus_);
    object_->name.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    object_->name.addWatchedService(service);
    QObject::connect(&object_->name, &QDBusServiceWatcher::serviceOwnerChanged, object_.get(),
                     [this](const QString&, const QString&, const QString& owner) {
                         // baseService is this connection's unique name. The callback fires only
                         // when the queued bridge name passes to this connection, and only if one
                         // was set.
                         if (owner == bus_.baseService() && acquired_) {
                             windowsLog().info("The KWin bridge got org.ostrel.KWinBridge1, which another connection held");
                             acquired_();
                         }
                     });
    // QueueService with DontAllowReplacement: when another connection holds the name, this one
    // waits in line and cannot take it by force. The owner watcher above reports when it arrives.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus_.interface()->registerService(service, QDBusConnectionInterface::QueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        return Start::failed;
    }
    switch (reply.value()) {
    case QDBusConnectionInterface::ServiceRegistered:
        return Start::serving;
    case QDBusConnectionInterface::ServiceQueued:
        return Start::queued;
    case QDBusConnectionInterface::ServiceNotRegistered:
        break;
    }
    return Start::failed;
}

// XDG_DATA_HOME is used first and $HOME/.local/share second. Example: HOME=/h with no
// XDG_DATA_HOME gives /h/.local/share/kwin/scripts/<scriptID>. With neither variable set, the
// result is an empty path.
std::filesystem::path KWinBridge::installedScript(const AppInfo::Environment& environment) {
    std::filesystem::path data;
    if (const auto home = AppInfo::nonEmpty(environment, "XDG_DATA_HOME")) {
        data = *home;
    } else if (const auto home = AppInfo::nonEmpty(environment, "HOME")) {
        data = std::filesystem::path(*home) / ".local/share";
    }
    return data.empty() ? std::filesystem::path() : data / "kwin/scripts" / scriptID;
}

std::optional<std::string> KWinBridge::loadScript(const QDBusConnection& bus, const std::filesystem::path& mainScript) {
    const QString scripting = QStringLiteral("org.kde.kwin.Scripting");
    // Each step is a blocking call to KWin's Scripting object with a 5-second limit.
    const auto ask = [&](const QString& method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(bridgeKWinService, QStringLiteral("/Scripting"), scripting, method);
        call.setArguments(arguments);
        return bus.call(call, QDBus::Block, 5000);
    };
    const QString id = QString::fromLatin1(scriptID);
    // A copy KWin loaded earlier (at its start, from kwinrc) goes first: the fresh one greets us.
    const QDBusMessage loaded = ask(QStringLiteral("isScriptLoaded"), {id});
    // An error reply or a time-out stops here, before anything is unloaded.
    if (loaded.type() != QDBusMessage::ReplyMessage) {
        return "KWin's scripting does not answer: " + loaded.errorMessage().toStdString();
    }
    if (loaded.arguments().value(0).toBool()) {
        // The result of unloadScript is not checked; loadScript below fails on its own if the old
        // copy stays.
        ask(QStringLiteral("unloadScript"), {id});
    }
    const QDBusMessage number = ask(QStringLiteral("loadScript"), {QString::fromStdString(mainScript.string()), id});
    // loadScript replies with a script number, and a negative one means KWin refused the file.
    if (number.type() != QDBusMessage::ReplyMessage || number.arguments().value(0).toInt() < 0) {
        return "KWin did not load the script " + mainScript.string() + " " + number.errorMessage().toStdString();
    }
    // start is asked so that the script just loaded begins to run.
    const QDBusMessage started = ask(QStringLiteral("start"), {});
    if (started.type() != QDBusMessage::ReplyMessage) {
        return "KWin did not start its scripts: " + started.errorMessage().toStdString();
    }
    return std::nullopt;
}

// Only method calls are handled, and only on the two interfaces at their own paths. Everything
// else returns false as unhandled.
bool KWinBridge::handle(const QDBusMessage& message) {
    if (message.type() != QDBusMessage::MethodCallMessage) {
        return false;
    }
    if (message.path() == CompositorLink::path && message.interface() == CompositorLink::interface) {
        contract(message);
        return true;
    }
    if (message.path() == path && message.interface() == interface) {
        fromScript(message);
        return true;
    }
    return false;
}

// ---- org.ostrel.Compositor1 ----

void KWinBridge::contract(const QDBusMessage& call) {
    const QString method = call.member();
    const QString signature = call.signature();
    const auto refuse = [&](const QString& error, const QString& text) { bus_.send(call.createErrorReply(error, text)); };
    const QString caller = call.service();
    // The admitted list is taken before allows, which may admit the caller. Comparing the two
    // shows whether the caller is new, so each client is watched once.
    const std::vector<QString> before = clients_.admitted();
    const bool known = std::ranges::find(before, caller) != before.end();
    if (!clients_.allows(bus_, caller)) {
        refuse(CompositorClients::accessDenied, QStringLiteral("org.ostrel.Compositor1 serves only Ostrel"));
        return;
    }
    if (!known) {
        object_->watcher.addWatchedService(caller); // forgotten when it leaves
    }
    if (method == QStringLiteral("GetMonitors")) {
        if (!signature.isEmpty()) {
            refuse(bridgeInvalidArgs, QStringLiteral("GetMonitors takes nothing"));
            return;
        }
        bus_.send(call.createReply(QVariantList{QVariant::fromValue(monitorValues())}));
        return;
    }
    if (method == QStringLiteral("Describe") || method == QStringLiteral("GetState")) {
        if (!signature.isEmpty()) {
            refuse(bridgeInvalidArgs, method + QStringLiteral(" takes nothing"));
            return;
        }
        if (method == QStringLiteral("Describe")) {
            const std::string helper = "ostrel-kwin-bridge on " + (compositor_.empty() ? std::string("KWin") : compositor_);
            // Describe replies with the contract version as a uint32 and a helper name that
            // includes the compositor the script reported.
            bus_.send(call.createReply({QVariant::fromValue(uint(CompositorLink::version)), QString::fromStdString(helper)}));
            return;
        }
        // GetState replies with (aa{sv} apps, aa{sv} windows, t active id), all built from
        // picture_.
        QList<QVariantMap> apps;
        for (const CompositorApp& app : picture_.apps) {
            QList<qulonglong> ids(app.windows.begin(), app.windows.end());
            apps.push_back({{QStringLiteral("app_id"), QString::fromStdString(app.appID)},
                            {QStringLiteral("pid"), app.pid},
                            {QStringLiteral("windows"), QVariant::fromValue(ids)}});
        }
        QList<QVariantMap> windows;
        for (const CompositorWindow& window : picture_.windows) {
            windows.push_back(valuesOf(window));
        }
        bus_.send(call.createReply({QVariant::fromValue(apps), QVariant::fromValue(windows), QVariant::fromValue(qulonglong(picture_.active))}));
        return;
    }
    const bool moving = method == QStringLiteral("MoveResize");
    const bool served = moving || method == QStringLiteral("GetWindow") || method == QStringLiteral("Activate") ||
                       method == QStringLiteral("Minimize") || method == QStringLiteral("Unminimize") || method == QStringLiteral("Close") ||
                       method == QStringLiteral("KeepAbove");
    if (!served) {
        refuse(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("no method ") + method);
        return;
    }
    // Each action takes the window id (t); MoveResize also takes x, y, width and height (iiii).
    const QString expected = moving ? QStringLiteral("tiiii") : QStringLiteral("t");
    if (signature != expected) {
        refuse(bridgeInvalidArgs, QStringLiteral("expected arguments of type %1").arg(expected));
        return;
    }
    const QVariantList arguments = call.arguments();
    const std::uint64_t id = arguments[0].toULongLong();
    // Only windows in picture_ can be acted on; an id the bridge never issued or already dropped
    // is refused.
    const CompositorWindow* window = picture_.window(id);
    if (window == nullptr) {
        refuse(CompositorLink::unknownWindowError, QStringLiteral("no window %1 is served").arg(id));
        return;
    }
    if (method == QStringLiteral("GetWindow")) {
        bus_.send(call.createReply(QVariantList{QVariant(valuesOf(*window))}));
        return;
    }
    Request request;
    request.method = method;
    request.window = id;
    if (moving) {
        request.x = arguments[1].toInt();
        request.y = arguments[2].toInt();
        request.width = arguments[3].toInt();
        request.height = arguments[4].toInt();
        // Position must lie in the signed 16-bit range, and size must be from 1 to 32767.
        if (!inBounds(request.x, -32768, 32767) || !inBounds(request.y, -32768, 32767) || !inBounds(request.width, 1, 32767) ||
            !inBounds(request.height, 1, 32767)) {
            refuse(CompositorLink::invalidArgumentError, QStringLiteral("a frame out of bounds"));
            return;
        }
        // take gives every window it adds an entry in extras_, and a closing removes both, so at()
        // finds one for any window in picture_.
        const Extra& extra = extras_.at(id);
        // A window that cannot be resized still accepts a move with its current size. Example: a
        // frame of 800×600 with a request of 800×600 is queued, while 801×600 is answered false at
        // once.
        if (!extra.resizable && (request.width != int(window->frame.width) || request.height != int(window->frame.height))) {
            bus_.send(call.createReply(QVariantList{QVariant(false)}));
            return;
        }
    }
    if (method == QStringLiteral("Close") && !extras_.at(id).closable) {
        bus_.send(call.createReply(QVariantList{QVariant(false)}));
        return;
    }
    // A delayed reply stops Qt from answering the call when this returns. finish or scriptGone
    // sends the answer later.
    QDBusMessage held = call;
    held.setDelayedReply(true);
    request.call = held;
    queue(std::move(request));
}

// ---- The script's side ----

void KWinBridge::fromScript(const QDBusMessage& call) {
    const QString method = call.member();
    const QString signature = call.signature();
    // The first argument as text, empty when there is none; it is used only where the signature is
    // "s".
    const std::string argument = call.arguments().value(0).toString().toStdString();
    if (method == QStringLiteral("Hello") && signature == QStringLiteral("s")) {
        // Only KWin speaks for the script: anyone else on the bus could make windows up.
        const QDBusReply<QString> kwin = bus_.interface()->serviceOwner(bridgeKWinService);
        if (!kwin.isValid() || kwin.value() != call.service()) {
            bus_.send(call.createErrorReply(bridgeNotTheScript, QStringLiteral("only KWin's script greets the bridge")));
            return;
        }
        hello(call, argument);
        return;
    }
    if (script_.isEmpty() || call.service() != script_) {
        bus_.send(call.createErrorReply(bridgeNotTheScript, QStringLiteral("only the script that greeted the bridge reports to it")));
        return;
    }
    if (method == QStringLiteral("Report") && signature == QStringLiteral("s")) {
        report(argument);
        bus_.send(call.createReply());
    } else if (method == QStringLiteral("Answer") && signature == QStringLiteral("s")) {
        answer(argument);
        bus_.send(call.createReply());
    } else if (method == QStringLiteral("NextRequest") && (signature.isEmpty() || signature == QStringLiteral("s"))) {
        nextRequest(call, argument);
    } else {
        bus_.send(call.createErrorReply(bridgeInvalidArgs, QStringLiteral("no such call of the script, or wrong arguments")));
    }
}

// Replaces the whole picture with the greeting's windows and monitors, then claims Compositor1 if
// it is not already owned.
void KWinBridge::hello(const QDBusMessage& call, const std::string& json) {
    const auto greeting = scriptJson(json);
    if (!greeting || !greeting->is_object()) {
        bus_.send(call.createErrorReply(bridgeInvalidArgs, QStringLiteral("the greeting is not a JSON object")));
        return;
    }
    // A script loaded afresh greets again: what the earlier one served has gone with it.
    if (!script_.isEmpty()) {
        object_->watcher.removeWatchedService(script_);
    }
    script_ = call.service();
    object_->watcher.addWatchedService(script_);
    // The name the script gives for the compositor, shown by Describe; "KWin" when it gives none.
    compositor_ = scriptText(*greeting, "compositor").value_or("KWin");
    CompositorPicture after;
    // Emptying extras_ first means idOf finds no old key, so each greeted window gets a fresh id
    // from nextWindow_, which keeps counting. Ids from an earlier script are therefore never
    // reused.
    extras_.clear();
    if (const auto windows = greeting->find("windows"); windows != greeting->end() && windows->is_array()) {
        for (const json::Value& window : *windows) {
            take(after, window.dump());
        }
    }
    if (const auto monitors = greeting->find("monitors"); monitors != greeting->end()) {
        after.monitors = scriptMonitors(*monitors);
    }
    // Monitors count as served after any greeting, even one without a monitors entry.
    after.monitorsServed = true;
    // The script names the active window by its key; an unknown or missing key means no active
    // window (0).
    after.active = idOf(scriptText(*greeting, "active").value_or("")).value_or(0);
    for (CompositorWindow& window : after.windows) {
        window.focused = window.id == after.active;
    }
    // Comparing with the previous picture announces as closed every window the new script did not
    // list.
    settle(std::move(after));
    bus_.send(call.createReply());
    // A failed claim is tried again on the next Hello.
    if (!owning_) {
        owning_ = bus_.registerService(CompositorLink::service);
        if (!owning_) {
            windowsLog().error("The KWin bridge could not own org.ostrel.Compositor1: another helper has it");
        }
    }
    windowsLog().info("KWin's script greeted the bridge (%{public}s)", compositor_);
}

// Each event is applied to its own copy of picture_ and settled before the next one, so signals
// follow the order of the events. An event that is not an object, carries an unusable window or
// closed key, or has no known kind changes nothing.
void KWinBridge::report(const std::string& json) {
    const auto events = scriptJson(json);
    if (!events || !events->is_array()) {
        windowsLog().error("The KWin script sent a report that is not a list of events");
        return;
    }
    for (const json::Value& event : *events) {
        if (!event.is_object()) {
            continue;
        }
        CompositorPicture after = picture_;
        if (const auto window = event.find("window"); window != event.end()) {
            // A window lacking required fields is skipped along with its event, and the picture
            // stays as it was.
            if (!take(after, window->dump())) {
                windowsLog().error("The KWin script described a window without what the contract needs");
                continue;
            }
        } else if (const auto closed = scriptText(event, "closed")) {
            const auto id = idOf(*closed);
            if (!id) {
                continue;
            }
            // A closed window leaves picture_, its app (an app with no windows left is dropped,
            // which the comparison reports as AppQuit), the active slot, and extras_.
            std::erase_if(after.windows, [&](const CompositorWindow& each) { return each.id == *id; });
            for (CompositorApp& app : after.apps) {
                std::erase(app.windows, *id);
            }
            std::erase_if(after.apps, [](const CompositorApp& app) { return app.windows.empty(); });
            if (after.active == *id) {
                after.active = 0;
            }
            extras_.erase(*id);
        } else if (const auto focused = scriptText(event, "focused")) {
            after.active = idOf(*focused).value_or(0);
        } else if (const auto monitors = event.find("monitors"); monitors != event.end()) {
            after.monitors = scriptMonitors(*monitors);
        } else {
            continue;
        }
        // The focused flags are rebuilt from active after every kind of event, so they never
        // disagree with it.
        for (CompositorWindow& window : after.windows) {
            window.focused = window.id == after.active;
        }
        settle(std::move(after));
    }
}

// Adds or replaces one window from its JSON. Key, app id, pid, position and size are required, the
// last two within four times the 16-bit range. Returns false and leaves picture unchanged when any
// is missing.
bool KWinBridge::take(CompositorPicture& picture, const std::string& json) {
    const auto parsed = scriptJson(json);
    if (!parsed || !parsed->is_object()) {
        return false;
    }
    const json::Value& values = *parsed;
    const auto key = scriptText(values, "key");
    const auto appID = scriptText(values, "app_id");
    const auto pid = scriptInteger(values, "pid", 0, std::numeric_limits<int>::max());
    const auto x = scriptInteger(values, "x", -32768 * 4, 32767 * 4);
    const auto y = scriptInteger(values, "y", -32768 * 4, 32767 * 4);
    const auto width = scriptInteger(values, "width", 0, 32767 * 4);
    const auto height = scriptInteger(values, "height", 0, 32767 * 4);
    if (!key || key->empty() || !appID || appID->empty() || !pid || !x || !y || !width || !height) {
        return false;
    }
    // The script identifies windows by key. A key not yet seen gets the next id, and only then is
    // the key recorded, so a known window keeps both.
    std::uint64_t id = idOf(*key).value_or(0);
    if (id == 0) {
        id = nextWindow_++;
        extras_[id].key = *key;
    }
    Extra& extra = extras_[id];
    // Stacking defaults to 0; resizable and closable default to true.
    extra.stacking = scriptInteger(values, "stacking", std::numeric_limits<int>::min(), std::numeric_limits<int>::max()).value_or(0);
    extra.resizable = scriptFlag(values, "resizable", true);
    extra.closable = scriptFlag(values, "closable", true);

    CompositorWindow window;
    window.id = id;
    window.appID = *appID;
    window.pid = *pid;
    window.title = scriptText(values, "title").value_or("");
    window.dialog = scriptText(values, "kind") == "dialog";
    window.transient = scriptFlag(values, "transient", false);
    window.frame = Rect{double(*x), double(*y), double(*width), double(*height)};
    window.monitor = scriptInteger(values, "monitor", -1, 1024).value_or(-1);
    window.minimized = scriptFlag(values, "minimized", false);
    window.maximized = scriptFlag(values, "maximized", false);
    // Focus follows picture's active id.
    window.focused = id == picture.active;

    // A window whose app changed (its app id came late) leaves its old app first.
    if (const CompositorWindow* was = picture.window(id); was != nullptr && (was->appID != window.appID || was->pid != window.pid)) {
        for (CompositorApp& app : picture.apps) {
            std::erase(app.windows, id);
        }
        std::erase_if(picture.apps, [](const CompositorApp& app) { return app.windows.empty(); });
    }
    // The old copy is removed before the new one is appended, so each id appears once; sorting
    // then places it among the others.
    std::erase_if(picture.windows, [&](const CompositorWindow& each) { return each.id == id; });
    picture.windows.push_back(window);
    // Top first, as KWin stacks them; the order among equals stays as it was.
    std::ranges::stable_sort(picture.windows, [&](const CompositorWindow& a, const CompositorWindow& b) {
        return extras_[a.id].stacking > extras_[b.id].stacking;
    });
    CompositorApp* app = nullptr;
    for (CompositorApp& each : picture.apps) {
        if (each.appID == window.appID && each.pid == window.pid) {
            app = &each;
        }
    }
    if (app == nullptr) {
        picture.apps.push_back({window.appID, window.pid, {}});
        app = &picture.apps.back();
    }
    // An id is listed once per app, however often the window is reported.
    if (std::ranges::find(app->windows, id) == app->windows.end()) {
        app->windows.push_back(id);
    }
    return true;
}

// The difference is taken before picture_ is replaced, and the changes are announced in the order
// difference returns them.
void KWinBridge::settle(CompositorPicture after) {
    const std::vector<CompositorChange> changes = CompositorLink::difference(picture_, after);
    picture_ = std::move(after);
    for (const CompositorChange& change : changes) {
        announce(change);
    }
}

void KWinBridge::announce(const CompositorChange& change) {
    using Kind = CompositorChange::Kind;
    // To each admitted connection alone: a window's title is no one else's business.
    const std::vector<QString> admitted = clients_.admitted();
    // One targeted signal is sent to each admitted peer, so connections that are not admitted
    // never receive window data.
    const auto send = [&](const char* name, const QVariantList& arguments) {
        for (const QString& peer : admitted) {
            QDBusMessage signal = QDBusMessage::createTargetedSignal(peer, CompositorLink::path, CompositorLink::interface, QString::fromLatin1(name));
            signal.setArguments(arguments);
            bus_.send(signal);
        }
    };
    const CompositorWindow& window = change.window;
    const QVariant id = QVariant::fromValue(qulonglong(window.id));
    switch (change.kind) {
    case Kind::appStarted: {
        // Sent after its first window's WindowOpened, listing it: an app starts with a window.
        QList<qulonglong> windows;
        for (const std::uint64_t each : change.app.windows) {
            windows.push_back(each);
        }
        send("AppStarted", {QVariantMap{{QStringLiteral("app_id"), QString::fromStdString(change.app.appID)},
                                        {QStringLiteral("pid"), change.app.pid},
                                        {QStringLiteral("windows"), QVariant::fromValue(windows)}}});
        break;
    }
    case Kind::appQuit:
        send("AppQuit", {QString::fromStdString(change.app.appID), change.app.pid});
        break;
    case Kind::windowOpened:
        send("WindowOpened", {valuesOf(window)});
        break;
    case Kind::windowClosed:
        send("WindowClosed", {id});
        break;
    case Kind::windowFocused:
        send("WindowFocused", {id});
        break;
    case Kind::windowMoved:
        send("WindowMoved", {id, int(window.frame.x), int(window.frame.y), int(window.frame.width), int(window.frame.height),
                             window.maximized});
        break;
    case Kind::windowMinimized:
    case Kind::windowRestored:
        // Minimizing and restoring share one signal, whose boolean says which it was.
        send("WindowMinimized", {id, change.kind == Kind::windowMinimized});
        break;
    case Kind::windowRetitled:
        send("WindowRetitled", {id, QString::fromStdString(window.title)});
        break;
    case Kind::monitorsChanged:
        send("MonitorsChanged", {QVariant::fromValue(monitorValues())});
        break;
    // No signal is sent for availability.
    case Kind::availabilityChanged:
        break;
    }
}

// Uses the same keys and integer rounding that scriptMonitors reads, so GetMonitors and
// MonitorsChanged report what the script sent.
QList<QVariantMap> KWinBridge::monitorValues() const {
    QList<QVariantMap> values;
    for (const CompositorMonitor& monitor : picture_.monitors) {
        values.push_back({{QStringLiteral("id"), monitor.id},
                          {QStringLiteral("x"), int(monitor.frame.x)},
                          {QStringLiteral("y"), int(monitor.frame.y)},
                          {QStringLiteral("width"), int(monitor.frame.width)},
                          {QStringLiteral("height"), int(monitor.frame.height)},
                          {QStringLiteral("work_x"), int(monitor.workArea.x)},
                          {QStringLiteral("work_y"), int(monitor.workArea.y)},
                          {QStringLiteral("work_width"), int(monitor.workArea.width)},
                          {QStringLiteral("work_height"), int(monitor.workArea.height)},
                          {QStringLiteral("primary"), monitor.primary}});
    }
    return values;
}

// Focus is computed from picture_.active, not from the window's stored flag.
QVariantMap KWinBridge::valuesOf(const CompositorWindow& window) const {
    return {{QStringLiteral("id"), QVariant::fromValue(qulonglong(window.id))},
            {QStringLiteral("app_id"), QString::fromStdString(window.appID)},
            {QStringLiteral("pid"), window.pid},
            {QStringLiteral("title"), QString::fromStdString(window.title)},
            {QStringLiteral("kind"), window.dialog ? QStringLiteral("dialog") : QStringLiteral("normal")},
            {QStringLiteral("transient"), window.transient},
            {QStringLiteral("x"), int(window.frame.x)},
            {QStringLiteral("y"), int(window.frame.y)},
            {QStringLiteral("width"), int(window.frame.width)},
            {QStringLiteral("height"), int(window.frame.height)},
            {QStringLiteral("monitor"), window.monitor},
            {QStringLiteral("minimized"), window.minimized},
            {QStringLiteral("maximized"), window.maximized},
            {QStringLiteral("focused"), window.id == picture_.active}};
}

// A linear search of the keys in extras_. An empty key never matches, so a missing "active" or
// "focused" key gives nothing.
std::optional<std::uint64_t> KWinBridge::idOf(const std::string& key) const {
    if (key.empty()) {
        return std::nullopt;
    }
    for (const auto& [id, extra] : extras_) {
        if (extra.key == key) {
            return id;
        }
    }
    return std::nullopt;
}

// The empty picture is settled while Compositor1 is still owned, so admitted clients get a close
// or quit signal for everything before the name goes. Every held caller is then answered false.
// The held NextRequest is dropped without a reply, because its sender has left.
void KWinBridge::scriptGone() {
    windowsLog().info("KWin's script left the bus: every app it served has quit");
    object_->watcher.removeWatchedService(script_);
    script_.clear();
    settle({});
    extras_.clear();
    if (owning_) {
        bus_.unregisterService(CompositorLink::service);
        owning_ = false;
    }
    for (Request& request : queued_) {
        bus_.send(request.call.createReply(QVariantList{QVariant(false)}));
    }
    queued_.clear();
    for (auto& [number, request] : handed_) {
        bus_.send(request.call.createReply(QVariantList{QVariant(false)}));
    }
    handed_.clear();
    waiting_.reset();
}

// ---- Requests for the script ----

void KWinBridge::queue(Request request) {
    request.number = nextRequest_++;
    const std::uint64_t number = request.number;
    queued_.push_back(std::move(request));
    // A script that never takes or answers it leaves the caller with "not done", not waiting.
    QTimer::singleShot(options_.requestLimit, object_.get(), [this, number] {
        const bool waitingHere = std::ranges::any_of(queued_, [&](const Request& r) { return r.number == number; }) ||
                                 handed_.contains(number);
        if (waitingHere) {
            windowsLog().error("KWin's script did not carry out a request in time");
            finish(number, false);
        }
    });
    hand();
}

// Hands over at most one request, and only while the script has a NextRequest held. A request
// whose window has closed is answered false, and the next one is tried instead.
void KWinBridge::hand() {
    if (!waiting_ || queued_.empty()) {
        return;
    }
    Request request = std::move(queued_.front());
    queued_.pop_front();
    const auto extra = extras_.find(request.window);
    if (extra == extras_.end()) {
        // The window closed while the request waited.
        bus_.send(request.call.createReply(QVariantList{QVariant(false)}));
        hand();
        return;
    }
    // The script is sent the window's key rather than the bridge's id, because keys are what it
    // knows windows by.
    json::Value asked = {{"request", request.number}, {"method", request.method.toStdString()}, {"key", extra->second.key},
                         {"x", request.x}, {"y", request.y}, {"width", request.width}, {"height", request.height}};
    // Answers the held NextRequest with the request. The request then waits in handed_ until the
    // script's Answer or its timer.
    bus_.send(waiting_->createReply(QVariantList{QString::fromStdString(asked.dump())}));
    waiting_.reset();
    handed_.emplace(request.number, std::move(request));
}

// Holds the script's long poll until a request can be handed to it or the hold runs out. In either
// case the call gets one reply.
void KWinBridge::nextRequest(const QDBusMessage& call, const std::string& json) {
    const QString nothing = QStringLiteral("{\"request\":0}");
    if (waiting_) {
        // A newer call replaces one the script gave up on.
        bus_.send(waiting_->createReply(QVariantList{nothing}));
        waiting_.reset();
    }
    // The script says when it asked: a call that waited in the bridge's queue while the bridge was
    // stopped may be one KWin has given up on, and a request handed to it would be lost. It is held
    // only for what is left of the idle time, and one with nothing left is answered at once.
    std::chrono::milliseconds hold = options_.idleAnswer;
    if (const auto asked = scriptJson(json); asked && asked->is_object()) {
        if (const auto sent = asked->find("sent"); sent != asked->end() && sent->is_number()) {
            const double now = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch()).count());
            // Example: with idleAnswer at 25000 ms, a call sent 3000 ms ago is held for 22000 ms,
            // and one sent 30000 ms ago is answered at once. A sent time in the future clamps to
            // an age of 0, which gives the full hold.
            const double age = std::max(0.0, now - sent->get<double>());
            hold = age >= double(options_.idleAnswer.count()) ? std::chrono::milliseconds(0)
                                                              : options_.idleAnswer - std::chrono::milliseconds(std::int64_t(age));
        }
    }
    if (hold <= std::chrono::milliseconds(0)) {
        bus_.send(call.createReply(QVariantList{nothing}));
        return;
    }
    QDBusMessage held = call;
    held.setDelayedReply(true);
    waiting_ = held;
    // The number ties this timer to this held call, so a timer left from an earlier call cannot
    // answer a newer one.
    const std::uint64_t number = ++waitingNumber_;
    QTimer::singleShot(hold, object_.get(), [this, number, nothing] {
        if (waiting_ && waitingNumber_ == number) {
            bus_.send(waiting_->createReply(QVariantList{nothing}));
            waiting_.reset();
        }
    });
    // A request already queued is handed over at once, rather than when the next one arrives.
    hand();
}

// Malformed answers and answers without an unsigned request number are ignored; a missing done
// counts as not done.
void KWinBridge::answer(const std::string& json) {
    const auto answered = scriptJson(json);
    if (!answered || !answered->is_object()) {
        return;
    }
    const auto number = answered->find("request");
    if (number == answered->end() || !number->is_number_unsigned()) {
        return;
    }
    finish(number->get<std::uint64_t>(), scriptFlag(*answered, "done", false));
}

// A handed request is looked for first, then a queued one. A number found in neither, such as one
// already answered by its timer, is ignored, so each caller gets one reply.
void KWinBridge::finish(std::uint64_t number, bool done) {
    if (const auto handed = handed_.find(number); handed != handed_.end()) {
        bus_.send(handed->second.call.createReply(QVariantList{QVariant(done)}));
        handed_.erase(handed);
        return;
    }
    const auto queued = std::ranges::find(queued_, number, &Request::number);
    if (queued != queued_.end()) {
        bus_.send(queued->call.createReply(QVariantList{QVariant(done)}));
        queued_.erase(queued);
    }
}

} // namespace ostrel
