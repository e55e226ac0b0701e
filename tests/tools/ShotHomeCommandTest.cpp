/*
 * Runs "ostrel-dev shot home" over SQLite databases built here and checks the drawn window by its
 * size and by counting pixels near a sunny colour in the page area. One database holds three maths
 * classes recorded through ClassHistory, another is empty, and every shot is fixed to the
 * Europe/Berlin zone and the time thirdWeek. The tests cover the routines and time tabs, scrolling
 * and reloading given through a state file, and bad tab, span, scroll or reloads values refused in
 * one stderr line.
 */
#include "core/routines/RoutineEdits.hpp"
#include "core/store/Store.hpp"
#include "support/ClassHistory.hpp"
#include "support/Items.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace ostrel {
namespace {

using test::ClassHistory;
using test::runProgram;

// Counted in milliseconds, as the division by 1000 when saving shows, so this is 3,600,000 ms, one
// hour, past ClassHistory::firstClass plus two weeks.
constexpr std::int64_t thirdWeek = ClassHistory::firstClass + 2 * ClassHistory::week + 3'600'000;

// Three maths classes with the editor and the course page: one learned routine.
std::string classesDatabase(const test::TempDir& folder) {
    const std::string path = (folder / "classes.sqlite").string();
    Store store(path);
    ClassHistory classes(store);
    // For each class n, the class is held and then the editor and the course page are brought up
    // in it.
    for (int n = 0; n < 3; ++n) {
        classes.classHeld(n);
        classes.broughtUp(n, {test::app("org.gnome.gedit"), test::page("https://learn.example.edu/maths")});
    }
    return path;
}

// Opening a Store on a new path creates an empty database; the Store is closed before the path is
// returned.
std::string emptyDatabase(const test::TempDir& folder) {
    const std::string path = (folder / "empty.sqlite").string();
    Store store(path);
    return path;
}

QImage shootHome(const test::TempDir& folder, const std::string& db, const std::string& tab,
                 const std::string& span = "today") {
    // The output name joins tab and span, so shots of other tabs or spans in one folder do not
    // overwrite each other.
    const std::string out = (folder / (tab + "-" + span + ".png")).string();
    const auto result =
        runProgram(OSTREL_DEV_PATH, {"shot", "home", "--db", db, "--tz", "Europe/Berlin", "--at",
                                     std::to_string(thirdWeek), "--tab", tab, "--span", span, "--out", out});
    EXPECT_EQ(result.status, 0) << result.err;
    return QImage(QString::fromStdString(out));
}

// Pixels of the page area close to a colour (the header's New routine capsule lies above it).
int pageArea(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 232; y < 656; ++y) {
        for (int x = 96; x < 784; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) < 6 && std::abs(pixel.green() - colour.green()) < 6 &&
                std::abs(pixel.blue() - colour.blue()) < 6) {
                ++count;
            }
        }
    }
    return count;
}

const QColor sun = QColor::fromRgbF(1.0f, 0.79f, 0.3f);

TEST(ShotHomeCommand, DrawsTheRoutinesOfTheDatabaseOnceLoaded) {
    const test::TempDir folder;
    const QImage rows = shootHome(folder, classesDatabase(folder), "routines");
    ASSERT_EQ(rows.size(), QSize(880, 700));
    EXPECT_EQ(rows.pixelColor(2, 2).alpha(), 0) << "the window's corner is clear";
    // More than 200 sun-coloured pixels mark the learned routine's button in the page area.
    EXPECT_GT(pageArea(rows, sun), 200) << "the learned routine's Set up thirdWeek button";

    const QImage empty = shootHome(folder, emptyDatabase(folder), "routines");
    ASSERT_EQ(empty.size(), QSize(880, 700));
    EXPECT_EQ(pageArea(empty, sun), 0) << "nothing learned: no row, no button";
}

TEST(ShotHomeCommand, DrawsTheTimePageOfEachSpan) {
    const test::TempDir folder;
    const std::string db = classesDatabase(folder);
    const QImage today = shootHome(folder, db, "time", "today");
    const QImage week = shootHome(folder, db, "time", "week");
    ASSERT_EQ(today.size(), QSize(880, 700));
    ASSERT_EQ(week.size(), QSize(880, 700));
    EXPECT_NE(today, week) << "the week has its own caption, picker and chart";
}

// The routines page scrolled down, then reloaded twice as after saves elsewhere: the reloads leave
// the picture as it was, and the scroll shows other rows than the top.
TEST(ShotHomeCommand, ScrollsThePageAndReloadsItBeforeThePicture) {
    const test::TempDir folder;
    const std::string db = classesDatabase(folder);
    {
        // The Store lives only inside this block, so it is closed before the shots read the same
        // database.
        Store store(db);
        RoutineEdits made;
        made.added = {test::app("org.gnome.Calculator")};
        for (const char* id : {"made:A", "made:B", "made:C", "made:D", "made:E"}) {
            // Five made routines with the same edits, each saved at thirdWeek turned into seconds.
            store.save(made, id, static_cast<Date>(thirdWeek) / 1000);
        }
    }
    const auto shoot = [&](const std::string& name, const std::string& extra) {
        const std::string state = (folder / (name + ".json")).string();
        // The state file carries db, tz and at instead of flags; extra begins with a comma so it
        // adds keys inside the same object.
        std::ofstream(state) << R"({"db": ")" << db << R"(", "tz": "Europe/Berlin", "at": )" << thirdWeek << extra
                             << "}";
        const std::string out = (folder / (name + ".png")).string();
        const auto result = runProgram(OSTREL_DEV_PATH, {"shot", "home", "--state", state, "--out", out});
        EXPECT_EQ(result.status, 0) << result.err;
        return QImage(QString::fromStdString(out));
    };
    const QImage top = shoot("top", "");
    const QImage scrolled = shoot("scrolled", R"(, "scroll": 300)");
    const QImage reloaded = shoot("reloaded", R"(, "scroll": 300, "reloads": 2)");
    ASSERT_EQ(top.size(), QSize(880, 700));
    EXPECT_NE(scrolled, top);
    // Two reloads after the scroll must give a picture equal pixel for pixel to the scrolled one.
    EXPECT_EQ(reloaded, scrolled) << "a reload keeps the rows and the scroll position";

    const struct {
        const char* key;
        const char* said;
    } bad[] = {{R"(, "scroll": -1)", "\"scroll\""}, {R"(, "reloads": 101)", "\"reloads\""}};
    for (const auto& one : bad) {
        const std::string state = (folder / "bad.json").string();
        std::ofstream(state) << R"({"tab": "routines")" << one.key << "}";
        EXPECT_TRUE(test::refusedInOneLine(
            runProgram(OSTREL_DEV_PATH, {"shot", "home", "--state", state, "--out", (folder / "bad.png").string()}),
            "shot", one.said))
            << one.key;
    }
}

TEST(ShotHomeCommand, ABadTabOrSpanIsOneLineOnStderr) {
    const test::TempDir folder;
    const std::string out = (folder / "home.png").string();
    const struct {
        std::vector<std::string> extra;
        std::string said;
    } cases[] = {{{"--tab", "settings"}, "\"tab\""}, {{"--tab", "time", "--span", "month"}, "\"span\""}};
    for (const auto& [extra, said] : cases) {
        std::vector<std::string> arguments = {"shot", "home", "--out", out};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        EXPECT_TRUE(test::refusedInOneLine(runProgram(OSTREL_DEV_PATH, arguments), "shot", said));
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace
} // namespace ostrel
