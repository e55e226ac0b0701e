#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace ostrel {

// Why a write into the store failed, in words fit for the log. The failure's
// own text (SQLite's message, never a row's content) is kept in the reason, so it may be logged
// publicly.
struct WriteFailure {
    enum class Kind {
        diskFull, // no space left, whatever SQLite called it
        ioError,  // the file system failed the write for another reason
        other,    // the database refused it (read-only, locked, damaged, ...)
    };

    Kind kind = Kind::other;
    // "the disk is full (SQLite error 10: disk I/O error)", or the failure's own text when the database
    // refused the write.
    std::string reason;

    // Space can come back and a file system can recover: these are tried again.
    bool retryable() const { return kind != Kind::other; }

    // An I/O error is a full disk when the folder's file system has next to no space left: SQLite
    // reports a write into a full write-ahead log as "disk I/O error", not as SQLITE_FULL.
    static WriteFailure of(const std::exception& failure, const std::filesystem::path& folder);

    // Below this many free bytes a file system counts as full: SQLite writes whole pages, and
    // the last few kilobytes of a file system are often kept from an ordinary user.
    static constexpr unsigned long long fullBelow = 256 * 1024;
};

} // namespace ostrel
