/*
 * Sorts the exception from a failed write into a full disk, a disk I/O error or anything else, and
 * words its reason for the log. SQLite errors are sorted by their condition or primary result
 * code, and system errors by their errno. An I/O error of either kind counts as a full disk when
 * the folder's file system has fewer than fullBelow bytes free.
 */
#include "core/store/WriteFailure.hpp"

#include "core/store/SQLiteError.hpp"

#include <sqlite3.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <system_error>

namespace ostrel {

namespace {

bool nearlyFull(const std::filesystem::path& folder) {
    struct statvfs space {};
    // An empty folder is measured as the current directory.
    const std::string path = folder.empty() ? std::string(".") : folder.string();
    if (::statvfs(path.c_str(), &space) != 0) {
        // When the space cannot be measured, the I/O error stays an I/O error.
        return false;
    }
    // f_bavail counts the blocks free to an ordinary user in units of f_frsize. For example, 50
    // blocks of 4096 bytes gives 204800 bytes, which is under 262144, so the disk counts as full.
    const unsigned long long available =
        static_cast<unsigned long long>(space.f_bavail) * static_cast<unsigned long long>(space.f_frsize);
    return available < WriteFailure::fullBelow;
}

WriteFailure::Kind kindOf(const std::exception& failure, const std::filesystem::path& folder) {
    using Kind = WriteFailure::Kind;
    if (const auto* sqlite = dynamic_cast<const SQLiteError*>(&failure)) {
        if (sqlite->condition() == SQLiteError::Condition::diskFull) {
            return Kind::diskFull;
        }
        // The 0xff mask takes the primary code out of an extended one, so SQLITE_IOERR_WRITE (778)
        // gives 10, which is SQLITE_IOERR.
        if ((sqlite->code() & 0xff) == SQLITE_IOERR) {
            return nearlyFull(folder) ? Kind::diskFull : Kind::ioError;
        }
        return Kind::other;
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) {
        const int error = system->code().value();
        if (error == ENOSPC || error == EDQUOT) {
            return Kind::diskFull;
        }
        if (error == EIO) {
            return nearlyFull(folder) ? Kind::diskFull : Kind::ioError;
        }
    }
    // Any other exception type or errno is other, which retryable() does not retry.
    return Kind::other;
}

} // namespace

WriteFailure WriteFailure::of(const std::exception& failure, const std::filesystem::path& folder) {
    switch (const Kind kind = kindOf(failure, folder)) {
    case Kind::diskFull:
        return {kind, std::string("the disk is full (") + failure.what() + ")"};
    case Kind::ioError:
        return {kind, std::string("the disk failed a write (") + failure.what() + ")"};
    case Kind::other:
        break;
    }
    return {Kind::other, failure.what()};
}

} // namespace ostrel
