// `ostrel-dev shot time-picker` draws the picker in its states: the line about a time that does not
// read takes room of its own under the field, and a bad state is one line on stderr.

#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

using test::runProgram;

QImage shootPicker(const test::TempDir& folder, const std::string& stateText) {
    const std::string out = (folder / "picker.png").string();
    const auto result =
        runProgram(OSTREL_DEV_PATH, {"shot", "time-picker", "--out", out, "--state", folder.write("state.json", stateText)});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return QImage(QString::fromStdString(out));
}

TEST(ShotTimePickerCommand, AnUnreadableTimeAddsItsLineUnderTheField) {
    const test::TempDir folder;
    const QImage plain = shootPicker(folder, "{}");
    const QImage afternoon = shootPicker(folder, R"({"minute": 1308})");
    const QImage german = shootPicker(folder, R"({"locale": "de_DE", "typed": "22:48"})");
    const QImage unreadable = shootPicker(folder, R"({"locale": "de_DE", "typed": "25:00"})");
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(afternoon.size(), plain.size());
    EXPECT_EQ(german.height(), plain.height());
    EXPECT_GT(unreadable.height(), plain.height() + 12) << "the message's line";
    EXPECT_EQ(unreadable.width(), german.width()) << "the message wraps within the picker";
}

TEST(ShotTimePickerCommand, ABadStateIsOneLineOnStderr) {
    const test::TempDir folder;
    for (const char* state : {R"({"locale": 3})", R"({"minute": "nine"})", R"({"locale": "not a locale!"})"}) {
        SCOPED_TRACE(state);
        const std::string out = (folder / "picker.png").string();
        const auto result =
            runProgram(OSTREL_DEV_PATH, {"shot", "time-picker", "--out", out, "--state", folder.write("state.json", state)});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

} // namespace
} // namespace ostrel
