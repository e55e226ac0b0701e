#pragma once

// The names logind answers under on the system bus, for the tests that stand in for it with a fake
// bus service.

#include <QString>

namespace ostrel::test {

inline const QString logindName = QStringLiteral("org.freedesktop.login1");
inline const QString logindPath = QStringLiteral("/org/freedesktop/login1");
inline const QString logindManager = QStringLiteral("org.freedesktop.login1.Manager");
inline const QString logindSession = QStringLiteral("org.freedesktop.login1.Session");

} // namespace ostrel::test
