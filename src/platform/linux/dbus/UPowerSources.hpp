#pragma once

#include "platform/PowerSources.hpp"
#include "platform/linux/dbus/BusThread.hpp"

#include "platform/linux/dbus/BusLink.hpp"

#include <QDBusConnection>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Where the machine takes its power from on Linux, as UPower describes it on the system bus: the
// daemon's OnBattery and its devices' kind, presence, charge and state. The facts are kept on the
// bus thread from UPower's signals: every change (a property of the daemon or of a device, a
// device added or removed, UPower going or coming back) reads the whole picture again and then
// tells the watchers, so that a watcher reading in its callback sees the new facts. A burst of
// changes gives one new picture once the burst is over.
//
// It never activates anything but UPower itself (asking it may start it), and interprets nothing
// beyond the providing type and one source per internal battery: the percentage is passed on
// taken down to a whole number, with 100 as the maximum.
//
// Threading: every member may be called from any thread. Reads come from the kept facts; only
// while the first picture (or the one after UPower came back) is being read does a read wait for
// it, at most the time-out, and never on the bus thread.
class UPowerSources final : public PowerSources {
public:
    // system: UPower's bus; when it is not connected every answer is "not available".
    UPowerSources(BusThread& bus, const BusLink& system, int timeoutMs = 1000);
    ~UPowerSources() override;

    UPowerSources(const UPowerSources&) = delete;
    UPowerSources& operator=(const UPowerSources&) = delete;

    // yes("UPower") once UPower has answered; no(reason) without a bus, without UPower or when its
    // first answer did not come in time.
    Availability availability() const override;
    // "UPS Power" when on battery with a UPS discharging, "Battery Power" when on battery, else
    // "AC Power"; a source for each present battery that powers the machine (not a mouse's), in
    // UPower's order. Absent when UPower cannot be asked.
    std::optional<PowerInfo> powerInfo() const override;
    // Absent when UPower cannot be asked now; otherwise the callback hears every change, through
    // UPower restarting, until the subscription goes.
    std::optional<Subscription> watchPower(Executor& executor, Callback callback) override;

private:
    enum class Phase { reading, present, absent };

    // One UPower device's properties; each absent when missing or of another kind.
    struct Device {
        std::optional<std::uint32_t> type;
        std::optional<bool> powerSupply;
        std::optional<bool> isPresent;
        std::optional<double> percentage;
        std::optional<std::uint32_t> state;
    };
    struct Reading;
    struct Changed {};

    // Bus thread.
    void read();
    void readDevices(const std::shared_ptr<Reading>& reading, const std::vector<QString>& paths);
    void commit(const Reading& reading);
    void fail(const QString& why);
    void ownerChanged(const QDBusMessage& message);
    void sendCall(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments,
                  std::function<void(const QDBusMessage&)> done);

    // Any thread: the phase once the current reading is over (or the time-out passed); lock_ held.
    Phase settled(std::unique_lock<std::mutex>& guard) const;
    static PowerInfo infoFrom(std::optional<bool> onBattery, const std::vector<Device>& devices);

    BusThread& bus_;
    QDBusConnection system_;
    const int timeoutMs_;

    mutable std::mutex lock_;
    mutable std::condition_variable settledSignal_;
    Phase phase_ = Phase::reading;     // guarded by lock_
    std::string absentReason_;         // guarded by lock_
    std::optional<bool> onBattery_;    // guarded by lock_
    std::vector<Device> devices_;      // guarded by lock_
    Subscribers<Changed> subscribers_;

    // Bus thread only.
    std::vector<BusListener> listeners_;
    std::map<std::uint64_t, BusListener> calls_; // a new reading drops the replies of the last
    std::uint64_t nextCall_ = 0;
};

} // namespace ostrel
