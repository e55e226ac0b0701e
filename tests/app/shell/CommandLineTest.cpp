/*
 * Checks how CommandLine::parse turns an argument list into an action, a start mode and the first
 * refused argument. It also checks the message that refusal() builds from that argument and the
 * text that usage() returns. Qt toolkit options, together with their values, are passed over
 * rather than refused. Any other argument makes the whole line a refusal, whatever else is on it.
 */
#include "app/shell/CommandLine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// Several rules meet in one table. Given "--version --help", help wins. "--replace" keeps its
// start mode next to help or version. A Qt option that takes a value swallows the next argument,
// so "--help" after "-qwindowtitle" is a title and not a request. Such an option at the very end,
// with no value, is refused.
TEST(CommandLineTest, ReadsItsOwnOptionsAndLeavesTheRestToTheToolkit) {
    using Action = CommandLine::Action;
    using Start = CommandLine::Start;
    struct Case {
        std::vector<std::string> arguments;
        CommandLine expected;
    };
    const std::vector<Case> cases{
        {{}, {Action::run, Start::handOver, ""}},
        {{"--replace"}, {Action::run, Start::replace}},
        {{"--help"}, {Action::help, Start::handOver}},
        {{"-h"}, {Action::help, Start::handOver}},
        {{"--version"}, {Action::version, Start::handOver}},
        {{"--version", "--help"}, {Action::help, Start::handOver}},
        {{"--replace", "--version"}, {Action::version, Start::replace}},
        // Qt's own options with their values (even one that looks like an option), in either form.
        {{"-platform", "xcb", "-display", ":1"}, {Action::run, Start::handOver}},
        {{"--platform", "offscreen", "-style=Fusion", "-reverse", "-qwindowtitle", "--help"},
         {Action::run, Start::handOver}},
        {{"-session", "1234abcd", "--replace"}, {Action::run, Start::replace}},
        // Anything else is refused, even beside --help, and the first one is named.
        {{"--helpful", "-version", "replace"}, {Action::refuse, Start::handOver, "--helpful"}},
        {{"-version"}, {Action::refuse, Start::handOver, "-version"}},
        {{"--replace", "notes.txt"}, {Action::refuse, Start::replace, "notes.txt"}},
        {{"--help", "--verbose"}, {Action::refuse, Start::handOver, "--verbose"}},
        {{"-platform"}, {Action::refuse, Start::handOver, "-platform"}},
        {{"-"}, {Action::refuse, Start::handOver, "-"}},
    };
    for (const Case& one : cases) {
        std::string line;
        // The arguments are joined with a trailing space each, so SCOPED_TRACE names the failing
        // case, and the empty case traces an empty line.
        for (const std::string& argument : one.arguments) line += argument + " ";
        SCOPED_TRACE(line);
        // Action, start mode and refused argument are all compared together in one equality check.
        EXPECT_EQ(CommandLine::parse(one.arguments), one.expected);
    }
}

TEST(CommandLineTest, ARefusalNamesTheArgumentAndGivesTheUsageLine) {
    // The leading dash decides the wording: "--verbose" is an unknown option, while "notes.txt" is
    // an unexpected argument. Both messages end with the usage line and a newline.
    EXPECT_EQ(CommandLine::parse({"--verbose"}).refusal(),
              "ostrel: unknown option '--verbose'\nUsage: ostrel [--replace] | --help | --version\n");
    EXPECT_EQ(CommandLine::parse({"notes.txt"}).refusal(),
              "ostrel: unexpected argument 'notes.txt'\nUsage: ostrel [--replace] | --help | --version\n");
}

TEST(CommandLineTest, TheUsageNamesEveryOption) {
    const std::string usage = CommandLine::usage();
    for (const char* option : {"--replace", "--help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    // Because the usage ends with a newline, a caller can print it without adding one.
    EXPECT_EQ(usage.back(), '\n');
}

TEST(CommandLineTest, TheUsageSaysWhatASecondStartOpensWithAndWithoutATray) {
    // Without a tray there is no panel to open: the running copy shows its Home window.
    std::string usage = CommandLine::usage();
    // Newlines become spaces so the phrases match however the usage text is wrapped.
    std::replace(usage.begin(), usage.end(), '\n', ' ');
    EXPECT_NE(usage.find("starting it again opens the running copy's panel at its tray icon"), std::string::npos);
    EXPECT_NE(usage.find("or its Home window where the desktop has no tray"), std::string::npos);
}

} // namespace
} // namespace ostrel
