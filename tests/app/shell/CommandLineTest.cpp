#include "app/shell/CommandLine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

TEST(CommandLineTest, ReadsItsOwnOptionsAndLeavesTheRestToTheToolkit) {
    using Action = CommandLine::Action;
    using Start = CommandLine::Start;
    struct Case {
        std::vector<std::string> arguments;
        CommandLine expected;
    };
    const std::vector<Case> cases{
        {{}, {Action::run, Start::handOver}},
        {{"--replace"}, {Action::run, Start::replace}},
        {{"--help"}, {Action::help, Start::handOver}},
        {{"-h"}, {Action::help, Start::handOver}},
        {{"--version"}, {Action::version, Start::handOver}},
        {{"--version", "--help"}, {Action::help, Start::handOver}},
        {{"--replace", "--version"}, {Action::version, Start::replace}},
        // Qt's own options, and words that only look like ours.
        {{"-platform", "xcb", "-display", ":1"}, {Action::run, Start::handOver}},
        {{"--helpful", "-version", "replace"}, {Action::run, Start::handOver}},
    };
    for (const Case& one : cases) {
        std::string line;
        for (const std::string& argument : one.arguments) line += argument + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(CommandLine::parse(one.arguments), one.expected);
    }
}

TEST(CommandLineTest, TheUsageNamesEveryOption) {
    const std::string usage = CommandLine::usage();
    for (const char* option : {"--replace", "--help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(usage.back(), '\n');
}

} // namespace
} // namespace ostrel
