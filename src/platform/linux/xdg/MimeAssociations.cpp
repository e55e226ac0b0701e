/*
 * Works out which installed desktop entry opens a MIME type, a URL scheme or a file, reading the
 * mimeapps.list files again on every call. listFiles builds the ordered candidate paths: the
 * user's configuration folder, XDG_CONFIG_DIRS (or /etc/xdg), then the index's application
 * folders, with desktop-specific names before the shared name in each folder. lookup reads each of
 * those files with readList and searches them in three passes: defaults across all files, then
 * added associations less the removals gathered so far, then the entries' own MimeType keys.
 * forType calls lookup breadth-first over a type, its aliases and its parents through
 * QMimeDatabase; typeDistance walks the same generations against a single entry's MimeType only.
 */
#include "platform/linux/xdg/MimeAssociations.hpp"

#include "core/foundation/Text.hpp"
#include "core/foundation/UserFolders.hpp"
#include "platform/BoundedFile.hpp"
#include "platform/Logs.hpp"

#include <QMimeDatabase>
#include <QMimeType>

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <set>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

// Trims spaces, tabs and carriage returns from both ends; an all-blank string returns "" before
// the npos arithmetic below could run, so " a b\r" gives "a b".
std::string withoutBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Splits a semicolon list, trimming each item and dropping empty ones: "a.desktop; ;b.desktop;"
// gives two items, and the trailing ';' ends the loop because start then equals the size.
std::vector<std::string> splitList(const std::string& value) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start < value.size()) {
        const auto end = std::min(value.find(';', start), value.size());
        if (std::string item = withoutBlanks(value.substr(start, end - start)); !item.empty()) {
            items.push_back(std::move(item));
        }
        start = end + 1;
    }
    return items;
}

// Splits a colon list of folders, using fallback when the value is unset or empty, and keeps only
// absolute paths: "/a::b:/c" gives /a and /c.
std::vector<fs::path> absoluteFolders(const std::optional<std::string>& value, const char* fallback) {
    std::string list = value.value_or("");
    if (list.empty()) {
        list = fallback;
    }
    std::vector<fs::path> folders;
    std::size_t start = 0;
    // Runs while start <= size so a trailing ':' yields one more empty segment, which is dropped
    // because an empty path is not absolute.
    while (start <= list.size()) {
        const auto end = std::min(list.find(':', start), list.size());
        const fs::path folder = list.substr(start, end - start);
        start = end + 1;
        if (folder.is_absolute()) {
            folders.push_back(folder);
        }
    }
    return folders;
}

// The three groups of one mimeapps.list, keyed by lower-cased MIME type.
struct AssociationList {
    std::map<std::string, std::vector<std::string>> defaults;
    std::map<std::string, std::vector<std::string>> added;
    std::map<std::string, std::vector<std::string>> removed;
};

// A list that is missing adds nothing; one that cannot be read adds nothing either, and says why.
AssociationList readList(BoundedFile& reader, const fs::path& file) {
    AssociationList list;
    std::string_view text;
    try {
        text = reader.read(file);
    } catch (const BoundedFileError& failure) {
        if (failure.failure() != BoundedFileFailure::missing) {
            appsLog().notice("Skipped the unreadable association list %s: %{public}s", file.string(), failure);
        }
        return list;
    }
    // Points at the map of the current section; it is null before any header and under an unknown
    // header, so those lines are ignored.
    std::map<std::string, std::vector<std::string>>* group = nullptr;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        const std::string line = withoutBlanks(std::string(text.substr(start, end - start)));
        start = end + 1;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Any line starting with '[' switches section; an unknown header turns reading off until
        // the next known one.
        if (line.front() == '[') {
            group = line == "[Default Applications]"  ? &list.defaults
                    : line == "[Added Associations]"  ? &list.added
                    : line == "[Removed Associations]" ? &list.removed
                                                        : nullptr;
            continue;
        }
        const auto equals = line.find('=');
        if (group == nullptr || equals == std::string::npos) {
            continue;
        }
        // A key given twice appends its items after the earlier ones rather than replacing them,
        // so both values count, in file order.
        auto& ids = (*group)[text::lowercased(withoutBlanks(line.substr(0, equals)))];
        for (std::string& item : splitList(line.substr(equals + 1))) {
            ids.push_back(std::move(item));
        }
    }
    return list;
}

// "firefox.desktop" -> "firefox"; anything else names no entry.
std::optional<std::string> idOf(const std::string& item) {
    constexpr std::string_view suffix = ".desktop";
    // ".desktop" alone is rejected as well, since it would leave an empty id.
    if (item.size() <= suffix.size() || !item.ends_with(suffix)) {
        return std::nullopt;
    }
    return item.substr(0, item.size() - suffix.size());
}

} // namespace

MimeAssociations::MimeAssociations(const DesktopAppIndex& index, AppInfo::Environment environment)
    : index_(index), environment_(std::move(environment)) {}

std::vector<fs::path> MimeAssociations::listFiles() const {
    std::optional<std::string> home = environment_("HOME");
    // An unset or empty HOME falls back to the user's home as UserFolders reports it.
    if (!home || home->empty()) {
        home = UserFolders::home();
    }
    std::vector<fs::path> folders = {UserFolders::base(environment_("XDG_CONFIG_HOME"), home, ".config")};
    for (fs::path& folder : absoluteFolders(environment_("XDG_CONFIG_DIRS"), "/etc/xdg")) {
        folders.push_back(std::move(folder));
    }
    for (const fs::path& folder : index_.folders()) {
        folders.push_back(folder);
    }
    std::vector<std::string> names;
    // XDG_CURRENT_DESKTOP is a colon list; "GNOME:Unity" gives gnome-mimeapps.list, then
    // unity-mimeapps.list, then mimeapps.list in each folder. Names holding '/' are skipped.
    const std::string desktops = environment_("XDG_CURRENT_DESKTOP").value_or("");
    std::size_t start = 0;
    while (start < desktops.size()) {
        const auto end = std::min(desktops.find(':', start), desktops.size());
        if (const std::string desktop = desktops.substr(start, end - start); !desktop.empty() && desktop.find('/') == std::string::npos) {
            names.push_back(text::lowercased(desktop) + "-mimeapps.list");
        }
        start = end + 1;
    }
    names.push_back("mimeapps.list");
    std::vector<fs::path> files;
    for (const fs::path& folder : folders) {
        for (const std::string& name : names) {
            // Paths are normalized and deduplicated, so a folder reached twice (say, also listed
            // in XDG_CONFIG_DIRS) is read once, at its first position.
            fs::path file = (folder / name).lexically_normal();
            if (std::find(files.begin(), files.end(), file) == files.end()) {
                files.push_back(std::move(file));
            }
        }
    }
    return files;
}

std::optional<AssociatedApp> MimeAssociations::forScheme(const std::string& scheme) const {
    if (scheme.empty()) {
        return std::nullopt;
    }
    // Only the one lower-cased name is tried: "HTTPS" becomes x-scheme-handler/https, with no
    // alias or parent fallback.
    return lookup({"x-scheme-handler/" + text::lowercased(scheme)});
}

std::optional<AssociatedApp> MimeAssociations::forFile(const fs::path& path) const {
    std::error_code error;
    // The error_code overload makes an unreadable path count as absent instead of throwing.
    if (!fs::exists(path, error)) {
        return std::nullopt;
    }
    const QMimeDatabase database;
    return forType(database.mimeTypeForFile(QString::fromStdString(path.string())).name().toStdString());
}

std::optional<AssociatedApp> MimeAssociations::forType(const std::string& mimeType) const {
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(QString::fromStdString(mimeType));
    // A type Qt does not know is looked up as given, lower-cased, without aliases or parents.
    if (!type.isValid()) {
        return lookup({text::lowercased(mimeType)});
    }
    // The type and its aliases first, then each generation of parents in turn.
    std::set<std::string> seen;
    // Breadth-first: each type gets a full lookup (defaults, added, MimeType), and its parents are
    // queued only when it finds nothing. seen stops a type reached through two parents from being
    // tried twice.
    std::deque<QMimeType> queue = {type};
    while (!queue.empty()) {
        const QMimeType next = queue.front();
        queue.pop_front();
        if (!seen.insert(next.name().toStdString()).second) {
            continue;
        }
        std::vector<std::string> names = {text::lowercased(next.name().toStdString())};
        for (const QString& alias : next.aliases()) {
            names.push_back(text::lowercased(alias.toStdString()));
        }
        if (auto app = lookup(names)) {
            return app;
        }
        for (const QString& parent : next.parentMimeTypes()) {
            queue.push_back(database.mimeTypeForName(parent));
        }
    }
    return std::nullopt;
}

// Generation 0 is the file's own type and generation n holds the parents n steps up; only the
// entry's MimeType key counts, never the lists.
std::optional<int> MimeAssociations::typeDistance(const std::string& appID, const fs::path& path) const {
    std::error_code error;
    if (!fs::exists(path, error)) {
        return std::nullopt;
    }
    const auto entries = index_.current();
    const DesktopEntry* entry = entries->find(appID);
    if (entry == nullptr || entry->type != "Application" || entry->hidden) {
        return std::nullopt;
    }
    std::set<std::string> listed;
    for (const std::string& type : splitList(entry->mimeType)) {
        listed.insert(text::lowercased(type));
    }
    const QString stream = QStringLiteral("application/octet-stream");
    const QMimeDatabase database;
    std::vector<QMimeType> generation = {database.mimeTypeForFile(QString::fromStdString(path.string()))};
    std::set<QString> seen;
    for (int distance = 0; !generation.empty(); ++distance) {
        std::vector<QMimeType> parents;
        for (const QMimeType& type : generation) {
            // Invalid types, application/octet-stream and repeats are skipped, and their parents
            // are not followed.
            if (!type.isValid() || type.name() == stream || !seen.insert(type.name()).second) {
                continue;
            }
            QStringList names = type.aliases();
            names.prepend(type.name());
            for (const QString& name : names) {
                if (listed.contains(text::lowercased(name.toStdString()))) {
                    // A C source file typed text/x-csrc, whose parent is text/plain, gives 1 for
                    // an entry that lists only text/plain.
                    return distance;
                }
            }
            for (const QString& parent : type.parentMimeTypes()) {
                parents.push_back(database.mimeTypeForName(parent));
            }
        }
        generation = std::move(parents);
    }
    return std::nullopt;
}

std::optional<AssociatedApp> MimeAssociations::lookup(const std::vector<std::string>& names) const {
    // A single snapshot of the entries serves the whole lookup.
    const auto entries = index_.current();
    // Only non-hidden Application entries count; a default naming an uninstalled or hidden app is
    // passed over in favour of the next item.
    const auto installed = [&](const std::string& id) -> const DesktopEntry* {
        const DesktopEntry* entry = entries->find(id);
        return entry != nullptr && entry->type == "Application" && !entry->hidden ? entry : nullptr;
    };
    const auto found = [](const DesktopEntry& entry) {
        return AssociatedApp{entry.id, entry.shownName().empty() ? entry.id : entry.shownName()};
    };
    std::vector<AssociationList> lists;
    BoundedFile reader;
    for (const fs::path& file : listFiles()) {
        lists.push_back(readList(reader, file));
    }
    // Tries the names in order (type before aliases), then each item in listed order, skipping
    // items without ".desktop"; it stops as soon as visit returns true.
    const auto each = [&](const std::map<std::string, std::vector<std::string>>& group, auto&& visit) {
        for (const std::string& name : names) {
            if (const auto at = group.find(name); at != group.end()) {
                for (const std::string& item : at->second) {
                    if (const auto id = idOf(item); id && visit(*id)) {
                        return true;
                    }
                }
            }
        }
        return false;
    };
    // A default in any file beats an added association in every file; the first file holding an
    // installed default wins.
    for (const AssociationList& list : lists) {
        const DesktopEntry* chosen = nullptr;
        each(list.defaults, [&](const std::string& id) { return (chosen = installed(id)) != nullptr; });
        if (chosen != nullptr) {
            return found(*chosen);
        }
    }
    // A removal counts for its own file and every file after it.
    std::set<std::string> removed;
    for (const AssociationList& list : lists) {
        // Removals are gathered before the same file's additions, so a file's removal hides its
        // own addition and every later file's addition of that id.
        each(list.removed, [&](const std::string& id) { return removed.insert(id), false; });
        const DesktopEntry* chosen = nullptr;
        each(list.added, [&](const std::string& id) {
            return !removed.contains(id) && (chosen = installed(id)) != nullptr;
        });
        if (chosen != nullptr) {
            return found(*chosen);
        }
    }
    // Last resort, in the index's order: by this point removed holds the removals from every file,
    // and those apps are skipped.
    for (const DesktopEntry& entry : entries->entries()) {
        if (entry.type != "Application" || entry.hidden || removed.contains(entry.id)) {
            continue;
        }
        for (const std::string& type : splitList(entry.mimeType)) {
            if (std::find(names.begin(), names.end(), text::lowercased(type)) != names.end()) {
                return found(entry);
            }
        }
    }
    return std::nullopt;
}

} // namespace ostrel
