/*
 * Tests the app search the editor uses. `matches` decides whether one app name holds every word of
 * a query. `byName` sorts installed apps. `filter` takes that sorted list and keeps the apps whose
 * names match a query. The tables fix how names are folded: case and combining marks are ignored,
 * a decomposed accent equals its composed form, and ß compares as ss. A letter such as ø, which is
 * not a base letter with a mark, stays distinct.
 */
#include "app/editor/AppSearch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

// Each row holds a name, a query and the expected answer. The query splits on spaces, so empty and
// all-space queries match every name. A typed word may sit inside a longer word of the name, and
// words may come in any order.
TEST(AppSearchTest, ANameMatchesWhenItHoldsEveryTypedWordWhateverCaseAndAccents) {
    const struct {
        const char* name;
        const char* query;
        bool matches;
    } cases[] = {
        {"LibreOffice Calc", "", true},
        {"LibreOffice Calc", "   ", true},
        {"LibreOffice Calc", "calc", true},
        {"LibreOffice Calc", "CALC", true},
        {"LibreOffice Calc", "calc libre", true},   // any order
        {"LibreOffice Calc", " office  ", true},    // inside a word, spaces around
        {"LibreOffice Calc", "calc writer", false}, // every word must be there
        {"LibreOffice Calc", "calculator", false},
        {"\u00C9diteur de texte", "editeur", true}, // accents on the name
        {"Editeur de texte", "\u00E9diteur", true}, // accents typed
        {"E\u0301diteur", "\u00C9DITEUR", true},    // decomposed against composed
        {"Stra\u00DFenbahn", "strassen", true},     // ß as ss
        {"Z\u00FCrich Maps", "zurich", true},
        {"\u00D8resund", "oresund", false},         // ø is not o with a mark
        {"Terminal", "xterm", false},
    };
    for (const auto& one : cases) {
        // The table has no case names of its own, so the streamed name and query identify a
        // failing row.
        EXPECT_EQ(AppSearch::matches(one.name, one.query), one.matches) << one.name << " / " << one.query;
    }
}

// Keeps only the display names, so the expectations compare names and their order. Bundle ids are
// checked separately.
std::vector<std::string> names(const std::vector<InstalledApps::App>& apps) {
    std::vector<std::string> result;
    for (const InstalledApps::App& app : apps) {
        result.push_back(app.name);
    }
    return result;
}

TEST(AppSearchTest, TheListReadsAlphabeticallyAndNamesBeginningWithTheWordComeFirst) {
    const std::vector<InstalledApps::App> installed = {
        {"calculator", "org.example.calculator"}, {"Zoom", "us.zoom.Zoom"},
        {"LibreOffice Calc", "libreoffice-calc"}, {"\u00C9cran", "org.example.Ecran"},
        {"Calendar", "org.gnome.Calendar"},       {"Calc", "org.kde.calc"},
        {"Calendar", "org.kde.calendar"},         {"Notecalc", "org.example.notecalc"},
    };
    // Sorting ignores case and accents. "calculator" falls between "Calc" and "Calendar", because
    // the shorter prefix sorts first. The É name sorts as an E, after Calendar and before the L
    // name.
    const auto sorted = AppSearch::byName(installed);
    EXPECT_EQ(names(sorted), (std::vector<std::string>{"Calc", "calculator", "Calendar", "Calendar", "\u00C9cran",
                                                       "LibreOffice Calc", "Notecalc", "Zoom"}));
    // The two Calendar apps tie on name, so their bundle ids decide the order: the id starting
    // org.gnome comes before the one starting org.kde.
    EXPECT_EQ(sorted[2].bundleID, "org.gnome.Calendar") << "equal names by id";

    // Each expected list keeps the order of the sorted input. "cal" keeps both Calendar entries,
    // so equal names are not merged. "CALC office" needs both words and leaves one app. A query
    // that matches nothing gives an empty list.
    const struct {
        const char* query;
        std::vector<std::string> names;
    } cases[] = {
        {"", {"Calc", "calculator", "Calendar", "Calendar", "\u00C9cran", "LibreOffice Calc", "Notecalc", "Zoom"}},
        {"calc", {"Calc", "calculator", "LibreOffice Calc", "Notecalc"}},
        {"CALC office", {"LibreOffice Calc"}},
        {"ecr", {"\u00C9cran"}},
        {"cal", {"Calc", "calculator", "Calendar", "Calendar", "LibreOffice Calc", "Notecalc"}},
        {"photoshop", {}},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(names(AppSearch::filter(sorted, one.query)), one.names) << one.query;
    }
}

} // namespace
} // namespace ostrel
