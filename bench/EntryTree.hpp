#pragma once

// 2,000 generated desktop entries in a temporary tree, as a distribution ships them, and the floor
// any reading of them pays: opening and reading every byte of the same files from a list made
// beforehand. The benchmarks of the installed-app scan and of the desktop's entry index share it.

#include "Timing.hpp"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

namespace ostrel::bench {

inline constexpr int entryCount = 2000;

// Entry i: translated names and comments (36 languages, non-ASCII text), keywords, categories and
// an action group, about 4.7 KB; one in 97 is a link and one in 50 is not displayed. Its program
// is app-i and its window class Appi.
inline std::string desktopEntryText(int i) {
    static const char* const languages[] = {"ar", "bg", "ca", "cs",       "da", "de", "el", "en_GB", "es",
                                            "et", "eu", "fi", "fr",       "gl", "he", "hu", "id",    "it",
                                            "ja", "ko", "lt", "nb",       "nl", "pl", "pt", "pt_BR", "ro",
                                            "ru", "sk", "sl", "sr@latin", "sv", "tr", "uk", "zh_CN", "zh_TW"};
    const std::string n = std::to_string(i);
    const std::string name = (i % 3 == 0 ? "app " : "App ") + std::to_string(i * 7919 % entryCount);
    std::string text = "# generated\n[Desktop Entry]\nVersion=1.0\n";
    text += i % 97 == 0 ? "Type=Link\n" : "Type=Application\n";
    text += "Name=" + name + "\nGenericName=Tool\nComment=Does a thing\\sfor students\n";
    for (const char* language : languages) {
        text += std::string("Name[") + language + "]=" + name + " (" + language + ")\n";
        text += std::string("Comment[") + language + "]=Eine Sache für Studierende\n";
    }
    text += "Exec=app-" + n + " %U\nTryExec=app-" + n + "\nIcon=app-" + n +
            "\nTerminal=false\nCategories=Education;Office;\nKeywords=study;notes;\n" +
            "StartupNotify=true\nStartupWMClass=App" + n + "\n";
    if (i % 50 == 0) {
        text += "NoDisplay=true\n";
    }
    text += "Actions=new-window;\n\n[Desktop Action new-window]\nName=New Window\nExec=app-" + n +
            " --new-window\n";
    return text;
}

// The tree: a user folder with a tenth of the entries and a system folder with the rest, a few in
// each folder's subfolder; with programs, a folder bin/ holding an executable app-i for each.
struct EntryTree {
    enum class Programs { none, made };

    EntryTree(const std::string& name, Programs programs)
        : root(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        namespace fs = std::filesystem;
        fs::remove_all(root);
        folders = {root / "home/applications", root / "usr/applications"};
        for (const fs::path& folder : folders) {
            fs::create_directories(folder / "vendor");
        }
        if (programs == Programs::made) {
            fs::create_directories(root / "bin");
        }
        for (int i = 0; i < entryCount; ++i) {
            const fs::path folder = i % 10 == 0 ? folders[0] : folders[1];
            const fs::path file = folder / (i % 40 == 1 ? "vendor/" : "") /
                                  ("org.example.App" + std::to_string(i) + ".desktop");
            std::ofstream(file, std::ios::binary) << desktopEntryText(i);
            files.push_back(file.string());
            if (programs == Programs::made) {
                const fs::path program = root / "bin" / ("app-" + std::to_string(i));
                std::ofstream(program) << "#!/bin/sh\n";
                ::chmod(program.c_str(), 0755);
            }
        }
    }
    ~EntryTree() { std::filesystem::remove_all(root); }

    EntryTree(const EntryTree&) = delete;
    EntryTree& operator=(const EntryTree&) = delete;

    std::filesystem::path root;
    std::vector<std::filesystem::path> folders;
    std::vector<std::string> files;
};

// Times, as "raw", reading every byte of the tree's files into one reused buffer.
inline void timeRawRead(benchmark::State& state, const EntryTree& tree) {
    std::vector<char> buffer(64 * 1024);
    timed(state, "raw", [&] {
        std::size_t bytes = 0;
        for (const std::string& file : tree.files) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            ssize_t got = 0;
            while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
                bytes += static_cast<std::size_t>(got);
            }
            ::close(fd);
        }
        benchmark::DoNotOptimize(bytes);
    });
}

} // namespace ostrel::bench
