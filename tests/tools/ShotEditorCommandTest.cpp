/*
 * Runs "ostrel-dev shot editor" to draw the routine editor into a PNG and checks its size and
 * pixel colours. A JSON state file chooses what the editor shows, while --db, --tz and --routine
 * load a routine saved through a Store built here. Most checks shoot the same routine in two
 * states and count differing pixels in one rectangle, showing that each state draws something of
 * its own. A list of bad states or arguments must each fail with one stderr line and no image
 * written.
 */
#include "core/store/Store.hpp"
#include "support/Items.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace ostrel {
namespace {

using test::runProgram;

// A database holding one made routine that opens an app at a time on Monday and Wednesday.
std::string databaseWithMadeRoutine(const test::TempDir& folder) {
    // The routine is saved as made:CALC, the id the tests pass to --routine; its time cue gives
    // the editor a time chip, which timePopover needs and a new routine lacks.
    const std::string path = (folder / "quev.sqlite").string();
    Store store(path);
    RoutineEdits edits;
    edits.name = "Calc";
    edits.added = {test::app("org.gnome.gedit")};
    edits.cues = {Cue{Cue::Time{{2, 4}, 540}}};
    store.save(edits, "made:CALC", 1'790'000'000);
    return path;
}

QImage shootEditor(const test::TempDir& folder, const std::string& stateText,
                   std::vector<std::string> extra = {}) {
    // Each call overwrites state.json and editor.png in the same folder, so every image is loaded
    // into a QImage before the next call.
    const std::string state = folder.write("state.json", stateText);
    const std::string out = (folder / "editor.png").string();
    std::vector<std::string> arguments = {"shot", "editor", "--out", out, "--state", state};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto result = runProgram(OSTREL_DEV_PATH, arguments);
    // A good shot must also leave stderr empty.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return QImage(QString::fromStdString(out));
}

TEST(ShotEditorCommand, DrawsTheEditorWithItsFormOnAPaleCard) {
    const test::TempDir folder;
    for (const char* state : {"{}", R"({"describe": "working", "words": "open my notes"})",
                              R"({"describe": "unavailable"})", R"({"scroll": 300})"}) {
        SCOPED_TRACE(state);
        const QImage image = shootEditor(folder, state);
        ASSERT_EQ(image.size(), QSize(680, 820));
        // The point (340, 262) must be near white, lying on the card, while the top-left corner
        // stays fully transparent, outside the window's shape.
        EXPECT_GT(image.pixelColor(340, 262).lightnessF(), 0.9) << "the card behind the form";
        EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
    }
}

// The states of closing with unsaved changes, of no shortcuts tool, of a demoted routine and of a
// routine kept when the application ended each draw something of their own over the plain editor.
TEST(ShotEditorCommand, TheQuestionTheShortcutLineADemotedRoutineAndAKeptOneShow) {
    const test::TempDir folder;
    const std::string db = databaseWithMadeRoutine(folder);
    const std::vector<std::string> routine = {"--db", db, "--tz", "Europe/Berlin", "--routine", "made:CALC"};
    // Compares every fourth pixel in each direction inside the area: a 400 by 150 rectangle from
    // (140, 400) samples 100 columns by 38 rows, 3800 points, of which more than 500 must differ
    // for the question's card.
    const auto changedPixels = [](const QImage& a, const QImage& b, const QRect& area) {
        int changed = 0;
        for (int y = area.top(); y < area.bottom(); y += 4) {
            for (int x = area.left(); x < area.right(); x += 4) {
                changed += a.pixelColor(x, y) != b.pixelColor(x, y) ? 1 : 0;
            }
        }
        return changed;
    };
    const QImage plain = shootEditor(folder, "{}", routine);
    // The question appears only with unsaved changes and closing set together; closing alone is
    // refused below.
    const QImage asking = shootEditor(folder, R"({"unsaved": {"name": "Calc", "mute": true}, "closing": true})", routine);
    EXPECT_GT(changedPixels(plain, asking, QRect(140, 400, 400, 150)), 500) << "the question's card";

    const QImage withShortcuts = shootEditor(folder, R"({"shortcuts": ["Focus"], "scroll": 900})", routine);
    // A null shortcuts list stands for no shortcuts tool, which replaces the picker with a line of
    // its own.
    const QImage noTool = shootEditor(folder, R"({"shortcuts": null, "scroll": 900})", routine);
    EXPECT_GT(changedPixels(withShortcuts, noTool, QRect(100, 250, 480, 470)), 20) << "the line for the picker";
    const QImage menu = shootEditor(folder, R"({"shortcuts": ["Focus"], "shortcutMenu": true})", routine);
    EXPECT_GT(changedPixels(withShortcuts, menu, QRect(100, 250, 480, 470)), 20) << "the picker's list";

    const QImage demoted = shootEditor(folder, R"({"demoted": true, "scroll": 900})", routine);
    // The same scroll of 900 without demoted serves as the routine that is not demoted.
    const QImage trusted = shootEditor(folder, R"({"scroll": 900})", routine);
    EXPECT_GT(changedPixels(trusted, demoted, QRect(100, 250, 480, 470)), 20) << "Ask me first chosen";

    const QImage unsaved = shootEditor(folder, R"({"unsaved": {"mute": true}})", routine);
    // The kept line is drawn in a narrow strip near the top, so a smaller rectangle is compared.
    const QImage kept = shootEditor(folder, R"({"unsaved": {"mute": true}, "kept": true})", routine);
    EXPECT_GT(changedPixels(unsaved, kept, QRect(108, 190, 260, 24)), 50) << "the line saying it was kept";
}

TEST(ShotEditorCommand, ARoutineOfTheDatabaseWithItsTimePickerOpen) {
    const test::TempDir folder;
    const std::string db = databaseWithMadeRoutine(folder);
    const std::vector<std::string> routine = {"--db", db, "--tz", "Europe/Berlin", "--routine", "made:CALC"};
    const QImage closed = shootEditor(folder, "{}", routine);
    // The open shot also sets confirmingDelete, which a saved routine allows because it has a
    // Delete button.
    const QImage open = shootEditor(folder, R"({"timePopover": 0, "confirmingDelete": true})", routine);
    ASSERT_EQ(open.size(), QSize(680, 820));
    // The picker's day buttons lie under the time chip, over what was the form.
    int changed = 0;
    // Samples x 110 to 354 and y 380 to 476 every four pixels, 62 by 25 points; more than 200 must
    // differ where the picker covers the form.
    for (int y = 380; y < 480; y += 4) {
        for (int x = 110; x < 360; x += 4) {
            changed += open.pixelColor(x, y) != closed.pixelColor(x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(changed, 200);
}

TEST(ShotEditorCommand, ABadStateIsOneLineOnStderr) {
    const test::TempDir folder;
    const std::string db = databaseWithMadeRoutine(folder);
    struct Case {
        const char* state;
        std::vector<std::string> extra;
    };
    // Each case pairs a state file with extra arguments; without --db the editor shows a new
    // routine, which is why the time picker and Delete button cases fail.
    const Case cases[] = {
        {R"({"routine": "made:CALC"})", {}},                           // no database
        {"{}", {"--db", db, "--routine", "made:NONE"}},                // no such routine
        {R"({"describe": "sleepy"})", {}},                             // no such card state
        {R"({"timePopover": 0})", {}},                                 // a new routine has no time cue
        {R"({"confirmingDelete": true})", {}},                         // nor a Delete button
        {R"({"scroll": "down"})", {}},                                 // a key of the wrong type
        {R"({"edits": {"cues": 3}})", {}},                             // edits that do not decode
        {"{}", {"--tz", "Mars/Olympus"}},                              // no such zone
        {R"({"closing": true})", {}},                                  // nothing unsaved: no question
        {R"({"shortcuts": null, "shortcutMenu": true})", {}},          // no picker without the tool
        {R"({"unsaved": {"mute": "yes"}})", {}},                       // changes that do not decode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const std::string state = folder.write("state.json", c.state);
        const std::string out = (folder / "bad.png").string();
        std::vector<std::string> arguments = {"shot", "editor", "--out", out, "--state", state};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const auto result = runProgram(OSTREL_DEV_PATH, arguments);
        // Every failure exits 1 with exactly one stderr line and writes no image.
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // A shot of styles given --db also exits 1.
    const auto notEditor =
        runProgram(OSTREL_DEV_PATH, {"shot", "styles", "--out", (folder / "s.png").string(), "--db", db});
    EXPECT_EQ(notEditor.status, 1);
}

} // namespace
} // namespace ostrel
