/*
 * Guesses which document a window shows by matching its app against the desktop's recently-used
 * lists, then hands the candidate paths to WindowDocument::choose. Three sources are read: the
 * shared GLib recently-used.xbel in the data folder, the xbel files some apps keep in their own
 * folder, and KDE's RecentDocuments links. Each is cached by device, inode, size and nanosecond
 * modification time, so an unchanged file is not parsed again. identity builds an AppIdentity and
 * the set of excluded app names, rebuilding them only when the entries snapshot changes; namesOf
 * gathers the names a window's app may go by. watch starts at most one thread, which polls inotify
 * on the data folder plus an eventfd that the destructor writes to stop it.
 */
#include "platform/linux/xdg/RecentDocuments.hpp"

#include "core/foundation/Url.hpp"
#include "platform/BoundedFile.hpp"
#include "platform/Logs.hpp"
#include "platform/linux/xdg/DesktopExec.hpp"
#include "platform/linux/GLibHandles.hpp"
#include "platform/linux/WindowDocument.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <glib.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

namespace fs = std::filesystem;

// Names a launcher or an interpreter goes by: they start many apps and so name none.
bool generic(std::string_view name) {
    // std::less<> allows lookup by string_view without building a string; "" is listed, so an
    // empty name never matches.
    static const std::set<std::string, std::less<>> names{
        "",     "env",         "sh",      "bash",     "dash", "python",   "python3", "perl",    "ruby",
        "java", "node",        "gjs",     "mono",     "wine", "flatpak",  "snap",    "bwrap",   "electron",
        "app",  "application", "desktop", "launcher", "run",  "xdg-open", "gio",     "exo-open"};
    return names.count(name) != 0;
}

// Lowers byte by byte through unsigned char, so bytes above 127 never reach tolower as negative
// values.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// "/usr/bin/gedit" gives "gedit"; a name without a slash is returned whole.
std::string baseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// An id's own name: "mousepad" of "org.xfce.mousepad", "keepassxc" of "org.keepassxc.KeePassXC";
// a generic last part ("com.bitwarden.desktop") gives the one before it.
std::string ownName(std::string_view id) {
    // ".desktop" is stripped only when something comes before it.
    if (id.size() > 8 && id.substr(id.size() - 8) == ".desktop") {
        id = id.substr(0, id.size() - 8);
    }
    id = id.substr(id.rfind('/') == std::string_view::npos ? 0 : id.rfind('/') + 1);
    std::string_view last = id;
    std::string_view rest = id;
    if (const std::size_t dot = rest.rfind('.'); dot != std::string_view::npos) {
        last = rest.substr(dot + 1);
        rest = rest.substr(0, dot);
        // "com.bitwarden.desktop" has the generic last part "desktop", so the part before it,
        // "bitwarden", is used; an id with no dot is its own name.
        if (generic(lower(last))) {
            const std::size_t before = rest.rfind('.');
            last = before == std::string_view::npos ? rest : rest.substr(before + 1);
        }
    }
    return lower(last);
}

// The program an Exec value starts, its folder dropped; "" when it cannot be split.
std::string execProgram(std::string_view exec) {
    try {
        // DesktopExec::split may throw on bad quoting, and any exception gives "":
        // "/usr/bin/Mousepad %U" gives "mousepad".
        const std::vector<std::string> arguments = DesktopExec::split(exec);
        return arguments.empty() ? std::string() : lower(baseName(arguments.front()));
    } catch (const std::exception&) {
        return {};
    }
}

// Generic names, "" included, are never stored, so a shared launcher such as flatpak cannot tie
// every app's files to one window.
void add(std::set<std::string, std::less<>>& names, std::string name) {
    if (!generic(name)) {
        names.insert(std::move(name));
    }
}

// Accepts only file: URIs whose host is absent or "localhost", and returns the decoded local path;
// TextPtr frees both GLib strings on every return.
std::optional<std::string> localPath(const char* uri) {
    if (uri == nullptr || std::string_view(uri).substr(0, 5) != "file:") {
        return std::nullopt;
    }
    gchar* host = nullptr;
    ErrorSlot error;
    TextPtr path(g_filename_from_uri(uri, &host, error.out()));
    TextPtr hostName(host);
    if (!path || (hostName && std::string_view(hostName.get()) != "localhost")) {
        return std::nullopt;
    }
    return std::string(path.get());
}

// Deleters that let unique_ptr release GLib's bookmark file and string arrays.
struct BookmarkFileFree {
    void operator()(GBookmarkFile* file) const { g_bookmark_file_free(file); }
};
struct StringsFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};

constexpr std::string_view listName = "recently-used.xbel";

// Apps that keep their recent files in a list of their own, in the desktop's format, in a folder of
// the data folder named after the app's id: the folder, and the app each of its files counts for.
struct OwnList {
    std::string_view folder;
    std::string_view app;
};
constexpr OwnList ownLists[] = {
    // GNOME Text Editor (GNOME 43's editor) lists what it opened nowhere else.
    {"org.gnome.TextEditor", "org.gnome.TextEditor"},
};

bool ownListFolder(std::string_view name) {
    return std::ranges::any_of(ownLists, [name](const OwnList& list) { return list.folder == name; });
}

// Two stats taken around a read agree only when the file was not replaced or written in between,
// at nanosecond precision.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

RecentDocuments::RecentDocuments(Sources sources, ExclusionList exclusions)
    : sources_(std::move(sources)), exclusions_(std::move(exclusions)) {}

// watchLock_ stops a concurrent watch from starting a thread here. Writing 1 to the eventfd wakes
// poll so the loop exits, and the join comes before stop_ is closed because the thread is still
// polling it.
RecentDocuments::~RecentDocuments() {
    std::lock_guard guard(watchLock_);
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stop_, &one, sizeof one);
        watcher_.join();
    }
    if (stop_ >= 0) {
        ::close(stop_);
    }
}

// Sets home to a non-empty HOME or nothing. XDG_DATA_HOME is used only when it is absolute;
// otherwise the result is HOME/.local/share, and nothing when HOME is missing.
std::optional<std::string> RecentDocuments::dataHome(std::optional<std::string>& home) const {
    const AppInfo::Environment& environment = sources_.environment;
    home = environment ? AppInfo::nonEmpty(environment, "HOME") : std::nullopt;
    std::optional<std::string> data =
        environment ? AppInfo::nonEmpty(environment, "XDG_DATA_HOME") : std::nullopt;
    if (data && data->front() == '/') {
        return data;
    }
    if (!home) {
        return std::nullopt;
    }
    return *home + "/.local/share";
}

// The subscriber is registered before the thread starts. watching_ is set before the attempt, so
// later calls do not try again even when starting failed.
Subscription RecentDocuments::watch(Executor& executor, std::function<void()> changed) const {
    Subscription subscription =
        changes_.add(executor, [changed = std::move(changed)](const Changed&) { changed(); });
    std::lock_guard guard(watchLock_);
    if (!watching_) {
        watching_ = true;
        startWatching();
    }
    return subscription;
}

void RecentDocuments::startWatching() const {
    std::optional<std::string> home;
    const auto data = dataHome(home);
    if (!data) {
        return;
    }
    // Non-blocking, so the drain loop in watchLoop ends when read finds no more events instead of
    // blocking.
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0) {
        windowsLog().notice("Couldn't watch the recently used files: %{public}s", std::strerror(errno));
        return;
    }
    // GLib replaces the list (a new file moved in); other writers write it in place. An app's own
    // folder made later shows up in the data folder, and is watched from then.
    constexpr std::uint32_t listEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
    // IN_CREATE on the data folder reports app folders made later. When the data folder itself
    // cannot be watched, nothing is watched.
    if (::inotify_add_watch(inotify, data->c_str(), listEvents | IN_CREATE) < 0) {
        ::close(inotify);
        return;
    }
    // A failure here, for example because the folder does not exist yet, is ignored; the folder is
    // picked up when it appears.
    for (const OwnList& list : ownLists) {
        (void)::inotify_add_watch(inotify, (*data + "/" + std::string(list.folder)).c_str(), listEvents);
    }
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_ < 0) {
        ::close(inotify);
        return;
    }
    // data is captured by value, so the thread does not depend on the local optional.
    watcher_ = std::thread([this, inotify, data = *data] { watchLoop(inotify, stop_, data); });
}

void RecentDocuments::watchLoop(int inotify, int stop, const std::string& data) const {
    // Aligned so that events can be read in place from the buffer; one read may return several
    // records.
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        std::array<pollfd, 2> fds{{{inotify, POLLIN, 0}, {stop, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // The stop signal is checked before any pending events, so shutdown is not delayed by
        // them.
        if (fds[1].revents != 0) {
            break;
        }
        bool listChanged = false;
        // Drains every queued event so that a burst produces a single emit.
        for (;;) {
            const ssize_t length = ::read(inotify, buffer.data(), buffer.size());
            if (length <= 0) {
                break;
            }
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
                // Event names are relative to the watched folder, so this matches the shared list
                // and every app's own list alike.
                if (name == listName) {
                    listChanged = true;
                } else if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0 && (event->mask & IN_ISDIR) != 0 &&
                           ownListFolder(name)) {
                    // An app's own folder, new: its list may already be in it.
                    (void)::inotify_add_watch(inotify, (data + "/" + std::string(name)).c_str(),
                                              IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM);
                    listChanged = true;
                }
                // Each record is the fixed header plus len bytes of padded name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (listChanged) {
            changes_.emit({});
        }
    }
    ::close(inotify);
}

// Returns the lower-cased program name, or "" when the line does not parse or stays a single
// quoted word after two rounds.
std::string RecentDocuments::program(std::string_view exec) {
    std::string line(exec);
    // GLib keeps the whole command quoted as one word ("'mousepad %u'"): unquote until it is the
    // command's own words.
    for (int round = 0; round < 2; ++round) {
        // "'mousepad %u'" first parses to the one word "mousepad %u"; that word holds a space, so
        // it is parsed again into "mousepad" and "%u", giving "mousepad".
        gint count = 0;
        gchar** words = nullptr;
        if (!g_shell_parse_argv(line.c_str(), &count, &words, nullptr)) {
            return {};
        }
        std::unique_ptr<gchar*, StringsFree> owned(words);
        if (count == 0) {
            return {};
        }
        const std::string first(words[0]);
        if (count == 1 && first.find(' ') != std::string::npos) {
            line = first;
            continue;
        }
        return lower(baseName(first));
    }
    return {};
}

// Returns nothing when GLib rejects the data; otherwise every local file, each paired with the app
// names registered for it and the program of each app's exec line.
std::optional<std::vector<RecentFile>> RecentDocuments::parseBookmarks(std::string_view text) {
    std::unique_ptr<GBookmarkFile, BookmarkFileFree> file(g_bookmark_file_new());
    ErrorSlot error;
    if (!g_bookmark_file_load_from_data(file.get(), text.data(), text.size(), error.out())) {
        return std::nullopt;
    }
    gsize count = 0;
    std::unique_ptr<gchar*, StringsFree> uris(g_bookmark_file_get_uris(file.get(), &count));
    std::vector<RecentFile> files;
    files.reserve(count);
    for (gsize index = 0; index < count; ++index) {
        const char* uri = uris.get()[index];
        auto path = localPath(uri);
        if (!path) {
            continue;
        }
        RecentFile recent{std::move(*path), {}};
        gsize apps = 0;
        std::unique_ptr<gchar*, StringsFree> names(
            g_bookmark_file_get_applications(file.get(), uri, &apps, nullptr));
        for (gsize app = 0; app < apps; ++app) {
            gchar* exec = nullptr;
            // exec stays null when GLib finds no info for the app; the program is then "".
            g_bookmark_file_get_application_info(file.get(), uri, names.get()[app], &exec, nullptr, nullptr,
                                                 nullptr);
            TextPtr execText(exec);
            recent.apps.push_back({names.get()[app], execText ? program(execText.get()) : std::string()});
        }
        files.push_back(std::move(recent));
    }
    return files;
}

// Reads keys only inside [Desktop Entry]: CRs are stripped, keys are trimmed on the right and
// values on the left, and a later URL line overrides an earlier one.
std::optional<RecentFile> RecentDocuments::parseKdeLink(std::string_view text, std::string_view home) {
    std::optional<std::string> url;
    std::string app;
    bool inEntry = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.starts_with('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        std::string_view key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') {
            key.remove_suffix(1);
        }
        std::string_view value = line.substr(equals + 1);
        while (!value.empty() && value.front() == ' ') {
            value.remove_prefix(1);
        }
        if (key == "URL" || key == "URL[$e]") {
            std::string written(value);
            if (key == "URL[$e]" && !home.empty()) {
                for (const std::string_view variable : {"${HOME}", "$HOME"}) {
                    // The search resumes past the inserted home, so a home that itself contains
                    // "$HOME" is not expanded again; "$HOME/a.txt" with home "/home/u" becomes
                    // "/home/u/a.txt".
                    for (std::size_t at = written.find(variable); at != std::string::npos;
                         at = written.find(variable, at + home.size())) {
                        written.replace(at, variable.size(), home);
                    }
                }
            }
            // A bare absolute path is turned into a file URL, so localPath decodes both forms the
            // same way.
            if (!written.empty() && written.front() == '/') {
                url = fileURL(written);
            } else {
                url = std::move(written);
            }
        } else if (key == "X-KDE-LastOpenedWith") {
            app = std::string(value);
        }
    }
    if (!url) {
        return std::nullopt;
    }
    // A link without a URL, or to a file that is not local, gives nothing; the
    // X-KDE-LastOpenedWith app is kept with an empty program.
    auto path = localPath(url->c_str());
    if (!path) {
        return std::nullopt;
    }
    RecentFile recent{std::move(*path), {}};
    if (!app.empty()) {
        recent.apps.push_back({app, {}});
    }
    return recent;
}

// Mutates the cache from a const method; document calls it only while holding lock_. Without an
// entries source it uses an empty set.
const RecentDocuments::Identity& RecentDocuments::identity() const {
    std::shared_ptr<const DesktopEntries> entries = sources_.entries ? sources_.entries() : nullptr;
    if (!entries) {
        entries = std::make_shared<const DesktopEntries>();
    }
    // The cache is kept while the same snapshot object is returned; the comparison is by pointer,
    // not by content.
    if (identity_.identity && identity_.entries == entries) {
        return identity_;
    }
    identity_.entries = entries;
    identity_.identity = std::make_shared<const AppIdentity>(entries, sources_.environment);
    identity_.excluded.clear();
    // Each excluded id adds its lowered id, its own name and, when installed, its names and exec
    // program, so a list entry naming the app in any of these ways is refused.
    for (const std::string& id : exclusions_.bundleIDs) {
        add(identity_.excluded, lower(id));
        add(identity_.excluded, ownName(id));
        if (const DesktopEntry* entry = entries->find(id)) {
            add(identity_.excluded, lower(entry->name));
            add(identity_.excluded, lower(entry->localizedName));
            add(identity_.excluded, execProgram(entry->exec));
        }
    }
    return identity_;
}

// Collects every name the window's app may be listed under: WM class and instance, stated ids and
// their own names, the executable, and the identified entry's id, names and program.
std::set<std::string, std::less<>> RecentDocuments::namesOf(const WindowOwner& owner,
                                                            const IdentifiedApp& app,
                                                            const DesktopEntries& entries) const {
    std::set<std::string, std::less<>> names;
    add(names, lower(owner.wmClass));
    add(names, lower(owner.wmInstance));
    for (const std::string& id : owner.statedIDs) {
        add(names, lower(id));
        add(names, ownName(id));
    }
    if (owner.executable) {
        std::string executable = lower(owner.executable->filename().native());
        add(names, executable);
        // "firefox.bin" adds both "firefox.bin" and "firefox".
        if (executable.size() > 4 && executable.ends_with(".bin")) {
            executable.resize(executable.size() - 4);
            add(names, executable);
        }
    }
    if (app.id) {
        add(names, lower(*app.id));
        add(names, ownName(*app.id));
        if (const DesktopEntry* entry = entries.find(*app.id)) {
            add(names, lower(entry->name));
            add(names, lower(entry->localizedName));
            add(names, execProgram(entry->exec));
        }
    }
    return names;
}

// One cache slot per path. A missing or non-regular file empties the slot and returns that empty
// list.
const std::vector<RecentFile>& RecentDocuments::bookmarks(const std::string& path, std::string_view app) const {
    Bookmarks& list = bookmarks_[path];
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) {
        list.key.reset();
        list.files.clear();
        return list.files;
    }
    const FileKey key{before.st_dev, before.st_ino, before.st_size,
                      std::int64_t(before.st_mtim.tv_sec) * 1'000'000'000 + before.st_mtim.tv_nsec};
    if (list.key == key) {
        return list.files;
    }
    // Cleared before reading, so a read that throws leaves an empty list with no key, which is
    // read again next time.
    list.key.reset();
    list.files.clear();
    std::optional<std::vector<RecentFile>> parsed;
    try {
        BoundedFile reader(BoundedFile::LongLines::refuse, xbelLimit);
        parsed = parseBookmarks(reader.read(path));
    } catch (const BoundedFileError& error) {
        windowsLog().notice("Couldn't read the recently used files: %{public}s", error.what());
    }
    // Kept for the file as it was read; one changed meanwhile is read again next time.
    struct stat after {};
    // The key is stored only when the file did not change during the read, including when it
    // failed to parse, so such a file is not retried until it changes.
    if (::stat(path.c_str(), &after) == 0 && sameFile(before, after)) {
        list.key = key;
    }
    if (parsed) {
        list.files = std::move(*parsed);
        if (!app.empty()) {
            // The app's own list: whatever it calls itself in it, each file is the app's.
            for (RecentFile& file : list.files) {
                file.apps.push_back({std::string(app), ""});
            }
        }
    }
    return list.files;
}

// Keyed by the folder's own stat. kdeKey_ is set before opendir, so a folder that cannot be opened
// is not retried until it changes.
const std::vector<RecentFile>& RecentDocuments::kdeLinks(const std::string& data,
                                                         const std::string& home) const {
    const std::string folder = data + "/RecentDocuments";
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        kdeKey_.reset();
        kdeLinks_.clear();
        return kdeLinks_;
    }
    // A link added, removed or replaced changes the folder's time.
    const FileKey key{info.st_dev, info.st_ino, info.st_size,
                      std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
    if (kdeKey_ == key) {
        return kdeLinks_;
    }
    kdeLinks_.clear();
    kdeKey_ = key;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return kdeLinks_;
    }
    BoundedFile reader(BoundedFile::LongLines::refuse, kdeLinkLimit);
    std::size_t seen = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        if (!name.ends_with(".desktop")) {
            continue;
        }
        // At most kdeLinkCount ".desktop" names are read; readdir's order decides which ones.
        if (++seen > kdeLinkCount) {
            break;
        }
        try {
            if (auto recent = parseKdeLink(
                    reader.readAt(::dirfd(directory), entry->d_name, folder + "/" + entry->d_name), home)) {
                kdeLinks_.push_back(std::move(*recent));
            }
        } catch (const BoundedFileError&) {
            // Not a link of KDE's: passed over.
        }
    }
    ::closedir(directory);
    return kdeLinks_;
}

std::optional<std::string> RecentDocuments::document(const WindowOwner& owner, int pid,
                                                     std::string_view title) const {
    // Returns the chosen document as a file URL, or nothing when there is no title, no valid pid
    // or no data folder.
    if (title.empty() || pid <= 0) {
        return std::nullopt;
    }
    std::optional<std::string> home;
    const std::optional<std::string> data = dataHome(home);
    if (!data) {
        return std::nullopt;
    }

    std::vector<std::string> recent;
    {
        std::lock_guard guard(lock_);
        const Identity& known = identity();
        const IdentifiedApp app = known.identity->identify(owner);
        // An app excluded by its identified id or by any id the window states yields nothing at
        // all.
        if (exclusions_.contains(app.id) || std::ranges::any_of(owner.statedIDs, [&](const std::string& id) {
                return exclusions_.contains(id);
            })) {
            return std::nullopt;
        }
        const auto names = namesOf(owner, app, *known.entries);
        if (names.empty()) {
            return std::nullopt;
        }
        // A file counts for this window when one of its apps matches by lowered name or program,
        // unless that name or program belongs to an excluded app.
        const auto ours = [&](const RecentFile::App& used) {
            const std::string name = lower(used.name);
            const bool excluded = known.excluded.count(name) != 0 || known.excluded.count(used.program) != 0;
            return !excluded && (names.count(name) != 0 || names.count(used.program) != 0);
        };
        const auto take = [&](const std::vector<RecentFile>& list) {
            for (const RecentFile& file : list) {
                // A file in two lists is one file, not two of one name.
                if (std::ranges::any_of(file.apps, ours) && std::ranges::find(recent, file.path) == recent.end()) {
                    recent.push_back(file.path);
                }
            }
        };
        // Order: shared list, each app's own list, then KDE's links; duplicates keep their first
        // place.
        take(bookmarks(*data + "/" + std::string(listName), {}));
        for (const OwnList& list : ownLists) {
            take(bookmarks(*data + "/" + std::string(list.folder) + "/" + std::string(listName), list.app));
        }
        take(kdeLinks(*data, home.value_or("")));
    }
    // Runs after lock_ is released; openFiles is passed as a callable, so the process's open files
    // are only looked up if choose calls it.
    const auto chosen = WindowDocument::choose(title, home.value_or(""), recent,
                                               [pid] { return WindowDocument::openFiles(pid); });
    if (!chosen) {
        return std::nullopt;
    }
    return fileURL(chosen->native());
}

} // namespace ostrel
