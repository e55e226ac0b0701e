#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Which file a window shows, told from its title and the files its app is known to have had open:
// a Qt-free rule, fed by RecentDocuments.
//
// A window title names its file the way editors write it: "notes.txt - Mousepad",
// "*notes.txt - Mousepad" while modified, "● notes.txt - folder - Code", "report.odt - LibreOffice
// Writer", or with the file's whole path ("/home/sam/notes.txt - Mousepad", "notes.txt
// (~/Documents) - gedit"). A candidate is named by the title when its whole path (or the path with
// the home folder written "~") stands in it, which names it surely, or else its file name stands in
// it as a word of its own: nothing but a space, the start or end, a mark editors put around names
// ("*", "●", "•", brackets, quotes) or a path's "/" next to it, so "notes.txt" is not named by
// "old-notes.txt" or "notes.txt.bak".
//
// The app's recent files named by the title come first; the surest naming wins. One file left is
// the document. Several (two recent files with one name in different folders) are settled by the
// files the app's process holds open: when exactly one of them is open, it is the one. With no
// recent file named, the open files the title names are taken the same way, for an app that keeps
// its file open but writes no recent files. Anything else is no document: a wrong document would
// reopen the wrong file, where none reopens the app alone.
//
// A document is only ever a regular file the user can read, by the path it resolves to: never a
// folder, a device, a pipe or a socket, nothing below /proc, /sys or /dev, and a link counts for
// where it leads.
class WindowDocument {
public:
    enum class Naming { none, name, path };

    // How surely title names the file at path (absolute); home is the user's home folder.
    static Naming naming(std::string_view title, std::string_view path, std::string_view home);

    // The document of a window titled title: recent are the app's recent files (absolute paths,
    // latest first), openFiles gives the files its process holds open and is only asked when
    // needed. Gives the resolved path.
    static std::optional<std::filesystem::path>
    choose(std::string_view title, std::string_view home, const std::vector<std::string>& recent,
           const std::function<std::vector<std::string>()>& openFiles);

    // The path a document at path resolves to, when it is one (see above).
    static std::optional<std::filesystem::path> acceptable(const std::filesystem::path& path);

    // The files the process pid holds open that could be documents, by the paths its open files
    // were reached by (at most limit of its descriptors are looked at); empty when they cannot be
    // read (another user's process, or none).
    static std::vector<std::string> openFiles(int pid, std::size_t limit = 4096);
};

} // namespace ostrel
