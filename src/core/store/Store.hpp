#pragma once

#include "core/calendar/CalendarEvent.hpp"
#include "core/calendar/CalendarSeries.hpp"
#include "core/episodes/Episode.hpp"
#include "core/episodes/Trigger.hpp"
#include "core/foundation/Date.hpp"
#include "core/foundation/Logger.hpp"
#include "core/foundation/Text.hpp"
#include "core/observations/Signal.hpp"
#include "core/observations/SignalObservation.hpp"
#include "core/routines/RoutineEdits.hpp"
#include "core/store/Database.hpp"
#include "core/store/ReaderSnapshot.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The one database of the application: the file, its permissions, the schema and its upgrades, and
// the lock that serialises every statement. Exists only fully opened at the current schema version.
//
// Every query may be called from any thread: each holds the lock for exactly its own statements and
// throws SQLiteError on a database failure, after releasing the lock. Times are milliseconds since
// 1970; ranges include from and exclude to.
class Store {
public:
    static constexpr int currentSchemaVersion = 4;
    // SQLite's application id in the header of every file the store writes ("Ostr"): a file with
    // another id, or an unmarked one that holds neither nothing nor our tables, is another
    // program's and is never written into.
    static constexpr std::int32_t applicationId = 0x4F737472;
    // How long observations are kept, in seconds (90 days).
    static constexpr double observationRetention = 7'776'000;

    enum class Access {
        // The application over its own file: creates the folder and file when needed, makes the
        // folder (0700) and the files (0600) private even when they exist, sets the journal mode and
        // upgrades the schema. A file that is no database, or whose first pages are corrupt, is
        // renamed aside to "<name>.damaged-N" with its "-wal", "-shm" and "-journal" (the first free N
        // from 1, never replacing one) and the open fails with StoreError damaged naming where it
        // went: the next open begins a new file, and the old one is kept for whoever wants to look.
        owner,
        // A tool writing a file it was given: as owner, except that only the folders it creates are
        // made private (a folder that exists, such as /tmp, keeps its mode) and a file that is no
        // database stays where it is, failing the open with SQLiteError.
        writer,
        // A tool looking at a file: the file must exist at the current schema version and is read
        // as it is, with what a leftover write-ahead log holds. No byte of the file or its folder
        // changes: nothing is created, recovered or upgraded, no permission is changed, and every
        // write fails with SQLiteError.
        reader,
    };

    // Opens the database at url. Throws StoreError for the folder, the files, a schema version
    // the access does not allow and another program's file (foreignSchema, the file untouched),
    // SQLiteError for the database itself. A writer marks the file with applicationId: a new one
    // in its first version, one of ours from before the mark when it opens it.
    explicit Store(std::filesystem::path url, Access access = Access::owner);
    // Commits the rows of appends with Commit::later, logging a failure.
    ~Store();

    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // "Quev/quev.sqlite" under the user's data folder: $XDG_DATA_HOME when it is an absolute path,
    // otherwise $HOME/.local/share.
    static std::filesystem::path defaultURL();
    static std::filesystem::path defaultURL(const std::optional<std::string>& xdgDataHome,
                                            const std::optional<std::string>& home);

    const std::filesystem::path& url() const { return url_; }

    // The version stored in the file; 0 when it cannot be read.
    int schemaVersion();

    // ---- The file's health ----

    // What SQLite's quick check finds wrong in the file (its first findings, joined), or nothing
    // when it finds the file sound. Runs on a connection of its own, so every other call of the
    // store goes on meanwhile; on a large file it takes a while, which is why the application runs
    // it after start-up and off its main thread. Throws SQLiteError when the check cannot run.
    std::optional<std::string> damage();

    // Sets the file aside as a damaged one, as an owner's open does with a file it cannot read
    // ("<name>.damaged-N" with its companions), and carries on in a new file at url(), marked and
    // at the current version: every later call reads and writes there, and observationRewrites()
    // moves. Rows an append left to commit later go with the old file. Gives where the old file
    // went. Throws StoreError when the file cannot be moved (the store then keeps it), SQLiteError
    // when the new one cannot be made.
    std::filesystem::path startAfresh();

    // ---- Observations and triggers ----

    // When the rows of an append commit.
    enum class Commit {
        // At once, in a transaction of their own.
        now,
        // With the rows of the appends after it, as one transaction: at the store's next call of any
        // other kind (before its statements run), at the next append with `now`, once
        // deferredRowLimit rows wait, or when the store closes. Meanwhile this store's own reads see
        // them as any row. For a writer that appends in quick rounds with nothing reading in between
        // (virtual time), where a commit per round would cost most of the write.
        later,
    };
    static constexpr std::size_t deferredRowLimit = 1000;

    // Inserts the observations in order, in one transaction: all of them or, on failure, none. With
    // Commit::later a failure takes back this call's rows only, never those of earlier appends.
    void append(std::span<const SignalObservation> observations, Commit commit = Commit::now);

    // The observations with from <= ts < to, by ts and, at equal ts, in insertion order; only those
    // of the given signals when a set is given (an empty set matches nothing). A row that is not
    // (integer, text, text) fails the call with SQLiteError code 0 "malformed observation row".
    std::vector<SignalObservation>
    observations(std::int64_t from, std::int64_t to,
                 const std::optional<std::set<Signal>>& signals = std::nullopt);

    // The observations with from <= ts < to as observations(from, to) gives them, but with the
    // payload read only for the signals in payloadsOf: every other observation comes with an empty
    // payload. For readers that need every moment but few payloads, like the time report.
    std::vector<SignalObservation> observationsWithPayloadsOf(std::int64_t from, std::int64_t to,
                                                              const std::set<Signal>& payloadsOf);

    // The autopilot's records with from <= ts < to, the answers, runs and undos ("quev.answer",
    // "quev.run", "quev.undo"), exactly as observations(from, to, with those three signals) gives
    // them, found through their own index instead of a walk over every observation of the range.
    std::vector<SignalObservation> autopilotRecords(std::int64_t from, std::int64_t to);

    // One observation as it is read: its texts in SQLite's memory, or, where they are not
    // well-formed UTF-8, in a repaired copy. Valid only while it is visited. The payload is read
    // from SQLite only when asked for, so a reader that needs few of them pays for those alone.
    class ObservationRow {
    public:
        ObservationRow(std::int64_t ts, std::string_view signal, const RowView& row, std::string& spare)
            : ts(ts), signal(signal), row_(&row), spare_(&spare) {}

        std::int64_t ts = 0;
        std::string_view signal;
        std::string_view payload() const;

    private:
        const RowView* row_;
        std::string* spare_;
    };

    // The observations with from <= ts < to as observations(from, to) gives them, each handed to
    // visit as it is read instead of all collected first: for readers that keep few of them, or
    // keep them in memory of their own. The store's lock is held meanwhile, so visit must not call
    // the store. Malformed rows fail the call as they fail observations().
    void forEachObservation(std::int64_t from, std::int64_t to,
                            const std::function<void(const ObservationRow&)>& visit);

    // How many observations have ts >= since.
    std::int64_t observationCount(std::int64_t since);

    // An observation's row id, time and signal, without its payload.
    struct Stamp {
        std::int64_t id = 0;
        std::int64_t ts = 0;
        Signal signal;
    };

    // The largest row id of the observations; 0 for none. Ids only grow: a row appended after this
    // call has a larger one.
    std::int64_t lastObservationId();

    // The stamps of the observations with an id above afterId, by id. A row that is not (integer,
    // integer, text) fails the call with SQLiteError code 0 "malformed observation row".
    std::vector<Stamp> observationStampsAfter(std::int64_t afterId);

    // A number that changes whenever observations or triggers may have been deleted or rewritten
    // rather than only added: by this store's expiry when it deleted anything, or by any commit of
    // another connection to the file (which may have done anything). Readers that keep what they
    // built from earlier rows compare it between reads and start again when it moved.
    std::uint64_t observationRewrites();

    // Deletes, in one transaction, the observations and triggers older than observationRetention
    // before now (the cut-off in milliseconds truncated toward zero; a row exactly at it stays) and
    // returns the number of observations deleted. A trigger that a stored episode row still refers
    // to is kept. Throws DateRangeError when now has no millisecond form.
    std::int64_t deleteExpiredObservations(Date now);

    // Inserts the triggers in order, in one transaction; one whose (ts, kind) is already stored is
    // skipped without error.
    void insert(std::span<const Trigger> triggers);

    // The triggers with from <= ts < to, by ts. Rows that are not (integer, known kind) are skipped.
    std::vector<Trigger> triggers(std::int64_t from, std::int64_t to);

    // ---- Calendar events ----

    // Upserts the events in order and then deletes every stored event that starts in
    // [from, to) and is not among them, all in one transaction: the list is the whole truth for
    // that range and nothing outside it is deleted. A stored event keeps the time it was first
    // seen; a new one is first seen at seenAt. An inverted range deletes nothing.
    void syncCalendar(std::span<const CalendarEvent> events, std::int64_t from, std::int64_t to,
                      std::int64_t seenAt);

    // The events overlapping [from, to) (start < to and end > from), by start and then key; none
    // when from > to. A row of another shape fails the call with SQLiteError code 0 "malformed
    // calendar event row".
    std::vector<CalendarEvent> calendarEvents(std::int64_t from, std::int64_t to);

    // One series per recurring key, by key, first seen at the earliest sighting of any of its
    // occurrences and titled by that occurrence. A row of another shape fails the call with
    // SQLiteError code 0 "malformed calendar series row".
    std::vector<CalendarSeries> calendarSeries();

    // The titles of the calendars that hold a series (the student's classes repeat), by title;
    // rows of another shape or without a calendar are skipped.
    std::vector<std::string> seriesCalendars();

    // ---- Routine edits ----

    using RoutineEditsByKey = std::map<std::string, RoutineEdits, text::Less>;

    // Every stored record by context key id. A row that is not (text, text) or does not decode is
    // skipped, so one damaged record costs only its own routine's edits.
    RoutineEditsByKey routineEdits();

    // Stores edits under the context key id, replacing any record there, stamped now (truncated to
    // milliseconds). Refuses, storing nothing, with json::EncodingError a record that would not
    // read back (an id that is not a context key id, an item whose id is not its own, text that is
    // not UTF-8), and with DateRangeError a now without a millisecond form.
    void save(const RoutineEdits& edits, const std::string& id, Date now);

    // Removes the record stored under the id; an id without one is no error.
    void deleteEdits(const std::string& id);

    // ---- Episodes ----

    // The episodes of the triggers in [from, to), rebuilt from the observations of the day before
    // from (but not before 0) up to to, and the calendar events from then to a day after to.
    // Nothing for an empty or inverted range. The observations are read a few days at a time and
    // built as they come (EpisodeSteps), never all held at once; each read takes the lock by itself.
    std::vector<Episode> episodes(std::int64_t from, std::int64_t to);

private:
    // Runs body between BEGIN and COMMIT under the lock; on any failure rolls back (ignoring the
    // rollback's own failure) and rethrows the first error.
    template <class Body>
    void inTransaction(Body&& body) {
        const auto guard = locked();
        Transaction transaction(database_);
        body();
        transaction.commit();
    }

    // The lock, taken after committing what appends with Commit::later left open: every other
    // statement runs, and every other connection reads, as if each of them had committed at once.
    // A failed commit takes those rows back and throws.
    std::unique_lock<std::mutex> locked();
    void commitDeferred();

    // The rows of sql, (ts, signal, payload), counted first on [from, to) when reserve is set; the
    // payloads of signals outside payloadsOf left empty when it is given.
    std::vector<SignalObservation> readObservations(const std::string& sql, const std::vector<SQLValue>& arguments,
                                                    std::int64_t from, std::int64_t to, bool reserve,
                                                    const std::set<Signal>* payloadsOf);

    static std::string prepareFile(const std::filesystem::path& url, Access access);
    static void setAsideIfDamaged(const std::filesystem::path& url, const std::string& path);
    static std::filesystem::path moveAside(const std::filesystem::path& url);
    void configure();
    void runStep(int step);
    void addIndexes();
    static Database open(const std::filesystem::path& url, Access access,
                         std::unique_ptr<ReaderSnapshot>& snapshot);
    void openForReading();
    void migrate();
    void checkOwnership(int stored);
    void checkTables(int version);
    void mark();
    int readSchemaVersion();
    std::int64_t readApplicationId();

    std::filesystem::path url_;
    std::unique_ptr<ReaderSnapshot> snapshot_; // a reader's view of the file; outlives the connection
    Database database_;
    std::mutex lock_;
    // The observation insert, prepared on the first append and used under lock_; declared after
    // database_ so it is finalised before the connection closes.
    std::optional<PreparedStatement> appendObservation_;
    std::optional<PreparedStatement> selectTriggers_;
    // forEachObservation's range read: a planning pass reads its history a few days at a time.
    std::optional<PreparedStatement> selectObservations_;
    std::optional<PreparedStatement> upsertCalendarEvent_;
    // observationRewrites(): this store's own deleting writes, and the file's data version as last
    // seen, which moves with every commit of another connection. Both under lock_.
    std::uint64_t rewrites_ = 0;
    std::optional<std::int64_t> dataVersion_;
    // Appends with Commit::later: each in a savepoint of the transaction they share, and how many
    // rows that transaction holds. Under lock_.
    std::optional<PreparedStatement> appendSavepoint_;
    std::optional<PreparedStatement> releaseAppend_;
    std::optional<PreparedStatement> rollbackAppend_;
    std::optional<Transaction> deferred_;
    std::size_t deferredRows_ = 0;
    Logger logger_{"store"};
};

} // namespace ostrel
