// The packages a user installs, made by CPack from this build: the Debian package unpacked into a
// scratch root (as dpkg would lay it out) runs, names the libraries it needs, and carries a desktop
// entry, metadata and icons the desktop's own checkers accept, a manual page man renders, its
// licences and changelog, and passes lintian; the portable archive unpacks into one release folder
// "Ostrel" that runs and that the move into place recognises. Both carry the privacy page where the
// program opens it and say which package they are. CPack runs once for the whole suite (this
// program is one CTest test), into a scratch folder.

#include "app/onboarding/AppLocation.hpp"
#include "app/shell/PrivacyPage.hpp"
#include "core/foundation/Json.hpp"
#include "core/foundation/Url.hpp"
#include "platform/InstallKind.hpp"
#include "platform/linux/browser/BrowserHostManifests.hpp"
#include "support/BrowserScratch.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string packageFileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A PNG's width and height from its header; {0, 0} when it is no PNG.
std::pair<int, int> pngSize(const fs::path& path) {
    const std::string bytes = packageFileText(path).substr(0, 24);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) {
        return {0, 0};
    }
    const auto number = [&](int at) {
        int value = 0;
        for (int index = at; index < at + 4; ++index) {
            value = value * 256 + static_cast<unsigned char>(bytes[index]);
        }
        return value;
    };
    return {number(16), number(20)};
}

std::optional<fs::path> onlyFileEndingIn(const fs::path& folder, const std::string& suffix) {
    std::optional<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().ends_with(suffix)) {
            if (found) {
                return std::nullopt;
            }
            found = entry.path();
        }
    }
    return found;
}

class PackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch = std::make_unique<test::TempDir>();
        made = test::runProgram(OSTREL_CPACK, {"--config", OSTREL_CPACK_CONFIG, "-B", (*scratch / "out").string()});
        if (made.status != 0) {
            return;
        }
        deb = onlyFileEndingIn(*scratch / "out", ".deb");
        archive = onlyFileEndingIn(*scratch / "out", "-portable.tar.gz");
        if (deb) {
            debUnpacked = test::runProgram("/usr/bin/dpkg", {"-x", deb->string(), (*scratch / "root").string()});
        }
        if (archive) {
            fs::create_directories(*scratch / "portable");
            archiveUnpacked =
                test::runProgram("/bin/tar", {"-xzf", archive->string(), "-C", (*scratch / "portable").string()});
        }
    }
    static void TearDownTestSuite() { scratch.reset(); }

    void SetUp() override {
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        ASSERT_TRUE(deb.has_value()) << "one Debian package";
        ASSERT_TRUE(archive.has_value()) << "one portable archive";
        ASSERT_EQ(debUnpacked.status, 0) << debUnpacked.err;
        ASSERT_EQ(archiveUnpacked.status, 0) << archiveUnpacked.err;
    }

    static fs::path root() { return *scratch / "root"; }
    static fs::path portable() { return *scratch / "portable"; }

    static inline std::unique_ptr<test::TempDir> scratch;
    static inline test::ProgramResult made;
    static inline std::optional<fs::path> deb;
    static inline std::optional<fs::path> archive;
    static inline test::ProgramResult debUnpacked;
    static inline test::ProgramResult archiveUnpacked;
};

TEST_F(PackageTest, TheDebianPackageRunsAndNamesWhatItNeeds) {
    // Everything it links comes from Debian's own packages, so it runs without a library path.
    const auto version = test::runProgram((root() / "usr/bin/ostrel").string(), {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, std::string("ostrel ") + OSTREL_VERSION + "\n");

    const auto depends = test::runProgram("/usr/bin/dpkg-deb", {"--field", deb->string(), "Depends"});
    ASSERT_EQ(depends.status, 0) << depends.err;
    // From the libraries it links (dpkg-shlibdeps), and the font it names itself.
    for (const char* package : {"libqt6widgets6", "libsqlite3-0", "libicu72", "libcurl4", "fonts-quicksand"}) {
        EXPECT_THAT(depends.out, HasSubstr(package));
    }
    const auto name = test::runProgram("/usr/bin/dpkg-deb", {"--field", deb->string(), "Package", "Version"});
    EXPECT_EQ(name.out, std::string("Package: ostrel\nVersion: ") + OSTREL_VERSION + "-1\n");
    EXPECT_EQ(deb->filename(), std::string("ostrel_") + OSTREL_VERSION + "-1_amd64.deb");
}

TEST_F(PackageTest, TheDesktopsCheckersAcceptTheEntryAndTheMetadata) {
    const fs::path entry = root() / "usr/share/applications/org.ostrel.Ostrel.desktop";
    ASSERT_TRUE(fs::is_regular_file(entry));
    const auto entryCheck = test::runProgram("/usr/bin/desktop-file-validate", {entry.string()});
    EXPECT_EQ(entryCheck.status, 0) << entryCheck.out << entryCheck.err;
    EXPECT_EQ(entryCheck.out, "") << "not even a hint";
    EXPECT_THAT(packageFileText(entry), HasSubstr("\nExec=ostrel\nIcon=org.ostrel.Ostrel\n"));

    const fs::path metainfo = root() / "usr/share/metainfo/org.ostrel.Ostrel.metainfo.xml";
    ASSERT_TRUE(fs::is_regular_file(metainfo));
    const auto metaCheck = test::runProgram("/usr/bin/appstreamcli", {"validate", "--no-net", metainfo.string()});
    EXPECT_EQ(metaCheck.status, 0) << metaCheck.out << metaCheck.err;
    EXPECT_THAT(packageFileText(metainfo), HasSubstr(std::string("<release version=\"") + OSTREL_VERSION + "\""));
}

TEST_F(PackageTest, IconsComeAtTheirSizesAndAsSvg) {
    const fs::path hicolor = root() / "usr/share/icons/hicolor";
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_EQ(pngSize(hicolor / folder / "apps/org.ostrel.Ostrel.png"), std::make_pair(size, size)) << folder;
    }
    EXPECT_THAT(packageFileText(hicolor / "scalable/apps/org.ostrel.Ostrel.svg"), HasSubstr("<svg"));
}

TEST_F(PackageTest, ResourcesHelperAndBrowserManifestsAreWhereTheProgramAndBrowsersLook) {
    const fs::path program = root() / "usr/bin/ostrel";
    ASSERT_EQ(AppInfo::installedResourceFolder(program), root() / "usr/share/ostrel");
    EXPECT_TRUE(fs::is_regular_file(root() / "usr/share/ostrel/Connected/connected.html"));
    for (const char* file : {"install.html", "manifest.json", "background.js"}) {
        EXPECT_TRUE(fs::is_regular_file(root() / "usr/share/ostrel/browser/extension" / file)) << file;
    }
    const fs::path host = AppInfo::helperProgram(program, "ostrel-browser-host");
    EXPECT_EQ(host, root() / "usr/lib/ostrel/ostrel-browser-host");
    EXPECT_EQ(fs::status(host).permissions() & fs::perms::others_exec, fs::perms::others_exec);
    EXPECT_FALSE(fs::exists(root() / "usr/bin/ostrel-browser-host")) << "a helper, not a command";
    // The KWin bridge and script, where the window helper's installer finds them beside the program.
    const fs::path bridge = AppInfo::helperProgram(program, "ostrel-kwin-bridge");
    EXPECT_EQ(bridge, root() / "usr/lib/ostrel/ostrel-kwin-bridge");
    EXPECT_EQ(fs::status(bridge).permissions() & fs::perms::others_exec, fs::perms::others_exec);
    for (const char* file : {"metadata.json", "contents/code/main.js"}) {
        EXPECT_TRUE(fs::is_regular_file(root() / "usr/share/ostrel/kwin/ostrel-windows" / file)) << file;
    }

    // Each names the installed host and our extension exactly as the application's own would.
    const fs::path installedHost = "/usr/lib/ostrel/ostrel-browser-host";
    struct Manifest {
        const char* path;
        std::string expected;
    };
    const Manifest manifests[] = {
        {"etc/chromium/native-messaging-hosts", BrowserHostManifests::chromiumManifest(installedHost)},
        {"usr/lib/mozilla/native-messaging-hosts", BrowserHostManifests::firefoxManifest(installedHost)},
    };
    for (const Manifest& manifest : manifests) {
        const fs::path file = root() / manifest.path / (std::string(BrowserHostManifests::hostName) + ".json");
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        EXPECT_EQ(json::parse(packageFileText(file)), json::parse(manifest.expected)) << manifest.path;
    }
    // Debian's Chromium installs the packed extension by itself from the file the package names,
    // at the version of the extension it packs.
    const json::Value extension = json::parse(packageFileText(root() / "usr/share/ostrel/browser/extension/manifest.json"));
    const fs::path external =
        root() / "usr/share/chromium/extensions" / (std::string(BrowserHostManifests::chromiumExtensionID) + ".json");
    ASSERT_TRUE(fs::is_regular_file(external));
    EXPECT_EQ(json::parse(packageFileText(external)),
              (json::Value{{"external_crx", "/usr/share/ostrel/browser/ostrel.crx"}, {"external_version", extension["version"]}}));
    for (const char* packed : {"ostrel.crx", "ostrel.xpi"}) {
        EXPECT_EQ(packageFileText(root() / "usr/share/ostrel/browser" / packed),
                  packageFileText(portable() / "Ostrel/share/ostrel/browser" / packed))
            << packed;
    }
    // /etc/opt is for software installed under /opt, never a Debian package's (Chrome gets the
    // user's own manifest when the student allows it).
    EXPECT_FALSE(fs::exists(root() / "etc/opt"));
    // The developer tool is no part of what a user installs.
    EXPECT_EQ(test::namesIn(root() / "usr/bin"), std::set<std::string>{"ostrel"});
}

// The Debian package's files seen where dpkg would put them, by Debian's real Chromium alone: the
// browser runs in a private mount namespace in which the unpacked package lies over /usr and
// /etc/chromium (nothing of the real system changes), with a fresh profile and a scratch home that
// holds no manifest of ours. No step of the student's: our extension is installed, runs, is let
// start the package's host, and the application hears the page in front.
TEST_F(PackageTest, DebiansChromiumRunsThePackagesExtensionInAFreshProfile) {
    if (::access("/usr/bin/chromium", X_OK) != 0 || !fs::is_directory("/etc/chromium")) {
        GTEST_SKIP() << "Debian's chromium is not installed (scripts/install-deps.sh installs it)";
    }
    // root may make a mount namespace; another user through a user namespace, where the kernel lets it.
    std::vector<std::string> unshare{"--mount", "--propagation", "private"};
    if (::geteuid() != 0) {
        unshare.insert(unshare.begin(), "--map-root-user");
    }
    std::vector<std::string> probe = unshare;
    probe.push_back("/bin/true");
    if (test::runProgram("/usr/bin/unshare", probe).status != 0) {
        GTEST_SKIP() << "no private mount namespace can be made here";
    }
    test::BrowserScratch scratch((root() / "usr/lib/ostrel/ostrel-browser-host").string());
    // Only the package's own manifest under /etc/chromium may tell Chromium of our host.
    fs::remove_all(scratch.temp / "home/.config");
    fs::remove_all(scratch.temp / "home/.mozilla");

    const fs::path profile = scratch.temp / "profile";
    std::vector<std::string> arguments = unshare;
    for (const std::string& argument :
         {std::string("/bin/sh"), std::string("-ec"),
          std::string("mount -t overlay overlay -o \"lowerdir=$1/usr:/usr\" /usr\n"
                      "mount -t overlay overlay -o \"lowerdir=$1/etc/chromium:/etc/chromium\" /etc/chromium\n"
                      "shift\nexec \"$@\""),
          std::string("sh"), root().string(), std::string("/usr/bin/chromium"), std::string("--no-sandbox"),
          std::string("--headless=new"), "--user-data-dir=" + profile.string(), std::string("--no-first-run"),
          std::string("--no-default-browser-check"), std::string("--disable-gpu"), scratch.url("One")}) {
        arguments.push_back(argument);
    }
    scratch.browser = std::make_unique<test::StartedProgram>(
        "/usr/bin/unshare", arguments,
        std::vector<std::string>{"HOME=" + (scratch.temp / "home").string(),
                                 "XDG_CONFIG_HOME=" + (scratch.temp / "home/.config").string(),
                                 "XDG_RUNTIME_DIR=" + (scratch.temp / "run").string(), "PATH=/usr/bin:/bin:/usr/sbin:/sbin"},
        std::string());
    EXPECT_TRUE(test::waitUntil([&] {
        const auto latest = scratch.reports->latest(BrowserFamily::chromium);
        return latest && !latest->report.isPrivate && latest->report.url == scratch.url("One");
    }, std::chrono::seconds(60)))
        << testing::PrintToString(scratch.heard());
    const auto latest = scratch.reports->latest(BrowserFamily::chromium);
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->report.desktopID, "chromium");
    EXPECT_TRUE(fs::is_directory(profile / "Default/Extensions" / BrowserHostManifests::chromiumExtensionID));
}

TEST_F(PackageTest, ThePortableArchiveIsOneReleaseFolderThatRuns) {
    EXPECT_EQ(test::namesIn(portable()), std::set<std::string>{"Ostrel"});
    const fs::path program = portable() / "Ostrel/bin/ostrel";
    const auto version = test::runProgram(program.string(), {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, std::string("ostrel ") + OSTREL_VERSION + "\n");
    EXPECT_EQ(AppLocation::releaseFolder(program), portable() / "Ostrel");
    EXPECT_EQ(AppInfo::installedResourceFolder(program), portable() / "Ostrel/share/ostrel");
    EXPECT_EQ(AppInfo::helperProgram(program, "ostrel-browser-host"),
              portable() / "Ostrel/lib/ostrel/ostrel-browser-host");
    EXPECT_TRUE(fs::is_regular_file(portable() / "Ostrel/share/applications/org.ostrel.Ostrel.desktop"));
    // The system's browser folders are the Debian package's alone.
    EXPECT_EQ(test::namesIn(portable() / "Ostrel"), (std::set<std::string>{"bin", "lib", "share"}));
    EXPECT_EQ(test::namesIn(portable() / "Ostrel/lib"), std::set<std::string>{"ostrel"});
}

// Settings > Your data > Privacy policy and the chat open the page the program finds among its
// resources (PrivacyPage, from AppInfo::installedResourceFolder as the program's start gives it),
// the web address only when it is missing: both packages ship it, with its picture, there. And each
// says which package it is, which the Updates row follows.
TEST_F(PackageTest, BothPackagesShipThePrivacyPageWhereTheProgramOpensItAndSayWhatTheyAre) {
    struct Package {
        const char* name;
        fs::path program;
        InstallKind kind;
    };
    const Package packages[] = {
        {"the Debian package", root() / "usr/bin/ostrel", InstallKind::debianPackage},
        {"the portable archive", portable() / "Ostrel/bin/ostrel", InstallKind::portable},
    };
    for (const Package& package : packages) {
        SCOPED_TRACE(package.name);
        const auto resources = AppInfo::installedResourceFolder(package.program);
        ASSERT_TRUE(resources.has_value());
        const fs::path page = *resources / "Privacy/privacy.html";
        std::string url;
        ASSERT_NO_THROW(url = PrivacyPage::url(*resources));
        EXPECT_EQ(url, fileURL(page.string()));
        EXPECT_THAT(packageFileText(page), HasSubstr("What Ostrel sees, keeps and shares"));
        EXPECT_THAT(packageFileText(page), HasSubstr("url(cloud.svg)"));
        EXPECT_THAT(packageFileText(*resources / "Privacy/cloud.svg"), HasSubstr("<svg"));
        EXPECT_EQ(installKindOf(*resources), package.kind);
    }
}

TEST_F(PackageTest, TheManualPageRendersAndTheDocumentsNameTheVersionAndTheLicences) {
    const fs::path page = root() / "usr/share/man/man1/ostrel.1.gz";
    ASSERT_TRUE(fs::is_regular_file(page));
    // man reads it as it would once installed; groff's warnings would land on stderr.
    const auto shown = test::runProgram("/usr/bin/env", {"MANWIDTH=200", "LC_ALL=C.UTF-8", "/usr/bin/man", "--warnings",
                                                         "-P", "cat", "-l", page.string()});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    for (const char* says : {"ostrel - tray application that sets a student's computer up for each class",
                             "--replace", "--version", "quev.sqlite", "settings.json", "org.ostrel.Ostrel.desktop",
                             "XDG_CONFIG_HOME", "EXIT STATUS"}) {
        EXPECT_THAT(shown.out, HasSubstr(says));
    }
    EXPECT_THAT(shown.out, HasSubstr(std::string("Ostrel ") + OSTREL_VERSION));

    const auto changelog =
        test::runProgram("/bin/gzip", {"-dc", (root() / "usr/share/doc/ostrel/changelog.Debian.gz").string()});
    ASSERT_EQ(changelog.status, 0) << changelog.err;
    EXPECT_EQ(test::linesOf(changelog.out).front(),
              std::string("ostrel (") + OSTREL_VERSION + "-1) unstable; urgency=medium");

    // The same licences in both: the program carries the Quicksand font.
    for (const fs::path& copyright :
         {root() / "usr/share/doc/ostrel/copyright", portable() / "Ostrel/share/doc/ostrel/copyright"}) {
        const std::string text = packageFileText(copyright);
        EXPECT_EQ(test::linesOf(text).front(), "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
            << copyright;
        EXPECT_THAT(text, HasSubstr("License: OFL-1.1\n"));
        EXPECT_THAT(text, HasSubstr("The Quicksand Project Authors"));
    }
}

// The tags lintian may still report, each a line of packaging/lintian-accepted.txt ("#" comments).
std::set<std::string> acceptedTags() {
    std::set<std::string> tags;
    for (std::string line : test::linesOf(packageFileText(OSTREL_LINTIAN_ACCEPTED))) {
        line = line.substr(0, line.find('#'));
        line.erase(0, line.find_first_not_of(" \t"));
        line.erase(line.find_last_not_of(" \t") + 1);
        if (!line.empty()) {
            tags.insert(line);
        }
    }
    return tags;
}

TEST_F(PackageTest, LintianFindsNoErrorAndNoWarningOutsideTheAcceptedOnes) {
    const auto checked = test::runProgram("/usr/bin/lintian", {"--no-cfg", "--tag-display-limit", "0", deb->string()});
    // 0: nothing; 1: something reported; 2 and above: lintian itself failed.
    ASSERT_LE(checked.status, 1) << checked.out << checked.err;
    const std::set<std::string> accepted = acceptedTags();
    std::vector<std::string> refused;
    for (const std::string& line : test::linesOf(checked.out)) {
        // "E: ostrel: tag-name details", "W: ostrel: tag-name details"
        if (line.size() < 3 || (line[0] != 'E' && line[0] != 'W') || line[1] != ':') {
            continue;
        }
        const auto tagStart = line.find(": ", 3);
        const std::string rest = tagStart == std::string::npos ? std::string() : line.substr(tagStart + 2);
        const std::string tag = rest.substr(0, rest.find(' '));
        if (line[0] == 'E' || !accepted.contains(tag)) {
            refused.push_back(line);
        }
    }
    EXPECT_EQ(refused, std::vector<std::string>{}) << checked.out;
}

} // namespace
} // namespace ostrel
