// Indexing 2,000 generated desktop entries (a scan, and the watched index that scans and sets its
// watches) beside the floor any index pays, a raw read of the same files in the same run; and one
// lookup of the app a window belongs to.

#include "Timing.hpp"
#include "platform/linux/AppIdentity.hpp"
#include "platform/linux/DesktopAppIndex.hpp"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

namespace fs = std::filesystem;

constexpr int entryCount = 2000;

// An entry as a distribution ships one: translated names, an action group, a MIME list.
std::string entryText(int i) {
    const std::string n = std::to_string(i);
    std::string text = "[Desktop Entry]\nType=Application\nName=App " + n + "\nComment=Does a thing\n";
    for (const char* language : {"de", "fr", "es", "it", "ja", "pt_BR", "ru", "zh_CN", "sr@latin", "nl"}) {
        text += std::string("Name[") + language + "]=App " + n + " (" + language + ")\n";
        text += std::string("Comment[") + language + "]=Eine Sache\n";
    }
    text += "Exec=app-" + n + " %U\nIcon=app-" + n + "\nStartupWMClass=App" + n +
            "\nMimeType=text/x-app" + n + ";\nCategories=Education;\n"
            "Actions=new;\n\n[Desktop Action new]\nName=New\nExec=app-" + n + " --new\n";
    return text;
}

struct Tree {
    Tree() : root(fs::temp_directory_path() / ("desktop-apps-bench-" + std::to_string(::getpid()))) {
        fs::remove_all(root);
        folders = {root / "home/applications", root / "usr/applications"};
        for (const fs::path& folder : folders) {
            fs::create_directories(folder / "vendor");
        }
        fs::create_directories(root / "bin");
        for (int i = 0; i < entryCount; ++i) {
            const fs::path folder = i % 10 == 0 ? folders[0] : folders[1];
            const fs::path file = folder / (i % 40 == 1 ? "vendor/" : "") / ("org.example.App" + std::to_string(i) + ".desktop");
            std::ofstream(file, std::ios::binary) << entryText(i);
            files.push_back(file.string());
            const fs::path program = root / "bin" / ("app-" + std::to_string(i));
            std::ofstream(program) << "#!/bin/sh\n";
            ::chmod(program.c_str(), 0755);
        }
    }
    ~Tree() { fs::remove_all(root); }

    fs::path root;
    std::vector<fs::path> folders;
    std::vector<std::string> files;
};

const Tree& tree() {
    static const Tree made;
    return made;
}

void BM_RawRead(benchmark::State& state) {
    const Tree& files = tree();
    std::vector<char> buffer(64 * 1024);
    ostrel::bench::timed(state, "raw", [&] {
        std::size_t bytes = 0;
        for (const std::string& file : files.files) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            ssize_t got = 0;
            while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
                bytes += static_cast<std::size_t>(got);
            }
            ::close(fd);
        }
        benchmark::DoNotOptimize(bytes);
    });
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);

void BM_Scan(benchmark::State& state) {
    const Tree& files = tree();
    ostrel::bench::timed(state, "scan", [&] {
        auto entries = ostrel::DesktopEntries::scan(files.folders, "de_DE");
        benchmark::DoNotOptimize(entries);
    });
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

void BM_Index(benchmark::State& state) {
    const Tree& files = tree();
    ostrel::bench::timed(state, "index", [&] {
        const ostrel::DesktopAppIndex index(files.folders, "de_DE");
        benchmark::DoNotOptimize(index.current());
    });
}
BENCHMARK(BM_Index)->Unit(benchmark::kMillisecond);

// One window of a program no entry names by class: the slowest rule, by its executable.
void BM_IdentifyByExecutable(benchmark::State& state) {
    const Tree& files = tree();
    const std::string bin = (files.root / "bin").string();
    const ostrel::AppIdentity identity(
        std::make_shared<const ostrel::DesktopEntries>(ostrel::DesktopEntries::scan(files.folders, "de_DE")),
        [bin](const std::string& name) -> std::optional<std::string> {
            return name == "PATH" ? std::optional<std::string>(bin) : std::nullopt;
        });
    const ostrel::WindowOwner owner{"Unnamed", "unnamed", files.root / "bin/app-1999"};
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
