/*
 * Runs "ostrel-dev shot export" to draw the export window into a PNG and checks its size, its
 * clear corner, its light card and the blue mail button. The window's content comes either from a
 * JSON state file or from an export built over a database created here before the picture. A
 * reminder state that is not a boolean, or --reminder given to the home window, must be refused in
 * one stderr line naming the key.
 */
#include "core/store/Store.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

using test::runProgram;

// Each call overwrites state.json and export.png in the same folder and returns the image read
// back from the PNG.
QImage shootExport(const test::TempDir& folder, const std::string& stateText) {
    const std::string state = folder.write("state.json", stateText);
    const std::string out = (folder / "export.png").string();
    const auto result = runProgram(OSTREL_DEV_PATH, {"shot", "export", "--out", out, "--state", state});
    EXPECT_EQ(result.status, 0) << result.err;
    return QImage(QString::fromStdString(out));
}

TEST(ShotExportCommand, DrawsTheWindowScoringAndWithItsText) {
    const test::TempDir folder;
    const QImage scoring = shootExport(folder, R"({"reminder": true})");
    ASSERT_EQ(scoring.size(), QSize(600, 700));
    EXPECT_EQ(scoring.pixelColor(2, 2).alpha(), 0) << "the window's corner is clear";
    EXPECT_GT(scoring.pixelColor(300, 420).lightnessF(), 0.9) << "the card behind the body";

    // With a text and a recipient the filled mail button shows at the bottom right of the body.
    const QImage shown = shootExport(folder, R"({"text": "{\n  \"days\" : 27\n}", "recipient": true})");
    ASSERT_EQ(shown.size(), QSize(600, 700));
    EXPECT_NE(scoring, shown);
    int blue = 0;
    // Counts pixels with blue above 180 and red below 90 in the 204 by 96 rectangle from (300,
    // 560); more than 500 of its 19584 pixels must match.
    for (int y = 560; y < 656; ++y) {
        for (int x = 300; x < 504; ++x) {
            const QColor pixel = shown.pixelColor(x, y);
            blue += pixel.blue() > 180 && pixel.red() < 90 ? 1 : 0;
        }
    }
    EXPECT_GT(blue, 500) << "the Email my scores button";
}

TEST(ShotExportCommand, OverADatabaseTheExportIsBuiltBeforeThePicture) {
    const test::TempDir folder;
    const std::string db = (folder / "quev.sqlite").string();
    // Constructing and dropping the Store is enough to create the database file at db.
    Store{db}; // an empty store still has an export: zero episodes
    const std::string out = (folder / "export.png").string();
    // Flags stand in for the state keys here, with an empty string after --recipient.
    const auto result = runProgram(OSTREL_DEV_PATH, {"shot", "export", "--db", db, "--tz", "Europe/Berlin",
                                                     "--reminder", "--recipient", "", "--out", out});
    ASSERT_EQ(result.status, 0) << result.err;
    const QImage built(QString::fromStdString(out));
    ASSERT_EQ(built.size(), QSize(600, 700));
    const QImage scoring = shootExport(folder, R"({"reminder": true, "recipient": false})");
    EXPECT_NE(built, scoring) << "the export's text, not Scoring…";

    // --reminder belongs to the export shot; the home shot refuses it in one line naming the flag.
    const auto refused = runProgram(OSTREL_DEV_PATH, {"shot", "home", "--reminder", "--out", out});
    EXPECT_TRUE(test::refusedInOneLine(refused, "shot", "--reminder"));
}

TEST(ShotExportCommand, ABadStateIsOneLineOnStderr) {
    const test::TempDir folder;
    // reminder must be a boolean, so the string "yes" is refused with a message naming the key.
    const std::string state = folder.write("state.json", R"({"reminder": "yes"})");
    const auto result =
        runProgram(OSTREL_DEV_PATH, {"shot", "export", "--out", (folder / "x.png").string(), "--state", state});
    EXPECT_TRUE(test::refusedInOneLine(result, "shot", "reminder"));
}

} // namespace
} // namespace ostrel
