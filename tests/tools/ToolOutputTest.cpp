// The tool's output going nowhere: a reader that went away (ostrel-dev ... | head) cuts the output
// short, and the tool says so and ends with status 1, never killed by SIGPIPE half-way through
// tearing down what it started.

#include "support/RunProgram.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(ToolOutput, AReaderThatWentAwayEndsTheToolWithStatusOneNotASignal) {
    // help writes and ends; platform starts the desktop's back ends and bus thread first.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"help"}, std::vector<std::string>{"platform"}}) {
        const test::ProgramResult result = test::runProgramUnread(OSTREL_DEV_PATH, arguments);
        EXPECT_EQ(result.signal, 0) << arguments[0];
        EXPECT_EQ(result.status, 1) << arguments[0];
        EXPECT_EQ(result.err, "ostrel-dev: the output could not be written\n") << arguments[0];
    }
}

} // namespace
} // namespace ostrel
