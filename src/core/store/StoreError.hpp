#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace ostrel {

// A failure of the store that is not SQLite's own: preparing the folder and files, a file written
// by a newer version of the application, or the application's own file found damaged.
class StoreError : public std::runtime_error {
public:
    enum class Kind {
        fileSystem,
        symbolicLink,
        unsupportedVersion,
        foreignSchema, // another program's file: marked as another's, or unmarked without our tables
        damaged,       // not a database, or its first pages are corrupt: moved aside to path()
    };

    // systemError: the errno of a failed system call (fileSystem), 0 when there was none.
    StoreError(Kind kind, std::filesystem::path path, const std::string& message, int systemError = 0)
        : std::runtime_error(message), kind_(kind), path_(std::move(path)), systemError_(systemError) {}

    Kind kind() const { return kind_; }
    const std::filesystem::path& path() const { return path_; }
    int systemError() const { return systemError_; }

private:
    Kind kind_;
    std::filesystem::path path_;
    int systemError_;
};

} // namespace ostrel
