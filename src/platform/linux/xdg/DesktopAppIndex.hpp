#pragma once

#include "platform/AppInfo.hpp"

#include "platform/linux/xdg/DesktopEntries.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel {

// The desktop entries of the applications folders, kept up to date: a snapshot that anyone may
// hold while the index moves on, read again when a file in the folders or their subfolders
// changes. A folder that does not exist yet is waited for at its nearest existing parent, so an
// app installed into a new ~/.local/share/applications shows up too. A burst of changes (a
// package manager writing dozens of files) is read once, after the folders have been quiet for a
// moment.
//
// The watch follows the scan's rule for links (DesktopEntries): a link to a folder outside the
// applications folders' own trees is not followed, and said so in the log once. It watches at most
// largestWatch folders, the folders named first and the shallow ones before the deep, and says in
// the log when it stops there: a change further in waits for the next read.
//
// Files the scan passes over are logged (category "apps"), each once until it is readable again.
// It does not filter entries (Hidden, NoDisplay, desktops) or match windows: see DesktopEntries and
// AppIdentity.
//
// Threading: current() and generation() may be called from any thread. The constructor reads the
// folders once on the caller's thread (the application makes the index on its worker, never on
// the main thread); later reads happen on a thread of the index's own, stopped by the destructor.
class DesktopAppIndex {
public:
    // The most folders watched at once (inotify watches are a resource of the whole user's).
    static constexpr std::size_t largestWatch = 256;

    // The applications folders in the order they are searched: "applications" under
    // $XDG_DATA_HOME (else ~/.local/share), then under each of $XDG_DATA_DIRS (else
    // /usr/local/share, /usr/share). Relative paths in the variables are ignored; a folder named
    // twice is searched once.
    static std::vector<std::filesystem::path> applicationsFolders(const AppInfo::Environment& environment);
    // The locale whose names the desktop shows: LC_ALL, else LC_MESSAGES, else LANG; "" for none.
    static std::string messagesLocale(const AppInfo::Environment& environment);

    // folders: searched in that order (applicationsFolders() gives the usual ones); locale picks
    // the translated names. quiet: how long the folders must stay unchanged before a read.
    DesktopAppIndex(std::vector<std::filesystem::path> folders, std::string locale,
                    std::chrono::milliseconds quiet = std::chrono::milliseconds(200));
    ~DesktopAppIndex();

    DesktopAppIndex(const DesktopAppIndex&) = delete;
    DesktopAppIndex& operator=(const DesktopAppIndex&) = delete;

    // The latest read of the folders; never null.
    std::shared_ptr<const DesktopEntries> current() const;
    // Counts the reads, starting at 1 for the constructor's: a holder of a snapshot (and what it
    // derived from it) knows to take a new one when this has moved.
    std::uint64_t generation() const;

    const std::vector<std::filesystem::path>& folders() const { return folders_; }

private:
    class Watcher;

    void read();
    void run();

    const std::vector<std::filesystem::path> folders_;
    const std::string locale_;
    const std::chrono::milliseconds quiet_;
    std::unique_ptr<Watcher> watcher_;
    std::vector<std::filesystem::path> skipped_; // the last read's, touched by one thread at a time

    mutable std::mutex mutex_;
    std::shared_ptr<const DesktopEntries> current_;
    std::uint64_t generation_ = 0;

    std::thread thread_;
};

} // namespace ostrel
