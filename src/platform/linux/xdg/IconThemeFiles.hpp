#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ostrel {

// The files the desktop's icon themes hold for one icon name, laid out by the freedesktop Icon
// Theme rules: each theme is a folder of that name under one or more search folders, its
// index.theme lists the theme's subfolders ("48x48/apps", "scalable/apps") with the size each is
// for, and names the themes it inherits from; "hicolor" is every theme's last resort.
//
// It only lists what is there; choosing among the files (and drawing them) is the caller's. A
// reader that cannot draw a theme's scalable picture can fall back to its fixed sizes this way.
//
// Nothing here fails: a search folder, theme or index that cannot be read adds nothing.
//
// Threading: reads the file system on the caller's thread; find() keeps no state, a Listing is
// read-only once made (any thread may use it).
namespace IconThemeFiles {

struct File {
    enum class Format { png, svg, xpm };

    std::filesystem::path path;
    Format format = Format::png;
    int size = 0;  // the pixels its folder is for: Size times Scale
    int theme = 0; // which theme holds it: 0 for the first asked, counting inherited ones in order

    friend bool operator==(const File&, const File&) = default;
};

// The files named name (name + ".png", ".svg" or ".xpm") in the themes, searched in the order
// themes gives (each followed by the themes it inherits, depth first, each theme once), then
// "hicolor"; within a theme in the order its index lists its folders, then search folder by
// search folder. A theme's index is read from the first search folder that has one.
std::vector<File> find(const std::vector<std::filesystem::path>& searchFolders, const std::vector<std::string>& themes,
                       std::string_view name);

// The same search for many names: the themes' indexes and their folders' file names read once, so
// each name is found without touching the file system (find() tries every folder for every name,
// thousands of probes per name in a big theme). It does not see files added after it was made.
class Listing {
public:
    Listing(const std::vector<std::filesystem::path>& searchFolders, const std::vector<std::string>& themes);

    // What find() would have given for name when the listing was made.
    std::vector<File> find(std::string_view name) const;

private:
    struct Folder {
        std::filesystem::path path;
        int size = 0;
        int theme = 0;
        std::unordered_set<std::string> names;
    };
    std::vector<Folder> folders_; // in find()'s order; only folders with files
};

} // namespace IconThemeFiles

} // namespace ostrel
