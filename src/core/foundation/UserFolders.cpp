/*
 * Finds the user's folders. The home folder comes from HOME, or from the password-database entry
 * for the process's uid when HOME is unset or empty. An XDG base folder comes from its variable,
 * or from home joined with a fallback. account does the database lookup that accountHome, and
 * through it home, relies on.
 */
#include "core/foundation/UserFolders.hpp"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace ostrel::UserFolders {

std::optional<std::string> environment(const char* name) {
    if (const char* value = std::getenv(name)) {
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> home() {
    std::optional<std::string> folder = environment("HOME");
    if (!folder || folder->empty()) {
        if (auto account = accountHome()) {
            folder = std::move(account);
        }
    }
    return folder;
}

std::optional<std::string> accountHome() {
    if (auto found = account(::getuid()); found && !found->home.empty()) {
        return std::move(found->home);
    }
    return std::nullopt;
}

std::optional<Account> account(unsigned uid) {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it suggests no size; the search then starts at 1024 bytes.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    // A directory service may hand back an entry larger than the suggested size: grow and retry.
    for (int attempt = 0; attempt < 8; ++attempt) {
        passwd entry{};
        passwd* found = nullptr;
        const int result = ::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found);
        if (result == ERANGE) {
            // The buffer grows fourfold each time (1024, 4096, 16384 and so on); after eight tries
            // the account counts as unknown.
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (result != 0 || found == nullptr) {
            return std::nullopt;
        }
        // A null name or folder field becomes an empty string, which accountHome treats as no
        // home.
        return Account{found->pw_name != nullptr ? found->pw_name : "", found->pw_dir != nullptr ? found->pw_dir : ""};
    }
    return std::nullopt;
}

std::filesystem::path base(const std::optional<std::string>& xdgValue, const std::optional<std::string>& home,
                           const std::filesystem::path& fallback) {
    if (xdgValue && std::filesystem::path(*xdgValue).is_absolute()) {
        return *xdgValue;
    }
    // With no home at all this is the fallback alone, a relative path.
    return std::filesystem::path(home.value_or("")) / fallback;
}

} // namespace ostrel::UserFolders
