/*
 * Starts gjs on the window script with the given app id and title, after a check that gjs and GTK
 * 4's typelib are installed. Rendering and accessibility variables are appended to the caller's
 * environment so the window needs no GPU or accessibility bus. Its output is read only after it
 * has ended.
 */
#include "support/GtkWindowProgram.hpp"

#include <filesystem>
#include <utility>

namespace ostrel::test {

namespace {

constexpr const char* gjs = "/usr/bin/gjs";
constexpr const char* gtkTypelib = "/usr/lib/x86_64-linux-gnu/girepository-1.0/Gtk-4.0.typelib";

std::vector<std::string> withRenderer(std::vector<std::string> environment) {
    // Software drawing (no GL context to find) and no accessibility bus to look for.
    environment.push_back("GSK_RENDERER=cairo");
    environment.push_back("GTK_A11Y=none");
    environment.push_back("NO_AT_BRIDGE=1");
    return environment;
}

} // namespace

std::optional<std::string> GtkWindowProgram::missing() {
    // Reports only the first of the two files that is absent.
    for (const char* needed : {gjs, gtkTypelib}) {
        if (!std::filesystem::exists(needed)) {
            return std::string(needed) + " is not installed (scripts/packages.txt lists gjs and gnome-shell, which brings GTK 4's)";
        }
    }
    return std::nullopt;
}

GtkWindowProgram::GtkWindowProgram(std::vector<std::string> environment, const std::string& appID, const std::string& title)
    : program_(gjs, {"-m", OSTREL_GTK_WINDOW, "--app-id", appID, "--title", title}, withRenderer(std::move(environment)),
               std::string()) {}

std::string GtkWindowProgram::output() {
    // Nothing while it runs, so finish() is reached only once the program has exited.
    if (!program_.hasExited()) {
        return {};
    }
    const StartedProgram::Result result = program_.finish();
    return result.out + result.err;
}

} // namespace ostrel::test
