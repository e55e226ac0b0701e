/*
 * Works out which file a window shows from its title. naming() ranks how surely a title names a
 * path. acceptable() keeps only readable regular files outside /proc, /sys and /dev, and
 * openFiles() lists the paths a process holds open through /proc. choose() looks first for one
 * best-named file among the recent files, uses the open files to break a tie, and otherwise ranks
 * the open files alone. It gives an answer only when exactly one file remains.
 */
#include "platform/linux/WindowDocument.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ostrel {

namespace {

namespace fs = std::filesystem;

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool startsWith(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && text.substr(0, start.size()) == start;
}

// Marks editors put before a file's name: a modified mark, an opening bracket or quote.
bool leftBoundary(std::string_view title, std::size_t at, bool slash) {
    // The start of the title always counts as a boundary.
    if (at == 0) {
        return true;
    }
    const char before = title[at - 1];
    if (before == ' ' || before == '\t' ||
        std::string_view("*([{\"'<").find(before) != std::string_view::npos) {
        return true;
    }
    // A slash counts only when asked for, so a bare name may follow its folder. For example,
    // "notes.txt" stands in "~/notes.txt - Editor".
    if (slash && before == '/') {
        return true;
    }
    const std::string_view head = title.substr(0, at);
    // These marks take several bytes in UTF-8, so they are matched as endings of the text before
    // the name, not as one char.
    for (const std::string_view mark : {"\u25CF", "\u2022", "\u00AB", "\u201C", "\u2018"}) {
        if (endsWith(head, mark)) {
            return true;
        }
    }
    return false;
}

// And after it: the separator before the app's name, a closing bracket or quote, a modified mark.
bool rightBoundary(std::string_view title, std::size_t end) {
    if (end == title.size()) {
        return true;
    }
    if (std::string_view(" \t)]}\"'>:,;|*").find(title[end]) != std::string_view::npos) {
        return true;
    }
    const std::string_view tail = title.substr(end);
    // The closing marks are likewise multi-byte and are matched as beginnings of the rest of the
    // title.
    for (const std::string_view mark : {"\u00BB", "\u201D", "\u2019"}) {
        if (startsWith(tail, mark)) {
            return true;
        }
    }
    return false;
}

// Whether needle stands in title as a word of its own.
bool standsIn(std::string_view title, std::string_view needle, bool slashBefore) {
    // An empty needle would match everywhere, so it never counts.
    if (needle.empty()) {
        return false;
    }
    // Every occurrence is tried. For example, "a.txt" in "data.txt a.txt" fails its left boundary
    // at 3 and then matches at 9.
    for (std::size_t at = title.find(needle); at != std::string_view::npos; at = title.find(needle, at + 1)) {
        if (leftBoundary(title, at, slashBefore) && rightBoundary(title, at + needle.size())) {
            return true;
        }
    }
    return false;
}

// Equal to the folder, or inside it at a slash, so "/devices" is not below "/dev".
bool below(std::string_view path, std::string_view folder) {
    return path == folder ||
           (startsWith(path, folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

bool systemPath(std::string_view path) {
    return below(path, "/proc") || below(path, "/sys") || below(path, "/dev");
}

} // namespace

WindowDocument::Naming WindowDocument::naming(std::string_view title, std::string_view path,
                                              std::string_view home) {
    // Only an absolute path with a name after its last slash can match; "/" and "/tmp/" give none.
    if (title.empty() || path.size() < 2 || path.front() != '/' || path.back() == '/') {
        return Naming::none;
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view name = path.substr(slash + 1);
    // A file at the root has "/" as its folder.
    const std::string_view folder = slash == 0 ? std::string_view("/") : path.substr(0, slash);

    // The whole path, as it is or from the home folder on.
    std::string tilde;
    std::string tildeFolder;
    // A home of "/" is skipped, since every path would be below it.
    if (!home.empty() && home != "/") {
        // With home "/home/u/", bare is "/home/u", so "/home/u/a.txt" becomes "~/a.txt".
        const std::string_view bare = endsWith(home, "/") ? home.substr(0, home.size() - 1) : home;
        if (below(path, bare)) {
            tilde = "~" + std::string(path.substr(bare.size()));
        }
        if (below(folder, bare)) {
            tildeFolder = "~" + std::string(folder.substr(bare.size()));
        }
    }
    // A whole path in the title is the surest naming.
    if (standsIn(title, path, false) || (!tilde.empty() && standsIn(title, tilde, false))) {
        return Naming::path;
    }
    // The name with its folder after it in brackets, as gedit writes it.
    for (const std::string& shown : {std::string(folder), tildeFolder}) {
        // For example, "a.txt (~/docs) - gedit" names "/home/u/docs/a.txt" as surely as the whole
        // path would. An empty tildeFolder is skipped.
        if (!shown.empty() && standsIn(title, std::string(name) + " (" + shown + ")", false)) {
            return Naming::path;
        }
    }
    // The bare name is the weakest naming, because it may fit files in any folder.
    return standsIn(title, name, true) ? Naming::name : Naming::none;
}

std::optional<fs::path> WindowDocument::acceptable(const fs::path& path) {
    // Relative paths are refused before canonical could resolve them against this process's
    // working folder.
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    std::error_code error;
    // canonical fails for a missing file and resolves links, so a link into /proc is caught by the
    // check after it.
    const fs::path resolved = fs::canonical(path, error);
    if (error || systemPath(resolved.native())) {
        return std::nullopt;
    }
    struct stat info {};
    // Only regular files that this process may read are accepted.
    if (::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(resolved.c_str(), R_OK) != 0) {
        return std::nullopt;
    }
    return resolved;
}

std::vector<std::string> WindowDocument::openFiles(int pid, std::size_t limit) {
    std::vector<std::string> files;
    if (pid <= 0) {
        return files;
    }
    // Each entry of /proc/PID/fd is a link to what that descriptor has open.
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return files;
    }
    const int fd = ::dirfd(directory);
    std::array<char, PATH_MAX> target{};
    std::size_t looked = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        // limit counts entries looked at, not files kept, so skipped sockets use it up too; a
        // limit of 0 reads none.
        if (++looked > limit) {
            break;
        }
        // readlinkat adds no terminator, and a length that fills the buffer may be cut short, so
        // such links are skipped.
        const ssize_t length = ::readlinkat(fd, entry->d_name, target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            continue;
        }
        std::string path(target.data(), static_cast<std::size_t>(length));
        // Sockets, pipes and anonymous files are "socket:[...]" and the like; a removed file's
        // link says so.
        if (path.front() != '/' || endsWith(path, " (deleted)") || systemPath(path)) {
            continue;
        }
        // A file held by several descriptors is kept once, in the order it was first seen.
        if (std::find(files.begin(), files.end(), path) == files.end()) {
            files.push_back(std::move(path));
        }
    }
    ::closedir(directory);
    return files;
}

std::optional<fs::path> WindowDocument::choose(std::string_view title, std::string_view home,
                                               const std::vector<std::string>& recent,
                                               const std::function<std::vector<std::string>()>& openFiles) {
    // The files of paths the title names most surely, by the paths they resolve to.
    const auto named = [&](const std::vector<std::string>& paths) {
        // Only paths at the best naming seen so far are kept. A better naming clears what was
        // found, and a weaker one is skipped before the file checks run.
        Naming best = Naming::none;
        std::vector<fs::path> found;
        for (const std::string& path : paths) {
            const Naming naming = WindowDocument::naming(title, path, home);
            if (naming == Naming::none || naming < best) {
                continue;
            }
            const auto resolved = acceptable(path);
            if (!resolved) {
                continue;
            }
            if (naming > best) {
                best = naming;
                found.clear();
            }
            // Two paths that resolve to one file, for example through a link, count once.
            if (std::find(found.begin(), found.end(), *resolved) == found.end()) {
                found.push_back(*resolved);
            }
        }
        return found;
    };

    const std::vector<fs::path> fromRecent = named(recent);
    // One surest file among the recent files is the answer, and the open files are not read at all
    // then.
    if (fromRecent.size() == 1) {
        return fromRecent.front();
    }
    // An empty openFiles function counts as no open files.
    const std::vector<std::string> open = openFiles ? openFiles() : std::vector<std::string>{};
    // Several files tie, for example two "notes.txt" in different folders. The one the process
    // holds open wins, but only if it holds just one of them.
    if (fromRecent.size() > 1) {
        // The kernel gives an open file by its resolved path already.
        std::vector<fs::path> held;
        for (const std::string& path : open) {
            const fs::path file(path);
            if (std::find(fromRecent.begin(), fromRecent.end(), file) != fromRecent.end() &&
                std::find(held.begin(), held.end(), file) == held.end()) {
                held.push_back(file);
            }
        }
        // A tie that the open files don't settle chooses nothing.
        return held.size() == 1 ? std::optional(held.front()) : std::nullopt;
    }
    // No recent file was named, so the open files are ranked the same way.
    const std::vector<fs::path> fromOpen = named(open);
    return fromOpen.size() == 1 ? std::optional(fromOpen.front()) : std::nullopt;
}

} // namespace ostrel
