/*
 * Turns logind's sleep and wake into willSleep and didWake workspace events, and holds a "delay"
 * sleep inhibitor while the machine is awake. The constructor posts start() to the bus thread and,
 * when not on it, waits up to timeoutMs for the first setServing(). start() follows logind's bus
 * name and its PrepareForSleep signal, then asks for an inhibitor. Inhibitor replies carry the
 * generation_ they were asked in, and generation_ rises whenever the inhibitor is dropped, so a
 * late reply is ignored. Only availability_ and firstAnswer_ are shared under lock_; the rest
 * lives on the bus thread.
 */
#include "platform/linux/dbus/LogindSleep.hpp"

#include "platform/Logs.hpp"
#include "platform/linux/dbus/LogindBus.hpp"

#include <QDBusUnixFileDescriptor>

#include <chrono>
#include <fcntl.h>
#include <memory>

namespace ostrel {

namespace {

// These errors mean logind did not answer at all, which makes it unavailable; any other error is
// logind refusing, which leaves the events coming.
bool logindAbsent(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    return name == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")
        || name == QStringLiteral("org.freedesktop.DBus.Error.NoReply")
        || name == QStringLiteral("org.freedesktop.DBus.Error.Timeout")
        || name == QStringLiteral("org.freedesktop.DBus.Error.Disconnected");
}

} // namespace

LogindSleep::LogindSleep(BusThread& bus, const BusLink& system, std::string why, int timeoutMs)
    : bus_(bus), system_(system.connection), noSystem_(system.reason("system")), why_(std::move(why)), timeoutMs_(timeoutMs),
      availability_(Availability::no("logind has not answered yet")) {
    // Posted before the wait so that start() can run while this thread waits.
    bus_.post([this] { start(); });
    // On the bus thread, start() cannot run until this returns, so waiting would only stall for
    // the whole timeout.
    if (!bus_.isCurrent()) {
        std::unique_lock guard(lock_);
        // Returns after timeoutMs with "logind has not answered yet" if nothing came; the
        // predicate also covers an answer given before the wait began.
        answered_.wait_for(guard, std::chrono::milliseconds(timeoutMs_), [this] { return firstAnswer_; });
    }
}

LogindSleep::~LogindSleep() {
    // The listeners and the inhibitor are bus-thread state, so they are released there, where
    // their callbacks run.
    bus_.run([this] {
        logindOwner_.reset();
        prepareForSleep_.reset();
        inhibitCall_.reset();
        inhibitor_.reset();
    });
}

Availability LogindSleep::availability() const {
    std::lock_guard guard(lock_);
    return availability_;
}

Subscription LogindSleep::subscribe(Executor& executor, Workspace::Callback callback) {
    return subscribers_.add(executor, std::move(callback));
}

void LogindSleep::start() {
    // An unconnected bus is the first answer too, so the constructor's wait ends at once.
    if (!system_.isConnected()) {
        setServing(false, noSystem_);
        return;
    }
    logindOwner_ = bus_.listen(system_, logind::busService, logind::busPath, logind::busInterface,
                               QStringLiteral("NameOwnerChanged"), [this](const QDBusMessage& message) {
                                   // Only a definite owner change acts: a new owner means a new
                                   // logind, a lost owner means logind is gone, and an empty
                                   // result is ignored.
                                   const auto owned = logind::ownerNow(message, logind::service);
                                   if (owned && *owned) {
                                       // A new logind knows nothing of the old one's inhibitors.
                                       inhibitor_.reset();
                                       takeInhibitor();
                                   } else if (owned) {
                                       logindGone();
                                   }
                               });
    prepareForSleep_ = bus_.listen(system_, logind::service, logind::managerPath, logind::managerInterface,
                                   QStringLiteral("PrepareForSleep"), [this](const QDBusMessage& message) {
                                       const QVariantList arguments = message.arguments();
                                       // Only a single boolean argument is accepted: true before
                                       // sleep, false after wake.
                                       if (arguments.size() == 1 && arguments[0].userType() == QMetaType::Bool) {
                                           prepareForSleep(arguments[0].toBool());
                                       }
                                   });
    takeInhibitor();
}

void LogindSleep::takeInhibitor() {
    // Each request gets a new generation. For example, a request made as 3 whose reply arrives
    // after a sleep raised generation_ to 4 is dropped.
    const std::uint64_t generation = ++generation_;
    // Inhibit's arguments are what, who, why and mode; "delay" makes logind wait for the inhibitor
    // to close rather than refuse the sleep.
    const QVariantList arguments{QStringLiteral("sleep"), QStringLiteral("Ostrel"), QString::fromStdString(why_),
                                 QStringLiteral("delay")};
    inhibitCall_ = bus_.call(system_, logind::managerCall(QStringLiteral("Inhibit"), arguments), timeoutMs_,
                             [this, generation](const QDBusMessage& reply) {
                                 if (generation != generation_) {
                                     return; // the machine went to sleep meanwhile; the reply's fd closes with it
                                 }
                                 if (reply.type() != QDBusMessage::ReplyMessage) {
                                     if (logindAbsent(reply)) {
                                         setServing(false, logind::failureReason(reply, "logind"));
                                         return;
                                     }
                                     platformLog().notice("logind refused to delay sleep: %{public}s", reply.errorMessage().toStdString());
                                     // Events still arrive without the delay, so logind still
                                     // counts as serving.
                                     setServing(true, {});
                                     return;
                                 }
                                 // The inhibitor lasts as long as the descriptor from the reply
                                 // stays open.
                                 const auto argument = logind::firstArgument(reply);
                                 const auto handle = argument ? qvariant_cast<QDBusUnixFileDescriptor>(*argument)
                                                              : QDBusUnixFileDescriptor();
                                 // The message's own descriptor closes with it: keep a copy.
                                 const int fd = handle.isValid() ? ::fcntl(handle.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
                                 if (fd < 0) {
                                     platformLog().notice("logind's sleep delay came without a usable descriptor");
                                 } else {
                                     inhibitor_.emplace(fd);
                                 }
                                 // Serving even without a descriptor: the events still arrive,
                                 // only without the delay.
                                 setServing(true, {});
                             });
}

void LogindSleep::prepareForSleep(bool sleeping) {
    if (!sleeping) {
        // A new inhibitor is asked for before didWake goes out, so the next sleep is delayed
        // again.
        takeInhibitor();
        subscribers_.emit(WorkspaceEvent{WorkspaceEvent::Kind::didWake, std::nullopt});
        return;
    }
    // An inhibitor still on its way would hold the sleep up to logind's limit: drop its reply.
    ++generation_;
    inhibitCall_.reset();
    auto held = std::make_shared<std::optional<FileDescriptor>>(std::move(inhibitor_));
    // A moved-from optional stays engaged, so it is reset to show that no inhibitor is held.
    inhibitor_.reset();
    // Let go once every subscriber has had the event, so that it is recorded before the machine
    // stops; if a delivery is dropped, the descriptor closes with the last copy of this function.
    subscribers_.emit(WorkspaceEvent{WorkspaceEvent::Kind::willSleep, std::nullopt}, [held] { held->reset(); });
}

void LogindSleep::logindGone() {
    // Raised so that an Inhibit reply still on its way from the old logind is dropped.
    ++generation_;
    inhibitCall_.reset();
    inhibitor_.reset();
    setServing(false, "logind is not running");
}

void LogindSleep::setServing(bool serving, std::string reason) {
    {
        std::lock_guard guard(lock_);
        availability_ = serving ? Availability::yes("logind") : Availability::no(std::move(reason));
        firstAnswer_ = true;
    }
    // Notified after the lock is released so that woken waiters need not wait for it.
    answered_.notify_all();
}

} // namespace ostrel
