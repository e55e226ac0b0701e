#include "platform/PrivateFolder.hpp"

#include "core/foundation/FileDescriptor.hpp"
#include "platform/SecureRandom.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ostrel {

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Whether text is an upper-case UUID in its 8-4-4-4-12 form.
bool isUuid(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

bool isOwnName(std::string_view name, const std::vector<std::string>& prefixes) {
    for (const std::string& prefix : prefixes) {
        if (name.starts_with(prefix) && isUuid(name.substr(prefix.size()))) {
            return true;
        }
    }
    return false;
}

} // namespace

PrivateFolder::PrivateFolder(const std::filesystem::path& parent, const std::string& prefix) {
    std::filesystem::create_directories(parent);
    SecureRandom random;
    path_ = parent / (prefix + random.uuid());
    // mkdir() makes it or fails: never a folder someone else made, nor one through their link.
    if (::mkdir(path_.c_str(), 0700) != 0) {
        const int error = errno;
        throw std::filesystem::filesystem_error("cannot make a private folder", path_,
                                                std::error_code(error, std::generic_category()));
    }
    // Locked from here on; a folder that cannot be locked is still usable, only not told from a
    // stale one by a later sweep.
    lock_ = ::open(path_.c_str(), folderFlags);
    if (lock_ >= 0 && ::flock(lock_, LOCK_SH | LOCK_NB) != 0) {
        ::close(lock_);
        lock_ = -1;
    }
}

PrivateFolder::~PrivateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    if (lock_ >= 0) {
        ::close(lock_);
    }
}

const std::vector<std::string>& PrivateFolder::ownPrefixes() {
    static const std::vector<std::string> prefixes = {"ostrel-nuvo-", "ostrel-handoff-", "ostrel-shot-"};
    return prefixes;
}

std::size_t PrivateFolder::sweep(const std::filesystem::path& parent, const std::vector<std::string>& prefixes) {
    const FileDescriptor folder(::open(parent.c_str(), folderFlags));
    if (folder.get() < 0) {
        return 0;
    }
    const int listed = ::dup(folder.get());
    DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
    if (entries == nullptr) {
        if (listed >= 0) {
            ::close(listed);
        }
        return 0;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name(entry->d_name);
        if (!isOwnName(name, prefixes)) {
            continue;
        }
        // Opened without following a link, then judged by what was opened.
        const FileDescriptor candidate(::openat(folder.get(), entry->d_name, folderFlags));
        struct stat info {};
        if (candidate.get() < 0 || ::fstat(candidate.get(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid()) {
            continue;
        }
        // A live folder's owner holds a shared lock: only an unheld one is free to take.
        if (::flock(candidate.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        stale.emplace_back(name);
    }
    ::closedir(entries);
    std::size_t removed = 0;
    for (const std::string& name : stale) {
        // remove_all removes links inside as links, never what they point at.
        std::error_code ignored;
        if (std::filesystem::remove_all(parent / name, ignored) > 0) {
            ++removed;
        }
    }
    return removed;
}

} // namespace ostrel
