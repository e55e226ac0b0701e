#include "app/shell/CommandLine.hpp"

namespace ostrel {

CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool help = false;
    bool version = false;
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else if (argument == "--replace") {
            line.start = Start::replace;
        }
    }
    line.action = help ? Action::help : version ? Action::version : Action::run;
    return line;
}

CommandLine CommandLine::parse(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return parse(arguments);
}

std::string CommandLine::usage() {
    return "Usage: ostrel [--replace]\n"
           "       ostrel --help | --version\n"
           "\n"
           "Ostrel lives in the tray: it learns what you open for each class and time of day and\n"
           "sets your computer up for it. One copy runs per user; starting it again opens the\n"
           "running copy's panel.\n"
           "\n"
           "  --replace   take over from a copy that is quitting: wait up to ten seconds for it\n"
           "              to end instead of handing over to it\n"
           "  --help      show this text\n"
           "  --version   show the version\n";
}

} // namespace ostrel
