#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ostrel {

// The error of every database failure: SQLite's result code (0 for rows of an unexpected shape)
// and a message. what() is its description, "SQLite error <code>: <message>".
class SQLiteError : public std::runtime_error {
public:
    SQLiteError(std::int32_t code, std::string message);

    // What the code says of the file, for callers that tell the user why, without SQLite's numbers.
    enum class Condition {
        diskFull,     // SQLITE_FULL: nothing more could be written
        noAccess,     // SQLITE_CANTOPEN, SQLITE_PERM, SQLITE_READONLY, SQLITE_AUTH
        notADatabase, // SQLITE_NOTADB, SQLITE_CORRUPT
        other,
    };

    std::int32_t code() const { return code_; }
    // The condition of the primary code (the low byte of an extended one).
    Condition condition() const;
    const std::string& message() const { return message_; }
    std::string description() const { return what(); }

private:
    std::int32_t code_;
    std::string message_;
};

} // namespace ostrel
