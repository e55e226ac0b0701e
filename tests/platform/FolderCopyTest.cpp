// Copying a release folder: what is kept (permission bits, links as links, read-only folders),
// what is refused, and the check that tells a copy from a different folder.

#include "platform/FolderCopy.hpp"

#include "support/FolderSnapshot.hpp"
#include "support/TempDir.hpp"

#include <functional>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr auto noCopyDeadline = FolderCopy::Deadline::max();

// Writes a file below root, making its folders.
void writeCopyFile(const test::TempDir& root, const std::string& name, const std::string& text) {
    fs::create_directories((root / name).parent_path());
    root.write(name, text);
}

void makeCopySource(const test::TempDir& root) {
    writeCopyFile(root, "from/bin/ostrel", "#!/bin/sh\n");
    fs::permissions(root / "from/bin/ostrel", fs::perms(0755));
    writeCopyFile(root, "from/share/ostrel/page.html", "<p>hello</p>");
    writeCopyFile(root, "outside", "not part of the release");
    fs::create_symlink("../outside", root / "from/share/link-out");
    fs::create_directories(root / "from/locked");
    writeCopyFile(root, "from/locked/readme", "read only");
    fs::permissions(root / "from/locked", fs::perms(0555));
}

TEST(FolderCopyTest, CopyKeepsBitsLinksAndReadOnlyFolders) {
    const test::TempDir root;
    makeCopySource(root);
    FolderCopy::copy(root / "from", root / "to", noCopyDeadline);
    EXPECT_EQ(test::folderSnapshot(root / "to"), test::folderSnapshot(root / "from"));
    EXPECT_TRUE(fs::is_symlink(root / "to/share/link-out")) << "a link stays a link, never its target's content";
    EXPECT_NO_THROW(FolderCopy::checkSame(root / "from", root / "to"));
    fs::permissions(root / "from/locked", fs::perms(0755));
    fs::permissions(root / "to/locked", fs::perms(0755));
}

TEST(FolderCopyTest, CopyRefusesWhatIsNoFileAndAnExistingDestination) {
    const test::TempDir root;
    writeCopyFile(root, "from/a", "a");
    ASSERT_EQ(::mkfifo((root / "from/pipe").c_str(), 0644), 0);
    EXPECT_THROW(FolderCopy::copy(root / "from", root / "to", noCopyDeadline), FolderCopyError);
    fs::remove(root / "from/pipe");
    fs::create_directories(root / "taken");
    EXPECT_THROW(FolderCopy::copy(root / "from", root / "taken", noCopyDeadline), FolderCopyError);
    EXPECT_THROW(FolderCopy::copy(root / "missing", root / "to2", noCopyDeadline), FolderCopyError);
    EXPECT_THROW(FolderCopy::copy(root / "from", root / "late", std::chrono::steady_clock::now()), FolderCopyError);
}

TEST(FolderCopyTest, CheckNamesTheFirstDifference) {
    struct Case {
        const char* name;
        std::function<void(const test::TempDir&)> change; // applied to the copy
        const char* said;
    };
    const Case cases[] = {
        {"a file cut short", [](const test::TempDir& r) { writeCopyFile(r, "to/share/ostrel/page.html", "<p>"); }, "size"},
        {"a file missing", [](const test::TempDir& r) { fs::remove(r / "to/bin/ostrel"); }, "lacks bin/ostrel"},
        {"a file too many", [](const test::TempDir& r) { writeCopyFile(r, "to/bin/extra", "x"); }, "holds bin/extra"},
        {"an execute bit lost",
         [](const test::TempDir& r) { fs::permissions(r / "to/bin/ostrel", fs::perms(0644)); }, "permissions"},
        {"a link pointing elsewhere",
         [](const test::TempDir& r) {
             fs::remove(r / "to/share/link-out");
             fs::create_symlink("../elsewhere", r / "to/share/link-out");
         },
         "points elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir root;
        makeCopySource(root);
        FolderCopy::copy(root / "from", root / "to", noCopyDeadline);
        c.change(root);
        try {
            FolderCopy::checkSame(root / "from", root / "to");
            ADD_FAILURE() << "the difference went unnoticed";
        } catch (const FolderCopyError& failure) {
            EXPECT_THAT(failure.what(), HasSubstr(c.said));
        }
        fs::permissions(root / "from/locked", fs::perms(0755));
        fs::permissions(root / "to/locked", fs::perms(0755));
    }
}

} // namespace
} // namespace ostrel
