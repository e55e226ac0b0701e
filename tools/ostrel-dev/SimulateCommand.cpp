/*
 * Turns the simulate command's options into semester::SimulationOptions, creates a new database
 * through NewDatabase, runs one semester::Simulation into it and prints what it reports. The
 * Simulation lives in its own block, so it is destroyed before database.publish() runs. Only after
 * publishing does learnedIn open the database at path as a reader and pass the routines it learns
 * to simulationSummary. With --trace, each effect is printed through the Trace callback as it
 * happens, before the report lines. --summary prints prose in place of the report lines, and the
 * two flags cannot be used together.
 */
#include "CommandDatabase.hpp"
#include "Commands.hpp"
#include "NewDatabase.hpp"
#include "Options.hpp"
#include "SimulationSummary.hpp"
#include "core/foundation/Json.hpp"
#include "core/learning/RoutineLearner.hpp"
#include "core/routines/RoutineBook.hpp"
#include "core/store/Store.hpp"
#include "semester/Simulation.hpp"

#include <charconv>
#include <iostream>
#include <limits>

namespace ostrel::dev {

namespace {

// A probability written as a decimal number in [0, 1].
double probability(const Options& options, const std::string& name, double fallback) {
    const auto text = options.text(name);
    // If the option is absent, the caller's fallback is returned, so the defaults already in
    // SimulationOptions stay in place.
    if (!text) {
        return fallback;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // from_chars must use up the whole text, so "0.5x" is refused. The negated range test also
    // refuses "nan", because every comparison with NaN is false.
    if (error != std::errc() || end != text->data() + text->size() || !(value >= 0 && value <= 1)) {
        throw options.error(name + " expects a probability from 0 to 1, not \"" + *text + "\"");
    }
    return value;
}

// The routines learned from every episode of the database at path.
std::vector<Routine> learnedIn(const std::filesystem::path& path, const Calendar& calendar) {
    // The store is opened read-only.
    Store store(path, Store::Access::reader);
    // The full int64 range is asked for, so no episode is left out by time.
    const std::vector<Episode> episodes =
        store.episodes(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    // The store's routine edits are applied on top of what RoutineLearner infers from the episodes
    // and the calendar series.
    return RoutineBook::apply(store.routineEdits(),
                              RoutineLearner::routines(episodes, store.calendarSeries(), calendar));
}

} // namespace

// Weeks of a student's life with the application's services on the simulated machine, into a new
// database; prints the report (and with --trace every effect first) as JSON lines, or with
// --summary what the term taught the application, in words.
int simulateCommand(const Arguments& arguments) {
    const Options options("simulate", arguments,
                          {"--days", "--seed", "--tz", "--noise", "--yes", "--no", "--undo", "--per-day"},
                          {"--trace", "--summary"});
    const std::string& path = options.single("one database path");
    // Presence is checked here because the lines below dereference the optionals from
    // options.integer without checking them.
    if (!options.text("--days") || !options.text("--seed") || !options.text("--tz")) {
        throw options.error("--days N, --seed S and --tz ZONE are required");
    }
    semester::SimulationOptions simulation;
    semester::SemesterOptions& semester = simulation.semester;
    semester.days = static_cast<int>(*options.integer("--days", 1, semester::SemesterOptions::maxDays));
    // The seed is bounded to 0 through the int64 maximum, so the cast to uint64 never sees a
    // negative value.
    semester.seed = static_cast<std::uint64_t>(*options.integer("--seed", 0, std::numeric_limits<std::int64_t>::max()));
    semester.zone = options.calendar().zone();
    semester.noise = options.enumeration<semester::Noise>("--noise", "low, medium or high").value_or(semester.noise);
    semester.perDay = static_cast<int>(
        options.integer("--per-day", 0, semester::SemesterOptions::maxPerDay).value_or(semester.perDay));
    simulation.odds.yes = probability(options, "--yes", simulation.odds.yes);
    simulation.odds.no = probability(options, "--no", simulation.odds.no);
    simulation.odds.undo = probability(options, "--undo", simulation.odds.undo);
    // --undo does not enter this sum. For example, --yes 0.7 with --no 0.4 totals 1.1 and is
    // refused.
    if (simulation.odds.yes + simulation.odds.no > 1) {
        throw options.error("--yes and --no together exceed 1");
    }

    const NewDatabase database(options, path);
    // The simulation writes into the path that NewDatabase hands out, and that database is made
    // visible only by publish() below.
    simulation.database = database.path();

    // Only error-level logs reach stderr while the command runs, which keeps stdout for JSON
    // lines.
    const LogToStderr logToStderr(LogLevel::error);
    const bool trace = options.flag("--trace");
    const bool summary = options.flag("--summary");
    if (trace && summary) {
        throw options.error("--trace and --summary do not go together");
    }
    std::vector<json::Value> report;
    {
        // Without --trace, an empty Trace is passed and nothing is printed during the run.
        semester::Simulation run(simulation, trace ? semester::Simulation::Trace([](const json::Value& line) {
            std::cout << json::encode(line) << '\n';
        })
                                                    : semester::Simulation::Trace());
        report = run.run();
    }
    // This runs after the block above has closed, so the Simulation no longer holds the database.
    database.publish();
    if (summary) {
        // learnedIn reads path, which is why it comes after publish().
        std::cout << simulationSummary(report, learnedIn(path, options.calendar()));
        return 0;
    }
    // Report lines come after any trace lines the run printed.
    for (const json::Value& line : report) {
        std::cout << json::encode(line) << '\n';
    }
    return 0;
}

} // namespace ostrel::dev
