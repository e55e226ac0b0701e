// Whom our compositor helpers serve: the programs the clients file lists, matched against the
// executable the kernel gives for the caller's process.

#include "platform/linux/wayland/CompositorClients.hpp"

#include "support/TempDir.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

TEST(CompositorClients, ListsProgramsAndMatchesTheExecutableTheKernelGives) {
    const std::vector<fs::path> listed = CompositorClients::parse("/usr/bin/ostrel\n\nostrel-dev\n  \n/opt/Ostrel/bin/ostrel-dev\r\n# /tmp/x\n");
    EXPECT_EQ(listed, (std::vector<fs::path>{"/usr/bin/ostrel", "/opt/Ostrel/bin/ostrel-dev"})) << "absolute paths only";
    EXPECT_EQ(CompositorClients::parse(CompositorClients::text(listed)), listed);
    const struct {
        const char* executable;
        bool admitted;
    } cases[] = {
        {"/usr/bin/ostrel", true},
        {"/usr/bin/ostrel (deleted)", true}, // an update replaced the file while it runs
        {"/opt/Ostrel/bin/ostrel-dev", true},
        {"/usr/bin/ostrel-other", false},
        {"/tmp/ostrel", false}, // the same name elsewhere
        {"/usr/bin/python3", false},
        {"", false},
        {" (deleted)", false},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(CompositorClients::listed(each.executable, listed), each.admitted) << each.executable;
    }
    EXPECT_FALSE(CompositorClients::listed("/usr/bin/ostrel", {}));
}

TEST(CompositorClients, OursAreTheProgramAndOstrelsProgramsBesideIt) {
    test::TempDir folder;
    for (const char* name : {"ostrel", "ostrel-dev", "ostrel-other"}) {
        std::ofstream(folder / name) << "#!/bin/sh\n";
    }
    const fs::path tests = folder / "tests/ostrel_platform_tests";
    fs::create_directories(tests.parent_path());
    std::ofstream(tests) << "#!/bin/sh\n";
    const fs::path here = fs::canonical(folder.path());
    EXPECT_EQ(CompositorClients::ours(here / "ostrel"), (std::vector<fs::path>{here / "ostrel", here / "ostrel-dev"}));
    EXPECT_EQ(CompositorClients::ours(here / "tests/ostrel_platform_tests"), std::vector<fs::path>{here / "tests/ostrel_platform_tests"});

    // Written beside a helper and read back; a missing file lists nobody.
    ASSERT_EQ(CompositorClients::write(folder.path(), CompositorClients::ours(here / "ostrel")), std::nullopt);
    EXPECT_EQ(CompositorClients::read(folder / CompositorClients::fileName), (std::vector<fs::path>{here / "ostrel", here / "ostrel-dev"}));
    EXPECT_TRUE(CompositorClients::read(folder / "missing").empty());
    // This test program is its own: the fixtures' helpers let it in.
    EXPECT_TRUE(CompositorClients::listed(fs::read_symlink("/proc/self/exe").string(), CompositorClients::ours()));
}

} // namespace
} // namespace ostrel
