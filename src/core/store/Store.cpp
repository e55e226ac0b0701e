#include "core/store/Store.hpp"

#include "core/foundation/FileDescriptor.hpp"
#include "core/foundation/RenameAside.hpp"
#include "core/foundation/UserFolders.hpp"
#include "core/store/Migrations.hpp"
#include "core/store/SQLiteError.hpp"
#include "core/store/StoreError.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;

[[noreturn]] void failFile(const fs::path& path, const std::string& action, int error) {
    if (error == ELOOP) {
        throw StoreError(StoreError::Kind::symbolicLink, path,
                         path.string() + " is a symbolic link; the database must not be reached through one");
    }
    throw StoreError(StoreError::Kind::fileSystem, path,
                     "Couldn't " + action + " " + path.string() + ": " + std::strerror(error), error);
}

// Creates each missing folder of path with mode 0700, like mkdir -p -m 0700. Gives whether it
// created the last one, the folder itself.
bool createFolders(const fs::path& folder) {
    fs::path partial;
    bool created = false;
    for (const fs::path& component : folder) {
        partial /= component;
        created = ::mkdir(partial.c_str(), folderMode) == 0;
        if (!created && errno != EEXIST) {
            failFile(partial, "create the folder", errno);
        }
    }
    return created;
}

fs::path folderOf(const fs::path& url) {
    return url.parent_path().empty() ? fs::path(".") : url.parent_path();
}

// The folder itself, never through a symbolic link; a link (or anything else that is not a
// folder) in its place is a symbolic link to the caller.
FileDescriptor openFolder(const fs::path& folder) {
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.get() < 0) {
        failFile(folder, "open the folder", errno == ENOTDIR ? ELOOP : errno);
    }
    return directory;
}

// The column names of a table in order; none when there is no such table.
std::vector<std::string> columns(Database& database, const std::string& table) {
    std::vector<std::string> names;
    database.forEachRow("SELECT name FROM pragma_table_info(?)", {SQLValue(table)}, [&names](SQLRow& row) {
        if (!row.empty() && row.front().textValue()) {
            names.push_back(*row.front().textValue());
        }
    });
    return names;
}

using Tables = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Every table the migrations up to each version create, with its columns, read off a scratch
// database once: index v holds the tables of version v.
const Tables& ourTables(int version) {
    static const auto byVersion = [] {
        std::vector<Tables> result(migrationScripts.size() + 1);
        Database scratch(":memory:");
        for (std::size_t step = 0; step < migrationScripts.size(); ++step) {
            scratch.execute(std::string(migrationScripts[step]));
            for (const SQLRow& row : scratch.query(
                     "SELECT name FROM sqlite_schema WHERE type = 'table' AND substr(name, 1, 7) <> 'sqlite_' "
                     "ORDER BY name")) {
                const std::string name = *row.front().textValue();
                result[step + 1].emplace_back(name, columns(scratch, name));
            }
        }
        return result;
    }();
    return byVersion.at(static_cast<std::size_t>(version));
}

} // namespace

Store::Store(fs::path url, Access access) : url_(std::move(url)), database_(open(url_, access, snapshot_)) {
    // Before the first statement that takes a lock: another program reading the file at this moment
    // (a developer tool, the first poll of a test) is waited for, not taken for a failure to open.
    database_.execute("PRAGMA busy_timeout = 5000;");
    if (access == Access::reader) {
        openForReading();
        return;
    }
    // A file from a newer version (or with a version no release wrote) is refused before anything could write
    // to it: switching the journal mode alone would rewrite its header.
    const int stored = readSchemaVersion();
    if (stored > currentSchemaVersion || stored < 0) {
        throw StoreError(StoreError::Kind::unsupportedVersion, url_,
                         "The database at " + url_.string() + " has schema version " +
                             std::to_string(stored) + "; this version of Ostrel opens versions up to " +
                             std::to_string(currentSchemaVersion));
    }
    checkOwnership(stored); // before the journal mode could touch a file that is not ours
    configure();
    migrate();
    addIndexes();
}

void Store::configure() {
    database_.execute("PRAGMA journal_mode = WAL;\nPRAGMA foreign_keys = ON;");
    // Here every commit would otherwise wait for the disk itself to flush, several times a minute
    // for as long as the user works. With the write-ahead log, NORMAL syncs at checkpoints only: a
    // power cut can lose the last moments of observations, never the file.
    database_.execute("PRAGMA synchronous = NORMAL;");
}

void Store::addIndexes() {
    for (const std::string_view index : unversionedIndexes) {
        database_.execute(std::string(index));
    }
}

Store::~Store() {
    std::lock_guard guard(lock_);
    try {
        commitDeferred();
    } catch (const std::exception& error) {
        logger_.error("Couldn't commit the last observations: %@", error);
    }
}

std::unique_lock<std::mutex> Store::locked() {
    std::unique_lock guard(lock_);
    commitDeferred();
    return guard;
}

void Store::commitDeferred() {
    if (!deferred_) {
        return;
    }
    // Gone whether the commit succeeds or not: a failed one rolls back as the transaction goes.
    struct Close {
        Store& store;
        ~Close() {
            store.deferred_.reset();
            store.deferredRows_ = 0;
        }
    } close{*this};
    deferred_->commit();
}

fs::path Store::defaultURL() {
    return defaultURL(UserFolders::environment("XDG_DATA_HOME"), UserFolders::home());
}

fs::path Store::defaultURL(const std::optional<std::string>& xdgDataHome, const std::optional<std::string>& home) {
    return UserFolders::base(xdgDataHome, home, fs::path(".local") / "share") / "Quev" / "quev.sqlite";
}

// Folder 0700 (for a writer only when it made the folder), file 0600, and 0600 again on the file and
// its "-wal" and "-shm" companions. Nothing is reached through a symbolic link: the folder and each
// file are opened with O_NOFOLLOW and changed through that descriptor, so a link planted in their
// place fails the open and its target is untouched. Gives the path to open.
std::string Store::prepareFile(const fs::path& url, Access access) {
    const fs::path folder = folderOf(url);
    const bool created = createFolders(folder);

    const FileDescriptor directory = openFolder(folder);
    // Made exactly 0700 whatever the umask took away. A folder the writer did not make is the
    // user's, /tmp or a shared one among them: its mode is none of the tool's business.
    if ((access == Access::owner || created) && ::fchmod(directory.get(), folderMode) != 0) {
        failFile(folder, "set the permissions of", errno);
    }

    const std::string name = url.filename().string();
    {
        // An existing file (or link) makes O_EXCL fail, which is fine: the loop below checks it.
        const FileDescriptor created(::openat(
            directory.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode));
    }

    for (const std::string_view suffix : {"", "-wal", "-shm"}) {
        const std::string entry = name + std::string(suffix);
        const fs::path path = folder / entry;
        const FileDescriptor file(
            ::openat(directory.get(), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file.get() < 0) {
            if (errno == ENOENT) {
                continue;
            }
            failFile(path, "open", errno);
        }
        if (::fchmod(file.get(), fileMode) != 0) {
            failFile(path, "set the permissions of", errno);
        }
    }
    return url.string();
}

// Reads the header and the schema on a connection of its own, closed before anything is renamed.
// Only SQLite's verdict that the file is no database or is corrupt sets it aside; any other failure
// (a lock, a full disk) is left to the open that follows, which reports it as it always has.
void Store::setAsideIfDamaged(const fs::path& url, const std::string& path) {
    std::string reason;
    try {
        Database probe(path, Database::OpenMode::existing);
        probe.query("SELECT count(*) FROM sqlite_schema");
        return;
    } catch (const SQLiteError& error) {
        if (error.condition() != SQLiteError::Condition::notADatabase) {
            return;
        }
        reason = error.message();
    }
    const fs::path moved = moveAside(url);
    throw StoreError(StoreError::Kind::damaged, moved,
                     "The database at " + url.string() + " is damaged (" + reason + "); moved it aside to " +
                         moved.string());
}

// Renames the file to the first free "<name>.damaged-N" beside it, never replacing one. The
// companions go with it: a journal or write-ahead log left behind would be played into the new file.
fs::path Store::moveAside(const fs::path& url) {
    const fs::path folder = folderOf(url);
    const FileDescriptor directory = openFolder(folder);
    const std::string name = url.filename().string();
    const auto aside = renameAside(directory.get(), name, ".damaged");
    if (!aside) {
        failFile(url, "move aside", errno);
    }
    for (const std::string_view suffix : {"-wal", "-shm", "-journal"}) {
        const std::string from = name + std::string(suffix);
        const std::string to = *aside + std::string(suffix);
        if (::renameat2(directory.get(), from.c_str(), directory.get(), to.c_str(), RENAME_NOREPLACE) != 0 &&
            errno != ENOENT) {
            failFile(folder / from, "move aside", errno);
        }
    }
    return folder / *aside;
}

Database Store::open(const fs::path& url, Access access, std::unique_ptr<ReaderSnapshot>& snapshot) {
    if (access == Access::owner) {
        const std::string path = prepareFile(url, access);
        setAsideIfDamaged(url, path);
        return Database(path, Database::OpenMode::create);
    }
    if (access == Access::writer) {
        return Database(prepareFile(url, access), Database::OpenMode::create);
    }
    snapshot = std::make_unique<ReaderSnapshot>(url);
    return Database(snapshot->path(), snapshot->mode());
}

// The connection may read but never write (query_only changes nothing in the file), and the file
// must hold exactly the current schema, which a reader may not bring up to date. Failures to read the
// version are reported as they are: a file that is no database says so.
void Store::openForReading() {
    database_.execute("PRAGMA query_only = ON;");
    const auto rows = database_.query("PRAGMA user_version");
    const auto stored =
        !rows.empty() && !rows.front().empty() ? rows.front().front().integerValue() : std::nullopt;
    if (stored != currentSchemaVersion) {
        const std::string found = stored ? std::to_string(*stored) : "no";
        throw StoreError(StoreError::Kind::unsupportedVersion, url_,
                         "The database at " + url_.string() + " has schema version " + found +
                             "; it can be read only at version " + std::to_string(currentSchemaVersion));
    }
}

// Only our own files are written into: one with our mark, an empty one, or one from before the
// mark that holds our tables at its version. Anything else is another program's (SQLite files are
// common, and a path can be pointed anywhere) and is refused while not a byte of it has changed.
void Store::checkOwnership(int stored) {
    const std::int64_t id = readApplicationId();
    if (id == applicationId) {
        if (stored == currentSchemaVersion) {
            checkTables(stored);
        }
        return;
    }
    if (id != 0) {
        throw StoreError(StoreError::Kind::foreignSchema, url_,
                         "The database at " + url_.string() + " belongs to another program (application id " +
                             std::to_string(id) + "); it was left as it is");
    }
    if (stored > 0) {
        checkTables(stored);
        return;
    }
    const auto rows = database_.query("SELECT count(*) FROM sqlite_schema");
    if (rows.empty() || rows.front().empty() || rows.front().front().integerValue() != 0) {
        throw StoreError(StoreError::Kind::foreignSchema, url_,
                         "The database at " + url_.string() +
                             " holds another program's tables (schema version 0, no mark of Ostrel's); it was "
                             "left as it is");
    }
}

// A file that merely carries one of our version numbers (another program's, or one written by
// hand) is refused rather than reported as ready: the observations table must be there, and each
// of that version's tables that is there must have its columns. A table of ours dropped behind the
// store's back stays dropped, as before: a file at the current version runs no script.
void Store::checkTables(int version) {
    const auto guard = locked();
    for (const auto& [table, expected] : ourTables(version)) {
        const auto found = columns(database_, table);
        const bool missing = found.empty();
        if ((missing && table == "observations") || (!missing && found != expected)) {
            throw StoreError(StoreError::Kind::foreignSchema, url_,
                             "The database at " + url_.string() + " has schema version " +
                                 std::to_string(version) + " but not this version's tables (" +
                                 (missing ? "no table \"" : "table \"") + table +
                                 (missing ? "\")" : "\" differs)"));
        }
    }
}

void Store::runStep(int step) {
    Transaction transaction(database_);
    database_.execute(std::string(migrationScripts[static_cast<std::size_t>(step)]));
    database_.execute("PRAGMA user_version = " + std::to_string(step + 1));
    mark();
    transaction.commit();
}

// Our mark, written with the version it goes with (or alone, into a file of ours from before it).
void Store::mark() {
    database_.execute("PRAGMA application_id = " + std::to_string(applicationId));
}

std::int64_t Store::readApplicationId() {
    const auto rows = database_.query("PRAGMA application_id");
    if (rows.empty() || rows.front().empty() || !rows.front().front().integerValue()) {
        throw SQLiteError(0, "no application id");
    }
    return *rows.front().front().integerValue();
}

int Store::readSchemaVersion() {
    try {
        const auto rows = database_.query("PRAGMA user_version");
        if (!rows.empty() && !rows.front().empty()) {
            if (const auto version = rows.front().front().integerValue()) {
                return static_cast<int>(*version);
            }
        }
    } catch (const SQLiteError&) {
        // An unreadable version counts as 0.
    }
    return 0;
}

int Store::schemaVersion() {
    const auto guard = locked();
    return readSchemaVersion();
}

// Each version commits together with its number, so a failure leaves the file at the last version
// that committed and the next open carries on from there.
void Store::migrate() {
    const int stored = readSchemaVersion();
    for (int step = stored; step < currentSchemaVersion; ++step) {
        const auto guard = locked();
        runStep(step);
    }
    if (readApplicationId() != applicationId) {
        const auto guard = locked();
        mark();
    }
}

std::optional<std::string> Store::damage() {
    std::vector<std::string> findings;
    try {
        // Only reads: the check changes nothing in the file, whatever it finds.
        Database check(url_.string(), Database::OpenMode::existing);
        check.execute("PRAGMA busy_timeout = 5000;\nPRAGMA query_only = ON;");
        check.forEachRow("PRAGMA quick_check(3)", {}, [&findings](SQLRow& row) {
            if (!row.empty() && row.front().textValue()) {
                findings.push_back(*row.front().textValue());
            }
        });
    } catch (const SQLiteError& error) {
        // A page so damaged that the check itself stops is a finding too.
        if (error.condition() != SQLiteError::Condition::notADatabase) {
            throw;
        }
        return error.message();
    }
    if (findings == std::vector<std::string>{"ok"}) {
        return std::nullopt;
    }
    std::string joined;
    for (const std::string& finding : findings) {
        joined += (joined.empty() ? "" : "; ") + finding;
    }
    return joined.empty() ? "the check gave no answer" : joined;
}

fs::path Store::startAfresh() {
    std::lock_guard guard(lock_);
    // Whatever belongs to the old connection goes with it, before it closes.
    appendObservation_.reset();
    selectTriggers_.reset();
    selectObservations_.reset();
    upsertCalendarEvent_.reset();
    deferred_.reset();
    deferredRows_ = 0;
    appendSavepoint_.reset();
    releaseAppend_.reset();
    rollbackAppend_.reset();
    {
        // Closed before its file moves: SQLite removes the write-ahead log by its name.
        Database closed(":memory:");
        database_.swap(closed);
    }
    fs::path moved;
    try {
        moved = moveAside(url_);
    } catch (const StoreError&) {
        Database again(url_.string(), Database::OpenMode::existing);
        database_.swap(again);
        database_.execute("PRAGMA busy_timeout = 5000;");
        configure();
        throw;
    }
    Database fresh(prepareFile(url_, Access::owner), Database::OpenMode::create);
    database_.swap(fresh);
    database_.execute("PRAGMA busy_timeout = 5000;");
    configure();
    for (int step = 0; step < currentSchemaVersion; ++step) {
        runStep(step);
    }
    addIndexes();
    // Readers that built on the old rows start again.
    dataVersion_.reset();
    ++rewrites_;
    return moved;
}

} // namespace ostrel
