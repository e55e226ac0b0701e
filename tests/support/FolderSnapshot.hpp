#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

namespace ostrel::test {

// Everything below a folder as one comparable value: each entry's relative path with its kind,
// permission bits and, for a regular file, its content; for a link, its target. Links are not
// followed and pipes are never opened, so a test can take it of any scratch tree before and after
// an operation to show that the operation changed nothing.
inline std::map<std::string, std::string> folderSnapshot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator walk(root, error), end; !error && walk != end; walk.increment(error)) {
        const fs::file_status status = walk->symlink_status();
        std::ostringstream description;
        description << static_cast<int>(status.type()) << ' ' << static_cast<int>(status.permissions()) << ' ';
        if (status.type() == fs::file_type::regular) {
            std::ifstream file(walk->path(), std::ios::binary);
            description << std::string(std::istreambuf_iterator<char>(file), {});
        } else if (status.type() == fs::file_type::symlink) {
            description << fs::read_symlink(walk->path()).string();
        }
        entries[walk->path().lexically_relative(root).string()] = description.str();
    }
    return entries;
}

} // namespace ostrel::test
