// The freedesktop trash: items keep distinct names, their info file says where they came from and
// when, and a failure leaves the item where it was.

#include "platform/linux/xdg/DesktopTrash.hpp"

#include "support/FolderSnapshot.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/TempDir.hpp"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

std::string trashFileText(const fs::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// put moves the item into files and writes an info file named after its name there plus
// .trashinfo. A second item of the same name gets .2. The date comes from the seconds given, so
// 86'399.9 is cut to 23:59:59 on the first day, not rounded into the next.
TEST(DesktopTrashTest, ItemsOfOneNameGetNumberedNamesAndTheirOrigin) {
    // The deletion date is local time: pinned here for the exact text.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const test::TempDir root;
    const DesktopTrash trash(root / "Trash");
    const fs::path first = root / "Apps/My Ostrel";
    const fs::path second = root / "Other/My Ostrel";
    fs::create_directories(first);
    fs::create_directories(second);
    std::ofstream(first / "mark") << "first";

    EXPECT_EQ(trash.put(first, first, 0), root / "Trash/files/My Ostrel");
    EXPECT_EQ(trash.put(second, second, 86'399.9), root / "Trash/files/My Ostrel.2");

    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(trashFileText(root / "Trash/files/My Ostrel/mark"), "first");
    // The expected text uses the root's path unchanged, so these checks rely on that path holding
    // no byte that needs escaping.
    const std::string escaped = root.path().string();
    EXPECT_EQ(trashFileText(root / "Trash/info/My Ostrel.trashinfo"),
              "[Trash Info]\nPath=" + escaped + "/Apps/My%20Ostrel\nDeletionDate=1970-01-01T00:00:00\n");
    EXPECT_EQ(trashFileText(root / "Trash/info/My Ostrel.2.trashinfo"),
              "[Trash Info]\nPath=" + escaped + "/Other/My%20Ostrel\nDeletionDate=1970-01-01T23:59:59\n");
}

TEST(DesktopTrashTest, InfoEscapesEveryByteOutsideThePlainSet) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // é is two UTF-8 bytes, each escaped in upper-case hex. Space, %, # and ? are escaped, while
    // letters, digits, /, _, -, . and ~ stay as they are.
    EXPECT_EQ(DesktopTrash::infoText("/home/é/a b%c#?/x_y-z.~", 0),
              "[Trash Info]\nPath=/home/%C3%A9/a%20b%25c%23%3F/x_y-z.~\nDeletionDate=1970-01-01T00:00:00\n");
}

TEST(DesktopTrashTest, AFailedPutLeavesTheItemAndNoInfo) {
    const test::TempDir root;
    fs::create_directories(root / "item/inner");
    std::ofstream(root / "item/inner/file") << "kept";
    // The files folder is taken by a file: the item cannot go in.
    fs::create_directories(root / "Trash/info");
    root.write("Trash/files", "in the way");
    // The snapshots before and after must match: the item is not moved and the info folder gains
    // no file.
    const auto before = test::folderSnapshot(root.path());
    EXPECT_THROW(DesktopTrash(root / "Trash").put(root / "item", root / "item", 0), TrashError);
    EXPECT_EQ(test::folderSnapshot(root.path()), before);
    // A source that does not exist is refused with the same error.
    EXPECT_THROW(DesktopTrash(root / "Trash").put(root / "missing", root / "missing", 0), TrashError);
}

// XDG_DATA_HOME is used only when it is absolute. An empty, relative or missing one falls back to
// .local/share under HOME, and Trash is added to either.
TEST(DesktopTrashTest, UserFolderFollowsTheDataHome) {
    struct Case {
        std::map<std::string, std::string> environment;
        const char* expected;
    };
    const Case cases[] = {
        {{{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "/data/ada"}}, "/data/ada/Trash"},
        {{{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "relative"}}, "/home/ada/.local/share/Trash"},
        {{{"HOME", "/home/ada"}, {"XDG_DATA_HOME", ""}}, "/home/ada/.local/share/Trash"},
        {{{"HOME", "/home/ada"}}, "/home/ada/.local/share/Trash"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopTrash::userFolder(test::environmentOf(c.environment)), fs::path(c.expected));
    }
}

} // namespace
} // namespace ostrel
