/*
 * Builds what() from the code and message while keeping both, and maps the primary result code to
 * conditions callers report.
 */
#include "core/store/SQLiteError.hpp"

#include <sqlite3.h>
#include <utility>

namespace ostrel {

SQLiteError::SQLiteError(std::int32_t code, std::string message)
    : std::runtime_error("SQLite error " + std::to_string(code) + ": " + message), code_(code),
      message_(std::move(message)) {}

SQLiteError::Condition SQLiteError::condition() const {
    // 0xff takes the primary code from an extended one.
    switch (code_ & 0xff) {
    case SQLITE_FULL:
        return Condition::diskFull;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        return Condition::noAccess;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return Condition::notADatabase;
    default:
        return Condition::other;
    }
}

} // namespace ostrel
