/*
 * Finds an icon's files across freedesktop.org icon themes. themesToSearch reads each asked
 * theme's index.theme and follows its Inherits list, ending with hicolor. eachFolder turns those
 * indexes into folders under every search folder, each with a pixel size, and find checks
 * NAME.png, NAME.svg and NAME.xpm on disk in each. Listing walks the same folders once and keeps
 * their file names, so its find answers from memory in the same order.
 */
#include "platform/linux/xdg/IconThemeFiles.hpp"

#include "core/foundation/Text.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>
#include <system_error>

namespace ostrel::IconThemeFiles {
namespace {

namespace fs = std::filesystem;

// index.theme is far smaller than this; anything larger is not one.
constexpr std::uintmax_t largestIndex = 4 * 1024 * 1024;

// Splits at commas, trims each item and drops empty ones: " a, ,b," gives a and b.
std::vector<std::string> listOf(std::string_view value) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= value.size()) {
        const std::size_t comma = std::min(value.find(',', start), value.size());
        std::string item = text::trimmed(value.substr(start, comma - start));
        if (!item.empty()) {
            items.push_back(std::move(item));
        }
        start = comma + 1;
    }
    return items;
}

// The whole value must parse as a positive int: "48" gives 48, while "48px", "0", "-1" or an
// overflowing number give otherwise.
int number(const std::map<std::string, std::string>& group, const std::string& key, int otherwise) {
    const auto found = group.find(key);
    if (found == group.end()) {
        return otherwise;
    }
    int value = 0;
    const std::string& written = found->second;
    const auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), value);
    return error == std::errc() && end == written.data() + written.size() && value > 0 ? value : otherwise;
}

// The groups of an index.theme: "[Group]" headers and KEY=VALUE lines; comments and anything else
// are passed over.
using Groups = std::map<std::string, std::map<std::string, std::string>>;

std::optional<Groups> readIndex(const fs::path& path) {
    std::error_code error;
    // file_size runs only for a regular file; an error from either call refuses the file.
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > largestIndex || error) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    Groups groups;
    std::string group;
    std::string read;
    // Lines are trimmed first; keys before any header land in the group named "", and a key
    // repeated within a group keeps its last value.
    while (std::getline(file, read)) {
        const std::string line = text::trimmed(read);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            continue;
        }
        // A line that is neither a header nor holds an '=' is skipped; only the first '=' splits,
        // so a value may contain more.
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            groups[group][text::trimmed(std::string_view(line).substr(0, equals))] =
                text::trimmed(std::string_view(line).substr(equals + 1));
        }
    }
    return groups;
}

struct Theme {
    std::string name;
    Groups index;
};

std::optional<Groups> indexOf(const std::vector<fs::path>& searchFolders, const std::string& theme) {
    // The first search folder with a readable index for the theme wins; eachFolder still looks for
    // the theme's icon folders under every search folder.
    for (const fs::path& folder : searchFolders) {
        if (auto index = readIndex(folder / theme / "index.theme")) {
            return index;
        }
    }
    return std::nullopt;
}

// The themes to search, depth first through what each inherits, each once, hicolor last.
std::vector<Theme> themesToSearch(const std::vector<fs::path>& searchFolders, const std::vector<std::string>& asked) {
    std::vector<Theme> themes;
    // hicolor is seen from the start, so an Inherits naming it is skipped, and it comes once,
    // last, after every asked theme.
    std::set<std::string> seen{"hicolor"};
    const auto visit = [&](const auto& self, const std::string& name) -> void {
        // A theme name is one folder's name, never a path.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." || !seen.insert(name).second) {
            return;
        }
        // A theme without an index is dropped with its parents unvisited, yet stays seen; seen
        // also stops inheritance cycles.
        std::optional<Groups> index = indexOf(searchFolders, name);
        if (!index) {
            return;
        }
        std::vector<std::string> inherits;
        if (const auto group = index->find("Icon Theme"); group != index->end()) {
            if (const auto found = group->second.find("Inherits"); found != group->second.end()) {
                inherits = listOf(found->second);
            }
        }
        // A theme comes before its parents, and each parent's own ancestors before the next
        // parent: A inheriting B,C with B inheriting D gives A, B, D, C, hicolor.
        themes.push_back({name, std::move(*index)});
        for (const std::string& parent : inherits) {
            self(self, parent);
        }
    };
    for (const std::string& name : asked) {
        visit(visit, name);
    }
    if (std::optional<Groups> hicolor = indexOf(searchFolders, "hicolor")) {
        themes.push_back({"hicolor", std::move(*hicolor)});
    }
    return themes;
}

} // namespace

namespace {

// Calls each(theme's position, the folder under a search folder, its size) in the order find()
// lists files: theme by theme, each theme's folders in its index's order, then search folder by
// search folder.
template <typename Each>
void eachFolder(const std::vector<fs::path>& searchFolders, const std::vector<Theme>& searched, const Each& each) {
    // at is the theme's position in searched, so 0 is the first asked theme and higher numbers lie
    // further down the inheritance.
    for (std::size_t at = 0; at < searched.size(); ++at) {
        const Theme& theme = searched[at];
        const auto header = theme.index.find("Icon Theme");
        if (header == theme.index.end()) {
            continue;
        }
        std::vector<std::string> folders;
        // Directories then ScaledDirectories, joined in the index's order with duplicates dropped.
        for (const char* key : {"Directories", "ScaledDirectories"}) {
            if (const auto found = header->second.find(key); found != header->second.end()) {
                for (std::string& folder : listOf(found->second)) {
                    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
                        folders.push_back(std::move(folder));
                    }
                }
            }
        }
        for (const std::string& folder : folders) {
            const auto group = theme.index.find(folder);
            if (group == theme.index.end()) {
                continue;
            }
            // The pixel size is Size times Scale: Size=24 with Scale=2 gives 48. A folder with no
            // usable Size gives 0 and is skipped, and a bad Scale counts as 1.
            const int size = number(group->second, "Size", 0) * number(group->second, "Scale", 1);
            if (size <= 0) {
                continue;
            }
            // Every search folder is offered the folder, whichever one held the theme's index.
            for (const fs::path& base : searchFolders) {
                each(static_cast<int>(at), base / theme.name / folder, size);
            }
        }
    }
}

// The order in which each folder's formats are reported.
constexpr std::pair<const char*, File::Format> suffixes[] = {
    {".png", File::Format::png}, {".svg", File::Format::svg}, {".xpm", File::Format::xpm}};

bool isName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos;
}

} // namespace

std::vector<File> find(const std::vector<fs::path>& searchFolders, const std::vector<std::string>& themes,
                       std::string_view name) {
    std::vector<File> files;
    // An empty name or one containing '/' finds nothing, so the name always stands for one file
    // within a folder.
    if (!isName(name)) {
        return files;
    }
    eachFolder(searchFolders, themesToSearch(searchFolders, themes), [&](int theme, const fs::path& folder, int size) {
        for (const auto& [suffix, format] : suffixes) {
            fs::path path = folder / (std::string(name) + suffix);
            std::error_code error;
            // is_regular_file follows links; an error counts as no file.
            if (fs::is_regular_file(path, error)) {
                files.push_back({std::move(path), format, size, theme});
            }
        }
    });
    return files;
}

Listing::Listing(const std::vector<fs::path>& searchFolders, const std::vector<std::string>& themes) {
    eachFolder(searchFolders, themesToSearch(searchFolders, themes), [&](int theme, const fs::path& folder, int size) {
        Folder listed{folder, size, theme, {}};
        std::error_code error;
        // A missing or unreadable folder ends its listing quietly; every regular file's name is
        // kept, whatever its suffix.
        for (fs::directory_iterator file(folder, error), end; !error && file != end; file.increment(error)) {
            std::error_code kind;
            if (file->is_regular_file(kind)) {
                listed.names.insert(file->path().filename().string());
            }
        }
        // Folders with no regular file are not kept.
        if (!listed.names.empty()) {
            folders_.push_back(std::move(listed));
        }
    });
}

std::vector<File> Listing::find(std::string_view name) const {
    std::vector<File> files;
    if (!isName(name)) {
        return files;
    }
    // folders_ keeps eachFolder's order, so the results come in the free find's order for the same
    // files on disk.
    for (const Folder& folder : folders_) {
        for (const auto& [suffix, format] : suffixes) {
            const std::string file = std::string(name) + suffix;
            if (folder.names.contains(file)) {
                files.push_back({folder.path / file, format, folder.size, folder.theme});
            }
        }
    }
    return files;
}

} // namespace ostrel::IconThemeFiles
