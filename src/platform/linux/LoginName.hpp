#pragma once

#include <string>

namespace ostrel {

// The login name of the account uid from the password database (local files, LDAP, whatever NSS
// is set up to ask); empty when the account is unknown there, as in a container run under an
// arbitrary uid. Safe from any thread.
std::string loginName(unsigned uid);

// Seconds since the machine booted, the time it slept included (CLOCK_BOOTTIME); safe from any
// thread.
double secondsSinceBoot();

} // namespace ostrel
