// The index that follows the applications folders: a change in a folder or subfolder, a folder
// that only appears later, snapshots that stay as they were, and skipped files logged once.

#include "core/foundation/Logger.hpp"
#include "platform/linux/xdg/DesktopAppIndex.hpp"
#include "support/LogCapture.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <fstream>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Written under another name and moved in place, as installers do, so a read never sees half a file.
void install(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    const fs::path part = path.string() + ".part";
    std::ofstream(part, std::ios::binary) << text;
    fs::rename(part, path);
}

std::string app(const std::string& name) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + name + "\n";
}

std::string nameOf(const DesktopAppIndex& index, const std::string& id) {
    const auto entries = index.current();
    const DesktopEntry* entry = entries->find(id);
    return entry == nullptr ? "" : entry->name;
}

TEST(DesktopAppIndexTest, FollowsChangesInFoldersSubfoldersAndFoldersMadeLater) {
    const test::TempDir dir;
    const fs::path user = dir / "home/.local/share/applications"; // not there yet, nor its parents
    const fs::path system = dir / "usr/applications";
    install(system / "editor.desktop", app("Editor"));
    fs::create_directories(system / "games");
    fs::create_directories(dir / "home");

    const DesktopAppIndex index({user, system}, "C", 10ms);
    const auto first = index.current();
    EXPECT_EQ(first->entries().size(), 1u);
    EXPECT_EQ(index.generation(), 1u);

    install(system / "games/chess.desktop", app("Chess"));
    EXPECT_TRUE(test::waitUntil([&] { return nameOf(index, "games-chess") == "Chess"; }));

    install(system / "editor.desktop", app("Editor Two"));
    EXPECT_TRUE(test::waitUntil([&] { return nameOf(index, "editor") == "Editor Two"; }));

    // The user's folder and its parents appear; its entry then wins over the system's.
    install(user / "editor.desktop", app("My Editor"));
    EXPECT_TRUE(test::waitUntil([&] { return nameOf(index, "editor") == "My Editor"; }));
    // ...and it is watched from then on.
    install(user / "notes.desktop", app("Notes"));
    EXPECT_TRUE(test::waitUntil([&] { return nameOf(index, "notes") == "Notes"; }));

    fs::remove(system / "games/chess.desktop");
    EXPECT_TRUE(test::waitUntil([&] { return nameOf(index, "games-chess").empty(); }));

    // A snapshot taken earlier is left as it was read.
    EXPECT_EQ(first->entries().size(), 1u);
    EXPECT_EQ(first->find("editor")->name, "Editor");
    EXPECT_GT(index.generation(), 1u);
}

TEST(DesktopAppIndexTest, LogsEachSkippedFileOnceWhileItStaysBroken) {
    struct Capture {
        std::mutex mutex;
        std::vector<LogEntry> entries;
    };
    const auto capture = std::make_shared<Capture>();
    const LogSink previous = Logger::setSink([capture](const LogEntry& entry) {
        const std::lock_guard lock(capture->mutex);
        capture->entries.push_back(entry);
    });
    const auto linesAbout = [&](const std::string& file) {
        const std::lock_guard lock(capture->mutex);
        return std::count_if(capture->entries.begin(), capture->entries.end(), [&](const LogEntry& entry) {
            return entry.category == "apps" &&
                   std::find(entry.arguments.begin(), entry.arguments.end(), file) != entry.arguments.end();
        });
    };

    const test::TempDir dir;
    const fs::path folder = dir / "applications";
    install(folder / "good.desktop", app("Good"));
    install(folder / "broken.desktop", "[Desktop Entry]\nType=Application\nthis is no key\n");
    {
        const DesktopAppIndex index({folder}, "C", 10ms);
        EXPECT_EQ(linesAbout((folder / "broken.desktop").string()), 1);
        EXPECT_EQ(linesAbout((folder / "good.desktop").string()), 0);

        // Another read keeps quiet about it; fixed and broken again, it is logged again.
        install(folder / "other.desktop", app("Other"));
        EXPECT_TRUE(test::waitUntil([&] { return nameOf(index, "other") == "Other"; }));
        install(folder / "broken.desktop", app("Mended"));
        EXPECT_TRUE(test::waitUntil([&] { return nameOf(index, "broken") == "Mended"; }));
        EXPECT_EQ(linesAbout((folder / "broken.desktop").string()), 1);
        install(folder / "broken.desktop", "no group at all\n");
        EXPECT_TRUE(test::waitUntil([&] { return nameOf(index, "broken").empty(); }));
        EXPECT_EQ(linesAbout((folder / "broken.desktop").string()), 2);
    }
    Logger::setSink(previous);
}

// The inotify watches this process holds now, as the kernel counts them.
std::size_t inotifyWatches() {
    std::size_t count = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(fd.path(), error).string() != "anon_inode:inotify") {
            continue;
        }
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        for (std::string line; std::getline(info, line);) {
            count += line.starts_with("inotify wd:") ? 1 : 0;
        }
    }
    return count;
}

std::vector<std::string> messagesOf(const test::LogCapture& log) {
    std::vector<std::string> messages;
    for (const LogEntry& entry : log.entries()) {
        if (entry.category == "apps") {
            messages.push_back(entry.message);
        }
    }
    return messages;
}

TEST(DesktopAppIndexTest, WatchesNoFolderOutsideTheApplicationsFoldersAndSaysWhichLinkItLeft) {
    const test::ScratchDesktop desktop;
    const fs::path folder = desktop.data() / "applications";
    install(folder / "games/chess.desktop", app("Chess"));
    test::makeLink(folder / "root", "/");
    test::makeLink(folder / "up", "..");
    test::makeLink(folder / "again", "."); // a loop back to the folder itself
    test::makeLink(folder / "games/back", ".."); // and one from a subfolder
    const std::size_t before = inotifyWatches();

    const test::LogCapture log(true);
    const DesktopAppIndex index({folder}, "C", 10ms);

    EXPECT_EQ(inotifyWatches() - before, 2u) << "the folder and its subfolder, nothing through the links";
    EXPECT_EQ(index.current()->entries().size(), 1u);
    EXPECT_EQ(messagesOf(log), (std::vector<std::string>{
                                   "Not following the link " + (folder / "root").string() +
                                       ": it leads out of the applications folders",
                                   "Not following the link " + (folder / "up").string() +
                                       ": it leads out of the applications folders",
                               }));

    // Read and watched again after a change, it does not say it again, and still watches no more.
    install(folder / "notes.desktop", app("Notes"));
    EXPECT_TRUE(test::waitUntil([&] { return nameOf(index, "notes") == "Notes"; }));
    EXPECT_EQ(inotifyWatches() - before, 2u);
    EXPECT_EQ(messagesOf(log).size(), 2u);
}

TEST(DesktopAppIndexTest, WatchesAtMostItsLimitOfFoldersAndSaysWhereItStopped) {
    const test::ScratchDesktop desktop;
    const fs::path folder = desktop.data() / "applications";
    for (std::size_t i = 0; i < DesktopAppIndex::largestWatch + 44; ++i) {
        fs::create_directories(folder / ("vendor-" + std::to_string(i)));
    }
    install(folder / "editor.desktop", app("Editor"));
    install(folder / "vendor-299/deep.desktop", app("Deep"));
    const std::size_t before = inotifyWatches();

    const test::LogCapture log;
    const DesktopAppIndex index({folder}, "C", 10ms);

    EXPECT_EQ(inotifyWatches() - before, DesktopAppIndex::largestWatch);
    // The read is not cut short: only the watch.
    EXPECT_EQ(nameOf(index, "vendor-299-deep"), "Deep");
    const std::string stopped = "Watching the first 256 folders of the applications folders only; changes in the "
                                "others are not followed";
    EXPECT_EQ(messagesOf(log), std::vector<std::string>{stopped});

    // The applications folder itself stays watched, and the log is not repeated at every read.
    install(folder / "editor.desktop", app("Editor Two"));
    EXPECT_TRUE(test::waitUntil([&] { return nameOf(index, "editor") == "Editor Two"; }));
    EXPECT_EQ(inotifyWatches() - before, DesktopAppIndex::largestWatch);
    EXPECT_EQ(messagesOf(log), std::vector<std::string>{stopped});
}

} // namespace
} // namespace ostrel
