/*
 * Sorts the command line into one action and a start mode. Each argument is checked against our
 * own options first, then against Qt's flags, its value-taking options and its "=value" forms,
 * which are skipped so that Qt can read them. The first argument that matches none of these is
 * kept as unknown. The argc/argv overload only copies the arguments after the program name into a
 * vector for the other overload to decide.
 */
#include "app/shell/CommandLine.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace ostrel {

namespace {

// Qt's standard options (QGuiApplication's, QApplication's and the X11 platform's), written with
// one dash; Qt also takes them with two. Those that take a value take the next argument, or
// "=value" where Qt reads that form.
constexpr std::array<std::string_view, 13> toolkitOptionsWithValue{
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon",
    "-qwindowtitle", "-session", "-display", "-geometry", "-style", "-stylesheet", "-name"};
constexpr std::array<std::string_view, 7> toolkitFlags{"-reverse", "-widgetcount", "-nograb", "-dograb",
                                                        "-sync", "-testability", "-qdevel"};
constexpr std::array<std::string_view, 5> toolkitOptionsWithEquals{"-style=", "-stylesheet=", "-qmljsdebugger=",
                                                                    "-dialogs=", "-fontengine="};

// The option with one dash, as Qt reads "--platform" like "-platform".
std::string_view oneDash(std::string_view argument) {
    // Only one leading dash is dropped, so "--style=fusion" becomes "-style=fusion" and is matched
    // against the same lists; a single-dash argument comes back as it is.
    return argument.starts_with("--") ? argument.substr(1) : argument;
}

bool listed(auto const& list, std::string_view option) {
    return std::ranges::find(list, option) != list.end();
}

} // namespace

CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool help = false;
    bool version = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        const std::string_view option = oneDash(argument);
        // Our own options are matched on the argument as typed, so "--h" or "-replace" are not
        // ours; they match no toolkit list either and are refused.
        if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else if (argument == "--replace") {
            line.start = Start::replace;
        } else if (listed(toolkitFlags, option)) {
            continue;
        } else if (listed(toolkitOptionsWithValue, option) && index + 1 < arguments.size()) {
            ++index; // its value, whatever it looks like
        } else if (std::ranges::any_of(toolkitOptionsWithEquals, [&](std::string_view prefix) {
                       return option.starts_with(prefix);
                   })) {
            continue;
        } else if (line.unknown.empty()) {
            line.unknown = argument;
        }
    }
    // For example, "--version --help" gives help and "--help oops" gives refuse. --replace sets
    // only start, so "--replace --help" still prints help.
    line.action = !line.unknown.empty() ? Action::refuse
                  : help                ? Action::help
                  : version             ? Action::version
                                        : Action::run;
    return line;
}

CommandLine CommandLine::parse(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    // Starts at 1 to leave out argv[0], the program's own name.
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
           "running copy's panel at its tray icon, or its Home window where the desktop has no\n"
           "tray.\n"
           "\n"
           "  --replace   take over from a copy that is quitting: wait up to ten seconds for it\n"
           "              to end instead of handing over to it\n"
           "  --help      show this text\n"
           "  --version   show the version\n"
           "\n"
           "Qt's standard options (-platform, -display, -style, ...) are passed to the toolkit.\n";
}

std::string CommandLine::refusal() const {
    // A lone "-" counts as an argument, not an option: it prints "unexpected argument '-'", while
    // "--verbose" prints "unknown option '--verbose'".
    const bool option = unknown.starts_with("-") && unknown.size() > 1;
    return std::string("ostrel: ") + (option ? "unknown option " : "unexpected argument ") + "'" + unknown + "'\n" +
           "Usage: ostrel [--replace] | --help | --version\n";
}

} // namespace ostrel
