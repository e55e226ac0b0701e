/*
 * Checks PrivateFolder::sweep, which removes leftover folders in a parent directory. It removes
 * only folders named with one of ownPrefixes followed by an upper-case UUID. It leaves plain
 * files, links (and their targets), other users' folders and a folder a live PrivateFolder holds.
 * One entry is built per case, then a sweep must remove exactly the three matching folders, and a
 * second sweep must remove none.
 */
#include "platform/PrivateFolder.hpp"

#include "support/TempDir.hpp"

#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// An upper-case UUID; the lower-case case shows that case matters for a match.
constexpr const char* uuid = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";

// A folder with a file in it, as a request left it.
void leftFolder(const fs::path& path) {
    fs::create_directories(path);
    std::ofstream(path / "answer.json") << "{}";
}

TEST(PrivateFolderTest, ASweepRemovesOnlyOurOwnUnheldFoldersAndNeverFollowsALink) {
    test::TempDir temporary;
    const fs::path parent = temporary.path() / "tmp";
    fs::create_directories(parent);
    const fs::path elsewhere = temporary.path() / "elsewhere";
    leftFolder(elsewhere);

    struct Case {
        const char* name;
        std::string entry;
        bool swept;
    };
    const Case cases[] = {
        {"a request left by a killed run", std::string("ostrel-nuvo-") + uuid, true},
        {"a hand-off left by a killed run", std::string("ostrel-handoff-") + uuid, true},
        {"a screenshot left by a killed run", std::string("ostrel-shot-") + uuid, true},
        {"another program's folder", std::string("other-") + uuid, false},
        {"our prefix without a UUID", "ostrel-nuvo-notes", false},
        {"a lower-case UUID", std::string("ostrel-nuvo-") + "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9", false},
        {"a link to a folder", std::string("ostrel-shot-") + "11111111-2222-4333-8444-555555555555", false},
        {"a plain file", std::string("ostrel-nuvo-") + "11111111-2222-4333-8444-555555555555", false},
        {"another user's folder", std::string("ostrel-handoff-") + "11111111-2222-4333-8444-555555555555", false},
    };
    // Only root can give a folder to another user.
    const auto made = [](const Case& item) { return std::string(item.name) != "another user's folder" || ::getuid() == 0; };
    for (const Case& item : cases) {
        if (!made(item)) {
            continue;
        }
        const fs::path path = parent / item.entry;
        const std::string name = item.name;
        if (name == "a link to a folder") {
            // The link points at a real folder holding a file, so a sweep that followed it would
            // delete that file.
            fs::create_directory_symlink(elsewhere, path);
        } else if (name == "a plain file") {
            std::ofstream(path) << "x";
        } else {
            leftFolder(path);
        }
        if (name == "another user's folder") {
            ASSERT_EQ(::chown(path.c_str(), 4242, ::getgid()), 0);
        }
    }
    // A folder in use by a live run, made as every request makes its folder.
    const PrivateFolder live(parent, "ostrel-nuvo-");
    std::ofstream(live / "answer.json") << "{}";

    // Three: the request, hand-off and screenshot folders. The live folder matches a prefix but is
    // held, so it stays.
    EXPECT_EQ(PrivateFolder::sweep(parent, PrivateFolder::ownPrefixes()), 3u);
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        if (!made(item)) {
            continue;
        }
        // symlink_status looks at the entry itself, so a kept link counts as present even if its
        // target were gone.
        EXPECT_EQ(fs::exists(fs::symlink_status(parent / item.entry)), !item.swept);
    }
    EXPECT_TRUE(fs::exists(live / "answer.json"));
    EXPECT_TRUE(fs::exists(elsewhere / "answer.json")) << "a link's target is never touched";
    // Nothing left to sweep; the live folder still goes with its owner.
    EXPECT_EQ(PrivateFolder::sweep(parent, PrivateFolder::ownPrefixes()), 0u);
}

} // namespace
} // namespace ostrel
