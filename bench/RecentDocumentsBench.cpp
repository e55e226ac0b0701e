// The document of a window from a recently used files list of 3,000 entries (about 1.5 MB, several
// apps' files): the list parsed through GLib; one window's document read from the list kept
// parsed, as each window description does; and the same read when the list changed just before
// (parsed again), as after an app listed a file.

#include "Timing.hpp"
#include "core/foundation/Url.hpp"
#include "platform/linux/xdg/RecentDocuments.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

namespace {

namespace fs = std::filesystem;

constexpr int entries = 3000;

// A scratch desktop: a home with the last file on disk, the list, and Mousepad installed.
struct Desk {
    Desk() {
        const char* temp = std::getenv("TMPDIR");
        root = fs::path(temp != nullptr && *temp != '\0' ? temp : "/tmp") /
               ("recent-documents-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "home/Documents");
        fs::create_directories(root / "data/applications");
        std::ofstream(root / "data/applications/org.xfce.mousepad.desktop")
            << "[Desktop Entry]\nType=Application\nName=Mousepad\nExec=mousepad %U\n";
        std::ofstream(root / "home/Documents/notes-2999.txt") << "notes\n";
        text = list();
        std::ofstream(root / "data/recently-used.xbel") << text;
        auto scanned = std::make_shared<const ostrel::DesktopEntries>(
            ostrel::DesktopEntries::scan({root / "data/applications"}, ""));
        const ostrel::AppInfo::Environment environment =
            [this](const std::string& name) -> std::optional<std::string> {
            if (name == "HOME") {
                return (root / "home").native();
            }
            if (name == "XDG_DATA_HOME") {
                return (root / "data").native();
            }
            return std::nullopt;
        };
        reader = std::make_unique<ostrel::RecentDocuments>(
            ostrel::RecentDocuments::Sources{[scanned] { return scanned; }, environment});
    }
    ~Desk() {
        reader.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // As GLib writes it: each file with its type and the app that opened it, a third each of
    // Mousepad, gedit and LibreOffice.
    std::string list() const {
        static const char* const apps[][2] = {
            {"Mousepad", "mousepad"}, {"gedit", "gedit"}, {"LibreOffice", "soffice"}};
        std::ostringstream out;
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\"\n"
               "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
               "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n>\n";
        for (int i = 0; i < entries; ++i) {
            const auto& app = apps[i % 3];
            const std::string file =
                (root / "home/Documents" / ("notes-" + std::to_string(i) + ".txt")).native();
            out << "  <bookmark href=\"" << ostrel::fileURL(file)
                << "\" added=\"2026-12-01T10:00:00.000000Z\" modified=\"2026-12-01T10:00:00.000000Z\" "
                   "visited=\"2026-12-01T10:00:00.000000Z\">\n    <info>\n      <metadata "
                   "owner=\"http://freedesktop.org\">\n"
                   "        <mime:mime-type type=\"text/plain\"/>\n        <bookmark:applications>\n"
                   "          <bookmark:application name=\""
                << app[0] << "\" exec=\"&apos;" << app[1]
                << " %u&apos;\" modified=\"2026-12-01T10:00:00.000000Z\" count=\"1\"/>\n"
                   "        </bookmark:applications>\n      </metadata>\n    </info>\n  </bookmark>\n";
        }
        out << "</xbel>";
        return out.str();
    }

    fs::path root;
    std::string text;
    std::unique_ptr<ostrel::RecentDocuments> reader;
};

Desk& desk() {
    static Desk made;
    return made;
}

const ostrel::WindowOwner mousepad{"Mousepad", "mousepad", std::nullopt, {"org.xfce.mousepad"}};

void BM_ParseList(benchmark::State& state) {
    const Desk& files = desk();
    ostrel::bench::timed(state, "parse", [&] {
        auto parsed = ostrel::RecentDocuments::parseBookmarks(files.text);
        benchmark::DoNotOptimize(parsed);
    });
}
BENCHMARK(BM_ParseList)->Unit(benchmark::kMillisecond);

void BM_DocumentFromKeptList(benchmark::State& state) {
    Desk& files = desk();
    ostrel::bench::timed(state, "kept", [&] {
        auto document =
            files.reader->document(mousepad, static_cast<int>(::getpid()), "notes-2999.txt - Mousepad");
        benchmark::DoNotOptimize(document);
    });
}
BENCHMARK(BM_DocumentFromKeptList)->Unit(benchmark::kMicrosecond);

void BM_DocumentFromChangedList(benchmark::State& state) {
    Desk& files = desk();
    const fs::path list = files.root / "data/recently-used.xbel";
    ostrel::bench::timed(state, "changed", [&] {
        // Written anew as GLib does (a new file in its place): the list is read again.
        const fs::path next = files.root / "data/recently-used.xbel.new";
        std::ofstream(next) << files.text;
        fs::rename(next, list);
        auto document =
            files.reader->document(mousepad, static_cast<int>(::getpid()), "notes-2999.txt - Mousepad");
        benchmark::DoNotOptimize(document);
    });
}
BENCHMARK(BM_DocumentFromChangedList)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ostrel::bench::runBenchmarks(argc, argv, [] {
        ostrel::bench::printRatio("a read from a changed list over one from the kept list", "changed",
                                  "kept");
    });
}
