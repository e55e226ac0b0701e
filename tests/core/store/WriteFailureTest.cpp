/*
 * Checks that WriteFailure::of sorts an exception thrown by a write into a kind and a reason,
 * judging SQLite's "disk I/O error" by the free space of a folder it is given. Each case throws
 * from a lambda, is caught as std::exception and is classified against either a filled small disk
 * or an ordinary temporary folder. retryable() must hold for every kind except other.
 */
#include "core/store/WriteFailure.hpp"

#include "core/store/SQLiteError.hpp"
#include "support/SmallDisk.hpp"
#include "support/TempDir.hpp"

#include <cerrno>
#include <functional>
#include <iostream>
#include <system_error>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Kind = WriteFailure::Kind;

// SQLite says "disk I/O error" when a write-ahead log cannot grow on a full disk: the free space
// of the store's folder tells that apart from a failing disk.
TEST(WriteFailureTest, SaysTheDiskIsFullWhateverSQLiteCalledIt) {
    test::SmallDisk disk;
    test::TempDir roomy;
    // Filled once before any case runs, so the small disk's folder has no room left for the cases
    // that need it.
    if (disk.mounted()) {
        disk.fill();
    }
    const struct {
        const char* name;
        std::function<void()> fail;
        bool onFullDisk;
        Kind kind;
        std::string reason;
    } cases[] = {
        {"SQLITE_FULL", [] { throw SQLiteError(13, "database or disk is full"); }, false, Kind::diskFull,
         "the disk is full (SQLite error 13: database or disk is full)"},
        {"I/O error, full disk", [] { throw SQLiteError(778, "disk I/O error"); }, true, Kind::diskFull,
         "the disk is full (SQLite error 778: disk I/O error)"},
        {"I/O error, room left", [] { throw SQLiteError(10, "disk I/O error"); }, false, Kind::ioError,
         "the disk failed a write (SQLite error 10: disk I/O error)"},
        {"ENOSPC", [] { throw std::system_error(ENOSPC, std::generic_category(), "write"); }, false,
         Kind::diskFull, "the disk is full (write: No space left on device)"},
        {"constraint", [] { throw SQLiteError(19, "refused"); }, true, Kind::other, "SQLite error 19: refused"},
        {"read-only", [] { throw SQLiteError(8, "attempt to write a readonly database"); }, true, Kind::other,
         "SQLite error 8: attempt to write a readonly database"},
    };
    for (const auto& c : cases) {
        // Without a mounted small disk, the full-disk cases are skipped with a note on stderr
        // rather than failed.
        if (c.onFullDisk && !disk.mounted()) {
            std::cerr << "skipped \"" << c.name << "\": no disk to fill (" << disk.refusal() << ")\n";
            continue;
        }
        try {
            c.fail();
        } catch (const std::exception& error) {
            // The full-disk cases are judged against the filled disk, so "disk I/O error" becomes
            // diskFull there (code 778) but ioError in the roomy folder (code 10).
            const WriteFailure failure = WriteFailure::of(error, c.onFullDisk ? disk.path() : roomy.path());
            EXPECT_EQ(failure.kind, c.kind) << c.name;
            EXPECT_EQ(failure.reason, c.reason) << c.name;
            EXPECT_EQ(failure.retryable(), c.kind != Kind::other) << c.name;
        }
    }
}

} // namespace
} // namespace ostrel
