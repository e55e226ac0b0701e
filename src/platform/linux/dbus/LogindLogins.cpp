/*
 * Reads this user's local graphical logind sessions as login records on the bus thread and keeps
 * the last complete set under a lock for callers on any thread. The constructor posts start(),
 * which opens the signal listeners before the first read(). read() lists the sessions, keeps those
 * of getuid() and sends one GetAll per session through readSession, each filling its own slot in
 * reading_. settleWhenRead() builds the set once calls_ reports nothing pending, and keep() stores
 * it, sets hasRead_ and wakes waitForFirstAnswer.
 */
#include "platform/linux/dbus/LogindLogins.hpp"

#include "platform/linux/dbus/LogindBus.hpp"
#include "platform/linux/LoginName.hpp"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include <unistd.h>

namespace ostrel {

namespace {

// One ListSessions row cut down to what read() needs: the uid, to keep only this user's sessions,
// and the object path whose properties are read.
struct SessionRow {
    unsigned uid = 0;
    QString path;
};

// ListSessions answers a(susso): id, uid, user name, seat, object path.
std::vector<SessionRow> sessionRows(const QVariant& reply) {
    std::vector<SessionRow> rows;
    // A structured answer arrives as a QDBusArgument; any other type or signature gives no rows
    // rather than a misread.
    if (reply.userType() != qMetaTypeId<QDBusArgument>()) {
        return rows;
    }
    const auto argument = qvariant_cast<QDBusArgument>(reply);
    if (argument.currentSignature() != QStringLiteral("a(susso)")) {
        return rows;
    }
    argument.beginArray();
    while (!argument.atEnd()) {
        QString id;
        uint uid = 0;
        QString user;
        QString seat;
        QDBusObjectPath path;
        argument.beginStructure();
        // All five fields are read in order to get past the structure, though only uid and path
        // are kept.
        argument >> id >> uid >> user >> seat >> path;
        argument.endStructure();
        rows.push_back({uid, path.path()});
    }
    argument.endArray();
    return rows;
}

bool isLocalGraphicalUserSession(const QVariantMap& properties) {
    static const QStringList graphical{QStringLiteral("x11"), QStringLiteral("wayland"), QStringLiteral("mir")};
    const QVariant remote = properties.value(QStringLiteral("Remote"));
    // Remote must be a bool that is false, so a missing Remote excludes the session; a session of
    // Type "tty" or Class "greeter" is dropped too.
    return remote.userType() == QMetaType::Bool && !remote.toBool()
        && graphical.contains(properties.value(QStringLiteral("Type")).toString())
        && properties.value(QStringLiteral("Class")).toString() == QStringLiteral("user");
}

// The record of a session from its properties; nothing for one that is not listed.
std::optional<LoginRecord> recordOf(const QVariantMap& properties) {
    const QVariant timestamp = properties.value(QStringLiteral("Timestamp"));
    if (!isLocalGraphicalUserSession(properties) || timestamp.userType() != QMetaType::ULongLong) {
        return std::nullopt;
    }
    const qulonglong micros = timestamp.toULongLong();
    if (micros == 0) {
        return std::nullopt; // logind has not recorded when it began
    }
    LoginRecord record;
    record.type = LoginRecord::userProcess;
    record.line = "console";
    record.user = properties.value(QStringLiteral("Name")).toString().toStdString();
    // Timestamp counts microseconds, so 1700000000123456 gives seconds 1700000000 and microseconds
    // 123456.
    record.seconds = static_cast<std::int64_t>(micros / 1000000);
    record.microseconds = static_cast<std::int64_t>(micros % 1000000);
    return record;
}

} // namespace

LogindLogins::LogindLogins(BusThread& bus, const BusLink& system, int timeoutMs)
    : bus_(bus), system_(system.connection), noSystem_(system.reason("system")), timeoutMs_(timeoutMs) {
    if (system_.isConnected()) {
        // logind_ exists only on a connected bus; availability() and records() treat its absence
        // as having no system bus.
        logind_ = std::make_unique<BusNameWatch>(bus_, system_, logind::service, false, timeoutMs_);
        bus_.post([this] { start(); });
    } else {
        // With no bus there is nothing to read, so the state counts as read at once; records()
        // still answers empty because logind_ is null.
        hasRead_ = true;
    }
}

LogindLogins::~LogindLogins() {
    // After start() (posted first), on the thread that owns these.
    bus_.run([this] {
        sessionNew_.reset();
        sessionRemoved_.reset();
        owner_.reset();
        // The listeners go before calls_, since each of their handlers sends through calls_.
        calls_.reset();
    });
}

void LogindLogins::waitForFirstAnswer(std::chrono::milliseconds limit) const {
    if (logind_) {
        // hasRead_ is read under lock_, and read_ is the condition keep() notifies.
        logind_->waitForFirstAnswer(limit, lock_, read_, [this] { return hasRead_; });
    }
}

Availability LogindLogins::availability() const {
    return logind_ ? logind_->availability("logind", "logind is not running") : Availability::no(noSystem_);
}

std::vector<LoginRecord> LogindLogins::records() const {
    // What logind said before it left is no record of the machine now.
    if (!logind_ || logind_->state() != BusNameWatch::State::owned) {
        return {};
    }
    std::lock_guard guard(lock_);
    return records_;
}

void LogindLogins::start() {
    calls_ = std::make_unique<BusCalls>(bus_, system_, timeoutMs_);
    // Listening before reading, so that a session that begins meanwhile is not missed.
    const auto reread = [this](const QDBusMessage&) { read(); };
    sessionNew_ = bus_.listen(system_, logind::service, logind::managerPath, logind::managerInterface,
                              QStringLiteral("SessionNew"), reread);
    sessionRemoved_ = bus_.listen(system_, logind::service, logind::managerPath, logind::managerInterface,
                                  QStringLiteral("SessionRemoved"), reread);
    owner_ = bus_.listen(system_, logind::busService, logind::busPath, logind::busInterface,
                         QStringLiteral("NameOwnerChanged"), [this](const QDBusMessage& message) {
                             const std::optional<bool> owned = logind::ownerNow(message, logind::service);
                             // A released name keeps an empty set, which also sets hasRead_ so a
                             // waiter is not left hanging; a newly owned name starts a fresh read.
                             if (owned && *owned) {
                                 read();
                             } else if (owned) {
                                 calls_->clear();
                                 keep({});
                             }
                         });
    read();
}

void LogindLogins::read() {
    // A new round: whatever the last one still waits for is older than this.
    calls_->clear();
    reading_.clear();
    calls_->send(logind::managerCall(QStringLiteral("ListSessions")), [this](const QDBusMessage& reply) {
        if (busTimedOut(reply)) {
            read(); // a bus that does not answer now may later
            return;
        }
        const auto listed = logind::firstArgument(reply);
        if (!listed) {
            keep({});
            return;
        }
        // Each matching session gets a slot before its GetAll is sent, so the records keep
        // ListSessions order whatever order the replies come in.
        const unsigned uid = ::getuid();
        for (const SessionRow& row : sessionRows(*listed)) {
            if (row.uid == uid) {
                reading_.emplace_back();
                readSession(reading_.size() - 1, row.path);
            }
        }
        // Called once after sending too, so a list with no session of this user settles as an
        // empty set as soon as calls_ reports nothing pending.
        settleWhenRead();
    });
}

void LogindLogins::readSession(std::size_t index, const QString& path) {
    QDBusMessage getAll =
        QDBusMessage::createMethodCall(logind::service, path, logind::propertiesInterface, QStringLiteral("GetAll"));
    getAll.setArguments({logind::sessionInterface});
    calls_->send(getAll, [this, index](const QDBusMessage& reply) {
        if (busTimedOut(reply)) {
            read();
            return;
        }
        // Without an answer the session closed since it was listed.
        if (const auto all = logind::firstArgument(reply)) {
            // A session that fails the filter leaves its slot empty, and settleWhenRead skips it.
            reading_[index] = recordOf(qdbus_cast<QVariantMap>(*all));
        }
        settleWhenRead();
    });
}

void LogindLogins::settleWhenRead() {
    // Each reply calls this; only when no call is pending is the round complete and the set built.
    if (!calls_->empty()) {
        return;
    }
    std::vector<LoginRecord> records;
    for (std::optional<LoginRecord>& record : reading_) {
        if (record) {
            records.push_back(std::move(*record));
        }
    }
    reading_.clear();
    keep(std::move(records));
}

void LogindLogins::keep(std::vector<LoginRecord> records) {
    {
        std::lock_guard guard(lock_);
        records_ = std::move(records);
        hasRead_ = true;
    }
    // Notified after lock_ is released, so a woken waiter can take the lock at once.
    read_.notify_all();
}

std::string LogindLogins::userName() const { return loginName(::getuid()); }

double LogindLogins::uptime() const { return secondsSinceBoot(); }

} // namespace ostrel
