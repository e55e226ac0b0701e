/*
 * Builds a generated semester from the command's options and writes it to a fresh database, then
 * prints a JSON summary of what was written. Each option left out keeps the SemesterOptions
 * default, except the seed, which falls back to 1. The generator is constructed before the store
 * is opened, so options it rejects become usage errors and nothing is written. The semester is
 * written through a writer store, and the database is published only after that store has been
 * closed.
 */
#include "Commands.hpp"
#include "NewDatabase.hpp"
#include "Options.hpp"
#include "core/foundation/Json.hpp"
#include "core/store/Store.hpp"
#include "semester/SemesterGenerator.hpp"

#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>

namespace ostrel::dev {

// Writes a new database holding a generated semester, and prints what it holds.
int generateCommand(const Arguments& arguments) {
    const Options options("generate", arguments,
                          {"--days", "--per-day", "--seed", "--tz", "--start", "--noise"});
    const std::string& path = options.single("one database path");

    semester::SemesterOptions semester;
    // integer() enforces the bounds, so the cast to int only narrows values already within the
    // SemesterOptions limits.
    semester.days = static_cast<int>(
        options.integer("--days", 1, semester::SemesterOptions::maxDays).value_or(semester.days));
    semester.perDay = static_cast<int>(
        options.integer("--per-day", 0, semester::SemesterOptions::maxPerDay).value_or(semester.perDay));
    // The range of 0 to the int64 maximum means the cast to uint64 never wraps.
    semester.seed = static_cast<std::uint64_t>(
        options.integer("--seed", 0, std::numeric_limits<std::int64_t>::max()).value_or(1));
    // The zone changes only when --tz is given; otherwise the default zone in SemesterOptions
    // stands.
    if (options.text("--tz")) {
        semester.zone = options.calendar().zone();
    }
    semester.noise =
        options.enumeration<semester::Noise>("--noise", "low, medium or high").value_or(semester.noise);
    if (const auto start = options.date("--start")) {
        semester.year = start->year;
        semester.month = start->month;
        semester.day = start->day;
    }

    const NewDatabase database(options, path);
    // An optional lets only the construction sit inside the try, so a std::invalid_argument from
    // the generator is reported as a usage error about the options.
    std::optional<semester::SemesterGenerator> generator;
    try {
        generator.emplace(semester);
    } catch (const std::invalid_argument& mistake) {
        throw options.error(mistake.what());
    }
    semester::SemesterSummary summary;
    {
        // The block ends the store's lifetime before publish runs, so the database is closed by
        // the time it is published.
        Store store(database.path(), Store::Access::writer);
        summary = semester::writeSemester(*generator, store);
    }
    database.publish();
    std::cout << json::encode(json::ObjectWriter()
                                  .set("days", summary.days)
                                  .set("from", summary.from)
                                  .set("to", summary.to)
                                  .set("observations", summary.observations)
                                  .set("triggers", summary.triggers)
                                  .set("events", summary.events)
                                  .done())
              << '\n';
    return 0;
}

} // namespace ostrel::dev
