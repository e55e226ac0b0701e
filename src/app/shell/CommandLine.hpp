#pragma once

#include <string>
#include <vector>

namespace ostrel {

// What `ostrel` was asked for on its command line. Read before anything else, so that --help and
// --version answer at once, touching no display, lock or store.
//
// Besides our own options only the toolkit's standard ones are let through (Qt's -platform,
// -display, -style, ... with their values), for Qt to take; anything else is refused, so that a
// mistyped option says so instead of quietly starting the tray application.
struct CommandLine {
    enum class Action {
        run,     // the tray application
        help,    // print usage() and end
        version, // print the version and end
        refuse   // an argument we do not know: print refusal() on stderr and end with status 2
    };
    enum class Start {
        handOver, // another copy runs: ask it to open its panel and end at once
        replace   // started to take over from a copy that is quitting: wait for it to end
    };

    Action action = Action::run;
    Start start = Start::handOver;
    // The first argument refused (with Action::refuse).
    std::string unknown;

    // --help (or -h) wins over --version, which wins over running; an argument we do not know wins
    // over all three; --replace picks the start.
    static CommandLine parse(const std::vector<std::string>& arguments);
    static CommandLine parse(int argc, const char* const* argv);

    // The text --help prints, ending in a line feed.
    static std::string usage();
    // What a refused command line prints on stderr: the argument and the usage line.
    std::string refusal() const;

    // The exit status of a refused command line (a usage error, as getopt-style tools use).
    static constexpr int usageStatus = 2;

    friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

} // namespace ostrel
