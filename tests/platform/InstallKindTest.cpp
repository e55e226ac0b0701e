// The package's word for how it was installed, read from its resources: only a whole, known word
// counts; anything else (no file, a build's resources, a stray file) is a build from source.

#include "platform/InstallKind.hpp"

#include "support/TempDir.hpp"

#include <fstream>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

TEST(InstallKindTest, OnlyAKnownWordInTheResourcesNamesAPackage) {
    struct Case {
        const char* name;
        std::optional<std::string> text; // the file's text; none: no file
        InstallKind kind;
    };
    const Case cases[] = {
        {"the Debian package", "debian\n", InstallKind::debianPackage},
        {"the portable archive", "portable\n", InstallKind::portable},
        {"without its line feed", "portable", InstallKind::portable},
        {"no file", std::nullopt, InstallKind::fromSource},
        {"another word", "snap\n", InstallKind::fromSource},
        {"a word inside others", "not debian\n", InstallKind::fromSource},
        {"empty", "", InstallKind::fromSource},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir resources;
        if (c.text) {
            std::ofstream(resources / std::string(installKindFile)) << *c.text;
        }
        EXPECT_EQ(installKindOf(resources.path()), c.kind);
    }
    test::TempDir resources;
    fs::create_directory(resources / std::string(installKindFile));
    EXPECT_EQ(installKindOf(resources.path()), InstallKind::fromSource) << "a folder in its place";
}

} // namespace
} // namespace ostrel
