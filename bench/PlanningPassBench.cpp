// The whole planning pass at the last class start of a generated semester (90 days at 4,000
// observations a day, and the first cached pass and the raw read also over 180 days), as the autopilot runs it a few seconds after the trigger: both episode
// rebuilds, learning, the routine book, the choice, pick-up, the answers and the rules. Beside it,
// the plain SQLite read of the same rows, statement for statement, the floor any pass over the
// stored history pays. The ratio is printed at the end (aim: 2.5 or less). pass_peak_MB is the
// peak of one pass alone: the most memory its C++ allocations held at once above what was held
// before it, plus SQLite's own high-water mark during it. (The process's resident size cannot
// show it: memory freed after generating the semester stays resident and the pass reuses it.)

#include "SemesterFile.hpp"
#include "RawRead.hpp"
#include "Timing.hpp"
#include "core/foundation/Saturating.hpp"
#include "core/routines/PlanningCache.hpp"
#include "core/routines/PlanningPass.hpp"
#include "core/store/Store.hpp"
#include "semester/SemesterGenerator.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <malloc.h>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

// Every C++ allocation of the program is counted, so that the peak of one pass can be read.
namespace {
namespace heap {

std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};

void add(void* block) {
    const std::size_t now = held += malloc_usable_size(block);
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

} // namespace heap
} // namespace

// Every non-aligned form is replaced, so that whatever allocates with one frees with its partner.
void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    heap::add(block);
    return block;
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
        heap::add(block);
    }
    return block;
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}

void operator delete(void* block) noexcept {
    if (block != nullptr) {
        heap::held -= malloc_usable_size(block);
        std::free(block);
    }
}

void operator delete[](void* block) noexcept {
    operator delete(block);
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    operator delete(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    operator delete(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
    operator delete(block);
}

namespace {

using namespace ostrel;

constexpr std::int64_t day = 86'400'000;
// How long after its trigger the pass runs.
constexpr std::int64_t delay = 5'000;

// One generated database for the run, removed at exit, and the last class start in it: the term
// of 90 days, and one of 180 for what doubling the history costs.
class SemesterFile {
public:
    explicit SemesterFile(int days) : semester_("plan" + std::to_string(days), days) {}

    std::filesystem::path database() const { return semester_.database(); }
    const semester::SemesterSummary& summary() const { return semester_.summary(); }
    const Trigger& trigger() const { return semester_.trigger(); }
    std::int64_t now() const { return trigger().ts + delay; }

    static const SemesterFile& shared() {
        static const SemesterFile file(bench::ClassStartSemester::days);
        return file;
    }
    static const SemesterFile& doubled() {
        static const SemesterFile file(2 * bench::ClassStartSemester::days);
        return file;
    }
    // The file of a benchmark's argument, in days.
    static const SemesterFile& of(std::int64_t days) {
        return days == bench::ClassStartSemester::days ? shared() : doubled();
    }
    // The name its figures are kept under: the 90-day one's alone, the others' with their days.
    static std::string named(const std::string& name, std::int64_t days) {
        return days == bench::ClassStartSemester::days ? name : name + std::to_string(days);
    }

private:
    bench::ClassStartSemester semester_;
};

const Calendar& berlin() {
    static const Calendar calendar("Europe/Berlin", "en_US");
    return calendar;
}

std::optional<PlanningPass::Result> plan(Store& store) {
    const SemesterFile& file = SemesterFile::shared();
    return PlanningPass::run(store, file.trigger(), file.now(), berlin(), {});
}

// The heap and SQLite memory one call held at its peak above what was held before it, in MB.
template <class Body>
double peakOf(Body&& body) {
    const std::size_t before = heap::held.load();
    heap::peak = before;
    const auto sqliteBefore = sqlite3_memory_used();
    sqlite3_memory_highwater(1);
    body();
    return (static_cast<double>(heap::peak.load() - before) +
            static_cast<double>(sqlite3_memory_highwater(0) - sqliteBefore)) /
           1e6;
}

void BM_PlanningPass(benchmark::State& state) {
    Store store(SemesterFile::shared().database(), Store::Access::reader);
    std::optional<PlanningPass::Result> first;
    const double peak = peakOf([&] { first = plan(store); });
    if (!first) {
        state.SkipWithError("no episode for the trigger");
        return;
    }
    bench::timed(state, "pass", [&] { benchmark::DoNotOptimize(plan(store)); });
    state.counters["pass_peak_MB"] = peak;
    state.counters["routines"] = static_cast<double>(
        PlanningPass::known(store, SemesterFile::shared().trigger().ts, berlin()).routines.size());
    state.counters["chose"] = first->choice ? 1 : 0;
}
BENCHMARK(BM_PlanningPass)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// The first pass through a planning cache: nothing kept yet, so every episode is built. Over the
// 90-day term and over the 180-day one.
void BM_FirstCachedPass(benchmark::State& state) {
    const SemesterFile& file = SemesterFile::of(state.range(0));
    Store store(file.database(), Store::Access::reader);
    std::int64_t rowsRead = 0;
    const double peak = peakOf([&] {
        PlanningCache cache;
        benchmark::DoNotOptimize(PlanningPass::run(cache, store, file.trigger(), file.now(), berlin(), {}));
        rowsRead = cache.lastReport().rowsRead;
    });
    bench::timed(state, SemesterFile::named("first", state.range(0)), [&] {
        PlanningCache cache;
        benchmark::DoNotOptimize(PlanningPass::run(cache, store, file.trigger(), file.now(), berlin(), {}));
    });
    state.counters["pass_peak_MB"] = peak;
    state.counters["rows_read"] = static_cast<double>(rowsRead);
}
BENCHMARK(BM_FirstCachedPass)->Arg(90)->Arg(180)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// A pass at the trigger after the cache's last one, as the autopilot's worker runs them: before
// each timed pass the cache is taken back to the trigger before (untimed), so each pass builds the
// episodes since then, learns from the whole history and reads the trigger's own day.
void BM_NextCachedPass(benchmark::State& state) {
    Store store(SemesterFile::shared().database(), Store::Access::reader);
    const Trigger& trigger = SemesterFile::shared().trigger();
    const std::vector<Trigger> earlier = store.triggers(0, trigger.ts);
    if (earlier.empty()) {
        state.SkipWithError("no trigger before the last class start");
        return;
    }
    const std::int64_t previous = earlier.back().ts;
    PlanningCache cache;
    cache.known(store, previous, berlin());
    const double peak = peakOf([&] {
        benchmark::DoNotOptimize(PlanningPass::run(cache, store, trigger, SemesterFile::shared().now(), berlin(), {}));
    });
    state.counters["built"] = static_cast<double>(cache.lastReport().built);
    state.counters["rows_read"] = static_cast<double>(cache.lastReport().rowsRead);
    auto& kept = bench::means()["next"];
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cache.known(store, previous, berlin());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PlanningPass::run(cache, store, trigger, SemesterFile::shared().now(), berlin(), {}));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    if (runs != 0) {
        kept.push_back({runs, total / static_cast<double>(runs)});
    }
    state.counters["pass_peak_MB"] = peak;
}
BENCHMARK(BM_NextCachedPass)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// The rows the pass reads, statement for statement: the trigger's episode (a day of observations
// before it, its triggers and the events around it), the history (everything before the
// trigger), the series, the edits and the answers. Over both terms.
void BM_RawRead(benchmark::State& state) {
    const SemesterFile& file = SemesterFile::of(state.range(0));
    const std::int64_t ts = file.trigger().ts;
    const std::int64_t to = saturatingAdd(file.now(), 1);
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::size_t rows = 0;
    const auto read = [&] { rows = bench::readPassRows(db, ts, to); };
    const double peak = peakOf(read);
    bench::timed(state, SemesterFile::named("raw", state.range(0)), read);
    sqlite3_close(db);
    state.counters["raw_peak_MB"] = peak;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["observations"] = static_cast<double>(file.summary().observations);
}
BENCHMARK(BM_RawRead)->Arg(90)->Arg(180)->Unit(benchmark::kMillisecond)->MinTime(5.0);

} // namespace

int main(int argc, char** argv) {
    return ostrel::bench::runBenchmarks(argc, argv, [] {
        ostrel::bench::printRatio("planning pass over the raw read of its rows (aim: 2.5 or less)", "pass",
                                  "raw");
        ostrel::bench::printRatio("first cached pass over the raw read (aim: 1.2 or less)", "first", "raw");
        ostrel::bench::printRatio("first cached pass, 180 days over 90 days (aim: 2.1 or less)", "first180",
                                  "first");
        ostrel::bench::printRatio("raw read, 180 days over 90 days", "raw180", "raw");
        ostrel::bench::printRatio("next cached pass over the raw read (aim: 0.1 or less)", "next", "raw");
    });
}
