/*
 * A thin wrapper over the sqlite3 C API for tests. The connection opens in the constructor and
 * closes in the destructor. exec runs SQL that returns nothing, while scalar and column prepare
 * one statement and read its first column as text. Every failure becomes std::runtime_error
 * carrying the SQL or path. Two file helpers for raw reads and permission bits sit beside it.
 */
#include "support/RawDatabase.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

#include <sqlite3.h>

namespace ostrel::test {

RawDatabase::RawDatabase(const std::filesystem::path& path) {
    // sqlite3_open may hand back a handle even when it fails, so its message is read before
    // closing it.
    if (sqlite3_open(path.c_str(), &handle_) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(handle_);
        sqlite3_close(handle_);
        throw std::runtime_error("open " + path.string() + ": " + message);
    }
}

RawDatabase::~RawDatabase() {
    sqlite3_close(handle_);
}

void RawDatabase::exec(const std::string& sql) {
    char* error = nullptr;
    // sqlite3_exec runs every statement in the string. Its error text is allocated by SQLite and
    // freed with sqlite3_free.
    if (sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(sql + ": " + message);
    }
}

std::string RawDatabase::scalar(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(handle_));
    }
    std::string result;
    // Only the first row is stepped. Any other result, an error included, leaves the result empty.
    if (sqlite3_step(statement) == SQLITE_ROW) {
        // A NULL value gives a null pointer here and stays "".
        if (const unsigned char* text = sqlite3_column_text(statement, 0)) {
            result = reinterpret_cast<const char*>(text);
        }
    }
    sqlite3_finalize(statement);
    return result;
}

std::vector<std::string> RawDatabase::column(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(handle_));
    }
    std::vector<std::string> result;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        result.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    // The message is read before finalize, so it describes this statement's failure.
    const std::string error = step == SQLITE_DONE ? "" : sqlite3_errmsg(handle_);
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE) {
        throw std::runtime_error(sql + ": " + error);
    }
    return result;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

unsigned permissionsOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        throw std::runtime_error("lstat " + path.string());
    }
    // Keeps the permission bits together with setuid, setgid and sticky, and drops the file type,
    // so a regular file with mode 0100600 gives 0600.
    return info.st_mode & 07777;
}

} // namespace ostrel::test
