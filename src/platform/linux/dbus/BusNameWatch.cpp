/*
 * Keeps a thread-safe view of whether a bus name is owned or activatable. The constructor posts
 * start() to the bus thread. start() creates the BusCalls and subscribes to NameOwnerChanged
 * before it first asks NameHasOwner. Answers go through ask() and askStartable() to settle(),
 * which stores the state under lock_ and wakes waiters. A time-out starts the questions over from
 * NameHasOwner. An owner-change signal cancels pending questions and takes their place.
 */
#include "platform/linux/dbus/BusNameWatch.hpp"

#include "platform/linux/dbus/LogindBus.hpp"

#include <QStringList>

namespace ostrel {

namespace {

const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");

} // namespace

BusNameWatch::BusNameWatch(BusThread& bus, QDBusConnection connection, QString name, bool startable, int timeoutMs)
    : bus_(bus), connection_(std::move(connection)), name_(std::move(name)), startable_(startable),
      timeoutMs_(timeoutMs) {
    // Construction returns before the bus is asked, so the state is unknown until the first
    // answer.
    bus_.post([this] { start(); });
}

BusNameWatch::~BusNameWatch() {
    // After start() (posted first), on the thread that owns these.
    bus_.run([this] {
        // Both members belong to the bus thread, so they are released there and not on the
        // destroying thread.
        owner_.reset();
        calls_.reset();
    });
}

BusNameWatch::State BusNameWatch::state() const {
    std::lock_guard guard(lock_);
    return state_;
}

Availability BusNameWatch::availability(const std::string& via, const std::string& absent) const {
    switch (state()) {
    case State::owned:
    // A name the bus can start counts as available, as if it were running.
    case State::startable:
        return Availability::yes(via);
    case State::unknown:
        return Availability::no(notYetAnswered);
    case State::absent:
        break;
    }
    return Availability::no(absent);
}

void BusNameWatch::waitForFirstAnswer(std::chrono::milliseconds limit) const {
    // settle() only runs on the bus thread, so waiting on it would just sit out the full limit.
    if (bus_.isCurrent()) {
        return; // what the thread has now is all it can have
    }
    std::unique_lock guard(lock_);
    // The predicate covers an answer that came before the wait started, and spurious wakeups.
    answered_.wait_for(guard, limit, [this] { return state_ != State::unknown; });
}

void BusNameWatch::start() {
    calls_ = std::make_unique<BusCalls>(bus_, connection_, timeoutMs_);
    // Listening before asking, so that a change while the question is on its way is not missed.
    owner_ = bus_.listen(connection_, busService, busPath, busService, QStringLiteral("NameOwnerChanged"),
                         [this](const QDBusMessage& message) { ownerChanged(message); });
    ask();
}

void BusNameWatch::ask() {
    QDBusMessage owned = QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("NameHasOwner"));
    owned.setArguments({name_});
    calls_->send(owned, [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage) {
            if (busTimedOut(reply)) {
                ask(); // a bus that does not answer now may later: it is asked until it does
            } else {
                settle(State::absent);
            }
            return;
        }
        // NameHasOwner answers with one boolean.
        if (reply.arguments().value(0).toBool()) {
            settle(State::owned);
        } else if (startable_) {
            // With no owner, the watch looks for an activatable name only when asked to.
            askStartable();
        } else {
            settle(State::absent);
        }
    });
}

void BusNameWatch::askStartable() {
    calls_->send(QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("ListActivatableNames")),
                 [this](const QDBusMessage& reply) {
                     if (reply.type() != QDBusMessage::ReplyMessage) {
                         if (busTimedOut(reply)) {
                             // After a time-out the questions start over from NameHasOwner, since
                             // ownership may have changed in the meantime.
                             ask();
                         } else {
                             settle(State::absent);
                         }
                         return;
                     }
                     // ListActivatableNames answers with a list of strings.
                     settle(reply.arguments().value(0).toStringList().contains(name_) ? State::startable
                                                                                     : State::absent);
                 });
}

void BusNameWatch::ownerChanged(const QDBusMessage& message) {
    // When this gives nothing, the signal leaves the state as it is.
    const std::optional<bool> owned = logind::ownerNow(message, name_);
    if (!owned) {
        return;
    }
    // This is newer than any answer still on its way.
    calls_->clear();
    if (*owned) {
        settle(State::owned);
    } else if (startable_) {
        // A name that just lost its owner may still be activatable; the state stays owned until
        // that answer comes.
        askStartable();
    } else {
        settle(State::absent);
    }
}

void BusNameWatch::settle(State state) {
    std::lock_guard guard(lock_);
    // notify_all wakes every thread waiting for the first answer.
    state_ = state;
    answered_.notify_all();
}

} // namespace ostrel
