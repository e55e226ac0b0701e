/*
 * Runs the session bus probe on a thread of its own from construction, and settle() joins that
 * thread before reading result_, so no lock guards it. The first settle() that finds the bus
 * silent registers, under Qt's default session name, a connection that can never connect.
 */
#include "platform/linux/dbus/QtSessionBusGuard.hpp"

#include "platform/Logs.hpp"

#include <QDBusConnection>
#include <QString>

#include <utility>

namespace ostrel {

QtSessionBusGuard::QtSessionBusGuard(std::optional<std::string> address, std::chrono::milliseconds deadline)
    : address_(std::move(address)) {
    if (address_) {
        probe_ = std::thread([this, at = std::chrono::steady_clock::now() + deadline] {
            result_ = BusProbe::ask({*address_}, at).front();
        });
    }
}

QtSessionBusGuard::~QtSessionBusGuard() {
    if (probe_.joinable()) {
        probe_.join();
    }
}

std::optional<BusProbe::Answer> QtSessionBusGuard::settle() {
    if (!address_) {
        return std::nullopt;
    }
    if (probe_.joinable()) {
        probe_.join();
    }
    if (!std::exchange(settled_, true) && result_->outcome == BusProbe::Outcome::silent) {
        keepQtOffTheSessionBus();
    }
    return BusProbe::Answer{*address_, *result_};
}

void QtSessionBusGuard::keepQtOffTheSessionBus() {
    // The socket path does not exist, so a connection made here stays unconnected. If the name is
    // already taken, QtDBus hands back that existing connection, so isConnected() shows that Qt
    // connected first.
    const QDBusConnection standIn = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/ostrel-silent-bus"),
                                                                  QStringLiteral("qt_default_session_bus"));
    if (standIn.isConnected()) {
        platformLog().notice("Qt's own session bus connection was made before the session bus stopped answering");
    }
}

} // namespace ostrel
