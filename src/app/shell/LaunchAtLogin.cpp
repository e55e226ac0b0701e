/*
 * Mirrors the system's login registration. set() asks the login items to register or unregister,
 * then stores any failure sentence and re-reads the status through the setters, which tell
 * observers only of values that changed.
 */
#include "app/shell/LaunchAtLogin.hpp"

#include "platform/OperationError.hpp"

#include <exception>

namespace ostrel {

// status_(current()) may use items_ because items_ is declared first and so is bound before
// status_ is initialised.
LaunchAtLogin::LaunchAtLogin(LoginItems& items) : items_(items), status_(current()) {}

LaunchAtLogin::LaunchAtLogin(LoginItems& items, LoginItemStatus shown) : items_(items), status_(shown) {}

void LaunchAtLogin::setStatus(LoginItemStatus status) {
    changes_.assign(status_, status, Property::status);
}

void LaunchAtLogin::setLastError(std::optional<std::string> lastError) {
    changes_.assign(lastError_, std::move(lastError), Property::lastError);
}

LoginItemStatus LaunchAtLogin::current() const {
    return statusOf(items_);
}

LoginItemStatus LaunchAtLogin::statusOf(const LoginItems& items) {
    return items.availability().available ? items.status() : LoginItemStatus::notFound;
}

void LaunchAtLogin::set(bool on) {
    std::optional<std::string> failure;
    try {
        if (!items_.availability().available) {
            throw OperationError("Starting at login isn't available on this desktop.");
        }
        if (on) {
            items_.registerApp();
        } else {
            items_.unregisterApp();
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // The error is stored before the status, so observers of status already see the new error; a
    // success clears an earlier one.
    setLastError(std::move(failure));
    setStatus(current());
}

} // namespace ostrel
