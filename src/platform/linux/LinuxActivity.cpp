/*
 * Answers UserActivity's questions on a Linux desktop by switching on the idle source chosen from
 * the environment. X11 reads go over an xcb connection opened on first use; Mutter and the screen
 * saver service are asked over the session bus with blocking calls bounded by the time-out; the
 * shared Wayland idle monitor stands in where those services are missing or cannot say. Next-input
 * watches go to an X11InputAlarm, to Mutter's user-active watch and its WatchFired signal, or to
 * the Wayland monitor, each remade once broken. Keeping awake and the inhibit check ask logind on
 * the system bus and GNOME's session manager on the session bus. Every failure becomes an absent
 * value, false or an empty handle.
 */
#include "platform/linux/LinuxActivity.hpp"

#include "platform/linux/dbus/BusCalls.hpp"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QStringList>

#include "platform/InputWaiters.hpp"

#include <algorithm>
#include <chrono>
#include <vector>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h> // xcb_poll_for_reply: a reply waited for with a deadline

namespace ostrel {

namespace {

// Shared by mutterRuns, mutterAvailability's checks and mutterNextInput's call, signal listener
// and RemoveWatch.
const QString mutterService = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString mutterPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString mutterInterface = QStringLiteral("org.gnome.Mutter.IdleMonitor");
// Used both for reading BlockInhibited through the properties interface and for taking an Inhibit.
const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString logindManager = QStringLiteral("org.freedesktop.login1.Manager");

// GNOME's inhibit flag for "the session must not be marked idle".
constexpr uint gnomeInhibitIdle = 8;

// The one name availability, nextInputAvailability and mutterAvailability report for the
// compositor's idle notifications.
const char* const waylandIdleNotifications = "Wayland idle notifications (ext-idle-notify-v1)";

// The answer of a bus on which the service called has no owner.
bool isMissing(const QDBusMessage& reply) {
    return reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
           reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
}

// A descriptor of our own, closed once: by reset() or when the last holder goes.
class OwnedFd {
public:
    // A negative fd holds nothing, so reset and the destructor then close nothing.
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() { reset(); }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    // Setting fd_ to -1 after closing makes a second reset, and the destructor after an explicit
    // reset, do nothing, so the descriptor is closed at most once.
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

// xcb hands replies and errors out as malloc'd memory for the caller to free, so the unique_ptrs
// below release them with free.
struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

} // namespace

void LinuxActivity::XcbCloser::operator()(xcb_connection_t* connection) const {
    // Safe on the error connection xcb_connect hands back on failure.
    xcb_disconnect(connection);
}

// Examples: WAYLAND_DISPLAY unset, XDG_SESSION_TYPE "wayland" and XDG_CURRENT_DESKTOP
// "ubuntu:GNOME" give mutter("wayland-0"); the same with "KDE" give screenSaver("wayland-0"); only
// DISPLAY ":0" gives x11(":0").
LinuxActivity::IdleSource LinuxActivity::idleSourceFrom(const AppInfo::Environment& environment) {
    const std::optional<std::string> wayland = AppInfo::nonEmpty(environment, "WAYLAND_DISPLAY");
    if (wayland || AppInfo::nonEmpty(environment, "XDG_SESSION_TYPE") == "wayland") {
        // libwayland's own default where the session names no display.
        std::string named = wayland.value_or("wayland-0");
        const std::string desktop = AppInfo::nonEmpty(environment, "XDG_CURRENT_DESKTOP").value_or("");
        // Splitting on ':' matches KDE as a whole entry, in any case: "kde" or "X:KDE" count,
        // "KDEX" does not.
        if (QString::fromStdString(desktop).split(QLatin1Char(':')).contains(QStringLiteral("KDE"), Qt::CaseInsensitive)) {
            return IdleSource::screenSaver(std::move(named));
        }
        return IdleSource::mutter(std::move(named));
    }
    if (auto display = AppInfo::nonEmpty(environment, "DISPLAY")) {
        return IdleSource::x11(std::move(*display));
    }
    return IdleSource::none("no X display and no Wayland session");
}

// wayland_ reads source_, declared before it and so already holding the moved source; it stays
// null when the source names no Wayland display, as x11 and none sources do.
LinuxActivity::LinuxActivity(BusThread& bus, const BusLink& system, const BusLink& session, IdleSource source,
                             int timeoutMs)
    : system_(system.connection), session_(session.connection), noSession_(session.reason("session")),
      source_(std::move(source)), bus_(bus), timeoutMs_(timeoutMs),
      wayland_(source_.wayland.empty() ? nullptr : std::make_shared<WaylandMonitors>(source_.wayland, timeoutMs)) {}

LinuxActivity::~LinuxActivity() = default;

// A monitor found broken is replaced under the lock, so two threads never both make one; callers
// still holding the broken one keep it alive through their shared_ptr.
std::shared_ptr<WaylandIdleMonitor> LinuxActivity::WaylandMonitors::get() {
    std::lock_guard guard(lock);
    if (!monitor || monitor->broken()) {
        monitor = std::make_shared<WaylandIdleMonitor>(display, timeoutMs);
    }
    return monitor;
}

std::optional<double> LinuxActivity::waylandIdleSeconds() const {
    // Without a Wayland display there is nothing to ask, which reads as "cannot say".
    return wayland_ ? wayland_->get()->idleSeconds() : std::nullopt;
}

Availability LinuxActivity::availability() const {
    switch (source_.kind) {
    case IdleSource::Kind::x11:
        return Availability::yes("X11 screen saver");
    case IdleSource::Kind::mutter:
        return mutterAvailability();
    case IdleSource::Kind::screenSaver:
        // A connected session bus is reported as yes even though the service may refuse;
        // idleSeconds then falls back to the Wayland monitor.
        if (session_.isConnected()) {
            return Availability::yes("org.freedesktop.ScreenSaver");
        }
        return wayland_ ? Availability::yes(waylandIdleNotifications) : Availability::no(noSession_);
    case IdleSource::Kind::none:
        break;
    }
    return Availability::no(source_.reason);
}

std::optional<double> LinuxActivity::idleSeconds() const {
    switch (source_.kind) {
    case IdleSource::Kind::x11:
        return x11IdleSeconds();
    case IdleSource::Kind::mutter:
        return mutterIdleSeconds();
    case IdleSource::Kind::screenSaver:
        // A refused or unanswered GetSessionIdleTime falls through to the Wayland monitor, which
        // is also absent where no Wayland display is named.
        if (auto seconds = screenSaverIdleSeconds()) {
            return seconds;
        }
        return waylandIdleSeconds();
    case IdleSource::Kind::none:
        break;
    }
    return std::nullopt;
}

Availability LinuxActivity::nextInputAvailability() const {
    switch (source_.kind) {
    case IdleSource::Kind::x11:
        return Availability::yes("X11 SYNC idle alarm");
    case IdleSource::Kind::mutter:
        if (!session_.isConnected()) {
            return Availability::no(noSession_);
        }
        // Where Mutter is missing the watch is the compositor's (watchNextInput).
        if (mutterRuns() != false) {
            return Availability::yes("Mutter idle monitor");
        }
        return wayland_ ? Availability::yes(waylandIdleNotifications)
                        : Availability::no("Mutter's idle monitor does not run and no Wayland display is named");
    case IdleSource::Kind::screenSaver:
        return wayland_ ? Availability::yes(waylandIdleNotifications)
                        : Availability::no("the screen saver service does not tell of the next input");
    case IdleSource::Kind::none:
        break;
    }
    return Availability::no(source_.reason);
}

Subscription LinuxActivity::watchNextInput(Executor& executor, std::function<void()> callback) {
    if (!nextInputAvailability().available) {
        // Without a way to tell, the callback runs at once, as the contract asks.
        return InputWaiters::now(executor, std::move(callback));
    }
    if (source_.kind == IdleSource::Kind::mutter) {
        return mutterNextInput(executor, std::move(callback));
    }
    if (source_.kind == IdleSource::Kind::screenSaver) {
        // Availability yes for screenSaver requires wayland_, so it is not null here.
        return wayland_->get()->watch(executor, std::move(callback));
    }
    // The lock covers making the alarm and watching on it, so concurrent watchers share one alarm
    // and a broken one is replaced once.
    std::lock_guard guard(alarmLock_);
    if (!alarm_ || alarm_->broken()) {
        alarm_ = std::make_unique<X11InputAlarm>(source_.display, timeoutMs_);
    }
    return alarm_->watch(executor, std::move(callback));
}

Subscription LinuxActivity::mutterNextInput(Executor& executor, std::function<void()> callback) {
    // One user-active watch of Mutter's per waiter: Mutter forgets it once it fired. The bus
    // listeners are made and closed outside the lock, which their handlers take on the bus thread.
    struct Watch {
        std::mutex lock;
        std::optional<uint> id; // once Mutter answered
        // WatchFired can arrive before AddUserActiveWatch's reply names our id: ids seen meanwhile
        // wait here and are matched once the reply comes.
        std::vector<uint> firedBefore; // watches that fired while our id was not known yet
        bool fired = false;
        InputWaiters waiter;
        BusListener signal;
        BusListener reply;
        Subscription instead; // the Wayland idle monitor's watch, where Mutter is missing
    };
    auto watch = std::make_shared<Watch>();
    // The waiter is registered before any bus traffic, so a fire from either handler reaches it;
    // told is shared so the cancel closure can cancel it.
    auto told = std::make_shared<Subscription>(watch->waiter.add(executor, std::move(callback)));
    // The handlers hold only a weak pointer: once the returned Subscription, which holds the
    // strong one, is gone they return without touching anything.
    const std::weak_ptr<Watch> weak = watch;
    BusListener signal = bus_.listen(session_, mutterService, mutterPath, mutterInterface,
                                     QStringLiteral("WatchFired"), [weak](const QDBusMessage& message) {
                                         const auto found = weak.lock();
                                         if (!found || message.arguments().isEmpty()) return;
                                         std::lock_guard guard(found->lock);
                                         const uint id = message.arguments().constFirst().toUInt();
                                         // No id yet: remember this one, since it may be ours.
                                         if (!found->id) {
                                             found->firedBefore.push_back(id);
                                         } else if (id == *found->id) {
                                             found->fired = true;
                                             found->waiter.fire();
                                         }
                                     });
    const QDBusMessage add = QDBusMessage::createMethodCall(mutterService, mutterPath, mutterInterface,
                                                            QStringLiteral("AddUserActiveWatch"));
    BusListener reply = bus_.call(session_, add, timeoutMs_, [weak, wayland = wayland_, &executor](const QDBusMessage& answer) {
        const auto found = weak.lock();
        if (!found) return;
        // Only a missing Mutter with a Wayland display named takes the compositor's watch; every
        // other failure falls to the firing branch below.
        if (wayland && isMissing(answer)) {
            // A Wayland desktop without Mutter: the compositor's idle notifications tell instead.
            // Made outside the lock, which a cancel takes while this waits for the compositor.
            Subscription instead = wayland->get()->watch(executor, [weak] {
                // The Watch may be gone by the time the compositor reports input, so it is looked
                // up again.
                if (const auto told = weak.lock()) {
                    told->waiter.fire();
                }
            });
            std::lock_guard guard(found->lock);
            found->instead = std::move(instead);
            return;
        }
        std::lock_guard guard(found->lock);
        const QVariantList values = answer.arguments();
        // The reply must be exactly one uint; an error, a time-out or anything else fires the
        // waiter.
        if (answer.type() == QDBusMessage::ReplyMessage && values.size() == 1 &&
            values.constFirst().userType() == QMetaType::UInt) {
            found->id = values.constFirst().toUInt();
            // Example: WatchFired with id 7 came first and the reply now says 7, so the input
            // already happened and the waiter fires at once.
            if (std::ranges::find(found->firedBefore, *found->id) != found->firedBefore.end()) {
                found->fired = true;
                found->waiter.fire();
            }
            // Once the id is known, signals compare with it directly, so the buffer is no longer
            // needed.
            found->firedBefore.clear();
        } else {
            found->waiter.fire(); // no watch: call back rather than wait for ever
        }
    });
    {
        // The listeners are stored only after both exist; the handlers may already have run, which
        // is why they touch only the lock-guarded fields.
        std::lock_guard guard(watch->lock);
        watch->signal = std::move(signal);
        watch->reply = std::move(reply);
    }
    return Subscription([watch, told, session = session_] {
        // The waiter is cancelled first, so no callback runs while the watch is taken apart.
        told->cancel();
        BusListener signal;
        BusListener reply;
        Subscription instead;
        std::optional<uint> armed;
        {
            std::lock_guard guard(watch->lock);
            signal = std::move(watch->signal);
            reply = std::move(watch->reply);
            instead = std::move(watch->instead);
            // An id that has not fired is still registered in Mutter; with no reply yet there is
            // no id and nothing to remove.
            if (!watch->fired) armed = watch->id;
        }
        signal.reset();
        reply.reset();
        instead.cancel();
        if (armed) {
            // Still armed in Mutter: take it back, without waiting for the answer.
            QDBusMessage remove =
                QDBusMessage::createMethodCall(mutterService, mutterPath, mutterInterface, QStringLiteral("RemoveWatch"));
            remove.setArguments({*armed});
            session.send(remove);
        }
    });
}

std::optional<double> LinuxActivity::x11IdleSeconds() const {
    std::lock_guard guard(xLock_);
    // A connection that broke is dropped so the read below opens a new one.
    if (x_ && xcb_connection_has_error(x_.get()) != 0) {
        x_.reset();
    }
    int screenNumber = 0;
    if (!x_) {
        x_.reset(xcb_connect(source_.display.c_str(), &screenNumber));
        // xcb_connect hands back an error connection rather than null on failure, so the error
        // check is what tells.
        if (xcb_connection_has_error(x_.get()) != 0) {
            x_.reset();
            return std::nullopt;
        }
        // The default screen number from xcb_connect picks the root window below.
        screen_ = screenNumber;
    }
    xcb_connection_t* connection = x_.get();
    // The connection's setup and the extension query wait for the server as xcb does; the reading
    // itself is bounded below.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_screensaver_id);
    if (extension == nullptr || extension->present == 0) {
        return std::nullopt;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Walks the roots to the default screen: screen_ 1 skips one; a number past the last screen
    // leaves rem at 0.
    for (int skip = screen_; skip > 0 && screens.rem > 0; --skip) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return std::nullopt;
    }
    const xcb_screensaver_query_info_cookie_t cookie = xcb_screensaver_query_info(connection, screens.data->root);
    // A failed flush means the connection broke: it is dropped to be reopened on the next read.
    if (xcb_flush(connection) <= 0) {
        x_.reset();
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // Nonzero once the reply or an error has arrived; both are then ours to free.
        if (xcb_poll_for_reply(connection, cookie.sequence, &reply, &error) != 0) {
            const std::unique_ptr<void, FreeDeleter> ownedReply(reply);
            const std::unique_ptr<xcb_generic_error_t, FreeDeleter> ownedError(error);
            if (reply == nullptr) {
                return std::nullopt; // refused, or the connection broke (reopened on the next read)
            }
            // The extension answers in milliseconds: 2500 reads as 2.5 seconds.
            return static_cast<const xcb_screensaver_query_info_reply_t*>(reply)->ms_since_user_input / 1000.0;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (xcb_connection_has_error(connection) != 0 || left.count() <= 0) {
            // A late reply would sit in the connection's queue: start afresh next time.
            x_.reset();
            return std::nullopt;
        }
        // Whatever poll returns, whether data, a signal or the time running out, the loop asks for
        // the reply again and checks the deadline.
        pollfd ready{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(left.count()));
    }
}

std::optional<double> LinuxActivity::mutterIdleSeconds() const {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
        QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
    const QDBusMessage reply = session_.call(call, QDBus::Block, timeoutMs_);
    // A Wayland desktop without Mutter: the screen saver service may say instead, and where it
    // cannot, the compositor's idle notifications.
    if (isMissing(reply)) {
        if (auto seconds = screenSaverIdleSeconds()) {
            return seconds;
        }
        return waylandIdleSeconds();
    }
    if (!busAnsweredOne(reply) || reply.arguments().front().metaType() != QMetaType::fromType<qulonglong>()) {
        return std::nullopt;
    }
    // GetIdletime answers milliseconds as a uint64: 90000 reads as 90.0 seconds.
    return static_cast<double>(reply.arguments().front().toULongLong()) / 1000.0;
}

std::optional<bool> LinuxActivity::mutterRuns() const {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << mutterService;
    const QDBusMessage reply = session_.call(call, QDBus::Block, timeoutMs_);
    // Any reply that is not a single bool, including no answer in time, gives "cannot say".
    if (!busAnsweredOne(reply) || reply.arguments().front().metaType() != QMetaType::fromType<bool>()) {
        return std::nullopt;
    }
    return reply.arguments().front().toBool();
}

Availability LinuxActivity::mutterAvailability() const {
    // The monitor is on the session bus: without one that answers, nothing can say.
    if (!session_.isConnected()) {
        return Availability::no(noSession_);
    }
    const std::optional<bool> runs = mutterRuns();
    if (!runs) {
        return Availability::no("the session bus does not answer");
    }
    if (*runs) {
        return Availability::yes("Mutter idle monitor");
    }
    // A Wayland desktop without Mutter (sway, ...): what idleSeconds() asks in its stead, if it can say.
    if (screenSaverIdleSeconds()) {
        return Availability::yes("org.freedesktop.ScreenSaver");
    }
    if (waylandIdleSeconds()) {
        return Availability::yes(waylandIdleNotifications);
    }
    return Availability::no(
        "this desktop tells no idle time: Mutter's idle monitor does not run, no screen saver service answers, "
        "and the compositor gives no idle notifications");
}

std::optional<double> LinuxActivity::screenSaverIdleSeconds() const {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime"));
    const QDBusMessage reply = session_.call(call, QDBus::Block, timeoutMs_);
    // KDE's screen locker answers milliseconds, and NotSupported where it cannot tell: that reads
    // as "cannot say", never as "not idle".
    if (!busAnsweredOne(reply) || reply.arguments().front().metaType() != QMetaType::fromType<uint>()) {
        return std::nullopt;
    }
    // A uint of milliseconds: 1500 reads as 1.5 seconds.
    return static_cast<double>(reply.arguments().front().toUInt()) / 1000.0;
}

bool LinuxActivity::displayKeptAwake() const {
    // Both asked at once, so that the answer waits for the slower one only.
    QDBusMessage blocked = QDBusMessage::createMethodCall(
        logindService, logindPath, busPropertiesInterface, QStringLiteral("Get"));
    blocked << logindManager << QStringLiteral("BlockInhibited");
    QDBusMessage inhibited =
        QDBusMessage::createMethodCall(QStringLiteral("org.gnome.SessionManager"), QStringLiteral("/org/gnome/SessionManager"),
                                       QStringLiteral("org.gnome.SessionManager"), QStringLiteral("IsInhibited"));
    inhibited << gnomeInhibitIdle;
    // Both calls go out before either is waited for, so the total wait is bounded by the slower
    // one.
    QDBusPendingCall logind = system_.asyncCall(blocked, timeoutMs_);
    QDBusPendingCall gnome = session_.asyncCall(inhibited, timeoutMs_);

    logind.waitForFinished();
    const QDBusMessage logindReply = logind.reply();
    if (busAnsweredOne(logindReply)) {
        const QVariant value = qvariant_cast<QDBusVariant>(logindReply.arguments().front()).variant();
        if (value.metaType() == QMetaType::fromType<QString>() &&
            value.toString().split(QLatin1Char(':')).contains(QStringLiteral("idle"))) {
            return true;
        }
    }
    // Reached only when logind did not show an idle block; GNOME must answer a single bool true.
    gnome.waitForFinished();
    const QDBusMessage gnomeReply = gnome.reply();
    return busAnsweredOne(gnomeReply) && gnomeReply.arguments().front().metaType() == QMetaType::fromType<bool>() &&
           gnomeReply.arguments().front().toBool();
}

WakeLock LinuxActivity::keepAwake(const std::string& reason) {
    QDBusMessage call = QDBusMessage::createMethodCall(logindService, logindPath, logindManager, QStringLiteral("Inhibit"));
    // Inhibit takes what, who, why and mode, and answers a descriptor that keeps the inhibitor
    // while open.
    call << QStringLiteral("idle") << QStringLiteral("Ostrel") << QString::fromStdString(reason) << QStringLiteral("block");
    const QDBusMessage reply = system_.call(call, QDBus::Block, timeoutMs_);
    if (!busAnsweredOne(reply) || reply.arguments().front().metaType() != QMetaType::fromType<QDBusUnixFileDescriptor>()) {
        return {};
    }
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().front());
    if (!descriptor.isValid()) {
        return {};
    }
    // The reply's copy closes with the reply; the inhibitor lasts while ours is open.
    const int own = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        return {};
    }
    // The closure holds the copy in a shared OwnedFd: it closes at the first reset, or when the
    // last holder of the closure goes.
    auto held = std::make_shared<OwnedFd>(own);
    return WakeLock([held] { held->reset(); });
}

} // namespace ostrel
