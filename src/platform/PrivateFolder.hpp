#pragma once

#include <filesystem>
#include <cstddef>
#include <string>
#include <vector>

namespace ostrel {

// A folder of one task's own, for files another program reads or writes for it: made under parent
// (created first when missing) with the name prefix followed by a new upper-case UUID, mode 0700,
// failing when that name exists already, so that nobody can have made it ahead of us. Removed with
// everything in it when this object goes, however the task ended; an error while removing it is
// ignored.
//
// While it lives the folder is locked (a shared flock on the open folder, not inherited by
// children), so that a folder whose process was killed can be told from one in use: sweep().
//
// Threading: one owner; sweep() from any thread.
class PrivateFolder {
public:
    // Throws std::filesystem::filesystem_error when it cannot be made.
    PrivateFolder(const std::filesystem::path& parent, const std::string& prefix);
    ~PrivateFolder();

    // The prefixes of the application's own private folders (requests, hand-offs, screenshots).
    static const std::vector<std::string>& ownPrefixes();

    // Removes the folders that processes killed before they could remove them left in parent. A
    // folder goes only when all of this holds: its name is one of prefixes followed by an
    // upper-case UUID; it is a folder itself, not a link to one (never followed); it belongs to
    // this user; and no live PrivateFolder holds its lock (a process that ended, however, holds
    // none). Anything else is left alone. Returns how many folders went; never throws.
    static std::size_t sweep(const std::filesystem::path& parent, const std::vector<std::string>& prefixes);

    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
    int lock_ = -1; // the open folder, holding its lock
};

} // namespace ostrel
