// `ostrel-dev settings-window` and `ostrel-dev shot settings`: the rows of a page as JSON lines,
// a script's steps with what each changed and caused, and the page drawn offscreen.

#include "core/foundation/Json.hpp"
#include "platform/sim/MachineState.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using test::runProgram;

// Fixture that writes the simulated machine from MachineState::withOwnApp to machine.json in a
// fresh temporary directory before every test, so each run of the command starts from the same
// machine.
class SettingsWindowCommandTest : public ::testing::Test {
protected:
    SettingsWindowCommandTest() {
        std::ofstream(dir / "machine.json") << MachineState::withOwnApp().toJSON().dump();
    }

    // Writes a script or state file into the fixture's directory and returns its path for use as a
    // command argument.
    std::string file(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }

    // Runs settings-window with the machine file and a config folder, expects exit 0, and parses
    // each stdout line as one JSON value: first the page's rows, then one line per script step.
    std::vector<json::Value> run(std::vector<std::string> extra) {
        std::vector<std::string> arguments{"settings-window", "--machine", (dir / "machine.json").string(), "--config",
                                           (dir / "config").string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto result = runProgram(OSTREL_DEV_PATH, arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        std::vector<json::Value> lines;
        std::istringstream out(result.out);
        for (std::string line; std::getline(out, line);) {
            lines.push_back(json::parse(line));
        }
        return lines;
    }

    test::TempDir dir;
};

std::vector<std::string> titles(const std::vector<json::Value>& lines) {
    std::vector<std::string> out;
    for (const json::Value& line : lines) {
        // Only row lines carry "kind", so step lines are skipped; a row without a title is named
        // by its label in brackets, for example "[Sign out of Google]".
        if (line.contains("kind")) out.push_back(line.value("title", "[" + line.value("label", "") + "]"));
    }
    return out;
}

TEST_F(SettingsWindowCommandTest, PrintsThePageThenEachStepWithWhatItChangedAndCaused) {
    const std::string script = file("steps.jsonl",
                                    "{\"toggle\": \"Open at login\"}\n"
                                    "{\"toggle\": \"Show Nuvo\"}\n"
                                    "{\"toggle\": \"Pause setups for today\"}\n"
                                    "{\"jumpClock\": 43200}\n"
                                    "{\"toggle\": \"Updates\"}\n");
    const auto lines = run({"--section", "General", "--script", script});
    ASSERT_EQ(lines.size(), 10U);
    EXPECT_EQ(titles(lines), (std::vector<std::string>{"Open at login", "Show Nuvo", "Talk to Nuvo with ChatGPT",
                                                       "Pause setups for today", "Updates"}));
    EXPECT_EQ(lines[0]["control"], "toggle");
    EXPECT_EQ(lines[0]["on"], false);
    EXPECT_EQ(lines[4]["detail"], "To update, install a newer Ostrel package, or let your package manager do it if you "
                                  "added a repository that has Ostrel. You're on 1.2.3.");

    // A step line tells whether the step acted ("done"), what it caused outside the page
    // ("effects") and which rows changed, each with its new state.
    const json::Value& login = lines[5];
    EXPECT_EQ(login["done"], true);
    EXPECT_EQ(login["effects"], json::Value::array({"autostart enabled"}));
    ASSERT_EQ(login["changed"].size(), 1U);
    EXPECT_EQ(login["changed"][0]["on"], true);

    // Switching Show Nuvo on stores nuvoHidden as true and also asks the window to show or hide
    // Nuvo, in that order.
    EXPECT_EQ(lines[6]["effects"], json::Value::array({"preference nuvoHidden = true", "window nuvoShowOrHide"}));
    // Noon in Berlin: paused until the coming midnight, 12 hours on.
    EXPECT_EQ(lines[7]["effects"], json::Value::array({"preference pausedUntil = {\"$date\":1757973600.0}"}));
    EXPECT_EQ(lines[7]["changed"][0]["on"], true);
    EXPECT_EQ(lines[8]["changed"][0]["on"], false) << "the pause is over at midnight";
    // Toggling a row without a switch is not an error: the step reports done false and no effects.
    EXPECT_EQ(lines[9]["done"], false) << "Updates has no switch";
    EXPECT_EQ(lines[9]["effects"], json::Value::array());
}

TEST_F(SettingsWindowCommandTest, SignOutHappensOnlyWhenTheQuestionIsAnsweredYes) {
    const std::string state = file("state.json", R"({"googleSignedIn": true, "calendarSource": "google"})");
    const std::string script = file("steps.jsonl",
                                    "{\"confirm\": \"no\"}\n"
                                    "{\"press\": \"Sign out of Google\"}\n"
                                    "{\"confirm\": \"yes\"}\n"
                                    "{\"press\": \"Sign out of Google\"}\n");
    // The state file starts signed in with Google as the calendar source; each confirm step sets
    // the answer that the next press receives.
    const auto lines = run({"--section", "Calendar", "--state", state, "--script", script});
    // Four rows on the Calendar page plus four steps, with the sign-out button as the last row.
    ASSERT_EQ(lines.size(), 4U + 4U);
    EXPECT_EQ(titles(lines).back(), "[Sign out of Google]");
    // Pressing after "no" records the question and its answer but changes no row.
    EXPECT_EQ(lines[5]["effects"], json::Value::array({"confirmSignOut no"}));
    EXPECT_EQ(lines[5]["changed"], json::Value::array()) << "Cancel changes nothing";
    // After "yes" the calendar source becomes apple as the first effect, sign-out follows, and the
    // sign-out button is listed among the rows gone.
    const json::Value& signedOut = lines[7];
    EXPECT_EQ(signedOut["effects"][0], "preference calendarSource = \"apple\"");
    const std::string effects = signedOut["effects"].dump();
    EXPECT_NE(effects.find("confirmSignOut yes"), std::string::npos) << effects;
    EXPECT_NE(effects.find("signed out of Google"), std::string::npos) << effects;
    EXPECT_EQ(signedOut["gone"].back()["label"], "Sign out of Google");
}

TEST_F(SettingsWindowCommandTest, WrongSectionsAndStepsAreOneLineOnStandardError) {
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    const std::string bad = file("bad.jsonl", "{\"toggle\": \"Show Nuvo\"}\n{\"wave\": 1}\n");
    // Section names must match exactly, so "your data" is refused just like "data"; an unknown
    // step is reported with its script line number.
    const Case cases[] = {
        {{"--section", "data"}, "--section is General, Calendar, Permissions, Your data or About, not data"},
        {{"--section", "your data"}, "not your data"},
        {{"--script", bad}, "line 2: unknown step \"wave\""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"settings-window", "--machine", (dir / "machine.json").string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto result = runProgram(OSTREL_DEV_PATH, arguments);
        EXPECT_EQ(result.status, 1) << c.says;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        // The whole script is checked before anything plays, so even the valid first line of
        // bad.jsonl prints nothing.
        EXPECT_EQ(result.out, "") << "nothing played before the mistake was found";
    }
}

TEST_F(SettingsWindowCommandTest, ShotDrawsThePageWithItsSectionSelectedInTheRail) {
    struct Case {
        const char* section;
        int railY; // the middle of the section's button in the rail
    };
    const Case cases[] = {{"General", 253}, {"Your data", 367}, {"About", 405}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        const std::string out = (dir / (std::string(c.section) + ".png")).string();
        const auto result = runProgram(OSTREL_DEV_PATH, {"shot", "settings", "--section", c.section, "--out", out});
        ASSERT_EQ(result.status, 0) << result.err;
        const QImage image(QString::fromStdString(out));
        ASSERT_EQ(image.size(), QSize(760, 620));
        // The selected capsule is the sky's button blue, the others lie on the pale card.
        for (const Case& other : cases) {
            const QColor pixel = image.pixelColor(100, other.railY);
            const bool blue = std::abs(pixel.red() - 46) < 12 && std::abs(pixel.green() - 107) < 12 &&
                              std::abs(pixel.blue() - 217) < 12;
            EXPECT_EQ(blue, other.railY == c.railY) << other.section;
        }
    }
    // Section names are case sensitive here too; the message names the "section" key.
    const auto wrong = runProgram(OSTREL_DEV_PATH, {"shot", "settings", "--section", "about", "--out",
                                                    (dir / "x.png").string()});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("\"section\""), std::string::npos) << wrong.err;
    // --section belongs to the settings shot only; the home shot refuses it.
    const auto notHere = runProgram(OSTREL_DEV_PATH, {"shot", "home", "--section", "About", "--out",
                                                      (dir / "y.png").string()});
    EXPECT_EQ(notHere.status, 1);
    EXPECT_NE(notHere.err.find("--section is not for the home window"), std::string::npos) << notHere.err;
}

} // namespace
} // namespace ostrel
