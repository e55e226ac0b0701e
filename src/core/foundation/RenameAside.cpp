/*
 * Tries name+tag-1, name+tag-2, … with RENAME_NOREPLACE. EEXIST moves on to the next number, and
 * any other failure returns nothing, leaving errno as renameat2 set it.
 */
#include "core/foundation/RenameAside.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace ostrel {

std::optional<std::string> renameAside(int directory, const std::string& name, const std::string& tag) {
    for (int number = 1;; ++number) {
        std::string aside = name + tag + "-" + std::to_string(number);
        if (::renameat2(directory, name.c_str(), directory, aside.c_str(), RENAME_NOREPLACE) == 0) {
            return aside;
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
}

} // namespace ostrel
