/*
 * Checks that IconThemeFiles finds every file of one icon name across two search folders, theme by
 * theme: the asked themes, then what they inherit, then hicolor. Each theme's index.theme is read
 * from whichever search folder holds it, but its icon folders are looked for in every search
 * folder, user first. Each hit gives its path, its format from the extension, its size as Size
 * times Scale, and a number counting the theme in search order. IconThemeFiles::find and a Listing
 * built once must give the same files in the same order.
 */
#include "platform/linux/xdg/IconThemeFiles.hpp"

#include "support/TempDir.hpp"

#include <filesystem>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using File = IconThemeFiles::File;

// Two search folders: the user's, with a theme of its own that inherits another (which inherits
// it back) and a hicolor folder of its own; the system's, with hicolor's index and most files.
class IconThemeFilesTest : public ::testing::Test {
protected:
    // Pebble and Stone inherit each other, so the search has to stop at a theme it has already
    // visited.
    void SetUp() override {
        put("user/Pebble/index.theme", "[Icon Theme]\nName=Pebble\nInherits=Stone, hicolor\n"
                                              "Directories=32x32/apps,scalable/apps,broken/apps\n\n"
                                              "[32x32/apps]\nSize=32\nType=Fixed\n\n"
                                              "[scalable/apps]\nSize=48\nType=Scalable\n\n"
                                              "[broken/apps]\nSize=nope\n");
        put("user/Pebble/32x32/apps/calc.png", "png");
        // Size=nope makes broken/apps unusable, so this calc.png never shows up in the results.
        put("user/Pebble/broken/apps/calc.png", "png");
        // The "# a comment" line and the Inherits cycle back to Pebble must both be read without
        // an error.
        put("system/Stone/index.theme", "[Icon Theme]\nInherits=Pebble\nDirectories=24x24@2/apps\n"
                                               "# a comment\n[24x24@2/apps]\nSize=24\nScale=2\n");
        put("system/Stone/24x24@2/apps/calc.png", "png");
        // Folders under ScaledDirectories are searched like those under Directories: 16x16@2 with
        // Scale=2 gives size 32.
        put("system/hicolor/index.theme",
                   "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps,scalable/apps\nScaledDirectories=16x16@2/apps\n\n"
                   "[48x48/apps]\nSize=48\nType=Threshold\n\n[scalable/apps]\nSize=128\nMinSize=1\nMaxSize=256\n"
                   "Type=Scalable\n\n[16x16@2/apps]\nSize=16\nScale=2\n");
        put("system/hicolor/scalable/apps/calc.svg", "svg");
        put("system/hicolor/48x48/apps/calc.png", "png");
        // Every extension the search knows is returned, here png and xpm side by side in one
        // folder.
        put("system/hicolor/48x48/apps/calc.xpm", "xpm");
        put("system/hicolor/16x16@2/apps/calc.png", "png");
        // hicolor's folders in the user's search folder count, under the system's index.
        put("user/hicolor/48x48/apps/calc.png", "png");
        // A file with a different name in the same folder must not match calc.
        put("system/hicolor/48x48/apps/other.png", "png");
        // A directory named like an icon file is not a file and must not count.
        fs::create_directories(temp / "system/hicolor/48x48/apps/folder.png");
    }

    // Makes the parent folders first, then writes the content.
    void put(const std::string& name, const std::string& content) const {
        fs::create_directories((temp / name).parent_path());
        temp.write(name, content);
    }

    // User before system, which is why the user's hicolor file comes before the system's.
    std::vector<fs::path> folders() const { return {temp / "user", temp / "system"}; }

    test::TempDir temp;
};

TEST_F(IconThemeFilesTest, FindsEveryFileOfANameThemeByThemeWithItsSize) {
    // Order: Pebble (0), then Stone (1), then hicolor (2). Stone's 24x24@2 folder with Size=24 and
    // Scale=2 gives 48. Within hicolor the files come by folder in Directories order, then
    // ScaledDirectories.
    const std::vector<File> expected = {
        {temp / "user/Pebble/32x32/apps/calc.png", File::Format::png, 32, 0},
        {temp / "system/Stone/24x24@2/apps/calc.png", File::Format::png, 48, 1},
        {temp / "user/hicolor/48x48/apps/calc.png", File::Format::png, 48, 2},
        {temp / "system/hicolor/48x48/apps/calc.png", File::Format::png, 48, 2},
        {temp / "system/hicolor/48x48/apps/calc.xpm", File::Format::xpm, 48, 2},
        {temp / "system/hicolor/scalable/apps/calc.svg", File::Format::svg, 128, 2},
        {temp / "system/hicolor/16x16@2/apps/calc.png", File::Format::png, 32, 2},
    };
    EXPECT_EQ(IconThemeFiles::find(folders(), {"Pebble"}, "calc"), expected);
    EXPECT_EQ(IconThemeFiles::Listing(folders(), {"Pebble"}).find("calc"), expected);
}

// With no usable theme only hicolor's five calc files are found: user png, system png, xpm, svg
// and the 16x16@2 png. Putting hicolor first with Pebble gives all seven, with no duplicates.
TEST_F(IconThemeFilesTest, WhatIsNotAThemeOrAFileAddsNothing) {
    const struct {
        const char* name;
        std::vector<std::string> themes;
        std::string icon;
        std::size_t count;
    } cases[] = {
        {"no theme asked: hicolor alone", {}, "calc", 5},
        {"an unknown theme", {"Granite"}, "calc", 5},
        {"a theme named as a path", {"../system/Stone"}, "calc", 5},
        {"hicolor asked first is still searched once", {"hicolor", "Pebble"}, "calc", 7},
        {"an icon nowhere", {"Pebble"}, "missing", 0},
        {"an icon named as a path", {"Pebble"}, "../apps/calc", 0},
        {"an empty name", {"Pebble"}, "", 0},
        {"a folder with an icon's name", {}, "folder", 0},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        EXPECT_EQ(IconThemeFiles::find(folders(), one.themes, one.icon).size(), one.count);
        // Listed once for many names: the same files.
        EXPECT_EQ(IconThemeFiles::Listing(folders(), one.themes).find(one.icon),
                  IconThemeFiles::find(folders(), one.themes, one.icon));
    }
    // A search folder that does not exist gives no files and no error.
    EXPECT_TRUE(IconThemeFiles::find({temp / "nowhere"}, {"Pebble"}, "calc").empty());
    EXPECT_TRUE(IconThemeFiles::Listing({temp / "nowhere"}, {"Pebble"}).find("calc").empty());
}

} // namespace
} // namespace ostrel
