// The mascot's developer commands: its placement on given screens as JSON, and its pictures in a
// mood and as a contact sheet of every mood, drawn from a frames folder of the test's own.

#include "support/PetFrames.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include "core/foundation/Json.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using test::runProgram;

// A laptop panel without an identity (main) and a monitor to its right with one.
constexpr const char* mascotScreens = R"([
    {"id": "eDP-1", "name": "Built-in", "frame": {"x": 0, "y": 0, "width": 1440, "height": 900},
     "usableFrame": {"x": 0, "y": 0, "width": 1440, "height": 868}, "builtIn": true, "number": 1},
    {"id": "HDMI-1", "name": "Monitor", "frame": {"x": 1440, "y": 0, "width": 1920, "height": 1080},
     "number": 2, "uuid": "edid-5e1f"}])";

// Writes the two screens into the folder and runs mascot-place on them, followed by any extra
// arguments, then parses stdout as JSON. Each call rewrites screens.json in the same folder, so
// calls within one test share it.
json::Value place(const test::TempDir& folder, const std::vector<std::string>& more) {
    std::vector<std::string> arguments{"mascot-place", "--screens", folder.write("screens.json", mascotScreens)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    const auto result = runProgram(OSTREL_DEV_PATH, arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    return json::parse(result.out);
}

TEST(MascotCommands, PlaceGivesTheDefaultCornerOrTheStoredPlaceAndTheChatBesideIt) {
    const test::TempDir folder;
    const json::Value corner = place(folder, {});
    // With no --place the mascot sits on the built-in panel. The origin's y counts up from the
    // bottom: the window's y, 900 − (12 + 150) = 738, is the same spot counted down from the top
    // for the 150-tall window.
    EXPECT_EQ(corner["origin"], (json::Value{{"x", 1288}, {"y", 12}}));
    EXPECT_EQ(corner["window"], (json::Value{{"x", 1288}, {"y", 900 - 162}, {"width", 128}, {"height", 150}}));
    EXPECT_EQ(corner["stored"], false);
    // The chat frame flips the same way: a frame y of 138 and height of 404 become window y 900 −
    // 138 − 404 = 358, as the next check states.
    EXPECT_EQ(corner["chat"]["frame"], (json::Value{{"x", 1092}, {"y", 138}, {"width", 330}, {"height", 404}}));
    EXPECT_EQ(corner["chat"]["window"]["y"], 900 - 138 - 404);
    EXPECT_EQ(corner["chat"]["trail"], (json::Value{{"x", 260}, {"bubbleBelow", false}}));

    // The stored place names the monitor by its uuid, not its id. Its x of 100 counts from that
    // display's left edge, which gives 1440 + 100 = 1540.
    const json::Value monitor = place(folder, {"--place", R"({"display":"edid-5e1f","x":100,"y":1000})"});
    EXPECT_EQ(monitor["stored"], true);
    // A y of 1000 would push the 150-tall window past the 1080-tall monitor, so it is pulled back
    // to 1080 − 150 = 930.
    EXPECT_EQ(monitor["origin"], (json::Value{{"x", 1540}, {"y", 1080 - 150}})) << "kept inside its display";
    EXPECT_EQ(monitor["chat"]["trail"]["bubbleBelow"], true) << "no room above";

    // A place whose display is gone, or whose numbers are not finite, gives the default corner.
    for (const char* stored : {R"({"display":"edid-0000","x":100,"y":200})", R"({"display":"edid-5e1f","x":1e999,"y":2})",
                               "not json"}) {
        // Every fallback case must still exit 0: an unknown display uuid, an x of 1e999 that no
        // finite double holds, and text that is not JSON.
        SCOPED_TRACE(stored);
        const json::Value gone = place(folder, {"--place", stored});
        // Compared with the first run's origin, so the fallback must match the no-place default
        // exactly.
        EXPECT_EQ(gone["origin"], corner["origin"]);
        EXPECT_EQ(gone["stored"], false);
    }
}

TEST(MascotCommands, ShotsDrawAMoodsFrameAndASheetOfEveryMood) {
    const test::TempDir folder;
    const test::PetFrames art;
    // The manifest gives the pet only two moods, talking with 3 frames and sleep with 2, and the
    // next lines write exactly that many images for each.
    art.manifest(R"({"pets": {"nuvo": {"talking": {"frame_count": 3, "loop": true, "fps": 6},
                                        "sleep": {"frame_count": 2, "loop": true, "fps": 6}}}})");
    art.frames(PetState::talking, 3);
    art.frames(PetState::sleep, 2);
    const std::string artFolder = art.path().string();

    const std::string out = (folder / "mascot.png").string();
    // --frame counts from 1: frame 2 is checked against frameColour(talking, 2), and the refusal
    // cases below reject both 0 and 4.
    const auto mascot =
        runProgram(OSTREL_DEV_PATH, {"shot", "mascot", "--mood", "talking", "--frame", "2", "--art", artFolder, "--out", out});
    ASSERT_EQ(mascot.status, 0) << mascot.err;
    const QImage picture(QString::fromStdString(out));
    ASSERT_EQ(picture.size(), QSize(256, 300)) << "the window's 128 x 150 at twice the size";
    // The frame's disc fills the middle of the sprite's square; a picture stands still.
    EXPECT_EQ(picture.pixelColor(128, 2 * (22 + 64)), test::PetFrames::frameColour(PetState::talking, 2));
    // The corner pixel must be fully transparent, so the shot paints no background outside the
    // sprite.
    EXPECT_EQ(picture.pixelColor(4, 4).alpha(), 0);

    const std::string sheet = (folder / "moods.png").string();
    const auto moods = runProgram(OSTREL_DEV_PATH, {"shot", "moods", "--art", artFolder, "--out", sheet});
    ASSERT_EQ(moods.status, 0) << moods.err;
    const QImage contact(QString::fromStdString(sheet));
    // The sheet is drawn at single size, unlike the mascot shot. It has a 110-pixel column, then
    // three 128-wide cells for talking, the mood with the most frames, and 15 rows of 150 even
    // though the manifest gives art for only two moods.
    EXPECT_EQ(contact.size(), QSize(110 + 3 * 128, 15 * 150)) << "the widest mood's frames, a row for each of 15";
    // talking is the seventh row; its third frame is the last cell.
    EXPECT_EQ(contact.pixelColor(110 + 2 * 128 + 64, 6 * 150 + 22 + 64), test::PetFrames::frameColour(PetState::talking, 3));

    // Held still while the user is away, a waiting mood shows its first frame at the bottom of its
    // bob: the same art, a little lower than the picture that stands at the bob's middle.
    auto lowestOpaqueRow = [](const QImage& image) {
        // Scans only column 128, the horizontal middle of the double-size picture, and keeps the
        // last row whose alpha is over half. It returns -1 if no row qualifies.
        int lowest = -1;
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(128, y).alpha() > 128) lowest = y;
        }
        return lowest;
    };
    const std::string plain = (folder / "sleep.png").string();
    const std::string held = (folder / "sleep-still.png").string();
    // The plain sleep shot, with neither --frame nor --still, is the baseline the held picture is
    // compared against.
    ASSERT_EQ(runProgram(OSTREL_DEV_PATH, {"shot", "mascot", "--mood", "sleep", "--art", artFolder, "--out", plain}).status, 0);
    const auto still =
        runProgram(OSTREL_DEV_PATH, {"shot", "mascot", "--mood", "sleep", "--still", "--art", artFolder, "--out", held});
    ASSERT_EQ(still.status, 0) << still.err;
    const QImage standing(QString::fromStdString(plain));
    const QImage lowered(QString::fromStdString(held));
    // The held picture shows sleep's frame 1 at the same sample point, so it is the first frame,
    // only lowered.
    EXPECT_EQ(lowered.pixelColor(128, 2 * (22 + 64)), test::PetFrames::frameColour(PetState::sleep, 1));
    // Strictly greater: the held art's bottom edge must end further down than the standing one's.
    EXPECT_GT(lowestOpaqueRow(lowered), lowestOpaqueRow(standing));

    // Each case must exit 1 with exactly one stderr line: a mood the manifest lacks, frame 4 past
    // talking's 3, frame 0, --still on talking (refused here, while sleep accepts it), and --still
    // together with an explicit --frame.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--mood", "grumpy"}, {"--mood", "talking", "--frame", "4"}, {"--frame", "0"},
          {"--mood", "talking", "--still"}, {"--mood", "sleep", "--frame", "2", "--still"}}) {
        std::vector<std::string> arguments{"shot", "mascot", "--art", artFolder, "--out", (folder / "x.png").string()};
        arguments.insert(arguments.end(), wrong.begin(), wrong.end());
        const auto result = runProgram(OSTREL_DEV_PATH, arguments);
        // wrong[1] labels the failure, so every case needs at least two entries.
        EXPECT_EQ(result.status, 1) << wrong[1];
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

TEST(MascotCommands, TheChatPanelsBubbleHasItsDotsOnTheMascotsSide) {
    const test::TempDir folder;
    struct Case {
        std::string state;
        int dotX;
        int dotY; // the larger dot's centre: 38 % of the way from just inside the bubble's edge,
                  // 55 % of the way from its centre line to the trail, to the panel's edge there
    };
    const std::vector<Case> cases = {
        {"{}", 233, 361},                                    // (217.25, 334) towards (260, 404)
        {R"({"below": true, "trailX": 70})", 97, 43},        // (112.75, 70) towards (70, 0)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const std::string out = (folder / "chat.png").string();
        const auto result =
            runProgram(OSTREL_DEV_PATH, {"shot", "chat-panel", "--out", out, "--state", folder.write("chat.json", c.state)});
        ASSERT_EQ(result.status, 0) << result.err;
        const QImage panel(QString::fromStdString(out));
        // The panel shot is single size: 330 × 404, the same as the chat frame mascot-place
        // reports.
        ASSERT_EQ(panel.size(), QSize(330, 404));
        // (165, 202) is the panel's centre, which lies inside the bubble in both cases.
        EXPECT_EQ(panel.pixelColor(165, 202), QColor(Qt::white)) << "the bubble";
        const QColor dot = panel.pixelColor(c.dotX, c.dotY);
        EXPECT_EQ(dot.alpha(), 255) << "the larger dot";
        EXPECT_GT(dot.lightness(), 230) << "the larger dot's pale cloud";
        // 40 pixels to the right must be fully clear, so the sampled point is a small dot and not
        // part of the bubble.
        EXPECT_EQ(panel.pixelColor(c.dotX + 40, c.dotY).alpha(), 0) << "clear beside the dot";
    }
    // A trailX of 20 is refused, while the 70 above was drawn.
    const auto wrong = runProgram(OSTREL_DEV_PATH, {"shot", "chat-panel", "--out", (folder / "x.png").string(), "--state",
                                                    folder.write("wrong.json", R"({"trailX": 20})")});
    EXPECT_EQ(wrong.status, 1);
}

TEST(MascotCommands, TheChatShotDrawsEachSampleStateAndRefusesABrokenOneInOneLine) {
    const test::TempDir folder;
    // Every file in the samples' chat folder is drawn; none is skipped by name.
    const std::filesystem::path samples = std::filesystem::path(OSTREL_DEV_SAMPLES) / "chat";
    int drawn = 0;
    for (const auto& entry : std::filesystem::directory_iterator(samples)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string out = (folder / "chat.png").string();
        const auto result = runProgram(OSTREL_DEV_PATH, {"shot", "chat", "--out", out, "--state", entry.path().string()});
        ASSERT_EQ(result.status, 0) << result.err;
        const QImage panel(QString::fromStdString(out));
        // 660 × 808 is the chat-panel shot's 330 × 404 doubled.
        ASSERT_EQ(panel.size(), QSize(660, 808)) << "the panel at twice its size";
        EXPECT_EQ(panel.pixelColor(330, 560).alpha(), 255) << "the bubble under the text field";
        EXPECT_EQ(panel.pixelColor(2, 2).alpha(), 0) << "clear around the cloud";
        ++drawn;
    }
    // At least 16 drawn, so an emptied or partly missing samples folder fails here rather than
    // passing with no iterations.
    EXPECT_GE(drawn, 16) << "a picture of every state";

    // Each case is well-formed JSON that the chat shot must still refuse. Among them are a string
    // where a boolean fits, an unknown chip kind and a trailX of 300.
    const std::vector<std::string> broken = {
        R"({"codex": "asleep"})",
        R"({"lines": [{"who": "them", "text": "hi"}]})",
        R"({"lines": [{"text": "hi"}], "confirming": 1})",
        R"({"chips": [{"label": "Go", "kind": "teleport"}]})",
        R"({"lines": [{"text": "hi", "draft": {"added": ["nonsense"]}}]})",
        R"({"trailX": 300})",
        R"({"thinking": "yes"})",
    };
    for (const std::string& state : broken) {
        SCOPED_TRACE(state);
        const auto result = runProgram(OSTREL_DEV_PATH, {"shot", "chat", "--out", (folder / "x.png").string(), "--state",
                                                         folder.write("broken.json", state)});
        EXPECT_EQ(result.status, 1);
        // One newline: the refusal is a single line, not a usage dump or a trace.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

} // namespace
} // namespace ostrel
