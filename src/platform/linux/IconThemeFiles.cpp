/*
 * Lists the files for one icon name across freedesktop icon themes. themesToSearch() reads each
 * requested theme's index.theme from the first search folder that has a readable one, follows
 * Inherits depth first while skipping names already seen, and appends hicolor last. find() then
 * walks each theme's Directories and ScaledDirectories in order and gives each folder a pixel size
 * from Size and Scale. It then checks every search folder for the name with .png, .svg and .xpm.
 * Missing or unreadable pieces are passed over, not reported.
 */
#include "platform/linux/IconThemeFiles.hpp"

#include "core/foundation/Text.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <system_error>

namespace ostrel::IconThemeFiles {
namespace {

namespace fs = std::filesystem;

// index.theme is far smaller than this; anything larger is not one.
constexpr std::uintmax_t largestIndex = 4 * 1024 * 1024;

// Splits on commas, trims each item and drops empty ones: "Adwaita, ,hicolor," gives {"Adwaita",
// "hicolor"}. find's npos is clamped to the size, and the loop runs once with start equal to the
// size, so the item after the last comma is read.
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

// Only a whole, positive decimal counts. "48" gives 48, while "48px", "0", "-2" or a missing key
// give otherwise.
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

// file_size is only asked when is_regular_file succeeds, and the error check after it catches a
// failed size. Lines before any header go into the group "". A repeated key in a group keeps the
// last value, and repeated groups merge.
std::optional<Groups> readIndex(const fs::path& path) {
    std::error_code error;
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
    while (std::getline(file, read)) {
        const std::string line = text::trimmed(read);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            continue;
        }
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
    // hicolor starts out as seen, so a request for it or an inheritance of it is skipped, and it
    // is added exactly once, at the end.
    std::set<std::string> seen{"hicolor"};
    const auto visit = [&](const auto& self, const std::string& name) -> void {
        // A theme name is one folder's name, never a path.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." || !seen.insert(name).second) {
            return;
        }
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
        // A theme comes before the themes it inherits, so the list is in depth-first preorder.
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

std::vector<File> find(const std::vector<fs::path>& searchFolders, const std::vector<std::string>& themes,
                       std::string_view name) {
    std::vector<File> files;
    // An empty name, or one holding "/", gives nothing, so the joined path cannot leave the
    // theme's folder.
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return files;
    }
    const std::vector<Theme> searched = themesToSearch(searchFolders, themes);
    // at becomes File::theme. A theme without an "Icon Theme" group adds no files but still uses
    // up its number.
    for (std::size_t at = 0; at < searched.size(); ++at) {
        const Theme& theme = searched[at];
        const auto header = theme.index.find("Icon Theme");
        if (header == theme.index.end()) {
            continue;
        }
        std::vector<std::string> folders;
        // A folder listed in both keys appears once, at its first position.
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
            // With Size=24 and Scale=2 the size is 48. A missing or invalid Size gives 0, and the
            // folder is skipped.
            const int size = number(group->second, "Size", 0) * number(group->second, "Scale", 1);
            if (size <= 0) {
                continue;
            }
            // Search folders form the outer loop and formats the inner one, so each base is
            // checked for png, then svg, then xpm.
            for (const fs::path& base : searchFolders) {
                for (const auto& [suffix, format] : {std::pair{".png", File::Format::png},
                                                     std::pair{".svg", File::Format::svg},
                                                     std::pair{".xpm", File::Format::xpm}}) {
                    fs::path path = base / theme.name / folder / (std::string(name) + suffix);
                    std::error_code error;
                    if (fs::is_regular_file(path, error)) {
                        files.push_back({std::move(path), format, size, static_cast<int>(at)});
                    }
                }
            }
        }
    }
    return files;
}

} // namespace ostrel::IconThemeFiles
