// The installed-app scan over 2,000 generated desktop entries beside the floor any scan pays:
// opening and reading every byte of the same files, from a list made beforehand.

#include "EntryTree.hpp"
#include "Timing.hpp"
#include "app/ai/InstalledApps.hpp"

#include <charconv>
#include <cstdio>

#include <benchmark/benchmark.h>

namespace {

using ostrel::bench::EntryTree;

// The tree is built once, on the first call, and both benchmarks share it. Generating the entries
// is therefore never repeated, and both benchmarks read the same files.
const EntryTree& tree() {
    static const EntryTree made("installed-apps-bench", EntryTree::Programs::none);
    return made;
}

void BM_RawRead(benchmark::State& state) { ostrel::bench::timeRawRead(state, tree()); }
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);

void BM_InstalledApps(benchmark::State& state) {
    const EntryTree& files = tree();
    // Recorded under "all", one of the two names main looks up in means(). DoNotOptimize keeps the
    // scan's result from being optimised away.
    ostrel::bench::timed(state, "all", [&] {
        auto apps = ostrel::InstalledApps::all(files.folders, "de_DE");
        benchmark::DoNotOptimize(apps);
    });
}
BENCHMARK(BM_InstalledApps)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ostrel::bench::runBenchmarks(argc, argv, [] {
        const auto& table = ostrel::bench::means();
        for (const char* name : {"raw", "all"}) {
            // A name with no entry in the table prints nothing.
            if (const auto found = table.find(name); found != table.end()) {
                // The median of the recorded repetitions is in seconds, and the factor of 1000
                // turns it into milliseconds.
                const double ms = ostrel::bench::median(ostrel::bench::repetitions(found->second)) * 1000;
                char text[32];
                const auto end = std::to_chars(text, text + sizeof text, ms, std::chars_format::fixed, 2).ptr;
                // to_chars writes no terminating null, so %.*s prints exactly end - text
                // characters.
                std::printf("%s: %.*s ms (median)\n", name, static_cast<int>(end - text), text);
            }
        }
        ostrel::bench::printRatio("all() over the raw read of its files (aim: 2 or less)", "all", "raw");
    });
}
