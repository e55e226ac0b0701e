// The Store's queries over the observations and triggers tables.

#include "core/foundation/Utf8.hpp"
#include "core/store/Migrations.hpp"
#include "core/store/SQLiteError.hpp"
#include "core/store/Store.hpp"

#include <algorithm>

namespace ostrel {

namespace {

// The text as it is when it is well-formed UTF-8, else repaired into spare.
std::string_view wellFormed(std::string_view text, std::string& spare) {
    if (isValidUtf8(text)) {
        return text;
    }
    spare = repairUtf8(text);
    return spare;
}

// Hands one row of (ts, signal, payload) to visit with its texts in SQLite's memory.
template <class Visit>
void visitObservation(const RowView& row, std::string& signalSpare, std::string& payloadSpare, Visit&& visit) {
    if (row.size() != 3) {
        throw SQLiteError(0, "malformed observation row");
    }
    const auto ts = row.integer(0);
    const auto signal = row.textView(1);
    if (!ts || !signal || !row.holdsText(2)) {
        throw SQLiteError(0, "malformed observation row");
    }
    visit(Store::ObservationRow(*ts, wellFormed(*signal, signalSpare), row, payloadSpare));
}

// Runs sql, whose rows are (ts, signal, payload), and hands each row to visit.
template <class Visit>
void visitObservations(Database& database, const std::string& sql, const std::vector<SQLValue>& arguments,
                       Visit&& visit) {
    std::string signalSpare;
    std::string payloadSpare;
    database.forEachRowView(sql, arguments,
                            [&](const RowView& row) { visitObservation(row, signalSpare, payloadSpare, visit); });
}

} // namespace

std::string_view Store::ObservationRow::payload() const {
    return wellFormed(*row_->textView(2), *spare_);
}

// The one write made for every observation, so its statements are prepared once and its texts are
// bound without copies.
void Store::append(std::span<const SignalObservation> observations, Commit commit) {
    const auto insert = [&] {
        if (!appendObservation_) {
            appendObservation_.emplace(database_, "INSERT INTO observations (ts, signal, payload) VALUES (?, ?, ?)");
        }
        for (const SignalObservation& observation : observations) {
            appendObservation_->run({observation.ts, std::string_view(observation.signal.rawValue),
                                     std::string_view(observation.payload)});
        }
    };
    if (commit == Commit::now) {
        inTransaction(insert);
        return;
    }
    std::lock_guard guard(lock_);
    if (!deferred_) {
        deferred_.emplace(database_);
    }
    if (!appendSavepoint_) {
        appendSavepoint_.emplace(database_, "SAVEPOINT append");
        releaseAppend_.emplace(database_, "RELEASE append");
        rollbackAppend_.emplace(database_, "ROLLBACK TO append");
    }
    appendSavepoint_->run({});
    try {
        insert();
    } catch (...) {
        // Only this call's rows go; should even that fail, the whole transaction goes with the error.
        try {
            rollbackAppend_->run({});
            releaseAppend_->run({});
        } catch (...) {
            deferred_.reset();
            deferredRows_ = 0;
        }
        throw;
    }
    releaseAppend_->run({});
    deferredRows_ += observations.size();
    if (deferredRows_ >= deferredRowLimit) {
        commitDeferred();
    }
}

std::vector<SignalObservation> Store::observations(std::int64_t from, std::int64_t to,
                                                   const std::optional<std::set<Signal>>& signals) {
    std::string sql = "SELECT ts, signal, payload FROM observations WHERE ts >= ? AND ts < ?";
    std::vector<SQLValue> arguments{SQLValue(from), SQLValue(to)};
    if (signals) {
        // An empty set gives "IN ()", which SQLite accepts and which matches nothing.
        sql += " AND signal IN (";
        bool first = true;
        for (const Signal& signal : *signals) {
            sql += first ? "?" : ", ?";
            first = false;
            arguments.emplace_back(signal.rawValue);
        }
        sql += ")";
    }
    sql += " ORDER BY ts, id";
    return readObservations(sql, arguments, from, to, !signals, nullptr);
}

std::vector<SignalObservation> Store::observationsWithPayloadsOf(std::int64_t from, std::int64_t to,
                                                                 const std::set<Signal>& payloadsOf) {
    // Not counted first: with most payloads left out, growing the result costs less than the
    // count's second walk of the time index.
    return readObservations("SELECT ts, signal, payload FROM observations WHERE ts >= ? AND ts < ? ORDER BY ts, id",
                            {SQLValue(from), SQLValue(to)}, from, to, false, &payloadsOf);
}

std::vector<SignalObservation> Store::autopilotRecords(std::int64_t from, std::int64_t to) {
    static const std::string sql = "SELECT ts, signal, payload FROM observations WHERE ts >= ? AND ts < ? AND " +
                                   std::string(autopilotRecordsCondition) + " ORDER BY ts, id";
    return readObservations(sql, {SQLValue(from), SQLValue(to)}, from, to, false, nullptr);
}

std::vector<SignalObservation> Store::readObservations(const std::string& sql, const std::vector<SQLValue>& arguments,
                                                       std::int64_t from, std::int64_t to, bool reserve,
                                                       const std::set<Signal>* payloadsOf) {
    std::vector<SignalObservation> result;
    const auto guard = locked();
    if (reserve) {
        // Counted on the time index first: allocating the whole result once makes a long read a
        // quarter faster than growing it.
        const auto counted = database_.query("SELECT count(*) FROM observations WHERE ts >= ? AND ts < ?",
                                             {SQLValue(from), SQLValue(to)});
        const auto count = counted.empty() || counted.front().empty()
                               ? std::nullopt
                               : counted.front().front().integerValue();
        result.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, count.value_or(0))));
    }
    // A payload left out is not even read from SQLite, but its row is checked all the same. The
    // texts are taken from the statement's own memory and copied once, into the observation; only
    // a text that is not well-formed UTF-8 is rebuilt with replacement characters.
    Signal signal;
    visitObservations(database_, sql, arguments, [&result, &signal, payloadsOf](const ObservationRow& row) {
        signal.rawValue.assign(row.signal);
        const bool withPayload = payloadsOf == nullptr || payloadsOf->contains(signal);
        result.emplace_back(row.ts, signal, withPayload ? std::string(row.payload()) : std::string());
    });
    return result;
}

void Store::forEachObservation(std::int64_t from, std::int64_t to,
                               const std::function<void(const ObservationRow&)>& visit) {
    const auto guard = locked();
    // Prepared once (the lock is not recursive, so a visit cannot run it again while it runs).
    if (!selectObservations_) {
        selectObservations_.emplace(database_,
                                    "SELECT ts, signal, payload FROM observations WHERE ts >= ? AND ts < ? ORDER BY ts, id");
    }
    std::string signalSpare;
    std::string payloadSpare;
    selectObservations_->forEachRow(
        {from, to}, [&](const RowView& row) { visitObservation(row, signalSpare, payloadSpare, visit); });
}

std::int64_t Store::observationCount(std::int64_t since) {
    const auto guard = locked();
    const auto rows = database_.query("SELECT count(*) FROM observations WHERE ts >= ?", {SQLValue(since)});
    if (rows.empty() || rows.front().empty()) {
        return 0;
    }
    return rows.front().front().integerValue().value_or(0);
}

std::int64_t Store::lastObservationId() {
    const auto guard = locked();
    const auto rows = database_.query("SELECT max(id) FROM observations");
    if (rows.empty() || rows.front().empty()) {
        return 0;
    }
    return rows.front().front().integerValue().value_or(0);
}

std::vector<Store::Stamp> Store::observationStampsAfter(std::int64_t afterId) {
    std::vector<Stamp> result;
    const auto guard = locked();
    database_.forEachRowView("SELECT id, ts, signal FROM observations WHERE id > ? ORDER BY id", {SQLValue(afterId)},
                             [&result](const RowView& row) {
                                 const auto id = row.size() == 3 ? row.integer(0) : std::nullopt;
                                 const auto ts = row.size() == 3 ? row.integer(1) : std::nullopt;
                                 const auto signal = row.size() == 3 ? row.textView(2) : std::nullopt;
                                 if (!id || !ts || !signal) {
                                     throw SQLiteError(0, "malformed observation row");
                                 }
                                 result.push_back({*id, *ts, Signal(repairUtf8(*signal))});
                             });
    return result;
}

std::uint64_t Store::observationRewrites() {
    const auto guard = locked();
    const auto rows = database_.query("PRAGMA data_version");
    const auto version =
        rows.empty() || rows.front().empty() ? std::nullopt : rows.front().front().integerValue();
    if (version != dataVersion_) {
        // The first look counts as a move too, which costs a reader nothing it had built.
        dataVersion_ = version;
        ++rewrites_;
    }
    return rewrites_;
}

std::int64_t Store::deleteExpiredObservations(Date now) {
    const auto cutoff = truncatedMilliseconds(now - observationRetention);
    if (!cutoff) {
        throw DateRangeError("the expiry cut-off has no millisecond form");
    }
    std::int64_t deleted = 0;
    inTransaction([&] {
        database_.execute("DELETE FROM observations WHERE ts < ?", {SQLValue(*cutoff)});
        deleted = database_.changes();
        // Triggers expire with the observations they came from, or they would rebuild as empty
        // episodes. Old files may hold episode rows that refer to a trigger; those triggers stay, as
        // deleting them would break the reference and fail the whole expiry.
        database_.execute("DELETE FROM triggers WHERE ts < ? AND id NOT IN (SELECT trigger_id FROM episodes)",
                          {SQLValue(*cutoff)});
        if (deleted > 0 || database_.changes() > 0) {
            ++rewrites_;
        }
    });
    return deleted;
}

void Store::insert(std::span<const Trigger> triggers) {
    inTransaction([&] {
        for (const Trigger& trigger : triggers) {
            database_.execute("INSERT OR IGNORE INTO triggers (ts, kind) VALUES (?, ?)",
                              {SQLValue(trigger.ts), SQLValue(std::string(toString(trigger.kind)))});
        }
    });
}

std::vector<Trigger> Store::triggers(std::int64_t from, std::int64_t to) {
    std::vector<Trigger> result;
    const auto guard = locked();
    // Prepared once: the browser source asks at every tab it reads.
    if (!selectTriggers_) {
        selectTriggers_.emplace(database_, "SELECT ts, kind FROM triggers WHERE ts >= ? AND ts < ? ORDER BY ts");
    }
    selectTriggers_->forEachRow({from, to}, [&result](const RowView& row) {
        if (row.size() != 2) {
            return;
        }
        const auto ts = row.integer(0);
        const std::optional<std::string> text = row.text(1);
        const auto kind = text ? fromString<Trigger::Kind>(*text) : std::nullopt;
        if (ts && kind) {
            result.push_back({*ts, *kind});
        }
    });
    return result;
}

} // namespace ostrel
