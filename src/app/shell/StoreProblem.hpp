#pragma once

#include <exception>
#include <filesystem>

namespace ostrel {

// Why the store did not open, in the few kinds the user is told apart: each asks something
// different of them (update, free some space, look at the folder, start afresh). The technical
// failure, with its path and the system's own words, goes to the log; this is what is left of it
// for the menu.
struct StoreProblem {
    enum class Kind {
        newerVersion,   // the file was written by a newer version of Ostrel
        diskFull,       // nothing more could be written
        unusableFolder, // the folder or file is not Ostrel's (a link, another program's tables) or
                        // cannot be read or written
        damaged,        // the file was no database or corrupt, and was moved aside
        other,
    };

    Kind kind = Kind::other;
    // damaged: where the file was moved; unusableFolder: the folder; otherwise the database.
    std::filesystem::path path;

    // What a failure of opening the store at url stands for: a StoreError by its kind and system
    // error, an SQLiteError by its condition, anything else as other. A corrupt file that was not
    // moved aside is other: there is nothing the user can do about it but ask for help.
    static StoreProblem of(const std::exception& failure, const std::filesystem::path& url);

    friend bool operator==(const StoreProblem&, const StoreProblem&) = default;
};

} // namespace ostrel
