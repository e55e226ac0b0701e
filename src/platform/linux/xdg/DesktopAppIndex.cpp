/*
 * Keeps the installed desktop entries of the applications folders current. The constructor sets
 * inotify watches and scans once, and starts a thread polling inotify and a stop eventfd when both
 * opened. Watcher watches each existing folder tree whole; for a folder that does not exist yet it
 * watches the nearest existing parent for the name leading to it, so the folder's creation is
 * seen. When a drained event matters, run() waits for the folders to go quiet, rewatches, then
 * rescans; read() swaps in a new DesktopEntries snapshot and bumps generation_ under mutex_, which
 * current() and generation() read. The destructor signals the eventfd and joins the thread.
 */
#include "platform/linux/xdg/DesktopAppIndex.hpp"

#include "core/foundation/FileDescriptor.hpp"
#include "core/foundation/UserFolders.hpp"
#include "platform/Logs.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

// Inside a tree every change to an entry or subfolder counts, attribute changes and the folder's
// own removal included; IN_ONLYDIR makes the watch fail on a path that is not a folder.
constexpr std::uint32_t treeEvents = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A parent of a missing folder only needs to see a name appear or itself go, which is how the
// missing folder's creation is noticed.
constexpr std::uint32_t parentEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

// The inotify watches: every folder of the trees, and for a missing folder its nearest existing
// parent with the name that leads towards it. At most largestWatch of them, the folders named
// first and the shallow ones before the deep.
class DesktopAppIndex::Watcher {
public:
    Watcher() : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), stop_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

    bool usable() const { return inotify_.get() >= 0 && stop_.get() >= 0; }
    int inotify() const { return inotify_.get(); }
    int stop() const { return stop_.get(); }

    // Watches what the folders are made of now, dropping watches of what is gone.
    void rewatch(const std::vector<fs::path>& folders) {
        // Maps each watch descriptor to the names that matter in it; inotify returns the same
        // descriptor for a path watched twice, so two missing folders under one parent share one
        // entry holding both names.
        std::map<int, std::set<std::string>> wanted;
        std::deque<fs::path> trees; // folders to watch with everything in them, in the order met
        for (const fs::path& folder : folders) {
            std::error_code error;
            if (fs::is_directory(folder, error)) {
                trees.push_back(folder);
                continue;
            }
            fs::path child = folder.filename();
            // Climbs towards the root with child as the component just below parent: for a missing
            // /a/b/applications where only /a exists, /a is watched for the name "b".
            for (fs::path parent = folder.parent_path();; parent = parent.parent_path()) {
                if (fs::is_directory(parent, error)) {
                    if (wanted.size() < largestWatch) {
                        const int wd = ::inotify_add_watch(inotify_.get(), parent.c_str(), parentEvents);
                        if (wd >= 0) {
                            wanted[wd].insert(child.string());
                        }
                    }
                    break;
                }
                // Stops at the root or an empty path, so a relative or wholly missing path cannot
                // loop forever.
                if (parent == parent.root_path() || parent.empty()) {
                    break;
                }
                child = parent.filename();
            }
        }
        // The tree roots that links may lead into; a folder link that DesktopEntries::followsLink
        // rejects against them is logged and not walked.
        const std::vector<fs::path> real = DesktopEntries::trees(folders);
        std::set<std::pair<dev_t, ino_t>> visited;
        std::set<fs::path> refused;
        bool full = false;
        // Breadth-first over a queue seeded with every tree root in order, so when largestWatch is
        // reached the roots and shallow folders are the ones watched; parent watches added above
        // count towards the same cap.
        while (!trees.empty()) {
            const fs::path folder = std::move(trees.front());
            trees.pop_front();
            struct stat info {};
            // Device and inode identify a folder however it was reached, so a link cycle or two
            // paths to one folder add one watch.
            if (::stat(folder.c_str(), &info) != 0 || !visited.insert({info.st_dev, info.st_ino}).second) {
                continue; // a link back to a folder already watched
            }
            if (wanted.size() >= largestWatch) {
                full = true;
                break;
            }
            // A folder that vanished or cannot be watched is skipped, and its subfolders are not
            // walked.
            const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), treeEvents);
            if (wd < 0) {
                continue;
            }
            wanted[wd]; // an empty set: every event in it counts
            std::error_code error;
            // Iteration stops at the first error, keeping the subfolders queued so far.
            for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
                std::error_code kind;
                if (!it->is_directory(kind)) {
                    continue;
                }
                if (it->is_symlink(kind) && !DesktopEntries::followsLink(it->path(), real)) {
                    refused.insert(it->path());
                    continue;
                }
                trees.push_back(it->path());
            }
        }
        // Adding an already watched path returns its old descriptor, so only the watches this pass
        // did not add again are removed.
        for (const auto& [wd, names] : watched_) {
            if (!wanted.contains(wd)) {
                ::inotify_rm_watch(inotify_.get(), wd);
            }
        }
        watched_ = std::move(wanted);
        // Told once each, not at every read: the folders change far more often than these do.
        for (const fs::path& link : refused) {
            if (!refused_.contains(link)) {
                appsLog().notice("Not following the link %s: it leads out of the applications folders", link.string());
            }
        }
        refused_ = std::move(refused);
        // Logged only when the cap is newly reached, so a tree that stays too large is reported
        // once.
        if (full && !full_) {
            appsLog().notice("Watching the first %{public}ld folders of the applications folders only; changes in the "
                            "others are not followed",
                            largestWatch);
        }
        full_ = full;
    }

    // Drains the queued events; whether one of them matters.
    bool drain() {
        // Room for 16 events with the longest name; a read returns whole events only, so the parse
        // below never runs past got.
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        bool matters = false;
        for (;;) {
            // The descriptor is non-blocking, so the loop ends once the queue is empty; every
            // event is still read after one mattered, so the queue is emptied.
            const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
            if (got <= 0) {
                return matters;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                matters = matters || relevant(*event);
            }
        }
    }

private:
    bool relevant(const inotify_event& event) const {
        // An overflow means events were lost and IN_IGNORED means a watch went away, so both force
        // a rescan whatever their descriptor.
        if (event.mask & (IN_Q_OVERFLOW | IN_IGNORED)) {
            return true;
        }
        const auto found = watched_.find(event.wd);
        if (found == watched_.end()) {
            return false;
        }
        // A tree watch (empty name set) counts every event; a parent watch counts its own removal
        // or move, or an event naming a component on the way to a missing folder.
        if (found->second.empty() || (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF))) {
            return true;
        }
        return event.len > 0 && found->second.contains(event.name);
    }

    FileDescriptor inotify_;
    FileDescriptor stop_;
    std::map<int, std::set<std::string>> watched_; // wd -> names leading to a missing folder, or none
    std::set<fs::path> refused_;                   // the links the last rewatch did not follow
    bool full_ = false;                            // the last rewatch stopped at largestWatch
};

// The user's base comes first, from XDG_DATA_HOME, home and ".local/share" via UserFolders::base,
// then the XDG_DATA_DIRS folders; each gets "applications" appended and normalised.
std::vector<std::filesystem::path> DesktopAppIndex::applicationsFolders(const AppInfo::Environment& environment) {
    namespace fs = std::filesystem;
    std::optional<std::string> home = environment("HOME");
    if (!home || home->empty()) {
        home = UserFolders::home();
    }
    std::vector<fs::path> bases = {UserFolders::base(environment("XDG_DATA_HOME"), home, ".local/share")};
    std::string dataDirs = environment("XDG_DATA_DIRS").value_or("");
    // An unset or empty XDG_DATA_DIRS falls back to the standard system pair.
    if (dataDirs.empty()) {
        dataDirs = "/usr/local/share:/usr/share";
    }
    std::size_t start = 0;
    // start <= size lets the piece after the last colon be read, with npos clamped to size; for
    // ":/opt/share:rel" the pieces are "", "/opt/share" and "rel", and only the absolute one is
    // kept.
    while (start <= dataDirs.size()) {
        const auto end = std::min(dataDirs.find(':', start), dataDirs.size());
        const fs::path dir = dataDirs.substr(start, end - start);
        start = end + 1;
        if (dir.is_absolute()) {
            bases.push_back(dir);
        }
    }
    std::vector<fs::path> result;
    for (const fs::path& base : bases) {
        fs::path folder = (base / "applications").lexically_normal();
        // A folder named twice keeps its first place in the order.
        if (std::find(result.begin(), result.end(), folder) == result.end()) {
            result.push_back(std::move(folder));
        }
    }
    return result;
}

std::string DesktopAppIndex::messagesLocale(const AppInfo::Environment& environment) {
    // The first non-empty of LC_ALL, LC_MESSAGES and LANG wins, following their usual precedence;
    // none set gives an empty locale.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = environment(name); value && !value->empty()) {
            return *value;
        }
    }
    return {};
}

DesktopAppIndex::DesktopAppIndex(std::vector<fs::path> folders, std::string locale, std::chrono::milliseconds quiet)
    : folders_(std::move(folders)), locale_(std::move(locale)), quiet_(quiet), watcher_(std::make_unique<Watcher>()) {
    // Without a working watcher the index is read once and never changes afterwards, and no thread
    // starts.
    if (watcher_->usable()) {
        watcher_->rewatch(folders_);
    } else {
        appsLog().error("Cannot watch the applications folders (%{public}s); the app list will not follow changes",
                       std::string(std::strerror(errno)));
    }
    // Read after the watches are set, so a change between the two reaches the thread instead of
    // being lost.
    read();
    if (watcher_->usable()) {
        thread_ = std::thread([this] { run(); });
    }
}

DesktopAppIndex::~DesktopAppIndex() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        // Writing to the eventfd wakes the poll in run(); only an EINTR is retried.
        while (::write(watcher_->stop(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
}

std::shared_ptr<const DesktopEntries> DesktopAppIndex::current() const {
    const std::lock_guard lock(mutex_);
    return current_;
}

std::uint64_t DesktopAppIndex::generation() const {
    const std::lock_guard lock(mutex_);
    return generation_;
}

// Scans without mutex_, so current() is not held up by a scan; only the pointer swap is locked.
void DesktopAppIndex::read() {
    std::vector<fs::path> skipped;
    auto entries = std::make_shared<const DesktopEntries>(
        DesktopEntries::scan(folders_, locale_, [&](const fs::path& file, std::string_view why) {
            skipped.push_back(file);
            // skipped_ holds the files the previous read skipped, so a file that stays skipped is
            // logged once rather than at every read.
            if (std::find(skipped_.begin(), skipped_.end(), file) == skipped_.end()) {
                appsLog().notice("Skipped the %{public}s desktop file %s", std::string(why), file.string());
            }
        }));
    skipped_ = std::move(skipped);
    const std::lock_guard lock(mutex_);
    current_ = std::move(entries);
    // Rises on every read, changed or not, so it tells that a rescan happened, not that the
    // entries differ.
    ++generation_;
}

void DesktopAppIndex::run() {
    // Debounce: the first relevant event marks changes pending and sets latest to ten quiet
    // periods ahead; each wait then lasts at most quiet_, and the rescan comes when a wait passes
    // with no event, or at latest; with quiet_ at 200 ms, events every 100 ms are still read
    // within 2 s.
    pollfd waits[2] = {{watcher_->inotify(), POLLIN, 0}, {watcher_->stop(), POLLIN, 0}};
    bool pending = false;
    // Folders that never stay quiet (a file rewritten every moment) are still read now and then.
    std::chrono::steady_clock::time_point latest;
    for (;;) {
        // While changes are pending, wait only as long as the folders must stay quiet.
        int timeout = -1;
        if (pending) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(latest - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::clamp<std::int64_t>(std::min<std::int64_t>(left.count(), quiet_.count()), 0, INT_MAX));
        }
        const int ready = ::poll(waits, 2, timeout);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A poll error other than EINTR, or the stop signal, ends the thread at once without
        // reading the eventfd.
        if (ready < 0 || (waits[1].revents & POLLIN)) {
            return;
        }
        // Events that drain() finds irrelevant start nothing, and those arriving while changes are
        // pending do not push latest further out.
        if (ready > 0 && (waits[0].revents & POLLIN) && watcher_->drain() && !pending) {
            pending = true;
            latest = std::chrono::steady_clock::now() + 10 * quiet_;
        }
        if (pending && (ready == 0 || std::chrono::steady_clock::now() >= latest)) {
            pending = false;
            // Watch first, then read: a change after the watches are set starts another round.
            watcher_->rewatch(folders_);
            read();
        }
    }
}

} // namespace ostrel
