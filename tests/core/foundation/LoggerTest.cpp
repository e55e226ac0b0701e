/*
 * Checks Logger's rendering and routing. render fills printf-style conversions from arguments
 * already turned to text, and shows <private> for a hidden one unless private data is revealed.
 * Logger calls turn their arguments into strings and hand a LogEntry holding level, subsystem,
 * category, format, arguments and rendered message to the current sink. setSink swaps the
 * process-wide sink and returns the old one, so each test puts it back. LogFormat::conversions
 * counts conversions at compile time and gives -1 for an ill-formed format.
 */
#include "core/foundation/Logger.hpp"

#include "support/LogCapture.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(Logger, TextArgumentsArePrivateUnlessMarkedPublic) {
    const struct {
        const char* format;
        std::vector<std::string> arguments;
        const char* redacted;
        // Arguments arrive as text, so %5.2f prints 1.5 untouched. %s and %@ are hidden by default
        // and numeric conversions shown, and a marker overrides either. %% is a literal percent, a
        // lone trailing % stays as written, a missing argument shows as <missing> and extra
        // arguments are ignored.
        const char* revealed;
    } cases[] = {
        {"Couldn't write %s: %@",
         {"app.launch", "SQLite error 8: read-only"},
         "Couldn't write <private>: <private>",
         "Couldn't write app.launch: SQLite error 8: read-only"},
        {"%{public}s left %d items", {"Notes", "3"}, "Notes left 3 items", "Notes left 3 items"},
        {"%{private}d of %lld", {"7", "9"}, "<private> of 9", "7 of 9"},
        {"%{public, name}@ and %{ private }s", {"a", "b"}, "a and <private>", "a and b"},
        {"100%% of %s", {"x"}, "100% of <private>", "100% of x"},
        {"%s and %s", {"only"}, "<private> and <missing>", "only and <missing>"},
        {"no conversions", {"ignored"}, "no conversions", "no conversions"},
        {"trailing %", {}, "trailing %", "trailing %"},
        {"%5.2f%", {"1.5"}, "1.5%", "1.5%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Logger::render(c.format, c.arguments, false), c.redacted) << c.format;
        EXPECT_EQ(Logger::render(c.format, c.arguments, true), c.revealed) << c.format;
    }
}

TEST(Logger, EntriesCarrySubsystemCategoryFormatAndArguments) {
    const Logger logger("triggers");
    {
        test::LogCapture capture;
        // An exception argument is stored as its message, here "disk full", and is hidden like
        // other text.
        logger.error("Couldn't record triggers: %@", std::runtime_error("disk full"));
        // 3 and 0.5 become "3" and "0.5", and numbers show without a public marker.
        logger.info("%{public}s: %d of %f", "count", 3, 0.5);
        const auto entries = capture.entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].level, LogLevel::error);
        // The subsystem is fixed; the constructor's string only sets the category.
        EXPECT_EQ(entries[0].subsystem, "Ostrel");
        EXPECT_EQ(entries[0].category, "triggers");
        EXPECT_EQ(entries[0].format, "Couldn't record triggers: %@");
        EXPECT_EQ(entries[0].arguments, std::vector<std::string>{"disk full"});
        EXPECT_EQ(entries[0].message, "Couldn't record triggers: <private>");
        EXPECT_EQ(entries[1].message, "count: 3 of 0.5");
    }
    {
        test::LogCapture capture(/*revealPrivate=*/true);
        logger.error("Couldn't record triggers: %@", std::runtime_error("disk full"));
        ASSERT_EQ(capture.entries().size(), 1u);
        EXPECT_EQ(capture.entries()[0].message, "Couldn't record triggers: disk full");
    }
    EXPECT_FALSE(Logger::revealsPrivateData()) << "the capture restores the default";
}

TEST(Logger, EmptySinkDropsEntries) {
    test::LogCapture outer;
    // An empty sink drops entries. Putting the previous sink back sends later entries to the outer
    // capture again, so it holds only "kept".
    const LogSink previous = Logger::setSink({});
    Logger("x").error("dropped");
    Logger::setSink(previous);
    Logger("x").error("kept");
    ASSERT_EQ(outer.entries().size(), 1u);
    EXPECT_EQ(outer.entries()[0].message, "kept");
}

} // namespace
} // namespace ostrel

// A wrong placeholder fails to compile; these are the rules the compiler enforces.
TEST(Logger, FormatsAreCheckedAgainstTheirArguments) {
    using Check = ostrel::LogFormat<0>;
    static_assert(Check::conversions("plain") == 0);
    static_assert(Check::conversions("100%% sure") == 0);
    static_assert(Check::conversions("%s and %{public}s and %{private}d and %.2f") == 4);
    static_assert(Check::conversions("the store did not open: {}") == -1);
    // A dangling % is refused at compile time, although render keeps one literally at run time.
    static_assert(Check::conversions("dangling %") == -1);
    static_assert(Check::conversions("unclosed %{public") == -1);
    static_assert(Check::conversions("%y is no conversion") == -1);

    std::vector<ostrel::LogEntry> entries;
    // The lambda holds entries by reference, so the previous sink goes back before any assertion
    // can end the test.
    const ostrel::LogSink previous =
        ostrel::Logger::setSink([&](const ostrel::LogEntry& entry) { entries.push_back(entry); });
    ostrel::Logger("test").error("reason: %{public}s", std::string("disk full"));
    ostrel::Logger::setSink(previous);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "reason: disk full");
}
