// The portable copy's place: when it must move, the move itself in a scratch home (a previous copy
// goes to the trash, a failure anywhere changes nothing), and the name fixed at start-up.

#include "app/onboarding/AppLocation.hpp"

#include "platform/Clock.hpp"
#include "platform/OperationError.hpp"
#include "platform/ThreadExecutor.hpp"
#include "core/foundation/Json.hpp"
#include "platform/linux/browser/BrowserHostManifests.hpp"
#include "platform/linux/xdg/XdgAutostart.hpp"
#include "support/FolderSnapshot.hpp"
#include "support/RawDatabase.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"

#include <fstream>
#include <future>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Every moveNow call here receives this fixed Date as its moment, so a run does not depend on the
// clock.
constexpr Date locationMoment = 1'780'000'000; // 2026-05-28T20:26:40 UTC

// Parent folders are made first and the text is written in binary so it lands unchanged.
// Permissions are set afterwards, so the mode is exactly perms whatever the umask; executables
// pass 0755.
void writeLocationFile(const fs::path& path, const std::string& text, fs::perms perms = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

// A scratch world: a home, a system applications folder, removable media, and release folders made
// where a case puts them.
class AppLocationTest : public ::testing::Test {
public: // the failure cases' faults reach into the world

    test::TempDir root;
    // Every case works under root, so removing root's subfolders resets the world between cases.
    fs::path home = root / "home";

    // A release folder at path: its program, resources, browser host and a library with its link.
    fs::path makeRelease(const fs::path& path, const std::string& program = "#!/bin/sh\necho ostrel\n") {
        writeLocationFile(path / "bin/ostrel", program, fs::perms(0755));
        writeLocationFile(path / "share/ostrel/Connected/connected.html", "<p>Connected</p>\n");
        writeLocationFile(path / "lib/ostrel/ostrel-browser-host", "#!/bin/sh\n", fs::perms(0755));
        // The 70,000-byte library puts a file larger than the small scripts into every snapshot
        // comparison.
        writeLocationFile(path / "lib/libextra.so.1", std::string(70'000, 'x'));
        // The link target is relative, so it still resolves once the release folder sits
        // elsewhere.
        fs::create_symlink("libextra.so.1", path / "lib/libextra.so");
        // Callers pass this program path to places, which derives the rest of the world from the
        // scratch root.
        return path / "bin/ostrel";
    }

    AppLocation::Places places(const fs::path& executable) const {
        AppLocation::Places result;
        result.executable = executable;
        result.home = home;
        result.downloads = home / "Downloads";
        result.systemApplications = root / "opt";
        // With the system folder not writable the target stays under home, which is why cases
        // expect ~/Applications/Ostrel.
        result.systemWritable = false;
        result.removableMedia = {root / "media", root / "run/media"};
        result.trash = home / ".local/share/Trash";
        result.autostartFolder = home / ".config/autostart";
        // Both folders are made here because cases remove home and opt before calling places
        // again.
        fs::create_directories(home);
        fs::create_directories(root / "opt");
        return result;
    }
};

TEST_F(AppLocationTest, NeedsMoveOnlyFromDownloadsOrRemovableMediaComparingWholeFolders) {
    struct Case {
        const char* name;
        const char* release;                 // relative to the scratch root
        std::optional<const char*> downloads; // relative to the scratch root; nothing: the user has none
        bool buildFolder;                    // the program without share/ostrel beside it
        AppLocation::MoveReason expected;
    };
    using enum AppLocation::MoveReason;
    // Comparing whole folders means a sibling whose name only begins like Downloads or media, such
    // as Downloads-old or media-backup, is not inside it. A trailing separator on Downloads still
    // matches.
    const Case cases[] = {
        {"in Downloads", "home/Downloads/Ostrel", "home/Downloads", false, downloads},
        {"deeper in Downloads", "home/Downloads/unpacked/Ostrel", "home/Downloads", false, downloads},
        {"a folder whose name starts like Downloads", "home/Downloads-old/Ostrel", "home/Downloads", false, none},
        {"Downloads named with a trailing separator", "home/Downloads/Ostrel", "home/Downloads/", false, downloads},
        {"on a removable disk", "media/stick/Ostrel", "home/Downloads", false, removableMedia},
        {"under /run/media", "run/media/student/USB/Ostrel", "home/Downloads", false, removableMedia},
        {"a folder beside the media folder", "media-backup/Ostrel", "home/Downloads", false, none},
        {"already in ~/Applications", "home/Applications/Ostrel", "home/Downloads", false, none},
        {"no Downloads folder", "home/Downloads/Ostrel", std::nullopt, false, none},
        {"a build folder in Downloads", "home/Downloads/ostrel-src/build", "home/Downloads", true, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path release = root / c.release;
        // Each case clears the folders the other cases make, so no release from one case sits
        // beside the next.
        fs::remove_all(root / "home");
        fs::remove_all(root / "media");
        fs::remove_all(root / "run");
        fs::remove_all(root / "media-backup");
        const fs::path executable =
            c.buildFolder ? (writeLocationFile(release / "bin/ostrel", "", fs::perms(0755)), release / "bin/ostrel")
                          : makeRelease(release);
        AppLocation::Places where = places(executable);
        where.downloads = c.downloads ? std::optional<fs::path>(root / *c.downloads) : std::nullopt;
        const AppLocation::Verdict verdict = AppLocation::verdict(where);
        EXPECT_EQ(verdict.reason, c.expected) << toString(verdict.reason);
        EXPECT_EQ(AppLocation::needsMove(where), c.expected != none);
        // The target is set even when no move is needed, and here it is always under home because
        // systemWritable is false.
        EXPECT_EQ(verdict.target, home / "Applications/Ostrel");
        EXPECT_EQ(verdict.release.has_value(), !c.buildFolder);
    }
}

TEST_F(AppLocationTest, DownloadsReachedThroughALinkIsTheSameFolder) {
    const fs::path executable = makeRelease(home / "Downloads/Ostrel");
    // A link naming Downloads still counts, so the check resolves links before testing whether the
    // release is inside.
    fs::create_directory_symlink(home / "Downloads", root / "dl-link");
    AppLocation::Places where = places(executable);
    where.downloads = root / "dl-link";
    EXPECT_EQ(AppLocation::verdict(where).reason, AppLocation::MoveReason::downloads);
}

TEST_F(AppLocationTest, DownloadsFolderIsTheOneTheDesktopNames) {
    struct Case {
        const char* name;
        std::optional<std::string> userDirs; // the file's text; nothing: no file
        std::optional<std::string> expected; // relative to home, or absolute
    };
    // Without a file or a download line the folder is home/Downloads. $HOME expands to the home,
    // an absolute path is taken as it is, and both the bare home and a relative path give no
    // folder.
    const Case cases[] = {
        {"no file", std::nullopt, "Downloads"},
        {"no line for downloads", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "Downloads"},
        {"under the home", "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
         "Téléchargements"},
        {"an absolute folder", "XDG_DOWNLOAD_DIR=\"/data/incoming\"\n", "/data/incoming"},
        {"turned off (the home itself)", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", std::nullopt},
        {"a form no desktop writes", "XDG_DOWNLOAD_DIR=\"relative/dl\"\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path config = root / "config";
        fs::remove_all(config);
        fs::create_directories(config);
        if (c.userDirs) {
            writeLocationFile(config / "user-dirs.dirs", *c.userDirs);
        }
        const auto folder = AppLocation::downloadsFolder(home, config);
        if (!c.expected) {
            // The message is streamed only when the check fails, that is when folder holds a
            // value, so the dereference always has something to read.
            EXPECT_FALSE(folder.has_value()) << *folder;
        } else {
            ASSERT_TRUE(folder.has_value());
            // Expected values that start with a slash are absolute; the others are joined onto
            // home.
            EXPECT_EQ(*folder, c.expected->starts_with("/") ? fs::path(*c.expected) : home / *c.expected);
        }
    }
}

TEST_F(AppLocationTest, MoveReplacesAPreviousCopyWhichGoesToTheTrash) {
    const fs::path executable = makeRelease(home / "Downloads/Ostrel", "#!/bin/sh\necho new\n");
    const fs::path previous = home / "Applications/Ostrel";
    // The previous copy has its own program text and an extra file, so the checks can tell the
    // copies apart and find the old one whole in the trash.
    const fs::path previousProgram = makeRelease(previous, "#!/bin/sh\necho old\n");
    writeLocationFile(previous / "old-only.txt", "from the old copy\n");
    const AppLocation::Places where = places(executable);
    // A login entry for the previous copy's program lets the test see the move point it at the new
    // copy.
    XdgAutostart(where.autostartFolder, previousProgram).registerApp();
    // The user allowed a browser while the copy ran from Downloads.
    const auto manifests = BrowserHostManifests::install(home, home / "Downloads/Ostrel/lib/ostrel/ostrel-browser-host");
    // The snapshot is taken before the move, so both the new copy and the untouched source are
    // compared with what was running.
    const auto running = test::folderSnapshot(home / "Downloads/Ostrel");

    const AppLocation::MoveResult result = AppLocation::moveNow(where, 60s, locationMoment);

    ASSERT_TRUE(result.moved) << result.error;
    // The new copy takes the previous copy's path, so its program sits where the old one did.
    EXPECT_EQ(result.executable, previous / "bin/ostrel");
    EXPECT_EQ(test::folderSnapshot(previous), running) << "the new copy is the running one, whole";
    EXPECT_EQ(test::folderSnapshot(home / "Downloads/Ostrel"), running) << "the running copy is untouched";
    EXPECT_EQ(test::namesIn(home / "Applications"), std::set<std::string>{"Ostrel"}) << "no temporary copy left";
    // The previous copy is in the trash, as a file manager shows and restores it.
    const fs::path trash = where.trash;
    ASSERT_TRUE(result.trashed.has_value());
    // The trashed folder keeps its name under files, and its info file holds the original path and
    // a deletion date, the layout of the freedesktop trash.
    EXPECT_EQ(*result.trashed, trash / "files/Ostrel");
    EXPECT_TRUE(fs::is_regular_file(trash / "files/Ostrel/old-only.txt"));
    std::ifstream info(trash / "info/Ostrel.trashinfo");
    const std::string infoText{std::istreambuf_iterator<char>(info), {}};
    EXPECT_THAT(infoText, HasSubstr("[Trash Info]\nPath=" + previous.string() + "\nDeletionDate="));
    // The session now starts the new copy at login.
    EXPECT_EQ(XdgAutostart(where.autostartFolder, result.executable).status(), LoginItemStatus::enabled);
    // And the browsers start the new copy's host.
    ASSERT_FALSE(manifests.empty());
    for (const fs::path& manifest : manifests) {
        std::ifstream file(manifest);
        const json::Value value = json::parse(std::string(std::istreambuf_iterator<char>(file), {}));
        // Each manifest's path field now names the host inside the moved copy, not the one in
        // Downloads.
        EXPECT_EQ(value["path"], (previous / "lib/ostrel/ostrel-browser-host").string()) << manifest;
    }
}

TEST_F(AppLocationTest, MoveGoesToTheSystemFolderWhenItIsWritable) {
    const fs::path executable = makeRelease(root / "media/stick/Ostrel");
    AppLocation::Places where = places(executable);
    where.systemWritable = true;
    ASSERT_TRUE(AppLocation::needsMove(where));
    const AppLocation::MoveResult result = AppLocation::moveNow(where, 60s, locationMoment);
    ASSERT_TRUE(result.moved) << result.error;
    EXPECT_EQ(result.executable, root / "opt/Ostrel/bin/ostrel");
    // The program keeps its owner execute bit after the copy.
    EXPECT_EQ(fs::status(result.executable).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_FALSE(fs::exists(home / "Applications")) << "nothing is made where the copy does not go";
    EXPECT_FALSE(result.trashed.has_value());
    // With no previous copy in opt nothing is trashed, and the trash folder is not even created.
    EXPECT_FALSE(fs::exists(where.trash));
}

TEST_F(AppLocationTest, AFailedMoveChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(AppLocationTest&, AppLocation::Places&)> fault;
        // Only the time-out case lowers the limit, to zero, and even then the move must leave
        // everything unchanged.
        std::chrono::seconds limit = 60s;
        const char* said;
    };
    const Case cases[] = {
        {"the target cannot be written (its folder is a file)",
         [](AppLocationTest& t, AppLocation::Places&) { writeLocationFile(t.home / "Applications", "a file\n"); },
         60s, "Applications"},
        {"the copy fails halfway (a pipe in the release)",
         [](AppLocationTest& t, AppLocation::Places&) {
             // A previous copy is made, so the failed copy must also leave that copy in place.
             t.makeRelease(t.home / "Applications/Ostrel", "#!/bin/sh\necho old\n");
             // A named pipe in the running release is something the copy cannot finish, so it
             // fails partway while the previous copy is still present.
             ASSERT_EQ(::mkfifo((t.home / "Downloads/Ostrel/share/ostrel/m-pipe").c_str(), 0644), 0);
         },
         60s, "m-pipe"},
        {"the time runs out",
         [](AppLocationTest& t, AppLocation::Places&) {
             t.makeRelease(t.home / "Applications/Ostrel", "#!/bin/sh\necho old\n");
         },
         0s, "too long"},
        {"the previous copy cannot go to the trash",
         [](AppLocationTest& t, AppLocation::Places& where) {
             t.makeRelease(t.home / "Applications/Ostrel", "#!/bin/sh\necho old\n");
             // A file where the trash folder should be makes trashing the previous copy fail.
             writeLocationFile(where.trash, "not a folder\n");
         },
         60s, "trash"},
        {"the target is the running copy",
         [](AppLocationTest& t, AppLocation::Places& where) {
             where.executable = t.makeRelease(t.home / "Applications/Ostrel");
         },
         60s, "already runs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing home also removes whatever fault the previous case left, and places makes home
        // again.
        fs::remove_all(home);
        AppLocation::Places where = places(makeRelease(home / "Downloads/Ostrel"));
        c.fault(*this, where);
        // The snapshot is taken after the fault, so the comparison covers only what moveNow
        // changed.
        const auto before = test::folderSnapshot(root.path());

        const AppLocation::MoveResult result = AppLocation::moveNow(where, c.limit, locationMoment);

        EXPECT_FALSE(result.moved);
        EXPECT_THAT(result.error, HasSubstr(c.said));
        // The whole scratch root must match, including the trash and the system folder.
        EXPECT_EQ(test::folderSnapshot(root.path()), before);
    }
}

TEST_F(AppLocationTest, MoveRunsOffTheCallersThreadAndAnswersOnMain) {
    const SystemClock clock;
    // Two executors on separate threads let the test tell the worker's thread from main's.
    ThreadExecutor worker("test.worker", clock);
    ThreadExecutor main("test.main", clock);
    const AppLocation::Places where = places(makeRelease(home / "Downloads/Ostrel"));
    std::promise<std::pair<AppLocation::MoveResult, bool>> answer;
    AppLocation::moveToApplications(where, worker, main, 60s, [&](AppLocation::MoveResult result) {
        // isCurrent is read inside the callback, so it reports the thread that delivered the
        // answer.
        answer.set_value({std::move(result), main.isCurrent()});
    });
    auto future = answer.get_future();
    // testDeadline bounds the wait, so a callback that never arrives fails the test instead of
    // hanging it.
    ASSERT_EQ(future.wait_for(test::testDeadline(10s)), std::future_status::ready);
    const auto [result, onMain] = future.get();
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(result.moved) << result.error;
    EXPECT_TRUE(fs::is_regular_file(home / "Applications/Ostrel/bin/ostrel"));
}

TEST_F(AppLocationTest, TheMoveStepStartsTheNewCopyAndQuitsOnlyWhenAllWent) {
    struct Case {
        const char* name;
        bool targetBlocked;  // ~/Applications is a file
        bool startFails;
        std::vector<std::string> expected; // what happened, in order, on main
    };
    const fs::path newProgram = home / "Applications/Ostrel/bin/ostrel";
    // When all goes, the new program is started, done true is reported and only then comes quit. A
    // failed move reports done false and starts nothing. A start that throws reports done false
    // and never quits.
    const Case cases[] = {
        {"all goes", false, false, {"start " + newProgram.string(), "done true", "quit"}},
        {"the move fails", true, false, {"done false"}},
        {"the new copy does not start", false, true, {"start " + newProgram.string(), "done false"}},
    };
    const SystemClock clock;
    ThreadExecutor worker("test.worker", clock);
    ThreadExecutor main("test.main", clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home);
        const AppLocation::Places where = places(makeRelease(home / "Downloads/Ostrel"));
        if (c.targetBlocked) {
            writeLocationFile(home / "Applications", "a file\n");
        }
        // Only main appends, and note checks that it runs there, so the vector needs no lock.
        std::vector<std::string> happened; // only touched on main
        const auto note = [&](std::string what) {
            EXPECT_TRUE(main.isCurrent()) << what;
            happened.push_back(std::move(what));
        };
        AppLocation::moveAndHandOver(
            where, worker, main,
            [&](const fs::path& program) {
                note("start " + program.string());
                if (c.startFails) {
                    // Throwing OperationError from the start callback is how a failed start
                    // reaches moveAndHandOver.
                    throw OperationError("no such program");
                }
            },
            [&] { note("quit"); },
            [&](bool moved) { note(moved ? "done true" : "done false"); });
        // Whatever follows done is posted after it or runs with it: one more turn of main settles it.
        std::promise<void> settled;
        // The marker reaches main by way of the worker, so it is posted only when the worker runs
        // this task.
        worker.post([&] { main.post([&] { settled.set_value(); }); });
        ASSERT_EQ(settled.get_future().wait_for(test::testDeadline(10s)), std::future_status::ready);
        // The comparison is exact, order included, so a stray quit after a failed start fails the
        // case.
        EXPECT_EQ(happened, c.expected);
    }
}

TEST_F(AppLocationTest, FixNameRenamesOnlyACopyDirectlyInAnApplicationsFolder) {
    struct Case {
        const char* name;
        const char* folder;        // the release folder, relative to the scratch root
        bool ostrelExists;         // an "Ostrel" beside it already
        std::optional<const char*> renamedTo; // relative to the scratch root
    };
    // A release is renamed only when it sits directly in ~/Applications or the system folder under
    // a name other than Ostrel, and only when no Ostrel sits beside it.
    const Case cases[] = {
        {"a versioned name in ~/Applications", "home/Applications/Ostrel-0.2", false, "home/Applications/Ostrel"},
        {"the old product name in /opt", "opt/Quev", false, "opt/Ostrel"},
        {"already named", "home/Applications/Ostrel", false, std::nullopt},
        {"one folder deeper", "home/Applications/old/Ostrel-0.2", false, std::nullopt},
        {"the name is taken", "home/Applications/Ostrel-0.2", true, std::nullopt},
        {"still in Downloads (it moves first)", "home/Downloads/Ostrel-0.2", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home);
        fs::remove_all(root / "opt");
        const fs::path release = root / c.folder;
        const AppLocation::Places where = places(makeRelease(release));
        if (c.ostrelExists) {
            // A different Ostrel beside the release takes the name, so fixName leaves both alone.
            makeRelease(release.parent_path() / "Ostrel", "#!/bin/sh\necho other\n");
        }
        const auto before = test::folderSnapshot(root.path());
        const auto renamed = AppLocation::fixName(where);
        if (c.renamedTo) {
            ASSERT_TRUE(renamed.has_value());
            // fixName returns the program path inside the renamed folder.
            EXPECT_EQ(*renamed, root / *c.renamedTo / "bin/ostrel");
            EXPECT_TRUE(fs::is_regular_file(*renamed));
            // The old folder no longer exists, so fixName renames the release rather than copying
            // it.
            EXPECT_FALSE(fs::exists(release));
        } else {
            EXPECT_FALSE(renamed.has_value());
            // When nothing is renamed, the whole scratch root is unchanged.
            EXPECT_EQ(test::folderSnapshot(root.path()), before);
        }
    }
}

// A renamed copy takes its login entry and the browsers' manifests along, as the move does, though
// nothing is left at the old path to compare with; what names another install stays as it was.
TEST_F(AppLocationTest, FixNameTakesTheLoginEntryAndTheBrowsersManifestsAlong) {
    // These paths name another install outside the scratch root. They are only written into an
    // entry and a manifest, never created.
    const fs::path otherProgram = "/usr/bin/ostrel";
    const fs::path otherHost = "/usr/lib/ostrel/ostrel-browser-host";
    struct Case {
        const char* name;
        bool entryIsThisCopys; // the login entry starts this copy, else the other install
    };
    // Each case starts from an empty home, so its login entry and manifests are its own.
    for (const Case c : {Case{"the entry starts this copy", true}, Case{"the entry starts another install", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home);
        const fs::path release = home / "Applications/Ostrel-0.2";
        const AppLocation::Places where = places(makeRelease(release));
        XdgAutostart(where.autostartFolder, c.entryIsThisCopys ? where.executable : otherProgram).registerApp();
        // An XdgAutostart made without a program still gives the entry's path, which the test
        // reads before and after the rename.
        const fs::path entry = XdgAutostart(where.autostartFolder, std::nullopt).entryPath();
        const std::string entryBefore = test::readFile(entry);
        // Chromium and Firefox were allowed while this copy ran; Chrome's manifest is the other install's.
        const auto isChrome = [](const BrowserHostManifests::Manifest& m) {
            return m.path.string().find("google-chrome") != std::string::npos;
        };
        // The filter installs only the Chromium and Firefox manifests for this copy's host, two in
        // all, leaving Chrome's to the other install.
        const auto ours = BrowserHostManifests::install(home, release / "lib/ostrel/ostrel-browser-host",
                                                        [&](const BrowserHostManifests::Manifest& m) {
                                                            return !isChrome(m) &&
                                                                   (m.firefox || m.path.string().find("/chromium/") !=
                                                                                     std::string::npos);
                                                        });
        ASSERT_EQ(ours.size(), 2u);
        // The Chrome manifest names the other install's host, so fixName must leave it unchanged.
        const auto other = BrowserHostManifests::install(home, otherHost, isChrome);
        ASSERT_EQ(other.size(), 1u);
        const std::string otherBefore = test::readFile(other.front());

        const auto renamed = AppLocation::fixName(where);

        ASSERT_TRUE(renamed.has_value());
        const fs::path now = home / "Applications/Ostrel";
        if (c.entryIsThisCopys) {
            const std::string text = test::readFile(entry);
            // Both Exec and TryExec are rewritten to the renamed program, so the session still
            // finds it at login.
            EXPECT_THAT(text, HasSubstr("\nExec=" + (now / "bin/ostrel").string() + "\n"));
            EXPECT_THAT(text, HasSubstr("\nTryExec=" + (now / "bin/ostrel").string() + "\n"));
            EXPECT_EQ(XdgAutostart(where.autostartFolder, *renamed).status(), LoginItemStatus::enabled);
        } else {
            EXPECT_EQ(test::readFile(entry), entryBefore) << "another install's entry is left alone";
        }
        for (const fs::path& manifest : ours) {
            const json::Value value = json::parse(test::readFile(manifest));
            EXPECT_EQ(value["path"], (now / "lib/ostrel/ostrel-browser-host").string()) << manifest;
        }
        EXPECT_EQ(test::readFile(other.front()), otherBefore) << "another install's manifest is left alone";
        // fixName rewrites only manifests that already exist and creates none for Brave.
        EXPECT_FALSE(fs::exists(home / ".config/BraveSoftware")) << "no manifest for a browser that had none";
    }
}

} // namespace
} // namespace ostrel
