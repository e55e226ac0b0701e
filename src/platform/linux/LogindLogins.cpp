/*
 * Turns systemd-logind's session list into login records for the current user. records() makes one
 * blocking ListSessions call on the system bus and keeps the rows whose uid is getuid(). For each
 * kept row it makes a blocking GetAll for that session's properties, and it keeps only local
 * graphical user sessions with a nonzero Timestamp. availability() reads the BusNameWatch the
 * constructor starts, which exists only when the system bus is connected. userName() and uptime()
 * pass straight through to the helpers in LoginName.
 */
#include "platform/linux/LogindLogins.hpp"

#include "platform/linux/LogindBus.hpp"
#include "platform/linux/LoginName.hpp"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include <unistd.h>

namespace ostrel {

namespace {

struct SessionRow {
    unsigned uid = 0;
    QString path;
};

// ListSessions answers a(susso): id, uid, user name, seat, object path.
std::vector<SessionRow> sessionRows(const QVariant& reply) {
    std::vector<SessionRow> rows;
    // A reply of any other type gives no rows, and records() then makes no record.
    if (reply.userType() != qMetaTypeId<QDBusArgument>()) {
        return rows;
    }
    const auto argument = qvariant_cast<QDBusArgument>(reply);
    // Checking the signature before walking the argument keeps the extraction below from reading
    // fields of another shape.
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
        // Fields are read in the order of the signature; only uid and path are kept, and the
        // others only advance the reader.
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
    // A Remote property that is missing or is not a bool counts as not local, so that session is
    // left out.
    return remote.userType() == QMetaType::Bool && !remote.toBool()
        && graphical.contains(properties.value(QStringLiteral("Type")).toString())
        && properties.value(QStringLiteral("Class")).toString() == QStringLiteral("user");
}

} // namespace

LogindLogins::LogindLogins(BusThread& bus, const BusLink& system, int timeoutMs)
    : system_(system.connection), noSystem_(system.reason("system")), timeoutMs_(timeoutMs) {
    // Without a connected system bus no watch is made, and availability() reports noSystem_
    // instead.
    if (system_.isConnected()) {
        logind_ = std::make_unique<BusNameWatch>(bus, system_, logind::service, false, timeoutMs_);
        logind_->waitForFirstAnswer(std::chrono::milliseconds(timeoutMs_));
    }
}

Availability LogindLogins::availability() const {
    if (!logind_) {
        return Availability::no(noSystem_);
    }
    switch (logind_->state()) {
    case BusNameWatch::State::owned:
        return Availability::yes("logind");
    case BusNameWatch::State::unknown:
        return Availability::no(BusNameWatch::notYetAnswered);
    // Startable and absent both fall through to the same not-running reason.
    case BusNameWatch::State::startable:
    case BusNameWatch::State::absent:
        break;
    }
    return Availability::no("logind is not running");
}

std::vector<LoginRecord> LogindLogins::records() const {
    std::vector<LoginRecord> records;
    if (!system_.isConnected()) {
        return records;
    }
    const auto listed =
        logind::firstArgument(system_.call(logind::managerCall(QStringLiteral("ListSessions")), QDBus::Block, timeoutMs_));
    if (!listed) {
        return records;
    }
    // Only sessions of the process's real uid are kept; other users' rows are skipped without a
    // property call.
    const unsigned uid = ::getuid();
    for (const SessionRow& row : sessionRows(*listed)) {
        if (row.uid != uid) {
            continue;
        }
        QDBusMessage getAll = QDBusMessage::createMethodCall(logind::service, row.path, logind::propertiesInterface,
                                                             QStringLiteral("GetAll"));
        getAll.setArguments({logind::sessionInterface});
        const auto all = logind::firstArgument(system_.call(getAll, QDBus::Block, timeoutMs_));
        if (!all) {
            continue; // closed since it was listed
        }
        const auto properties = qdbus_cast<QVariantMap>(*all);
        const QVariant timestamp = properties.value(QStringLiteral("Timestamp"));
        if (!isLocalGraphicalUserSession(properties) || timestamp.userType() != QMetaType::ULongLong) {
            continue;
        }
        const qulonglong micros = timestamp.toULongLong();
        if (micros == 0) {
            continue; // logind has not recorded when it began
        }
        LoginRecord record;
        record.type = LoginRecord::userProcess;
        record.line = "console";
        record.user = properties.value(QStringLiteral("Name")).toString().toStdString();
        // Splits the microsecond count: 5000001 gives seconds 5 and microseconds 1.
        record.seconds = static_cast<std::int64_t>(micros / 1000000);
        record.microseconds = static_cast<std::int64_t>(micros % 1000000);
        records.push_back(std::move(record));
    }
    return records;
}

std::string LogindLogins::userName() const { return loginName(::getuid()); }

double LogindLogins::uptime() const { return secondsSinceBoot(); }

} // namespace ostrel
