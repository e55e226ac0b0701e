// Which apps a routine's documents were shown in, read back from the window rows of a real store.

#include "app/autopilot/DocumentApps.hpp"

#include "core/observations/Signal.hpp"
#include "core/observations/SignalObservation.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

constexpr std::int64_t oneDay = 86'400'000;
constexpr std::int64_t readAt = 1'760'000'000'000;
const std::string notesTxt = "/home/student/notes.txt";

std::string windowRow(const std::string& appID, const std::string& path) {
    return R"({"bundleID":")" + appID + R"(","document":")" + path + R"("})";
}

class DocumentAppsTest : public ::testing::Test {
protected:
    void add(std::int64_t ts, const Signal& signal, const std::string& payload) {
        const SignalObservation row(ts, signal, payload);
        store.append(std::span(&row, 1));
    }

    test::TempDir dir;
    Store store{dir.path() / "quev.sqlite"};
};

TEST_F(DocumentAppsTest, TheAppsADocumentWasShownInComeTheOneSeenLastFirst) {
    constexpr std::int64_t hour = 3'600'000;
    add(readAt - 20 * hour, Signal::windowFocus, windowRow("org.xfce.mousepad", notesTxt));
    add(readAt - 10 * hour, Signal::windowOpen, windowRow("libreoffice-writer", notesTxt));
    add(readAt - 1'000, Signal::windowFrame, windowRow("org.xfce.mousepad", notesTxt));
    // What says nothing of the documents asked for: another document, a window without one, a
    // row of another kind naming it, a damaged row, and a row at the moment read up to.
    add(readAt - 500, Signal::windowFocus, windowRow("org.gnome.Evince", "/home/student/lecture.pdf"));
    add(readAt - 400, Signal::windowFocus, R"({"bundleID":"org.gnome.Calculator"})");
    add(readAt - 300, Signal::appActivate, windowRow("org.example.Other", notesTxt));
    add(readAt - 200, Signal::windowFocus, R"({"bundleID":"org.example.Broken","document":)");
    add(readAt, Signal::windowFocus, windowRow("org.example.Later", notesTxt));

    const DocumentApps::Shown shown =
        DocumentApps::read(store, {notesTxt, "/home/student/never.txt"}, {}, readAt);
    EXPECT_EQ(shown, (DocumentApps::Shown{{notesTxt, {"org.xfce.mousepad", "libreoffice-writer"}}}));
}

// A document shown in the routine's own app long ago and in another app since: the history is read
// back far enough to find the routine's app.
TEST_F(DocumentAppsTest, TheHistoryIsReadBackUntilTheRoutinesOwnAppIsFound) {
    add(readAt - 60 * oneDay, Signal::windowFocus, windowRow("org.xfce.mousepad", notesTxt));
    add(readAt - 2 * oneDay, Signal::windowFocus, windowRow("org.gnome.TextEditor", notesTxt));

    EXPECT_EQ(DocumentApps::read(store, {notesTxt}, {"org.xfce.mousepad"}, readAt),
              (DocumentApps::Shown{{notesTxt, {"org.gnome.TextEditor", "org.xfce.mousepad"}}}));
}

// Paths compare as Unicode text: the store may hold a name composed where the item has it decomposed.
TEST_F(DocumentAppsTest, PathsCompareAsUnicodeText) {
    const std::string composed = "/home/student/\xC3\x9C" "bung.txt";   // Ü
    const std::string decomposed = "/home/student/U\xCC\x88" "bung.txt"; // U + combining diaeresis
    add(readAt - oneDay, Signal::windowFocus, windowRow("org.xfce.mousepad", composed));

    const DocumentApps::Shown shown = DocumentApps::read(store, {decomposed}, {}, readAt);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.begin()->second, std::vector<std::string>{"org.xfce.mousepad"});
    EXPECT_TRUE(shown.contains(decomposed));
}

} // namespace
} // namespace ostrel
