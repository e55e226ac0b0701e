/*
 * Thin wrappers: the login name of a uid from the account lookup, and seconds since boot from the
 * clock.
 */
#include "platform/linux/LoginName.hpp"

#include "core/foundation/UserFolders.hpp"

#include <ctime>

namespace ostrel {

std::string loginName(unsigned uid) {
    const auto account = UserFolders::account(uid);
    return account ? account->name : std::string();
}

double secondsSinceBoot() {
    timespec now{};
    // A failing clock reads as zero seconds.
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        return 0;
    }
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace ostrel
