#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Where a user's files live by the XDG base-directory rules, read once at the edges (the store's
// default file, the settings folder) and passed in everywhere else.
namespace ostrel::UserFolders {

// The environment variable's value, or nothing when it is unset.
std::optional<std::string> environment(const char* name);

// $HOME, or the password database's home folder when HOME is unset or empty.
std::optional<std::string> home();
// The password database's home folder of this process's user; nothing when it names none.
std::optional<std::string> accountHome();

// An account as the password database (local files, LDAP, whatever NSS is set up to ask) has it.
struct Account {
    std::string name;
    std::string home;
};
// The account uid; nothing when the database does not know it, as in a container run under an
// arbitrary uid. Safe from any thread.
std::optional<Account> account(unsigned uid);

// An XDG base folder: the variable's value when it is an absolute path, else home/fallback
// (".local/share" for data, ".config" for configuration).
std::filesystem::path base(const std::optional<std::string>& xdgValue, const std::optional<std::string>& home,
                           const std::filesystem::path& fallback);

} // namespace ostrel::UserFolders
