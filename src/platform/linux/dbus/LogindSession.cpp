/*
 * Tracks whether the user's session is locked by combining two sources: logind's LockedHint on the
 * system bus and the screen saver's active state on the session bus. The constructor posts start()
 * to the bus thread, which watches both names and starts the first reads. Handlers update the
 * per-source state in logind_ and screenSaver_ and call publish(), which derives locked_ and
 * availability_, stores them under lock_ and tells subscribers of a change. Finding logind's
 * session goes GetSessionByPID, else GetUser and its Display, then followSession and readHint.
 * Each step carries the generation current when it began, and findSession or logindGone bumps it
 * so stale replies and signals are dropped.
 */
#include "platform/linux/dbus/LogindSession.hpp"

#include "platform/linux/dbus/LogindBus.hpp"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include <chrono>

namespace ostrel {

namespace {

const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString screenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString lockedHint = QStringLiteral("LockedHint");

// GetSessionByPID and GetUser answer an object path; an error or an argument of another type gives
// nothing, so the caller takes its error branch.
std::optional<QString> objectPath(const QDBusMessage& reply) {
    const auto argument = logind::firstArgument(reply);
    if (!argument || argument->userType() != qMetaTypeId<QDBusObjectPath>()) {
        return std::nullopt;
    }
    return qvariant_cast<QDBusObjectPath>(*argument).path();
}

// The User object's Display is (so): the session id and its path, "/" when the user has none.
std::optional<QString> displaySessionPath(const QVariant& display) {
    if (display.userType() != qMetaTypeId<QDBusArgument>()) {
        return std::nullopt;
    }
    const auto argument = qvariant_cast<QDBusArgument>(display);
    if (argument.currentSignature() != QStringLiteral("(so)")) {
        return std::nullopt;
    }
    QString id;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> id >> path;
    argument.endStructure();
    // An empty path is refused as well as "/", so followSession never watches an empty or root
    // object.
    if (path.path().isEmpty() || path.path() == QStringLiteral("/")) {
        return std::nullopt;
    }
    return path.path();
}

} // namespace

LogindSession::LogindSession(BusThread& bus, const BusLink& system, const BusLink& session, int pid, unsigned uid,
                             int timeoutMs)
    : bus_(bus), system_(system.connection), session_(session.connection), noSystem_(system.reason("system")),
      noSession_(session.reason("session")), pid_(pid), uid_(uid),
      timeoutMs_(timeoutMs) {
    logind_.reason = "logind has not answered yet";
    screenSaver_.reason = "the screen saver has not answered yet";
    // Until the first answers, availability() reports no with both reasons, "logind has not
    // answered yet; the screen saver has not answered yet".
    availability_ = Availability::no(logind_.reason + "; " + screenSaver_.reason);
    bus_.post([this] { start(); });
}

void LogindSession::waitForFirstAnswer(std::chrono::milliseconds limit) const {
    // Waiting on the bus thread would block the thread that must set bothAnswered_, so it would
    // always run out the limit.
    if (bus_.isCurrent()) {
        return; // what the thread has now is all it can have
    }
    std::unique_lock guard(lock_);
    // bothAnswered_ is set by publish() once each source has answered, failures included; after
    // limit the call returns either way.
    answered_.wait_for(guard, limit, [this] { return bothAnswered_; });
}

LogindSession::~LogindSession() {
    // After this no handler runs: listeners are closed on their own thread.
    bus_.run([this] {
        logindOwner_.reset();
        hintChanges_.reset();
        logindCall_.reset();
        screenSaverOwner_.reset();
        screenSaverChanges_.reset();
        screenSaverCall_.reset();
    });
}

Availability LogindSession::availability() const {
    std::lock_guard guard(lock_);
    return availability_;
}

bool LogindSession::isLocked() const {
    std::lock_guard guard(lock_);
    return locked_;
}

Subscription LogindSession::subscribe(Executor& executor, Callback callback) {
    return subscribers_.add(executor, std::move(callback));
}

void LogindSession::start() {
    // The NameOwnerChanged listener is opened before the first search, so a logind that leaves or
    // returns meanwhile is still heard.
    if (system_.isConnected()) {
        logindOwner_ = bus_.listen(system_, logind::busService, logind::busPath, logind::busInterface,
                                   QStringLiteral("NameOwnerChanged"), [this](const QDBusMessage& message) {
                                       const auto owned = logind::ownerNow(message, logind::service);
                                       if (owned && *owned) {
                                           findSession();
                                       } else if (owned) {
                                           logindGone();
                                       }
                                   });
        findSession();
    } else {
        // Without a system bus logind counts as answered with the bus's reason, so
        // waitForFirstAnswer does not wait for it.
        logind_.reason = noSystem_;
        logind_.answered = true;
    }
    if (session_.isConnected()) {
        screenSaverOwner_ = bus_.listen(session_, logind::busService, logind::busPath, logind::busInterface,
                                        QStringLiteral("NameOwnerChanged"), [this](const QDBusMessage& message) {
                                            const auto owned = logind::ownerNow(message, screenSaverService);
                                            if (owned && *owned) {
                                                readScreenSaver();
                                            } else if (owned) {
                                                screenSaverGone();
                                            }
                                        });
        screenSaverChanges_ = bus_.listen(session_, screenSaverService, screenSaverPath, screenSaverInterface,
                                          QStringLiteral("ActiveChanged"), [this](const QDBusMessage& message) {
                                              const QVariantList arguments = message.arguments();
                                              // A malformed ActiveChanged is ignored and leaves
                                              // the last state; a well-formed one marks the screen
                                              // saver serving without a GetActive.
                                              if (arguments.size() != 1 || arguments[0].userType() != QMetaType::Bool) {
                                                  return;
                                              }
                                              screenSaver_.serving = true;
                                              screenSaver_.reason.clear();
                                              screenSaver_.locked = arguments[0].toBool();
                                              publish();
                                          });
        readScreenSaver();
    } else {
        screenSaver_.reason = noSession_;
        screenSaver_.answered = true;
    }
    // Publishes at once so the no-bus reasons show; where a bus exists, the reads publish again
    // when they answer.
    publish();
}

void LogindSession::findSession() {
    // Bumping the generation makes every reply and hint of an earlier search ignored; the old hint
    // listener and path are dropped, so a restarted logind is followed from scratch.
    const std::uint64_t generation = ++logind_.generation;
    hintChanges_.reset();
    sessionPath_.clear();
    logindCall_ = bus_.call(system_, logind::managerCall(QStringLiteral("GetSessionByPID"), {static_cast<uint>(pid_)}),
                            timeoutMs_, [this, generation](const QDBusMessage& reply) {
                                if (generation != logind_.generation) {
                                    return;
                                }
                                if (const auto path = objectPath(reply)) {
                                    followSession(*path, generation);
                                } else if (reply.errorName() == QStringLiteral("org.freedesktop.login1.NoSessionForPID")) {
                                    findDisplaySession(generation);
                                } else {
                                    logindFailed(logind::failureReason(reply, "logind"), generation);
                                }
                            });
}

void LogindSession::findDisplaySession(std::uint64_t generation) {
    logindCall_ = bus_.call(system_, logind::managerCall(QStringLiteral("GetUser"), {static_cast<uint>(uid_)}),
                            timeoutMs_, [this, generation](const QDBusMessage& reply) {
                                if (generation != logind_.generation) {
                                    return;
                                }
                                if (const auto path = objectPath(reply)) {
                                    readDisplay(*path, generation);
                                } else if (reply.errorName() == QStringLiteral("org.freedesktop.login1.NoSuchUser")) {
                                    // NoSuchUser is reported in plain words rather than as
                                    // logind's error name.
                                    logindFailed("logind knows no session of this user", generation);
                                } else {
                                    logindFailed(logind::failureReason(reply, "logind"), generation);
                                }
                            });
}

void LogindSession::readDisplay(const QString& userPath, std::uint64_t generation) {
    logindCall_ = bus_.call(
        system_, logind::propertyGet(logind::service, userPath, logind::userInterface, QStringLiteral("Display")),
        timeoutMs_, [this, generation](const QDBusMessage& reply) {
            if (generation != logind_.generation) {
                return;
            }
            const auto display = logind::propertyValue(reply);
            // No readable Display, so failureReason gives either the error's name or "logind
            // refused: an unexpected answer" for a reply of another shape.
            if (!display) {
                logindFailed(logind::failureReason(reply, "logind"), generation);
            } else if (const auto path = displaySessionPath(*display)) {
                followSession(*path, generation);
            } else {
                logindFailed("logind knows no session of this user", generation);
            }
        });
}

void LogindSession::followSession(const QString& path, std::uint64_t generation) {
    sessionPath_ = path;
    // The listener is bound to this generation, so a hint for a session followed before a restart
    // is ignored even if it still arrives.
    hintChanges_ = bus_.listen(system_, logind::service, path, logind::propertiesInterface,
                               QStringLiteral("PropertiesChanged"), [this, generation](const QDBusMessage& message) {
                                   if (generation != logind_.generation) {
                                       return;
                                   }
                                   const auto changes = logind::propertyChanges(message, logind::sessionInterface);
                                   const QVariant value = changes.changed.value(lockedHint);
                                   // PropertiesChanged may carry LockedHint's value or only list
                                   // it as invalidated, and in the second case it is read again;
                                   // changes of other properties or another interface do nothing.
                                   if (value.userType() == QMetaType::Bool) {
                                       logind_.serving = true;
                                       logind_.reason.clear();
                                       logind_.locked = value.toBool();
                                       publish();
                                   } else if (changes.invalidated.contains(lockedHint)) {
                                       readHint(generation);
                                   }
                               });
    readHint(generation);
}

void LogindSession::readHint(std::uint64_t generation) {
    // sessionPath_ is the path followSession stored for the same search.
    logindCall_ = bus_.call(system_, logind::propertyGet(logind::service, sessionPath_, logind::sessionInterface, lockedHint),
                            timeoutMs_, [this, generation](const QDBusMessage& reply) {
                                if (generation != logind_.generation) {
                                    return;
                                }
                                const auto value = logind::propertyValue(reply);
                                // A value that is not a bool means logind answered without a
                                // usable state; no value at all means the call failed, and the
                                // error's name is reported.
                                if (!value || value->userType() != QMetaType::Bool) {
                                    logindFailed(value ? "logind gives no lock state for the session"
                                                       : logind::failureReason(reply, "logind"),
                                                 generation);
                                    return;
                                }
                                // answered is set on this success and on every failure path, so
                                // the first answer of either kind lets waitForFirstAnswer return.
                                logind_.serving = true;
                                logind_.answered = true;
                                logind_.reason.clear();
                                logind_.locked = value->toBool();
                                publish();
                            });
}

void LogindSession::logindFailed(const std::string& reason, std::uint64_t generation) {
    // A failure from an older search must not overwrite the state of the current one.
    if (generation != logind_.generation) {
        return;
    }
    logind_.serving = false;
    // locked is cleared so a source that cannot answer never keeps the session reported as locked.
    logind_.locked = false;
    logind_.answered = true;
    logind_.reason = reason;
    publish();
}

void LogindSession::logindGone() {
    // Bumping the generation without starting a search makes every pending reply and hint of the
    // old session stale; findSession runs again when the name is owned anew.
    ++logind_.generation;
    hintChanges_.reset();
    logindCall_.reset();
    sessionPath_.clear();
    logind_.serving = false;
    logind_.locked = false;
    logind_.answered = true;
    logind_.reason = "logind is not running";
    publish();
}

void LogindSession::readScreenSaver() {
    // The screen saver has its own generation, so its replies are dropped independently of
    // logind's searches.
    const std::uint64_t generation = ++screenSaver_.generation;
    screenSaverCall_ = bus_.call(
        session_, QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverInterface,
                                                 QStringLiteral("GetActive")),
        timeoutMs_, [this, generation](const QDBusMessage& reply) {
            if (generation != screenSaver_.generation) {
                return;
            }
            const auto active = logind::firstArgument(reply);
            screenSaver_.answered = true;
            if (!active || active->userType() != QMetaType::Bool) {
                screenSaver_.serving = false;
                screenSaver_.locked = false;
                // A reply without a bool argument means the screen saver answered without a state;
                // no argument at all means the call failed.
                screenSaver_.reason = active ? "the screen saver gave no state" : logind::failureReason(reply, "the screen saver");
            } else {
                screenSaver_.serving = true;
                screenSaver_.reason.clear();
                screenSaver_.locked = active->toBool();
            }
            publish();
        });
}

void LogindSession::screenSaverGone() {
    // Pending GetActive replies become stale; readScreenSaver runs again when the name is owned
    // anew.
    ++screenSaver_.generation;
    screenSaverCall_.reset();
    screenSaver_.serving = false;
    screenSaver_.locked = false;
    screenSaver_.answered = true;
    screenSaver_.reason = "the screen saver is not running";
    publish();
}

void LogindSession::publish() {
    // The session counts as locked when any serving source says so; logind serving with LockedHint
    // false and a serving, active screen saver gives locked.
    const bool locked = (logind_.serving && logind_.locked) || (screenSaver_.serving && screenSaver_.locked);
    Availability availability;
    if (logind_.serving && screenSaver_.serving) {
        availability = Availability::yes("logind, screen saver");
    } else if (logind_.serving) {
        availability = Availability::yes("logind");
    } else if (screenSaver_.serving) {
        availability = Availability::yes("screen saver");
    } else {
        // Both reasons are shown only when neither source serves, for example "logind is not
        // running; the screen saver is not running".
        availability = Availability::no(logind_.reason + "; " + screenSaver_.reason);
    }
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        // Subscribers hear only transitions from the last published value; a change of
        // availability alone is never emitted.
        changed = locked != locked_;
        locked_ = locked;
        availability_ = std::move(availability);
    }
    if (changed) {
        // lock_ is not held here, so a subscriber may call isLocked() or availability() from its
        // callback.
        subscribers_.emit(SessionEvent{locked ? SessionEvent::Kind::locked : SessionEvent::Kind::unlocked});
    }
    // Only now may the constructor return: a subscriber added after it must not hear of the state
    // it was made in as a change.
    {
        std::lock_guard guard(lock_);
        // Set under lock_ because waitForFirstAnswer's predicate reads it on another thread.
        bothAnswered_ = logind_.answered && screenSaver_.answered;
    }
    answered_.notify_all();
}

} // namespace ostrel
