#pragma once

// The names logind answers under on the system bus, for the tests that stand in for it with a fake
// bus service. Spelled out here rather than taken from platform/linux/dbus/LogindBus.hpp: a wrong name in
// the back ends then fails their tests instead of agreeing with itself.

#include <QString>

namespace ostrel::test {

inline const QString logindName = QStringLiteral("org.freedesktop.login1");
inline const QString logindPath = QStringLiteral("/org/freedesktop/login1");
inline const QString logindManager = QStringLiteral("org.freedesktop.login1.Manager");
inline const QString logindSession = QStringLiteral("org.freedesktop.login1.Session");

} // namespace ostrel::test
