#pragma once

#include "platform/Location.hpp"
#include "platform/Settings.hpp"
#include "platform/linux/dbus/BusCalls.hpp"
#include "platform/linux/dbus/BusLink.hpp"
#include "platform/linux/dbus/BusNameWatch.hpp"
#include "platform/linux/dbus/BusThread.hpp"

#include <QDBusConnection>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace ostrel {

// Where the machine is, one reading at a time, from GeoClue on the system bus. The user's consent
// is this application's own: the preference "locationConsent" (true: always, false: denied,
// missing: not asked yet), which requestAuthorization() grants; GeoClue's own agent may still
// refuse a client, which shows as a failed reading.
//
// A request makes (or reuses) our GeoClue client, names it by desktopId, asks for the exact
// accuracy, starts it, takes the first reading it reports and stops it again: nothing keeps
// running between requests. A request while one runs shares its answer (every subscriber hears
// one event for both). Without the consent, without GeoClue, on a refusal or when no reading came
// within fixTimeoutMs, the answer is one failed event with a short reason.
//
// Threading: every member may be called from any thread; requests and their answers run on the
// bus thread and never block the caller, and whether GeoClue is there is followed on that thread
// (BusNameWatch) and answered at once. Events reach subscribers on their executors.
class GeoClueLocation final : public Location {
public:
    // system: the system bus connection (a disconnected one makes the role unavailable); settings:
    // where the consent is kept, which must outlive this; desktopId: the application's desktop
    // file name without ".desktop", by which GeoClue and its agent know it. timeoutMs bounds each
    // call to GeoClue, fixTimeoutMs the wait for a reading.
    GeoClueLocation(BusThread& bus, const BusLink& system, Settings& settings, std::string desktopId,
                    int timeoutMs = 1000, int fixTimeoutMs = 30000);
    ~GeoClueLocation() override;

    GeoClueLocation(const GeoClueLocation&) = delete;
    GeoClueLocation& operator=(const GeoClueLocation&) = delete;

    // Waits at most limit until whether GeoClue is there is known, for a caller that reads right
    // after making it and may wait (not the main thread); returns at once on the bus thread.
    void waitForFirstAnswer(std::chrono::milliseconds limit) const;

    // yes("GeoClue") while GeoClue runs or can be started on the system bus; no(reason) without a
    // bus or GeoClue, or while the bus has not answered yet.
    Availability availability() const override;
    LocationAuthorization authorization() const override;
    Subscription subscribe(Executor& executor, Callback callback) override;
    void requestLocation() override;
    // Grants the consent at once: stored, and an authorisation notice when it was not already
    // granted. When it cannot be stored the status stays as it was (logged).
    void requestAuthorization() override;

private:
    // All on the bus thread.
    void begin();
    void clientMade(const QString& path);
    void started();
    void locationUpdated(const QDBusMessage& message);
    void succeed(LocationFix fix);
    void fail(const std::string& reason);
    void finish();

    BusThread& bus_;
    QDBusConnection system_;
    const std::string noSystem_; // why, when system_ is not connected
    Settings& settings_;
    const std::string desktopId_;
    const int timeoutMs_;
    const int fixTimeoutMs_;
    std::unique_ptr<BusNameWatch> geoClue_; // only on a connected bus

    // The bus thread's: the request running, if any.
    std::unique_ptr<BusCalls> calls_;
    bool running_ = false;
    QString client_;
    BusListener updates_;
    std::unique_ptr<QTimer> deadline_;

    std::mutex consentLock_;
    Subscribers<LocationEvent> subscribers_;
};

} // namespace ostrel
