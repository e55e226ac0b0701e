#pragma once

#include "core/observations/ExclusionList.hpp"
#include "platform/AppInfo.hpp"
#include "platform/Executor.hpp"
#include "platform/Subscription.hpp"
#include "platform/linux/AppIdentity.hpp"
#include "platform/linux/xdg/DesktopEntries.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace ostrel {

// A local file the desktop lists as recently used, with the apps that used it.
struct RecentFile {
    struct App {
        std::string name;    // as the app gave it: "Mousepad", "LibreOffice", "kate"
        std::string program; // the program its command starts ("mousepad"), "" when none is given
        friend bool operator==(const App&, const App&) = default;
    };
    std::string path; // absolute, decoded
    std::vector<App> apps;

    friend bool operator==(const RecentFile&, const RecentFile&) = default;
};

// The document a window of another app shows, on a desktop that has no accessibility attribute
// for it, from what the desktop itself records: the recently used files GTK, GLib and KDE apps
// list in $XDG_DATA_HOME/recently-used.xbel (read through GLib's bookmark file reader), the lists
// some apps keep apart in that format (GNOME Text Editor's org.gnome.TextEditor/recently-used.xbel,
// whose files count for that app too) and KDE's
// own recent documents ($XDG_DATA_HOME/RecentDocuments/*.desktop), matched to the window's app and
// to its title (WindowDocument), with the files the app's process holds open to settle the rest.
//
// A recent file counts for the window's app when one of the apps that used it is that app: its
// name or its program is one of the app's names (case ignored): the desktop entry's id (and its
// last dotted part, "mousepad" of "org.xfce.mousepad"), Name and Exec program, the window's
// WM_CLASS class and instance and the ids it states, the process's executable (without a ".bin").
// Launchers and interpreters ("env", "python3", "flatpak") name no app. An app record that is one
// of an excluded app's names never counts for anyone, and for a window of an excluded app nothing
// is read at all.
//
// Reading is cheap enough for every window described: a list is parsed again only when its file
// changed (size, time, inode); an xbel over xbelLimit, a KDE link over kdeLinkLimit or more than
// kdeLinkCount of them are not read, and neither is anything but a regular file.
//
// An app lists a file a moment after its window shows it: watch() tells when the list changed
// (inotify on the data folder and the apps' own folders, for recently-used.xbel replaced or
// written; an app's folder made later is watched from then), so a window's document
// can be read again then. KDE's links are read afresh at each read, but not watched.
//
// Threading: every member may be called from any thread; reads are serialised. Change notices
// come on the executors given.
class RecentDocuments {
public:
    static constexpr std::size_t xbelLimit = 16 * 1024 * 1024;
    static constexpr std::size_t kdeLinkLimit = 64 * 1024;
    static constexpr std::size_t kdeLinkCount = 2000;

    struct Sources {
        // The installed desktop entries now; never null.
        std::function<std::shared_ptr<const DesktopEntries>()> entries;
        // HOME and XDG_DATA_HOME, and PATH for AppIdentity.
        AppInfo::Environment environment;
    };

    explicit RecentDocuments(Sources sources, ExclusionList exclusions = ExclusionList::defaultList());

    ~RecentDocuments();

    RecentDocuments(const RecentDocuments&) = delete;
    RecentDocuments& operator=(const RecentDocuments&) = delete;

    // Calls changed on executor each time the recently used files list changed; the first call
    // starts watching the data folder as it is then (none when it does not exist).
    Subscription watch(Executor& executor, std::function<void()> changed) const;

    // The file URL of the document a window of owner titled title shows, in the process pid;
    // nothing when none is known.
    std::optional<std::string> document(const WindowOwner& owner, int pid, std::string_view title) const;

    // The local files of an xbel bookmark file's text; nothing when GLib refuses the text.
    static std::optional<std::vector<RecentFile>> parseBookmarks(std::string_view text);
    // A KDE recent-document link's file (its URL, "$HOME" expanded against home, and the app in
    // X-KDE-LastOpenedWith); nothing when it names no local file.
    static std::optional<RecentFile> parseKdeLink(std::string_view text, std::string_view home);
    // The program a recent file's command line starts, as GLib writes it ("'mousepad %u'"):
    // "mousepad"; "" when there is none.
    static std::string program(std::string_view exec);

private:
    struct FileKey {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modified = 0; // ns
        friend bool operator==(const FileKey&, const FileKey&) = default;
    };
    struct Identity {
        std::shared_ptr<const DesktopEntries> entries;
        std::shared_ptr<const AppIdentity> identity;
        std::set<std::string, std::less<>> excluded; // excluded apps' names, lower case
    };

    std::set<std::string, std::less<>> namesOf(const WindowOwner& owner, const IdentifiedApp& app,
                                               const DesktopEntries& entries) const;
    struct Bookmarks {
        std::optional<FileKey> key;
        std::vector<RecentFile> files;
    };
    // The xbel list at path as it is now, each file also counted for app when one is given;
    // caller holds lock_.
    const std::vector<RecentFile>& bookmarks(const std::string& path, std::string_view app) const;
    const std::vector<RecentFile>& kdeLinks(const std::string& data, const std::string& home) const;
    const Identity& identity() const;
    std::optional<std::string> dataHome(std::optional<std::string>& home) const;
    void startWatching() const; // caller holds watchLock_
    void watchLoop(int inotify, int stop, const std::string& data) const;

    const Sources sources_;
    const ExclusionList exclusions_;

    mutable std::mutex lock_;
    mutable Identity identity_;
    mutable std::map<std::string, Bookmarks, std::less<>> bookmarks_; // by the list's path
    mutable std::optional<FileKey> kdeKey_;
    mutable std::vector<RecentFile> kdeLinks_;

    struct Changed {};
    mutable Subscribers<Changed> changes_;
    mutable std::mutex watchLock_;
    mutable bool watching_ = false;
    mutable int stop_ = -1; // eventfd that ends the watch
    mutable std::thread watcher_;
};

} // namespace ostrel
