#pragma once

#include <filesystem>
#include <string>
#include <string_view>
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
// Threading: reads the file system on the caller's thread; no state.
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

} // namespace IconThemeFiles

} // namespace ostrel
