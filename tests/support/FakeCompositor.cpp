/*
 * Serves the compositor interface on a private bus through FakeBusService. Windows, apps, monitors
 * and the active window live under lock_. They are read by D-Bus methods, which run on QtDBus's
 * thread, and changed both by those methods and by test calls such as open, close and focus. Each
 * method passes through serve(), which refuses callers that clients_ does not allow, and the
 * window-acting methods also pass through acting(), which checks the signature and the window id.
 * windows_ is ordered topmost first, and windows kept above always stay in front of the others.
 * Every change is sent as a targeted signal to each admitted client only.
 */
#include "support/FakeCompositor.hpp"

#include "platform/linux/wayland/CompositorLink.hpp"

#include <QDBusMetaType>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace ostrel::test {

namespace {

const QString compositorName = QStringLiteral("org.ostrel.Compositor1");
const QString compositorPath = QStringLiteral("/org/ostrel/Compositor1");
// What GDBus answers a call whose arguments do not match the interface, before the helper sees it.
const QString compositorInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

} // namespace

FakeCompositor::FakeCompositor(const std::string& address, std::uint32_t version, bool servesMonitors,
                               std::vector<std::filesystem::path> others)
    : service_(address, compositorName), clients_([others = std::move(others)] {
          std::vector<std::filesystem::path> programs = CompositorClients::ours();
          programs.insert(programs.end(), others.begin(), others.end());
          return programs;
      }) {
    // The name is owned again once every method is in place: a client that saw it come would
    // otherwise be told no such method.
    service_.vanish();
    // QtDBus must know these list types before it can marshal them as arrays in replies and
    // signals.
    qDBusRegisterMetaType<QList<QVariantMap>>();
    qDBusRegisterMetaType<QList<qulonglong>>();
    serve(QStringLiteral("Describe"), [version](const QDBusMessage& call) -> std::optional<QDBusMessage> {
        // An empty signature means no arguments; a call carrying any argument gets InvalidArgs, as
        // GDBus would answer it.
        if (!call.signature().isEmpty()) {
            return call.createErrorReply(compositorInvalidArgs, QStringLiteral("Describe takes nothing"));
        }
        return call.createReply({QVariant::fromValue(version), QStringLiteral("fake compositor 1.0")});
    });
    serve(QStringLiteral("GetState"), [this](const QDBusMessage& call) -> std::optional<QDBusMessage> {
        if (!call.signature().isEmpty()) {
            return call.createErrorReply(compositorInvalidArgs, QStringLiteral("GetState takes nothing"));
        }
        // The lock is held while the reply is built so that it cannot mix states from a concurrent
        // test call. An active_ of 0 means no window has focus.
        std::lock_guard guard(lock_);
        QList<QVariantMap> apps;
        for (const auto& [appID, pid] : apps_) {
            apps.push_back(appValue(appID, pid));
        }
        QList<QVariantMap> windows;
        for (const Served& served : windows_) {
            windows.push_back(value(served));
        }
        return call.createReply({QVariant::fromValue(apps), QVariant::fromValue(windows), QVariant::fromValue(qulonglong(active_))});
    });
    // Without servesMonitors this object never registers GetMonitors, so a test can play a
    // compositor that lacks the method.
    if (servesMonitors) {
        serve(QStringLiteral("GetMonitors"), [this](const QDBusMessage& call) -> std::optional<QDBusMessage> {
            if (!call.signature().isEmpty()) {
                return call.createErrorReply(compositorInvalidArgs, QStringLiteral("GetMonitors takes nothing"));
            }
            std::lock_guard guard(lock_);
            return call.createReply(QVariantList{QVariant::fromValue(monitorValues())});
        });
    }
    // "t" is a single uint64 window id; MoveResize below takes the id plus x, y, width and height.
    serve(QStringLiteral("GetWindow"), [this](const QDBusMessage& call) { return acting(call, QStringLiteral("t")); });
    for (const char* method : {"Activate", "Minimize", "Unminimize", "Close", "KeepAbove"}) {
        serve(QString::fromLatin1(method), [this](const QDBusMessage& call) { return acting(call, QStringLiteral("t")); });
    }
    serve(QStringLiteral("MoveResize"), [this](const QDBusMessage& call) { return acting(call, QStringLiteral("tiiii")); });
    service_.comeBack();
}

void FakeCompositor::serve(const QString& method, FakeBusService::Method answer) {
    // The caller's unique name is checked against the service's own connection before the answer
    // function runs, so a refused caller leaves no trace in the compositor's state.
    service_.onMethod(compositorPath, compositorName, method, [this, answer = std::move(answer)](const QDBusMessage& call) -> std::optional<QDBusMessage> {
        // As our helpers do: Ostrel's own programs only (here, the tests' own).
        if (!clients_.allows(service_.connection(), call.service())) {
            return call.createErrorReply(CompositorClients::accessDenied, QStringLiteral("org.ostrel.Compositor1 serves only Ostrel"));
        }
        return answer(call);
    });
}

void FakeCompositor::announce(const QString& name, const QVariantList& arguments) {
    // Each admitted peer gets its own targeted signal rather than a broadcast. Every caller here
    // holds lock_, so signals go out in the same order as the changes.
    for (const QString& peer : clients_.admitted()) {
        QDBusMessage signal = QDBusMessage::createTargetedSignal(peer, compositorPath, compositorName, name);
        signal.setArguments(arguments);
        service_.connection().send(signal);
    }
}

QVariantMap FakeCompositor::appValue(const std::string& appID, int pid) const {
    QList<qulonglong> ids;
    // Walking from the back lists an app's windows bottom first. For example, if windows_ holds 3,
    // 1, 2 of the same app, topmost first, the list is 2, 1, 3.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        if (it->window.appID == appID && it->window.pid == pid) {
            ids.push_back(it->id);
        }
    }
    return {{QStringLiteral("app_id"), QString::fromStdString(appID)},
            {QStringLiteral("pid"), pid},
            {QStringLiteral("windows"), QVariant::fromValue(ids)}};
}

QList<QVariantMap> FakeCompositor::monitorValues() const {
    QList<QVariantMap> values;
    for (std::size_t index = 0; index < monitors_.size(); ++index) {
        const Monitor& m = monitors_[index];
        // A monitor's id is simply its index in monitors_, so replacing the list renumbers the
        // monitors.
        values.push_back({{QStringLiteral("id"), int(index)},
                          {QStringLiteral("x"), m.x},
                          {QStringLiteral("y"), m.y},
                          {QStringLiteral("width"), m.width},
                          {QStringLiteral("height"), m.height},
                          {QStringLiteral("work_x"), m.workX},
                          {QStringLiteral("work_y"), m.workY},
                          {QStringLiteral("work_width"), m.workWidth},
                          {QStringLiteral("work_height"), m.workHeight},
                          {QStringLiteral("primary"), m.primary}});
    }
    return values;
}

void FakeCompositor::setMonitors(std::vector<Monitor> monitors) {
    std::lock_guard guard(lock_);
    // The new list also bounds every later MoveResize through onWorkArea().
    monitors_ = std::move(monitors);
    announce(QStringLiteral("MonitorsChanged"), {QVariant::fromValue(monitorValues())});
}

QVariantMap FakeCompositor::value(const Served& served) const {
    const Window& w = served.window;
    // monitor is always reported as 0, and focused is derived from active_ rather than stored on
    // the window.
    return {{QStringLiteral("id"), QVariant::fromValue(qulonglong(served.id))},
            {QStringLiteral("app_id"), QString::fromStdString(w.appID)},
            {QStringLiteral("pid"), w.pid},
            {QStringLiteral("title"), QString::fromStdString(w.title)},
            {QStringLiteral("kind"), w.dialog ? QStringLiteral("dialog") : QStringLiteral("normal")},
            {QStringLiteral("transient"), w.transient},
            {QStringLiteral("x"), w.x},
            {QStringLiteral("y"), w.y},
            {QStringLiteral("width"), w.width},
            {QStringLiteral("height"), w.height},
            {QStringLiteral("monitor"), 0},
            {QStringLiteral("minimized"), w.minimized},
            {QStringLiteral("maximized"), w.maximized},
            {QStringLiteral("focused"), served.id == active_}};
}

std::vector<FakeCompositor::Served>::iterator FakeCompositor::find(std::uint64_t id) {
    return std::ranges::find(windows_, id, &Served::id);
}

// A settled frame always leaves the maximized state. The frame is ordered x, y, width, height.
void FakeCompositor::settle(Served& served, const std::array<int, 4>& frame) {
    Window& w = served.window;
    w.maximized = false;
    w.x = frame[0];
    w.y = frame[1];
    w.width = frame[2];
    w.height = frame[3];
    announceMove(served);
}

void FakeCompositor::announceMove(const Served& served) {
    const Window& w = served.window;
    announce(QStringLiteral("WindowMoved"),
                        {QVariant::fromValue(qulonglong(served.id)), w.x, w.y, w.width, w.height, w.maximized});
}

std::optional<QDBusMessage> FakeCompositor::acting(const QDBusMessage& call, const QString& signature) {
    // The signature is checked first so that the argument indexing below always finds values of
    // the expected count and types.
    if (call.signature() != signature) {
        return call.createErrorReply(compositorInvalidArgs, QStringLiteral("expected arguments of type %1").arg(signature));
    }
    const QVariantList arguments = call.arguments();
    const std::uint64_t id = arguments[0].toULongLong();
    const QString method = call.member();
    std::lock_guard guard(lock_);
    const auto found = find(id);
    // Because the lookup happens under the lock, a window that a test closed at the same moment
    // answers as unknown rather than half closed.
    if (found == windows_.end()) {
        return call.createErrorReply(CompositorLink::unknownWindowError, QStringLiteral("no window %1 is served").arg(id));
    }
    Window& w = found->window;
    // true means the request was carried out; false means the window refused it.
    const auto answer = [&](bool done) { return call.createReply(QVariantList{QVariant(done)}); };
    if (method == QStringLiteral("GetWindow")) {
        // Only GetWindow calls are counted, so a test can check how often a client reads a single
        // window.
        ++windowReads_;
        return call.createReply(QVariantList{QVariant(value(*found))});
    }
    if (method == QStringLiteral("Activate")) {
        // Activate unminimizes, raises and focuses the window, and sends a signal only for each
        // part that actually changed.
        if (w.minimized) {
            w.minimized = false;
            announce(QStringLiteral("WindowMinimized"), {QVariant::fromValue(qulonglong(id)), false});
        }
        raise(found);
        if (active_ != id) {
            active_ = id;
            announce(QStringLiteral("WindowFocused"), {QVariant::fromValue(qulonglong(id))});
        }
        return answer(true);
    }
    if (method == QStringLiteral("Minimize") || method == QStringLiteral("Unminimize")) {
        const bool minimize = method == QStringLiteral("Minimize");
        if (w.minimized != minimize) {
            w.minimized = minimize;
            announce(QStringLiteral("WindowMinimized"), {QVariant::fromValue(qulonglong(id)), minimize});
        }
        return answer(true);
    }
    if (method == QStringLiteral("KeepAbove")) {
        // above is never cleared here, so the window stays in front of all ordinary windows from
        // now on.
        found->above = true;
        raise(found);
        return answer(true);
    }
    if (method == QStringLiteral("Close")) {
        // Close only records the request and leaves the window open; the test decides whether it
        // goes by calling close(). A window that is not closable answers false and is not
        // recorded.
        if (!w.closable) {
            return answer(false);
        }
        closeRequests_.push_back(id);
        return answer(true);
    }
    // MoveResize
    const int x = arguments[1].toInt(), y = arguments[2].toInt(), width = arguments[3].toInt(), height = arguments[4].toInt();
    const auto within = [](int value, int low, int high) { return value >= low && value <= high; };
    // Positions must fit in a signed 16-bit range and sizes must be between 1 and 32767; a width
    // of 0, for example, gets invalidArgumentError.
    if (!within(x, -32768, 32767) || !within(y, -32768, 32767) || !within(width, 1, 32767) || !within(height, 1, 32767)) {
        return call.createErrorReply(CompositorLink::invalidArgumentError, QStringLiteral("a frame out of bounds"));
    }
    const std::array<int, 4> frame = onWorkArea({x, y, width, height});
    // A window that cannot be resized refuses only when the fitted size differs from its current
    // one, so a pure move still goes through.
    if (!w.resizable && (frame[2] != w.width || frame[3] != w.height)) {
        return answer(false);
    }
    // A late-acking window keeps a size change, or any frame while another is already held, in
    // held until ack(). A newer request replaces the held frame, and the caller already gets true.
    // A pure move with nothing held settles at once.
    if (w.acksLate && (frame[2] != w.width || frame[3] != w.height || found->held)) {
        found->held = frame;
        return answer(true);
    }
    settle(*found, frame);
    return answer(true);
}

void FakeCompositor::raise(std::vector<Served>::iterator found) {
    // A window kept above goes to the very front. Any other window goes just under the above
    // windows ahead of it. For example, raising C in A(above), B, C rotates C ahead of B, giving
    // A, C, B.
    const auto top = found->above ? windows_.begin()
                                  : std::find_if(windows_.begin(), found, [](const Served& served) { return !served.above; });
    std::rotate(top, found, std::next(found));
}

std::array<int, 4> FakeCompositor::onWorkArea(const std::array<int, 4>& frame) const {
    // The arithmetic is done in long long so that sums such as x + width cannot overflow int.
    const auto [x, y, width, height] = frame;
    using Area = std::array<long long, 4>;
    std::vector<Area> areas;
    for (const Monitor& monitor : monitors_) {
        areas.push_back({monitor.workX, monitor.workY, monitor.workWidth, monitor.workHeight});
    }
    // With no monitors known there is no work area to fit into, so the frame is used as asked.
    if (areas.empty()) {
        return frame;
    }
    const auto inside = [&](const Area& a) { return x >= a[0] && y >= a[1] && x + width <= a[0] + a[2] && y + height <= a[1] + a[3]; };
    if (std::ranges::any_of(areas, inside)) {
        return frame;
    }
    const auto overlap = [&](const Area& a) {
        const long long across = std::min<long long>(x + width, a[0] + a[2]) - std::max<long long>(x, a[0]);
        const long long down = std::min<long long>(y + height, a[1] + a[3]) - std::max<long long>(y, a[1]);
        return std::max(0LL, across) * std::max(0LL, down);
    };
    // Twice the centre, to stay in whole numbers.
    const auto distance = [&](const Area& a) {
        const long long cx = 2LL * x + width, cy = 2LL * y + height;
        // This is the doubled distance from the centre to the area's horizontal span, and 0 when
        // the centre lies within it. For example, x=1300 and width=100 give cx=2700, which against
        // an area 0..1280 (doubled 2560) leaves 140.
        const long long dx = std::max({2 * a[0] - cx, 0LL, cx - 2 * (a[0] + a[2])});
        const long long dy = std::max({2 * a[1] - cy, 0LL, cy - 2 * (a[1] + a[3])});
        return dx * dx + dy * dy;
    };
    Area best = areas.front();
    for (const Area& area : areas) {
        const long long more = overlap(area), most = overlap(best);
        // An area with more overlap wins, and an equal overlap keeps the earlier area. Distance
        // decides only when the frame overlaps neither area.
        if (more > most || (more == 0 && most == 0 && distance(area) < distance(best))) {
            best = area;
        }
    }
    // The frame is shrunk to fit the chosen area and then clamped inside it. For example, area
    // 0,0,1280,800 and frame 1200,700,200,200 give 1080,600,200,200.
    const long long w = std::min<long long>(width, best[2]), h = std::min<long long>(height, best[3]);
    return {static_cast<int>(std::clamp<long long>(x, best[0], best[0] + best[2] - w)),
            static_cast<int>(std::clamp<long long>(y, best[1], best[1] + best[3] - h)), static_cast<int>(w), static_cast<int>(h)};
}

std::uint64_t FakeCompositor::open(const Window& window) {
    std::lock_guard guard(lock_);
    // Ids only grow and are never reused, so a closed window's id stays unknown afterwards.
    const std::uint64_t id = nextID_++;
    const std::pair app{window.appID, window.pid};
    const bool first = std::ranges::find(apps_, app) == apps_.end();
    const auto under = std::ranges::find_if(windows_, [](const Served& served) { return !served.above; });
    // A new window opens in front of the ordinary windows but under those kept above. WindowOpened
    // is sent before AppStarted, so the app's window list in AppStarted already includes the new
    // window.
    const auto opened = windows_.insert(under, {id, window});
    announce(QStringLiteral("WindowOpened"), {value(*opened)});
    if (first) {
        // As our helpers tell it: the app starts with that window, listed.
        apps_.push_back(app);
        announce(QStringLiteral("AppStarted"), {appValue(window.appID, window.pid)});
    }
    return id;
}

void FakeCompositor::close(std::uint64_t id) {
    std::lock_guard guard(lock_);
    const auto found = find(id);
    if (found == windows_.end()) {
        throw std::runtime_error("the fake compositor has no such window");
    }
    // The window is copied before erase() invalidates the iterator, because its app_id and pid are
    // still needed below.
    const Window closed = found->window;
    windows_.erase(found);
    if (active_ == id) {
        // Focus simply drops to 0 here; no WindowFocused signal is sent for it.
        active_ = 0;
    }
    announce(QStringLiteral("WindowClosed"), {QVariant::fromValue(qulonglong(id))});
    // AppQuit is sent only when the last window of that app_id and pid pair closes.
    if (std::ranges::none_of(windows_, [&](const Served& s) { return s.window.appID == closed.appID && s.window.pid == closed.pid; })) {
        std::erase(apps_, std::pair{closed.appID, closed.pid});
        announce(QStringLiteral("AppQuit"), {QString::fromStdString(closed.appID), closed.pid});
    }
}

void FakeCompositor::retitle(std::uint64_t id, const std::string& title) {
    std::lock_guard guard(lock_);
    const auto found = find(id);
    if (found == windows_.end()) {
        throw std::runtime_error("the fake compositor has no such window");
    }
    found->window.title = title;
    announce(QStringLiteral("WindowRetitled"), {QVariant::fromValue(qulonglong(id)), QString::fromStdString(title)});
}

void FakeCompositor::focus(std::uint64_t id) {
    std::lock_guard guard(lock_);
    // An id of 0 clears the focus without raising anything. WindowFocused is always sent, even
    // when the focus does not change, unlike with Activate.
    if (id != 0) {
        const auto found = find(id);
        if (found == windows_.end()) {
            throw std::runtime_error("the fake compositor has no such window");
        }
        raise(found);
    }
    active_ = id;
    announce(QStringLiteral("WindowFocused"), {QVariant::fromValue(qulonglong(id))});
}

void FakeCompositor::maximize(std::uint64_t id) {
    std::lock_guard guard(lock_);
    const auto found = find(id);
    if (found == windows_.end()) {
        throw std::runtime_error("the fake compositor has no such window");
    }
    Window& w = found->window;
    // The frame is fixed at 0, 0, 1280 by 800, whatever monitors are set.
    w.maximized = true;
    w.x = 0;
    w.y = 0;
    w.width = 1280;
    w.height = 800;
    announceMove(*found);
}

void FakeCompositor::ack(std::uint64_t id) {
    std::lock_guard guard(lock_);
    const auto found = find(id);
    if (found == windows_.end() || !found->held) {
        throw std::runtime_error("the fake compositor holds no size for that window");
    }
    // The held frame is taken and cleared in one step before it is applied, so a second ack()
    // without a new request throws.
    settle(*found, *std::exchange(found->held, std::nullopt));
}

FakeCompositor::Window FakeCompositor::window(std::uint64_t id) const {
    std::lock_guard guard(lock_);
    // A copy is returned, so later changes to the window do not reach the caller.
    const auto found = std::ranges::find(windows_, id, &Served::id);
    if (found == windows_.end()) {
        throw std::runtime_error("the fake compositor has no such window");
    }
    return found->window;
}

bool FakeCompositor::has(std::uint64_t id) const {
    std::lock_guard guard(lock_);
    return std::ranges::find(windows_, id, &Served::id) != windows_.end();
}

std::uint64_t FakeCompositor::active() const {
    std::lock_guard guard(lock_);
    return active_;
}

int FakeCompositor::windowReads() const {
    std::lock_guard guard(lock_);
    return windowReads_;
}

std::vector<std::uint64_t> FakeCompositor::closeRequests() const {
    std::lock_guard guard(lock_);
    // Ids are listed in request order, and a window asked to close twice appears twice.
    return closeRequests_;
}

} // namespace ostrel::test
