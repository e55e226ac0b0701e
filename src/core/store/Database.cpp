/*
 * Wraps one SQLite connection. Ad hoc statements are prepared, bound, stepped and finalised within
 * each call, while PreparedStatement keeps one statement for repeated runs. execute with
 * arguments, query and forEachRow go through prepare and copy each row into SQLRow values,
 * repairing the text with repairUtf8. forEachRowView and PreparedStatement instead hand out a
 * RowView, which reads columns from the live statement only when asked. Database prepares BEGIN
 * and COMMIT lazily for Transaction, which rolls back on destruction unless commit returned.
 * Failures are thrown as SQLiteError with the connection's message.
 */
#include "core/store/Database.hpp"

#include "core/foundation/Utf8.hpp"
#include "core/store/SQLiteError.hpp"

#include <memory>
#include <utility>

#include <sqlite3.h>

namespace ostrel {

namespace {

// prepare and bind end with SQLITE_OK, while step ends with SQLITE_ROW or SQLITE_DONE, so this one
// check serves all of them.
bool succeeded(int code) {
    return code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE;
}

// A "file:" URI for path with every byte outside the unreserved set and "/" percent-encoded, so
// "?", "#" and "%" in a name stay part of it.
std::string fileURI(const std::string& path, const char* query) {
    // Each escaped byte becomes two uppercase hex digits: 0xE9 gives hex[14] and hex[9], so "%E9".
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path) {
        // The byte is cast to unsigned so that UTF-8 bytes above 127 shift to indexes 8 to 15
        // instead of going negative.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/') {
            uri += c;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0x0F];
        }
    }
    // For example, path "/a b" with "immutable=1" gives "file:/a%20b?immutable=1".
    return uri + "?" + query;
}

} // namespace

// Deleter for Statement; unique_ptr calls it only for a non-null pointer.
void Database::StatementFinalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

Database::Database(const std::string& path, OpenMode mode) {
    sqlite3* connection = nullptr;
    // The owner serialises every call on the connection, so SQLite's own per-call mutex is only a
    // cost (multi-thread mode).
    int flags = SQLITE_OPEN_NOMUTEX;
    std::string name = path;
    switch (mode) {
    case OpenMode::create:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case OpenMode::existing:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case OpenMode::immutable:
        // SQLITE_OPEN_URI makes SQLite read the name as a URI, so the immutable parameter takes
        // effect.
        flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        name = fileURI(path, "immutable=1");
        break;
    }
    const int code = sqlite3_open_v2(name.c_str(), &connection, flags, nullptr);
    // sqlite3_open_v2 can hand back a connection even when it fails, so success needs both the
    // code and the handle.
    if (code == SQLITE_OK && connection != nullptr) {
        handle_ = connection;
        return;
    }
    // The message is read before the close below, because it lives in the failed connection; with
    // no connection, a generic text naming the path is used.
    std::string message =
        (code != SQLITE_OK && connection != nullptr) ? sqlite3_errmsg(connection) : "cannot open " + path;
    sqlite3_close(connection);
    throw SQLiteError(code, std::move(message));
}

Database::~Database() {
    // Finalised first: a connection with statements left open would not close.
    begin_.reset();
    commit_.reset();
    sqlite3_close(handle_);
}

// The cached BEGIN and COMMIT statements hold the raw handle they were prepared on, so they move
// together with it; otherwise each side would run them on the other's connection.
void Database::swap(Database& other) noexcept {
    std::swap(handle_, other.handle_);
    std::swap(begin_, other.begin_);
    std::swap(commit_, other.commit_);
}

// This must run right after the failing call, so that sqlite3_errmsg still describes this code.
void Database::fail(int code) const {
    throw SQLiteError(code, sqlite3_errmsg(handle_));
}

// With arguments the rows of query are discarded. Without them, sqlite3_exec runs each statement
// of the text in turn.
void Database::execute(const std::string& sql, const std::vector<SQLValue>& arguments) {
    if (!arguments.empty()) {
        query(sql, arguments);
        return;
    }
    const int code = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, nullptr);
    if (!succeeded(code)) {
        fail(code);
    }
}

std::vector<SQLRow> Database::query(const std::string& sql, const std::vector<SQLValue>& arguments) {
    std::vector<SQLRow> rows;
    // Moving out is possible because forEachRow clears and refills the same row before each visit.
    forEachRow(sql, arguments, [&rows](SQLRow& row) { rows.push_back(std::move(row)); });
    return rows;
}

// The column count is fixed once the statement is prepared, so it is read once for every row.
RowView::RowView(sqlite3_stmt* statement) : statement_(statement), size_(sqlite3_column_count(statement)) {}

// There is no conversion: a column holding the text "42" gives nothing.
std::optional<std::int64_t> RowView::integer(int column) const {
    if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(sqlite3_column_int64(statement_, column));
}

bool RowView::holdsText(int column) const {
    const int type = sqlite3_column_type(statement_, column);
    // Anything that is not NULL, real or integer counts as text, so blobs count too.
    return type != SQLITE_NULL && type != SQLITE_FLOAT && type != SQLITE_INTEGER;
}

std::optional<std::string_view> RowView::textView(int column) const {
    if (!holdsText(column)) {
        return std::nullopt;
    }
    // The text is fetched before its length, because sqlite3_column_text may convert the value and
    // the byte count refers to the converted form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const int bytes = sqlite3_column_bytes(statement_, column);
    // A null pointer also stands for an empty value. Only a non-zero length or a NOMEM error on
    // the connection marks it as an allocation failure.
    if (text == nullptr && (bytes != 0 || sqlite3_errcode(sqlite3_db_handle(statement_)) == SQLITE_NOMEM)) {
        throw SQLiteError(SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM));
    }
    // An empty value gives an empty view, not nothing, since the column does hold text.
    return text == nullptr ? std::string_view() : std::string_view(text, static_cast<std::size_t>(bytes));
}

std::optional<std::string> RowView::text(int column) const {
    const std::optional<std::string_view> bytes = textView(column);
    if (!bytes) {
        return std::nullopt;
    }
    return repairUtf8(*bytes);
}

void Database::forEachRowView(const std::string& sql, const std::vector<SQLValue>& arguments,
                              const std::function<void(const RowView&)>& visit) {
    // The Statement finalises itself when this returns or when visit throws.
    const Statement statement = prepare(sql, arguments);
    // One view serves every row, because it reads whatever row the statement is on.
    const RowView row(statement.get());
    int code = SQLITE_OK;
    while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
        visit(row);
    }
    if (code != SQLITE_DONE && code != SQLITE_OK) {
        fail(code);
    }
}

Database::Statement Database::prepare(const std::string& sql, const std::vector<SQLValue>& arguments) {
    sqlite3_stmt* raw = nullptr;
    // A length of -1 reads up to the NUL. Because the tail pointer is null, text after the first
    // statement is ignored.
    int code = sqlite3_prepare_v2(handle_, sql.c_str(), -1, &raw, nullptr);
    // The statement is wrapped before the check, so a partly prepared one is finalised when fail
    // throws.
    Statement statement(raw);
    if (!succeeded(code)) {
        fail(code);
    }

    // SQLite numbers parameters from 1, so the first argument fills the first parameter.
    int index = 1;
    for (const SQLValue& argument : arguments) {
        switch (argument.kind()) {
        case SQLValue::Kind::integer:
            code = sqlite3_bind_int64(raw, index, *argument.integerValue());
            break;
        case SQLValue::Kind::real:
            code = sqlite3_bind_double(raw, index, *argument.realValue());
            break;
        case SQLValue::Kind::text: {
            // Bound with its byte length, so a text holding NUL is stored whole.
            const std::string& text = *argument.textValue();
            // SQLITE_TRANSIENT makes SQLite copy the bytes at bind time.
            code = sqlite3_bind_text64(raw, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case SQLValue::Kind::null:
            code = sqlite3_bind_null(raw, index);
            break;
        }
        // A bind error throws here, for example SQLITE_RANGE when there are more arguments than
        // parameters.
        if (!succeeded(code)) {
            fail(code);
        }
        ++index;
    }
    return statement;
}

void Database::forEachRow(const std::string& sql, const std::vector<SQLValue>& arguments,
                          const std::function<void(SQLRow&)>& visit) {
    const Statement statement = prepare(sql, arguments);
    sqlite3_stmt* raw = statement.get();
    int code = SQLITE_OK;
    const int columns = sqlite3_column_count(raw);
    SQLRow row;
    while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
        row.clear();
        // Reserved on every row, since visit may have moved the row out and taken its capacity.
        row.reserve(static_cast<std::size_t>(columns));
        for (int column = 0; column < columns; ++column) {
            switch (sqlite3_column_type(raw, column)) {
            case SQLITE_NULL:
                row.emplace_back();
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(raw, column));
                break;
            case SQLITE_INTEGER:
                row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(raw, column)));
                break;
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
                const int bytes = sqlite3_column_bytes(raw, column);
                // This uses the same rule as RowView::textView to tell an empty value from an
                // allocation failure.
                if (text == nullptr && (bytes != 0 || sqlite3_errcode(handle_) == SQLITE_NOMEM)) {
                    fail(SQLITE_NOMEM);
                }
                row.emplace_back(repairUtf8(text == nullptr
                                                ? std::string_view()
                                                : std::string_view(text, static_cast<std::size_t>(bytes))));
                break;
            }
            }
        }
        // visit may take values out of the row; whatever is left is cleared before the next row.
        visit(row);
    }
    // Any other code from step ends the loop as an error, for example a constraint failure.
    if (code != SQLITE_DONE && code != SQLITE_OK) {
        fail(code);
    }
}

std::int64_t Database::changes() const {
    return sqlite3_changes64(handle_);
}

// Prepared on first use and reused afterwards; swap moves it along with its connection.
void Database::begin() {
    if (!begin_) {
        begin_ = std::make_unique<PreparedStatement>(*this, "BEGIN");
    }
    begin_->run({});
}

void Database::commit() {
    if (!commit_) {
        commit_ = std::make_unique<PreparedStatement>(*this, "COMMIT");
    }
    commit_->run({});
}

PreparedStatement::PreparedStatement(Database& database, const std::string& sql) : handle_(database.handle()) {
    // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be kept and reused.
    const int code = sqlite3_prepare_v3(handle_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
    if (!succeeded(code)) {
        // sqlite3_finalize on a null statement does nothing, so this holds whether or not the
        // prepare produced one.
        sqlite3_finalize(statement_);
        throw SQLiteError(code, sqlite3_errmsg(handle_));
    }
}

PreparedStatement::~PreparedStatement() {
    sqlite3_finalize(statement_);
}

// The message is taken before the reset, which may replace the connection's error.
void PreparedStatement::fail(int code) {
    SQLiteError error(code, sqlite3_errmsg(handle_));
    // The statement is reset and its bindings cleared before the throw, so it can run again with
    // new arguments.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    throw error;
}

void PreparedStatement::bind(std::initializer_list<Argument> arguments) {
    // Bindings were cleared after the previous run, so any parameter given no argument here is
    // NULL.
    int index = 1;
    for (const Argument& argument : arguments) {
        int code = SQLITE_OK;
        if (const auto* integer = std::get_if<std::int64_t>(&argument)) {
            code = sqlite3_bind_int64(statement_, index, *integer);
        } else if (std::holds_alternative<std::nullptr_t>(argument)) {
            code = sqlite3_bind_null(statement_, index);
        } else {
            // By elimination this is the only alternative left.
            std::string_view text = std::get<std::string_view>(argument);
            if (text.data() == nullptr) {
                text = ""; // a null pointer would bind NULL, not the empty text
            }
            // Static: the text outlives the step, and the bindings are cleared before run returns.
            code = sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        }
        if (!succeeded(code)) {
            fail(code);
        }
        ++index;
    }
}

void PreparedStatement::run(std::initializer_list<Argument> arguments) {
    // A visitor that does nothing still steps through every row, so the statement runs to
    // SQLITE_DONE.
    forEachRow(arguments, [](const RowView&) {});
}

void PreparedStatement::forEachRow(std::initializer_list<Argument> arguments,
                                   const std::function<void(const RowView&)>& visit) {
    bind(arguments);
    const RowView row(statement_);
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement_)) == SQLITE_ROW) {
        // If visit throws, the statement is reset so it does not stay in the middle of a result.
        // Its bindings are cleared because statically bound text may not outlive the call.
        try {
            visit(row);
        } catch (...) {
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
            throw;
        }
    }
    // Unlike Database::forEachRow, SQLITE_OK is not accepted here; every code other than
    // SQLITE_DONE goes to fail, which resets the statement.
    if (code != SQLITE_DONE) {
        fail(code);
    }
    // The reset lets the next run step from the first row again.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

Transaction::Transaction(Database& database) : database_(database) {
    // If BEGIN throws, the object is never constructed, so no destructor runs and no ROLLBACK is
    // issued.
    database_.begin();
}

Transaction::~Transaction() {
    if (open_) {
        // The result is ignored, and this does not use a prepared statement.
        sqlite3_exec(database_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void Transaction::commit() {
    database_.commit();
    // open_ is cleared only after COMMIT returns; if it throws, the destructor rolls back.
    open_ = false;
}

} // namespace ostrel
