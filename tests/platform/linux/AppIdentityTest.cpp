// Which installed app a window belongs to: the rules in their order, case, the entries that never
// count, executables reached through PATH and links, and executables too common to tell anything.

#include "platform/linux/AppIdentity.hpp"
#include "support/TempDir.hpp"

#include <map>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

std::string entry(const std::string& keys) {
    return "[Desktop Entry]\nType=Application\n" + keys;
}

TEST(AppIdentityTest, MatchesByClassThenIdThenExecutable) {
    const test::TempDir dir;
    fs::create_directories(dir / "apps");
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "opt");
    const auto program = [&](const std::string& name) {
        const std::string path = dir.write(name, "#!/bin/sh\n");
        ::chmod(path.c_str(), 0755);
        return fs::path(path);
    };
    const fs::path gamma = program("bin/gamma");
    const fs::path python = program("bin/python");
    const fs::path betaReal = program("opt/beta-real");
    fs::create_symlink(betaReal, dir / "opt/beta");

    dir.write("apps/alpha.desktop", entry("Name=Alpha\nStartupWMClass=Shared\nExec=alpha\n"));
    dir.write("apps/shared.desktop", entry("Name=Shared Id\nExec=shared\n"));
    dir.write("apps/org.example.Beta.desktop", entry("Name=Beta\nExec=\"" + (dir / "opt/beta").string() + "\" %U\n"));
    dir.write("apps/gamma.desktop", entry("Name=Gamma\nExec=gamma --new-window\n"));
    dir.write("apps/ghost.desktop", entry("Name=Ghost\nHidden=true\nStartupWMClass=Ghost\nExec=gamma\n"));
    dir.write("apps/linky.desktop", "[Desktop Entry]\nType=Link\nName=Linky\nStartupWMClass=Linky\nURL=https://x\n");
    dir.write("apps/quiet.desktop", entry("Name=Quiet\nNoDisplay=true\nStartupWMClass=Quiet\n"));
    dir.write("apps/tool-one.desktop", entry("Name=Tool One\nExec=python /usr/share/one.py\n"));
    dir.write("apps/tool-two.desktop", entry("Name=Tool Two\nExec=python /usr/share/two.py\n"));

    const auto entries = std::make_shared<const DesktopEntries>(DesktopEntries::scan({dir / "apps"}, "C"));
    const std::string path = (dir / "bin").string();
    const AppIdentity identity(entries, [path](const std::string& name) -> std::optional<std::string> {
        return name == "PATH" ? std::optional<std::string>(path) : std::nullopt;
    });
    const auto at = [&](const std::string& id) { return (dir / "apps" / (id + ".desktop")).string(); };

    struct Case {
        WindowOwner owner;
        IdentifiedApp expected;
    };
    const std::vector<Case> cases = {
        // StartupWMClass wins over an id that equals the class.
        {{"Shared", "shared", gamma}, {"alpha", "Alpha", at("alpha")}},
        // StartupWMClass is compared exactly, ids ignoring case.
        {{"Other", "shared", std::nullopt}, {"shared", "Shared Id", at("shared")}},
        {{"ORG.EXAMPLE.BETA", "", std::nullopt}, {"org.example.Beta", "Beta", at("org.example.Beta")}},
        // Exec programs through a link and through PATH; an updated binary reads " (deleted)".
        {{"Unknown", "unknown", betaReal}, {"org.example.Beta", "Beta", at("org.example.Beta")}},
        {{"Unknown", "unknown", gamma}, {"gamma", "Gamma", at("gamma")}},
        {{"Unknown", "", fs::path(gamma.string() + " (deleted)")}, {"gamma", "Gamma", at("gamma")}},
        // NoDisplay entries own their windows; Hidden ones and links do not.
        {{"Quiet", "", std::nullopt}, {"quiet", "Quiet", at("quiet")}},
        {{"Ghost", "", std::nullopt}, {std::nullopt, "Ghost", ""}},
        {{"Linky", "", std::nullopt}, {std::nullopt, "Linky", ""}},
        // An interpreter several entries start tells no app.
        {{"Python3", "", python}, {std::nullopt, "Python3", python.string()}},
        {{"", "", fs::path("/usr/lib/thing/thing-bin")}, {std::nullopt, "thing-bin", "/usr/lib/thing/thing-bin"}},
        {{"", "solo", std::nullopt}, {std::nullopt, "solo", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(identity.identify(c.owner), c.expected)
            << c.owner.wmClass << " / " << c.owner.wmInstance << " / " << c.owner.executable.value_or("").string();
    }
}

} // namespace
} // namespace ostrel
