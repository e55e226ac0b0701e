#pragma once

#include <string>
#include <vector>

namespace ostrel {

// What `ostrel` was asked for on its command line. Read before anything else, so that --help and
// --version answer at once, touching no display, lock or store.
//
// Only our own options are read; every other argument is left to the toolkit (Qt's -platform,
// -display, ...), which takes what it knows.
struct CommandLine {
    enum class Action {
        run,     // the tray application
        help,    // print usage() and end
        version  // print the version and end
    };
    enum class Start {
        handOver, // another copy runs: ask it to open its panel and end at once
        replace   // started to take over from a copy that is quitting: wait for it to end
    };

    Action action = Action::run;
    Start start = Start::handOver;

    // --help (or -h) wins over --version, which wins over running; --replace picks the start.
    static CommandLine parse(const std::vector<std::string>& arguments);
    static CommandLine parse(int argc, const char* const* argv);

    // The text --help prints, ending in a line feed.
    static std::string usage();

    friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

} // namespace ostrel
