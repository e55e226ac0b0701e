#pragma once

#include <filesystem>
#include <string>

namespace ostrel {

// A folder of one task's own, for files another program reads or writes for it: made under parent
// (created first when missing) with the name prefix followed by a new upper-case UUID, mode 0700,
// failing when that name exists already, so that nobody can have made it ahead of us. Removed with
// everything in it when this object goes, however the task ended; an error while removing it is
// ignored.
//
// Threading: one owner.
class PrivateFolder {
public:
    // Throws std::filesystem::filesystem_error when it cannot be made.
    PrivateFolder(const std::filesystem::path& parent, const std::string& prefix);
    ~PrivateFolder();

    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace ostrel
