#include "platform/linux/dbus/StandardBuses.hpp"

#include "platform/Logs.hpp"
#include "platform/linux/dbus/BusProbe.hpp"
#include "platform/linux/dbus/QtSessionBusGuard.hpp"

#include <QDBusConnectionInterface>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel {

namespace {

using Steady = std::chrono::steady_clock;

// What QtDBus's own connect may take once the probe saw the bus answer: it does the same exchange
// again, which a bus that just answered finishes at once.
constexpr std::chrono::milliseconds qtConnectGrace{1000};
// QtDBus gives no notice when it has deleted a closed connection: look this often.
constexpr std::chrono::milliseconds releasePoll{1};

QString connectionName(const char* bus) {
    static std::atomic<int> next{0};
    return QStringLiteral("ostrel-%1-%2").arg(QString::fromLatin1(bus)).arg(next++);
}

std::string silentReason(const std::string& which) { return "the " + which + " bus does not answer"; }

// Connects one bus after its probe: to QtDBus when it answered (or cannot be probed), else a link
// that says why not. On the bus thread.
BusLink settle(const std::string& which, const std::optional<std::string>& address, const BusProbe::Result& probe,
               const QString& name) {
    if (!address) {
        platformLog().info("no %{public}s bus", which);
        return BusLink(QDBusConnection(name));
    }
    switch (probe.outcome) {
    case BusProbe::Outcome::answered:
    case BusProbe::Outcome::unchecked: {
        const QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(*address), name);
        if (!connection.isConnected()) {
            platformLog().info("no %{public}s bus: %{public}s", which, connection.lastError().message().toStdString());
        }
        return BusLink(connection);
    }
    case BusProbe::Outcome::missing:
        platformLog().info("no %{public}s bus: %{public}s", which, probe.detail);
        return BusLink(QDBusConnection(name));
    case BusProbe::Outcome::silent:
        platformLog().notice("The %{public}s bus does not answer: %{public}s", which, probe.detail);
        return BusLink(QDBusConnection(name), silentReason(which));
    case BusProbe::Outcome::refused:
        platformLog().notice("The %{public}s bus refused us: %{public}s", which, probe.detail);
        return BusLink(QDBusConnection(name), "the " + which + " bus refused the connection");
    }
    return BusLink(QDBusConnection(name));
}

} // namespace

std::optional<BusProbe::Answer> StandardBuses::keepQtOffASilentSessionBus(const std::optional<std::string>& address,
                                                                          std::chrono::milliseconds deadline) {
    return QtSessionBusGuard(address, deadline).settle();
}

// What the bus thread hands back; the caller may stop waiting for it.
struct StandardBuses::Connecting {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false; // the caller gave up: whatever connects now is closed again
    std::vector<BusLink> links;
};

StandardBuses::StandardBuses(BusThread& bus, const Addresses& addresses, std::chrono::milliseconds deadline)
    : deadline_(deadline), systemName_(connectionName("system")), sessionName_(connectionName("session")) {
    auto state = std::make_shared<Connecting>();
    const Steady::time_point probeDeadline = Steady::now() + deadline;
    auto connect = [state, addresses, probeDeadline, systemName = systemName_, sessionName = sessionName_] {
        // A bus the process probed already is not asked again: its answer stands for this start.
        const bool sessionAnswered = addresses.session && addresses.sessionAnswer &&
                                     addresses.sessionAnswer->address == *addresses.session;
        std::vector<std::string> asked{addresses.system.value_or(std::string())};
        if (!sessionAnswered) {
            asked.push_back(addresses.session.value_or(std::string()));
        }
        std::vector<BusProbe::Result> probes = BusProbe::ask(asked, probeDeadline);
        if (sessionAnswered) {
            probes.push_back(addresses.sessionAnswer->result);
        }
        std::vector<BusLink> links{settle("system", addresses.system, probes[0], systemName),
                                   settle("session", addresses.session, probes[1], sessionName)};
        if (addresses.sessionIsQtDefault && probes[1].outcome == BusProbe::Outcome::silent) {
            QtSessionBusGuard::keepQtOffTheSessionBus();
        }
        std::lock_guard guard(state->lock);
        if (state->abandoned) {
            QDBusConnection::disconnectFromBus(systemName);
            QDBusConnection::disconnectFromBus(sessionName);
            return;
        }
        state->links = std::move(links);
        state->finished = true;
        state->done.notify_all();
    };
    if (bus.isCurrent()) {
        connect();
    } else {
        bus.post(std::move(connect));
    }

    std::unique_lock guard(state->lock);
    if (!state->done.wait_until(guard, probeDeadline + qtConnectGrace, [&state] { return state->finished; })) {
        // QtDBus is still connecting on the bus thread: a bus that answered the probe went quiet
        // right after. Both count as silent; what connects later is closed again.
        state->abandoned = true;
        platformLog().notice("Connecting to the buses did not finish in time");
        system_.emplace(QDBusConnection(systemName_), silentReason("system"));
        session_.emplace(QDBusConnection(sessionName_), silentReason("session"));
        return;
    }
    system_.emplace(std::move(state->links[0]));
    session_.emplace(std::move(state->links[1]));
}

StandardBuses::~StandardBuses() { release(); }

void StandardBuses::release() {
    // QtDBus deletes a connection on its own thread once the last reference goes. Wait for that
    // here, while the process still runs, instead of leaving it to that thread while exit handlers
    // tear down what it uses. The bus interface is a child of the connection's private object,
    // whose deletion ends QtDBus's work on the connection.
    std::vector<QPointer<QObject>> owners;
    for (const BusLink* link : {&*system_, &*session_}) {
        QDBusConnectionInterface* interface = link->connection.isConnected() ? link->connection.interface() : nullptr;
        if (interface != nullptr && interface->parent() != nullptr) {
            owners.emplace_back(interface->parent());
        }
    }
    system_.reset();
    session_.reset();
    QDBusConnection::disconnectFromBus(systemName_);
    QDBusConnection::disconnectFromBus(sessionName_);

    const Steady::time_point deadline = Steady::now() + deadline_;
    const auto held = [&owners] {
        return std::any_of(owners.begin(), owners.end(), [](const QPointer<QObject>& owner) { return !owner.isNull(); });
    };
    while (held()) {
        if (Steady::now() >= deadline) {
            platformLog().notice("QtDBus kept a bus connection after it was closed");
            return;
        }
        std::this_thread::sleep_for(releasePoll);
    }
}

} // namespace ostrel
