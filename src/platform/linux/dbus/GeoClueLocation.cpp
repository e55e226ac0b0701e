/*
 * Gets one location reading from GeoClue on the bus thread through a chain of asynchronous calls,
 * each started from the reply to the one before: GetClient, setting DesktopId and then
 * RequestedAccuracyLevel, listening for LocationUpdated, Start, then GetAll on the reported
 * Location object. Every step that fails ends in fail(), and a reading ends in succeed(). Both go
 * through finish(), which drops the pending calls, the listener and the timer and stops the
 * client. The request state (running_, client_, updates_, deadline_, calls_) is only touched on
 * the bus thread. Consent is read from settings on each request.
 */
#include "platform/linux/dbus/GeoClueLocation.hpp"

#include "platform/Logs.hpp"
#include "platform/SettingsError.hpp"
#include "platform/SettingsKeys.hpp"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <chrono>
#include <cmath>

namespace ostrel {

namespace {

const QString geoClue = QStringLiteral("org.freedesktop.GeoClue2");
const QString geoClueManagerPath = QStringLiteral("/org/freedesktop/GeoClue2/Manager");
const QString managerInterface = QStringLiteral("org.freedesktop.GeoClue2.Manager");
const QString clientInterface = QStringLiteral("org.freedesktop.GeoClue2.Client");
const QString locationInterface = QStringLiteral("org.freedesktop.GeoClue2.Location");

constexpr unsigned exactAccuracy = 8; // GCLUE_ACCURACY_LEVEL_EXACT

// Any reply that is not a method return counts as a failure, error replies included.
bool isError(const QDBusMessage& reply) { return reply.type() != QDBusMessage::ReplyMessage; }

// A short reason for a failed call: GeoClue missing, or what it said.
std::string refusal(const QDBusMessage& reply) {
    // Both errors mean the name has no owner and the bus could not start one.
    const QString name = reply.errorName();
    if (name == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        return "GeoClue is not running";
    }
    // Falls back to the error name when GeoClue sent no message text.
    const QString text = reply.errorMessage().isEmpty() ? name : reply.errorMessage();
    return "GeoClue refused: " + text.toStdString();
}

// Wall-clock seconds since 1970, with the sub-second part as a fraction.
Date now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The reading of a Location object's properties; nothing when it has no usable position.
std::optional<LocationFix> fixFrom(const QVariantMap& properties) {
    bool latitudeRead = false;
    bool longitudeRead = false;
    LocationFix fix;
    fix.latitude = properties.value(QStringLiteral("Latitude")).toDouble(&latitudeRead);
    fix.longitude = properties.value(QStringLiteral("Longitude")).toDouble(&longitudeRead);
    // Out-of-range coordinates reject the whole fix, e.g. latitude 91 or longitude -180.5, as does
    // NaN or infinity.
    if (!latitudeRead || !longitudeRead || !std::isfinite(fix.latitude) || !std::isfinite(fix.longitude)
        || std::abs(fix.latitude) > 90 || std::abs(fix.longitude) > 180) {
        return std::nullopt;
    }
    bool accuracyRead = false;
    fix.accuracy = properties.value(QStringLiteral("Accuracy")).toDouble(&accuracyRead);
    // A missing, negative or non-finite accuracy becomes 0 instead of rejecting the fix.
    if (!accuracyRead || !std::isfinite(fix.accuracy) || fix.accuracy < 0) {
        fix.accuracy = 0;
    }
    // (tt): seconds and microseconds since 1970; taken as now when GeoClue does not say.
    fix.time = now();
    const QVariant stamp = properties.value(QStringLiteral("Timestamp"));
    // The struct arrives as a QDBusArgument and is unmarshalled only when its signature is exactly
    // "(tt)". For example, seconds 1000 and microseconds 250000 give 1000.25. Seconds of 0 keep
    // the current time.
    if (stamp.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = qvariant_cast<QDBusArgument>(stamp);
        if (argument.currentSignature() == QStringLiteral("(tt)")) {
            quint64 seconds = 0;
            quint64 microseconds = 0;
            argument.beginStructure();
            argument >> seconds >> microseconds;
            argument.endStructure();
            if (seconds > 0) {
                fix.time = static_cast<double>(seconds) + static_cast<double>(microseconds) / 1e6;
            }
        }
    }
    return fix;
}

} // namespace

// calls_ is made even on a disconnected bus; only the name watch needs a connection.
GeoClueLocation::GeoClueLocation(BusThread& bus, const BusLink& system, Settings& settings, std::string desktopId,
                                 int timeoutMs, int fixTimeoutMs)
    : bus_(bus), system_(system.connection), noSystem_(system.reason("system")), settings_(settings), desktopId_(std::move(desktopId)),
      timeoutMs_(timeoutMs), fixTimeoutMs_(fixTimeoutMs),
      calls_(std::make_unique<BusCalls>(bus_, system_, timeoutMs_)) {
    if (system_.isConnected()) {
        geoClue_ = std::make_unique<BusNameWatch>(bus_, system_, geoClue, true, timeoutMs_);
    }
}

void GeoClueLocation::waitForFirstAnswer(std::chrono::milliseconds limit) const {
    if (geoClue_) {
        geoClue_->waitForFirstAnswer(limit);
    }
}

GeoClueLocation::~GeoClueLocation() {
    // Blocks until the bus thread has dropped the calls, the listener and the timer, so these are
    // destroyed on the thread that uses them.
    bus_.run([this] {
        updates_.reset();
        deadline_.reset();
        calls_.reset();
    });
}

Availability GeoClueLocation::availability() const {
    // Without a name watch the bus was not connected, so the reason comes from the BusLink.
    return geoClue_ ? geoClue_->availability("GeoClue", "GeoClue is not installed") : Availability::no(noSystem_);
}

LocationAuthorization GeoClueLocation::authorization() const {
    const std::optional<bool> consent = settings_.boolean(settingsKeys::locationConsent);
    // A missing preference means the user was never asked.
    if (!consent) {
        return LocationAuthorization::notDetermined;
    }
    return *consent ? LocationAuthorization::always : LocationAuthorization::denied;
}

Subscription GeoClueLocation::subscribe(Executor& executor, Callback callback) {
    return subscribers_.add(executor, std::move(callback));
}

void GeoClueLocation::requestAuthorization() {
    // Held while storing, so that two grants at once give one notice.
    std::lock_guard guard(consentLock_);
    // Already granted: nothing is stored and no notice is sent.
    if (authorization() == LocationAuthorization::always) {
        return;
    }
    try {
        settings_.set(settingsKeys::locationConsent, true);
    } catch (const SettingsError& error) {
        locationLog().error("Couldn't keep the location consent: %{public}s", error);
        return;
    }
    LocationEvent event;
    event.kind = LocationEvent::Kind::authorizationChanged;
    event.authorization = LocationAuthorization::always;
    subscribers_.emit(event);
}

void GeoClueLocation::requestLocation() {
    // Posted rather than run, so the caller never blocks and all request state stays on the bus
    // thread.
    bus_.post([this] { begin(); });
}

void GeoClueLocation::begin() {
    // Consent is checked on every request. This failure leaves running_ and any running request
    // untouched.
    if (authorization() != LocationAuthorization::always) {
        LocationEvent event;
        event.kind = LocationEvent::Kind::failed;
        event.error = "location access is not allowed";
        subscribers_.emit(event);
        return;
    }
    if (running_) {
        return; // its answer reaches every subscriber
    }
    running_ = true;
    // fail() runs finish(), which clears running_ again.
    if (!system_.isConnected()) {
        fail(noSystem_);
        return;
    }
    // A fresh timer for each request. For example, 30000 ms reads "within 30 s" and 1500 ms reads
    // "within 1500 ms".
    deadline_ = std::make_unique<QTimer>();
    deadline_->setSingleShot(true);
    QObject::connect(deadline_.get(), &QTimer::timeout, deadline_.get(), [this] {
        fail(fixTimeoutMs_ >= 1000 && fixTimeoutMs_ % 1000 == 0
                 ? "no location reading within " + std::to_string(fixTimeoutMs_ / 1000) + " s"
                 : "no location reading within " + std::to_string(fixTimeoutMs_) + " ms");
    });
    deadline_->start(fixTimeoutMs_);
    calls_->send(QDBusMessage::createMethodCall(geoClue, geoClueManagerPath, managerInterface, QStringLiteral("GetClient")),
                 [this](const QDBusMessage& reply) {
                     // An error reply, or a first argument that yields no object path, ends the
                     // request.
                     const QString path = isError(reply) ? QString() : busValues::objectPath(reply.arguments().value(0));
                     if (isError(reply) || path.isEmpty()) {
                         fail(isError(reply) ? refusal(reply) : "GeoClue gave no client");
                         return;
                     }
                     clientMade(path);
                 });
}

void GeoClueLocation::clientMade(const QString& path) {
    // Kept so that finish() can send Stop to this client.
    client_ = path;
    // Sets one property of the client through org.freedesktop.DBus.Properties, with the value
    // wrapped in a variant; path is captured by value.
    auto set = [this, path](const QString& name, const QVariant& value, BusCalls::Done then) {
        QDBusMessage message = QDBusMessage::createMethodCall(geoClue, path, busPropertiesInterface, QStringLiteral("Set"));
        message.setArguments({clientInterface, name, QVariant::fromValue(QDBusVariant(value))});
        calls_->send(message, std::move(then));
    };
    set(QStringLiteral("DesktopId"), QString::fromStdString(desktopId_), [this, set](const QDBusMessage& reply) {
        if (isError(reply)) {
            fail(refusal(reply));
            return;
        }
        set(QStringLiteral("RequestedAccuracyLevel"), QVariant::fromValue(exactAccuracy), [this](const QDBusMessage& reply) {
            if (isError(reply)) {
                fail(refusal(reply));
                return;
            }
            started();
        });
    });
}

void GeoClueLocation::started() {
    // Listening before Start, so that the first reading cannot slip past.
    updates_ = bus_.listen(system_, geoClue, client_, clientInterface, QStringLiteral("LocationUpdated"),
                           [this](const QDBusMessage& message) { locationUpdated(message); });
    // A successful Start needs nothing here; the reading arrives as a LocationUpdated signal.
    calls_->send(QDBusMessage::createMethodCall(geoClue, client_, clientInterface, QStringLiteral("Start")),
                 [this](const QDBusMessage& reply) {
                     if (isError(reply)) {
                         fail(refusal(reply));
                     }
                 });
}

void GeoClueLocation::locationUpdated(const QDBusMessage& message) {
    // The second argument is the new Location object. An empty path or "/" names none, so the
    // listener stays and waits for the next signal.
    const QString path = busValues::objectPath(message.arguments().value(1));
    if (path.isEmpty() || path == QStringLiteral("/")) {
        return;
    }
    // Later signals cannot start a second GetAll for the same request.
    updates_.reset(); // one reading is all a request wants
    QDBusMessage read = QDBusMessage::createMethodCall(geoClue, path, busPropertiesInterface, QStringLiteral("GetAll"));
    read.setArguments({locationInterface});
    calls_->send(read, [this](const QDBusMessage& reply) {
        if (isError(reply)) {
            fail(refusal(reply));
            return;
        }
        // fixFrom checks the properties; a reply without a valid position is a failure.
        if (const auto fix = fixFrom(busValues::dictionary(reply.arguments().value(0)))) {
            succeed(*fix);
        } else {
            fail("GeoClue gave no usable position");
        }
    });
}

void GeoClueLocation::succeed(LocationFix fix) {
    LocationEvent event;
    event.kind = LocationEvent::Kind::fixes;
    event.fixes = {fix};
    // The request state is cleared before subscribers hear the result.
    finish();
    subscribers_.emit(event);
}

void GeoClueLocation::fail(const std::string& reason) {
    locationLog().notice("No location reading: %{public}s", reason);
    LocationEvent event;
    event.kind = LocationEvent::Kind::failed;
    event.error = reason;
    finish();
    subscribers_.emit(event);
}

void GeoClueLocation::finish() {
    calls_->clear();
    updates_.reset();
    if (deadline_) {
        // It may be the timer whose time-out runs now.
        deadline_->stop();
        // release() hands the timer to Qt's deferred deletion and leaves deadline_ empty, so the
        // next begin() makes a new one.
        deadline_.release()->deleteLater();
    }
    if (!client_.isEmpty()) {
        // Nothing keeps running between requests; the answer to Stop does not matter.
        calls_->send(QDBusMessage::createMethodCall(geoClue, client_, clientInterface, QStringLiteral("Stop")),
                     [](const QDBusMessage&) {});
        // Cleared so that a later finish() sends no second Stop.
        client_.clear();
    }
    // Lets the next requestLocation() start a new request instead of sharing this one.
    running_ = false;
}

} // namespace ostrel
