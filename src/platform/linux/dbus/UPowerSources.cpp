/*
 * Tracks UPower on the system bus: whether the machine runs on battery, and which batteries it
 * has. The facts are gathered by a chain of asynchronous calls and kept under lock_ for queries
 * from other threads. Any UPower property change, device added or removed, or new owner of
 * UPower's name restarts the reading from scratch. The chain is GetAll on the daemon, then
 * EnumerateDevices, then GetAll on each device, and the last reply commits. Queries wait at most
 * timeoutMs_ while phase_ is reading, and each commit or loss of the facts tells subscribers.
 */
#include "platform/linux/dbus/UPowerSources.hpp"

#include "platform/linux/dbus/BusCalls.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QVariantMap>

#include <chrono>
#include <cmath>

namespace ostrel {

namespace {

const QString upowerService = QStringLiteral("org.freedesktop.UPower");
const QString upowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString upowerInterface = QStringLiteral("org.freedesktop.UPower");
const QString powerDeviceInterface = QStringLiteral("org.freedesktop.UPower.Device");

// UPower's device kinds and states.
constexpr std::uint32_t typeBattery = 2;
constexpr std::uint32_t typeUps = 3;
constexpr std::uint32_t stateCharging = 1;
constexpr std::uint32_t stateDischarging = 2;

// Requires the exact type with no conversion: a "Type" sent as a signed int, or a missing key,
// both give nothing.
template <class T>
std::optional<T> propertyOf(const QVariantMap& properties, const char* name) {
    const auto found = properties.constFind(QString::fromLatin1(name));
    if (found == properties.constEnd() || found->metaType() != QMetaType::fromType<T>()) {
        return std::nullopt;
    }
    return found->value<T>();
}

} // namespace

// One reading of the whole picture, filled in as the replies come.
struct UPowerSources::Reading {
    std::optional<bool> onBattery;
    std::vector<std::optional<Device>> devices; // in UPower's order; empty where a device vanished
    // Device replies still due; the reply that brings it to zero commits the reading.
    std::size_t left = 0;
};

UPowerSources::UPowerSources(BusThread& bus, const BusLink& system, int timeoutMs)
    : bus_(bus), system_(system.connection), timeoutMs_(timeoutMs) {
    // Without a system bus nothing is listened to or read, and the link's reason is what
    // availability() reports.
    if (!system_.isConnected()) {
        phase_ = Phase::absent;
        absentReason_ = system.reason("system");
        return;
    }
    // Tells when UPower's name gains or loses an owner, so a daemon that restarts is read again
    // (ownerChanged).
    listeners_.push_back(bus_.listen(system_, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"),
                                     [this](const QDBusMessage& message) { ownerChanged(message); }));
    // Any object of UPower's: the daemon's own properties and every device's.
    listeners_.push_back(bus_.listen(system_, upowerService, QString(), busPropertiesInterface,
                                     QStringLiteral("PropertiesChanged"), [this](const QDBusMessage&) { read(); }));
    for (const char* name : {"DeviceAdded", "DeviceRemoved"}) {
        listeners_.push_back(bus_.listen(system_, upowerService, upowerPath, upowerInterface, QString::fromLatin1(name),
                                         [this](const QDBusMessage&) { read(); }));
    }
    // The first reading starts on the bus thread after the listeners are in place. The constructor
    // does not wait for it; the first query does, in settled().
    bus_.post([this] { read(); });
}

UPowerSources::~UPowerSources() {
    // On the bus thread, after any handler still queued there: none runs once this returns.
    bus_.run([this] {
        listeners_.clear();
        calls_.clear();
    });
}

Availability UPowerSources::availability() const {
    std::unique_lock guard(lock_);
    // Still reading after the wait means UPower neither answered nor failed within timeoutMs_.
    switch (settled(guard)) {
    case Phase::present:
        return Availability::yes("UPower");
    case Phase::absent:
        return Availability::no(absentReason_);
    case Phase::reading:
        break;
    }
    return Availability::no("UPower did not answer in time");
}

std::optional<PowerInfo> UPowerSources::powerInfo() const {
    std::unique_lock guard(lock_);
    if (settled(guard) != Phase::present) {
        return std::nullopt;
    }
    return infoFrom(onBattery_, devices_);
}

// A subscription is given only when the facts were present at the time of the call. Each Changed,
// whether a commit or a loss, calls the callback with no arguments.
std::optional<Subscription> UPowerSources::watchPower(Executor& executor, Callback callback) {
    {
        std::unique_lock guard(lock_);
        if (settled(guard) != Phase::present) {
            return std::nullopt;
        }
    }
    return subscribers_.add(executor, [callback = std::move(callback)](const Changed&) { callback(); });
}

UPowerSources::Phase UPowerSources::settled(std::unique_lock<std::mutex>& guard) const {
    // The bus thread would wait for itself.
    if (phase_ == Phase::reading && !bus_.isCurrent()) {
        // The wait ends when phase_ leaves reading or when timeoutMs_ passes, whichever comes
        // first; callers treat a phase still reading as no answer.
        settledSignal_.wait_for(guard, std::chrono::milliseconds(timeoutMs_),
                                [this] { return phase_ != Phase::reading; });
    }
    return phase_;
}

// Example: onBattery true, a battery with PowerSupply and IsPresent true, Percentage 87.6 and
// State 2, plus a UPS in State 2. This gives one source with capacity 87 of 100 and charging
// false, and providingType upsPower.
PowerInfo UPowerSources::infoFrom(std::optional<bool> onBattery, const std::vector<Device>& devices) {
    PowerInfo info;
    bool upsDischarging = false;
    for (const Device& device : devices) {
        if (device.type == typeUps && device.state == stateDischarging) {
            upsDischarging = true;
        }
        // Only batteries known to power the machine and known to be present count; a false or
        // missing flag skips the device.
        if (device.type != typeBattery || device.powerSupply != true || device.isPresent != true) {
            continue;
        }
        PowerSourceInfo source;
        source.type = std::string(power::internalBattery);
        // A NaN or infinite percentage leaves currentCapacity unset instead of casting it.
        if (device.percentage && std::isfinite(*device.percentage)) {
            source.currentCapacity = static_cast<std::int64_t>(std::floor(*device.percentage));
        }
        source.maxCapacity = 100;
        // An unknown state leaves charging unset; any known state other than charging counts as
        // not charging.
        if (device.state) {
            source.charging = *device.state == stateCharging;
        }
        info.sources.push_back(std::move(source));
    }
    // OnBattery missing or not a bool counts as AC power.
    if (onBattery == true) {
        info.providingType = std::string(upsDischarging ? power::upsPower : power::batteryPower);
    } else {
        info.providingType = std::string(power::acPower);
    }
    return info;
}

void UPowerSources::sendCall(const QString& path, const QString& interface, const QString& method,
                             const QVariantList& arguments, std::function<void(const QDBusMessage&)> done) {
    QDBusMessage message = QDBusMessage::createMethodCall(upowerService, path, interface, method);
    message.setArguments(arguments);
    // Each call gets its own id, so a reply erases only its own entry; after calls_.clear(), that
    // erase finds nothing.
    const std::uint64_t id = nextCall_++;
    calls_.emplace(id, bus_.call(system_, message, timeoutMs_, [this, id, done = std::move(done)](const QDBusMessage& reply) {
                       calls_.erase(id); // the receiver keeps this handler alive until it returns
                       done(reply);
                   }));
}

void UPowerSources::read() {
    // A reading in flight is dropped: its replies may predate the change that called this one.
    calls_.clear();
    // Shared by every handler of this chain, the Reading lives until its last reply has run.
    auto reading = std::make_shared<Reading>();
    sendCall(upowerPath, busPropertiesInterface, QStringLiteral("GetAll"), {upowerInterface},
             [this, reading](const QDBusMessage& reply) {
                 if (!busAnsweredOne(reply)) {
                     // Errors saying the name has no owner mean the daemon is not running; any
                     // other error keeps UPower's message.
                     fail(reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
                                  reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")
                              ? QStringLiteral("UPower is not running")
                              : QStringLiteral("UPower did not answer: %1").arg(reply.errorMessage()));
                     return;
                 }
                 reading->onBattery =
                     propertyOf<bool>(qdbus_cast<QVariantMap>(reply.arguments().front()), "OnBattery");
                 sendCall(upowerPath, upowerInterface, QStringLiteral("EnumerateDevices"), {},
                          [this, reading](const QDBusMessage& devices) {
                              if (!busAnsweredOne(devices)) {
                                  fail(QStringLiteral("UPower did not list its devices: %1").arg(devices.errorMessage()));
                                  return;
                              }
                              std::vector<QString> paths;
                              for (const QDBusObjectPath& path :
                                   qdbus_cast<QList<QDBusObjectPath>>(devices.arguments().front())) {
                                  paths.push_back(path.path());
                              }
                              readDevices(reading, paths);
                          });
             });
}

void UPowerSources::readDevices(const std::shared_ptr<Reading>& reading, const std::vector<QString>& paths) {
    // With no devices, the reading commits at once with an empty device list.
    if (paths.empty()) {
        commit(*reading);
        return;
    }
    // Slots keep UPower's order. A device whose GetAll fails stays empty but still counts down, so
    // with three paths and the second failing, left goes 3, 2, 1, 0 and devices_ gets the first
    // and third.
    reading->devices.resize(paths.size());
    reading->left = paths.size();
    for (std::size_t index = 0; index < paths.size(); ++index) {
        sendCall(paths[index], busPropertiesInterface, QStringLiteral("GetAll"), {powerDeviceInterface},
                 [this, reading, index](const QDBusMessage& reply) {
                     if (busAnsweredOne(reply)) {
                         const auto properties = qdbus_cast<QVariantMap>(reply.arguments().front());
                         reading->devices[index] = Device{propertyOf<std::uint32_t>(properties, "Type"),
                                                          propertyOf<bool>(properties, "PowerSupply"),
                                                          propertyOf<bool>(properties, "IsPresent"),
                                                          propertyOf<double>(properties, "Percentage"),
                                                          propertyOf<std::uint32_t>(properties, "State")};
                     }
                     if (--reading->left == 0) {
                         commit(*reading);
                     }
                 });
    }
}

// Copies the facts under lock_ and then wakes waiters and emits outside it. Changed is emitted on
// every commit, even when nothing differs.
void UPowerSources::commit(const Reading& reading) {
    {
        std::lock_guard guard(lock_);
        phase_ = Phase::present;
        absentReason_.clear();
        onBattery_ = reading.onBattery;
        devices_.clear();
        for (const auto& device : reading.devices) {
            if (device) {
                devices_.push_back(*device);
            }
        }
    }
    settledSignal_.notify_all();
    subscribers_.emit(Changed{});
}

// Waiters are always woken, but subscribers hear of it only when facts had been present; from
// reading or absent there is nothing for them to drop.
void UPowerSources::fail(const QString& why) {
    {
        std::lock_guard guard(lock_);
        const bool wasPresent = phase_ == Phase::present;
        phase_ = Phase::absent;
        absentReason_ = why.toStdString();
        onBattery_.reset();
        devices_.clear();
        if (!wasPresent) {
            settledSignal_.notify_all();
            return;
        }
    }
    settledSignal_.notify_all();
    subscribers_.emit(Changed{}); // the facts are gone
}

void UPowerSources::ownerChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // NameOwnerChanged carries the name, the old owner and the new owner; only UPower's own name
    // matters here.
    if (arguments.size() != 3 || arguments[0].toString() != upowerService) {
        return;
    }
    // An empty new owner means the name was released. In-flight calls are dropped first, so a late
    // reply cannot commit over the failure.
    if (arguments[2].toString().isEmpty()) {
        calls_.clear();
        fail(QStringLiteral("UPower is not running"));
        return;
    }
    {
        std::lock_guard guard(lock_);
        // Back to reading, so queries made while the new daemon is read wait for it instead of
        // seeing the old facts.
        phase_ = Phase::reading;
    }
    read();
}

} // namespace ostrel
