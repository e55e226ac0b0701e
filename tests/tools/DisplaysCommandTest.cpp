// The X session's screens as the developer tool shows them: on a virtual display of the test's
// own (passed to the tool alone, never put into this process's environment), and with none.

#include "core/foundation/Json.hpp"
#include "support/PrivateBus.hpp"
#include "support/RunProgram.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(DisplaysCommand, ShowsTheVirtualScreenAsTheSourceRecordsIt) {
    test::VirtualDisplay display{"1024x768x24"};
    const auto result = test::runProgram("/usr/bin/env", {"DISPLAY=" + display.name(), OSTREL_DEV_PATH, "displays"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = test::jsonLines(result.out);
    ASSERT_EQ(lines.size(), 1U) << result.out;
    json::Value line = lines[0];
    // Xvfb's one output lights the whole screen; its XID is the server's to choose.
    ASSERT_TRUE(line["displays"][0]["id"].is_number_unsigned()) << line.dump();
    line["displays"][0].erase("id");
    EXPECT_EQ(line, json::parse(R"({"displays": [{"name": "screen", "x": 0, "y": 0, "width": 1024, "height": 768,
                                                  "builtin": false, "main": true}],
                                    "usable": [{"x": 0, "y": 0, "width": 1024, "height": 768}]})"));
}

TEST(DisplaysCommand, WithoutADisplayItSaysWhyAndFails) {
    const auto result = test::runProgram(OSTREL_DEV_PATH, {"displays"});
    EXPECT_TRUE(test::refusedInOneLine(result, "displays", "no X display"));
}

} // namespace
} // namespace ostrel
