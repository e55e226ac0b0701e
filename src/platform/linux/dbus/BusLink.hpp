#pragma once

#include <QDBusConnection>

#include <string>
#include <string_view>
#include <utility>

namespace ostrel {

// One of the desktop's buses as a back end is given it: the connection, which is not connected
// when the bus is missing or did not answer in time, and then why, in the words a role's
// Availability gives ("the session bus does not answer"). A bare connection (as tests pass one)
// that is not connected reads as a missing bus.
struct BusLink {
    BusLink(QDBusConnection connection, std::string unreachable = {}) // NOLINT: a bare connection is a link
        : connection(std::move(connection)), unreachable(std::move(unreachable)) {}

    QDBusConnection connection;
    std::string unreachable; // why it is not connected; empty: there is no such bus

    // Why the bus cannot be used, for the bus called which ("system", "session").
    std::string reason(std::string_view which) const {
        return unreachable.empty() ? "no " + std::string(which) + " bus" : unreachable;
    }
};

} // namespace ostrel
