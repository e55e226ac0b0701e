#include "platform/linux/LoginName.hpp"

#include <cerrno>
#include <ctime>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace ostrel {

std::string loginName(unsigned uid) {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    // A directory service may hand back an entry larger than the suggested size: grow and retry.
    for (int attempt = 0; attempt < 8; ++attempt) {
        passwd entry{};
        passwd* found = nullptr;
        const int result = ::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found);
        if (result == ERANGE) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (result == 0 && found != nullptr && found->pw_name != nullptr) {
            return found->pw_name;
        }
        return {};
    }
    return {};
}

double secondsSinceBoot() {
    timespec now{};
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        return 0;
    }
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace ostrel
