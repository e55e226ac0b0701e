// Indexing 2,000 generated desktop entries (a scan, and the watched index that scans and sets its
// watches) beside the floor any index pays, a raw read of the same files in the same run; and one
// lookup of the app a window belongs to. The entries are the installed-app benchmark's.

#include "EntryTree.hpp"
#include "Timing.hpp"
#include "platform/linux/AppIdentity.hpp"
#include "platform/linux/xdg/DesktopAppIndex.hpp"

#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

namespace {

using ostrel::bench::EntryTree;

const EntryTree& tree() {
    static const EntryTree made("desktop-apps-bench", EntryTree::Programs::made);
    return made;
}

void BM_RawRead(benchmark::State& state) { ostrel::bench::timeRawRead(state, tree()); }
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);

void BM_Scan(benchmark::State& state) {
    const EntryTree& files = tree();
    ostrel::bench::timed(state, "scan", [&] {
        auto entries = ostrel::DesktopEntries::scan(files.folders, "de_DE");
        benchmark::DoNotOptimize(entries);
    });
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

void BM_Index(benchmark::State& state) {
    const EntryTree& files = tree();
    ostrel::bench::timed(state, "index", [&] {
        const ostrel::DesktopAppIndex index(files.folders, "de_DE");
        benchmark::DoNotOptimize(index.current());
    });
}
BENCHMARK(BM_Index)->Unit(benchmark::kMillisecond);

// One window of a program no entry names by class: the slowest rule, by its executable.
void BM_IdentifyByExecutable(benchmark::State& state) {
    const EntryTree& files = tree();
    const std::string bin = (files.root / "bin").string();
    const ostrel::AppIdentity identity(
        std::make_shared<const ostrel::DesktopEntries>(ostrel::DesktopEntries::scan(files.folders, "de_DE")),
        [bin](const std::string& name) -> std::optional<std::string> {
            return name == "PATH" ? std::optional<std::string>(bin) : std::nullopt;
        });
    const ostrel::WindowOwner owner{"Unnamed", "unnamed", files.root / "bin/app-1999", {}};
    benchmark::DoNotOptimize(identity.identify(owner)); // the executables are resolved once, at first need
    ostrel::bench::timed(state, "identify", [&] {
        auto app = identity.identify(owner);
        benchmark::DoNotOptimize(app);
    });
}
BENCHMARK(BM_IdentifyByExecutable)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return ostrel::bench::runBenchmarks(argc, argv, [] {
        ostrel::bench::printRatio("scan over the raw read of its files (aim: 3 or less)", "scan", "raw");
        ostrel::bench::printRatio("index over the raw read of its files (aim: 3 or less)", "index", "raw");
    });
}
