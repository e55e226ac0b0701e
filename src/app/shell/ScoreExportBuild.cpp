/*
 * Turns the stored episodes and calendar series into the score export text. text() reads
 * everything from the store, replays it and learns routines, and returns one of two fixed failure
 * texts instead of throwing. start() runs text() once on the runtime's worker and posts the result
 * back to the main executor. There the result is kept in text_ and ready is called.
 */
#include "app/shell/ScoreExportBuild.hpp"

#include "core/foundation/Utf8.hpp"
#include "core/learning/RoutineLearner.hpp"
#include "core/replay/Replay.hpp"
#include "core/store/Store.hpp"
#include "platform/Runtime.hpp"

#include <cmath>
#include <exception>
#include <utility>

namespace ostrel {

ScoreExportBuild::ScoreExportBuild(Sources sources) : sources_(std::move(sources)) {}

// These two texts are what text() returns in place of an export, so callers can tell them apart
// from a real one.
bool ScoreExportBuild::isFailure(std::string_view text) {
    return text == readFailure || text == buildFailure;
}

std::string ScoreExportBuild::json(const std::vector<Episode>& episodes, const std::vector<CalendarSeries>& series,
                                   const Calendar& calendar, const std::string& version,
                                   const std::map<std::string, bool>& signals,
                                   const ScoreExport::Budgets& budgets) {
    const Replay::Report report = Replay::run(episodes, series, calendar);
    // Replay and learning read the same episodes, series and calendar, so the report and the
    // routines describe one data set.
    const auto routines = RoutineLearner::routines(episodes, series, calendar);
    return repairUtf8(ScoreExport::make(report, routines, version, signals, budgets).json());
}

std::string ScoreExportBuild::text(Store& store, Date now, const Calendar& calendar, const std::string& version,
                                   const std::map<std::string, bool>& signals,
                                   const ScoreExport::Budgets& budgets) {
    std::vector<Episode> episodes;
    std::vector<CalendarSeries> series;
    try {
        // Every episode ever recorded, up to and including this millisecond.
        const double millis = std::isfinite(now) ? std::trunc(now * 1000.0) : 0.0;
        episodes = store.episodes(0, static_cast<std::int64_t>(millis) + 1);
        series = store.calendarSeries();
    } catch (const std::exception&) {
        return readFailure;
    }
    // Separate try blocks keep the two failures apart: a store that cannot be read gives
    // readFailure, and anything thrown while building gives buildFailure.
    try {
        return json(episodes, series, calendar, version, signals, budgets);
    } catch (const std::exception&) {
        return buildFailure;
    }
}

void ScoreExportBuild::start(std::function<void()> ready) {
    // Without a store nothing is built. A second call is ignored, so each object builds once and
    // keeps the ready callback from its first call.
    if (sources_.store == nullptr || started_) {
        return;
    }
    started_ = true;
    building_ = true;
    ready_ = std::move(ready);
    auto back = guard_.wrap([this](std::string& text) {
        building_ = false;
        text_ = std::move(text);
        if (ready_) {
            ready_();
        }
    });
    Runtime& runtime = sources_.runtime;
    // The worker task takes its own copies of calendar, version, signals and budgets and holds
    // only the runtime by reference. It builds with the clock read on the worker, then posts the
    // text to the main executor, where back clears building_, stores text_ and calls ready.
    runtime.worker().post(reads_.wrap([store = sources_.store, &runtime, calendar = sources_.calendar,
                           version = sources_.version, signals = sources_.signals, budgets = sources_.budgets,
                           back = std::move(back)]() mutable {
        std::string built = text(*store, runtime.clock().now(), calendar, version, signals, budgets);
        runtime.main().post([back = std::move(back), built = std::move(built)]() mutable { back(built); });
    }));
}

} // namespace ostrel
