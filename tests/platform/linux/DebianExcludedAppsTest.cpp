// The app exclusion list against the desktop entries that Debian 12 itself ships for mail,
// messaging, password and key apps: every entry a window can be identified by is on the list, in the
// form the desktop back ends report it. scripts/fetch-desktop-entries.sh unpacks the packages'
// entries into a folder of the cache outside the clone (ostrel-test/privacy-entries under
// $XDG_CACHE_HOME or ~/.cache), once: it runs again only when an app of the table is missing there,
// so later runs need no network. Only when that folder is absent and the download fails does the
// test skip, saying so.

#include "core/observations/ExclusionList.hpp"
#include "platform/linux/AppIdentity.hpp"
#include "platform/linux/xdg/DesktopEntries.hpp"
#include "support/StartedProgram.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

struct Shipped {
    const char* package;
    const char* app; // the entry the app's launcher is
};

// Debian 12's packages of the apps the list keeps out, by the kind of app.
constexpr Shipped shipped[] = {
    // Mail.
    {"thunderbird", "thunderbird"},
    {"evolution", "org.gnome.Evolution"},
    {"geary", "org.gnome.Geary"},
    {"kmail", "org.kde.kmail2"},
    {"kontact", "org.kde.kontact"},
    {"claws-mail", "claws-mail"},
    {"sylpheed", "sylpheed"},
    // Messaging.
    {"telegram-desktop", "org.telegram.desktop"},
    {"polari", "org.gnome.Polari"},
    {"neochat", "org.kde.neochat"},
    {"nheko", "nheko"},
    {"quaternion", "com.github.quaternion"},
    {"dino-im", "im.dino.Dino"},
    {"pidgin", "pidgin"},
    {"hexchat", "io.github.Hexchat"},
    {"konversation", "org.kde.konversation"},
    // Passwords and keys.
    {"keepassxc", "org.keepassxc.KeePassXC"},
    {"seahorse", "org.gnome.seahorse.Application"},
    {"kwalletmanager", "org.kde.kwalletmanager5"},
    {"secrets", "org.gnome.World.Secrets"},
    {"qtpass", "qtpass"},
    {"kgpg", "org.kde.kgpg"},
    {"kleopatra", "org.kde.kleopatra"},
    {"gpa", "gpa"},
};

// Where the entries are kept between runs.
fs::path entriesFolder() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0' ? value : nullptr;
    };
    fs::path cache;
    if (const char* xdg = set("XDG_CACHE_HOME")) {
        cache = xdg;
    } else {
        const char* home = set("HOME");
        cache = fs::path(home != nullptr ? home : "/nonexistent") / ".cache";
    }
    return cache / "ostrel-test" / "privacy-entries";
}

TEST(DebianExcludedApps, EveryEntryOfTheirPackagesIsExcludedAsTheBackEndsNameIt) {
    const fs::path folder = entriesFolder();
    const auto readEntries = [&folder] {
        return std::make_shared<const DesktopEntries>(DesktopEntries::scan({folder}, "C"));
    };
    auto index = readEntries();
    const auto missing = [&index] {
        return std::ranges::any_of(shipped,
                                   [&](const Shipped& one) { return index->find(one.app) == nullptr; });
    };
    if (missing()) {
        std::vector<std::string> arguments{folder.string()};
        for (const Shipped& one : shipped) {
            arguments.emplace_back(one.package);
        }
        const bool cached = fs::is_directory(folder);
        test::StartedProgram fetch(OSTREL_FETCH_DESKTOP_ENTRIES, arguments);
        const test::StartedProgram::Result fetched = fetch.finish(std::chrono::minutes(10));
        if (fetched.status != 0 && !cached) {
            GTEST_SKIP() << "no Debian desktop entries are cached in " << folder.string()
                         << " and downloading them failed (offline?): " << fetched.err;
        }
        ASSERT_EQ(fetched.status, 0) << fetched.err;
        index = readEntries();
    }

    for (const Shipped& one : shipped) {
        EXPECT_NE(index->find(one.app), nullptr) << one.package << " has no entry " << one.app;
    }
    // Every package of the table is an excluded kind of app: so is every entry they install.
    const ExclusionList& excluded = ExclusionList::defaultList();
    const AppIdentity identity(index,
                               [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
    for (const DesktopEntry& entry : index->entries()) {
        // A Hidden entry is a deleted one: no window is ever identified by it.
        if (entry.type != "Application" || entry.hidden) {
            continue;
        }
        EXPECT_TRUE(excluded.contains(entry.id)) << entry.id << " (" << entry.path.string() << ")";
        // A window of the app, as the X11 back end sees its class, is reported under an excluded
        // id too.
        WindowOwner window;
        window.wmClass = entry.startupWMClass.empty() ? entry.id : entry.startupWMClass;
        const std::optional<std::string> reported = identity.identify(window).id;
        ASSERT_TRUE(reported) << window.wmClass;
        EXPECT_TRUE(excluded.contains(*reported)) << *reported << " for the class " << window.wmClass;
    }
}

} // namespace
} // namespace ostrel
