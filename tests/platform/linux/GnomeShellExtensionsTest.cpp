// Our GNOME Shell extension turned on the way GNOME keeps it: the keys of org.gnome.shell, and the
// running Shell's Extensions service. The keys' rules run on GSettings' memory back end in this
// process (never the user's dconf); the Shell's side runs Debian's GNOME Shell headless, whose
// settings live in dconf on a private bus with a scratch home (test::HeadlessGnome), and our
// installer in a program of its own inside that session, as the application runs in a desktop.

#include "platform/linux/wayland/GnomeShellExtensions.hpp"

#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/linux/dbus/BusThread.hpp"
#include "platform/linux/wayland/CompositorClients.hpp"
#include "platform/linux/wayland/CompositorLink.hpp"
#include "platform/linux/wayland/CompositorWindows.hpp"
#include "support/HeadlessGnome.hpp"
#include "support/StartedProgram.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusConnection>
#include <QDBusMessage>

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

const std::string uuid = "ostrel@ostrel.org";

using Texts = std::vector<std::string>;

// Every GSettings of this process keeps its values in memory: set before the first one is made.
void keepSettingsInMemory() { setenv("GSETTINGS_BACKEND", "memory", 1); }

void setKeys(const Texts& enabled, const Texts& disabled, bool userOff) {
    const std::unique_ptr<GSettings, decltype(&g_object_unref)> shell(g_settings_new("org.gnome.shell"), &g_object_unref);
    const auto set = [&](const char* key, const Texts& values) {
        std::vector<const gchar*> list;
        for (const std::string& value : values) {
            list.push_back(value.c_str());
        }
        list.push_back(nullptr);
        g_settings_set_strv(shell.get(), key, list.data());
    };
    set("enabled-extensions", enabled);
    set("disabled-extensions", disabled);
    g_settings_set_boolean(shell.get(), "disable-user-extensions", userOff);
}

TEST(GnomeShellExtensions, TurnsItOnInGnomesKeysAndKeepsTheStudentsOwn) {
    keepSettingsInMemory();
    if (!GnomeShellExtensions::schemaInstalled()) {
        GTEST_SKIP() << "GNOME Shell's settings schema is not installed (gnome-shell, in scripts/packages.txt)";
    }
    struct Case {
        const char* name;
        Texts enabled, disabled;
        bool userOff;
        Texts enabledAfter, disabledAfter;
        std::optional<std::string> failure; // part of the answer; nothing: on
    };
    const std::vector<Case> cases{
        {"nothing on yet", {}, {}, false, {uuid}, {}, std::nullopt},
        {"the student's own kept in order", {"a@example.org", "b@example.org"}, {"c@example.org"}, false,
         {"a@example.org", "b@example.org", uuid}, {"c@example.org"}, std::nullopt},
        {"turned off by the student", {"a@example.org"}, {uuid, "c@example.org"}, false, {"a@example.org", uuid},
         {"c@example.org"}, std::nullopt},
        {"on already: nothing doubled", {uuid, "a@example.org"}, {}, false, {uuid, "a@example.org"}, {}, std::nullopt},
        {"every user extension turned off", {}, {uuid}, true, {uuid}, {}, "extensions are turned off in the Extensions app"},
    };
    for (const Case& each : cases) {
        setKeys(each.enabled, each.disabled, each.userOff);
        const std::optional<std::string> answer = GnomeShellExtensions::enableInSettings(uuid);
        if (each.failure) {
            EXPECT_EQ(answer, each.failure) << each.name;
        } else {
            EXPECT_EQ(answer, std::nullopt) << each.name << ": " << answer.value_or("");
        }
        const auto keys = GnomeShellExtensions::keys();
        ASSERT_TRUE(keys) << each.name;
        EXPECT_EQ(keys->enabled, each.enabledAfter) << each.name;
        EXPECT_EQ(keys->disabled, each.disabledAfter) << each.name;
        EXPECT_EQ(keys->userExtensionsOff, each.userOff) << each.name << ": the Extensions app's switch is the student's";
    }
}

// The Shell starts at once an extension it found at its own start, and one added later only at the
// next login, from the key our installer wrote into the session's dconf; either way the student's
// own extensions stay on.
TEST(GnomeShellExtensions, TheShellRunsItNowWhenItKnowsItElseFromTheNextLogin) {
    if (const auto missing = test::HeadlessGnome::whyNot()) {
        GTEST_SKIP() << *missing;
    }
    struct Case {
        const char* name;
        test::HeadlessGnome::Start start;
        bool removed;       // its folder removed after the Shell started (the Shell still runs it)
        std::string answer; // what the installer says
        bool runsNow;       // our helper answers without a new login
    };
    const std::vector<Case> cases{
        {"added after the shell started", {false, {"someone@example.org"}, {}}, false, "nextLogin\t", false},
        {"turned off by the student", {true, {"someone@example.org"}, {uuid}}, false, "starting\t", true},
        {"its folder removed", {true, {"someone@example.org", uuid}, {}}, true, "starting\t", true},
    };
    for (const Case& each : cases) {
        test::HeadlessGnome gnome(OSTREL_GNOME_EXTENSION, [](const std::filesystem::path&) {}, each.start);
        ASSERT_TRUE(gnome.shellStarted()) << each.name << ":\n" << gnome.output();
        if (each.start.installed) {
            // The Shell reads its extensions once its Extensions service is up.
            ASSERT_TRUE(test::waitUntil([&] { return gnome.extensionState().has_value(); }, std::chrono::seconds(30)))
                << each.name;
        }
        if (each.removed) {
            ASSERT_TRUE(gnome.answers()) << each.name;
            std::filesystem::remove_all(gnome.dataFolder() / "gnome-shell/extensions" / uuid);
        } else {
            EXPECT_FALSE(gnome.answersNow()) << each.name << ": it is off before";
        }

        test::StartedProgram install(OSTREL_TEST_HELPER_INSTALL, {OSTREL_GNOME_EXTENSION}, gnome.environment(), std::string());
        const test::StartedProgram::Result result = install.finish(std::chrono::seconds(60));
        EXPECT_EQ(result.status, 0) << each.name << ": " << result.err;
        EXPECT_EQ(result.out, each.answer + "\n") << each.name << ": " << result.err;
        EXPECT_TRUE(std::filesystem::is_regular_file(gnome.dataFolder() / "gnome-shell/extensions" / uuid / "service.js"))
            << each.name;
        // What GNOME's own gsettings reads in the session: what the next login's Shell reads.
        EXPECT_EQ(gnome.setting("enabled-extensions"), "['someone@example.org', '" + uuid + "']") << each.name;
        EXPECT_EQ(gnome.setting("disabled-extensions"), "@as []") << each.name;

        if (each.runsNow) {
            EXPECT_TRUE(gnome.answers()) << each.name << ": the Shell started it at once\n" << gnome.output();
            EXPECT_EQ(gnome.extensionState(), 1.0) << each.name << ": enabled";
        } else {
            EXPECT_EQ(gnome.extensionState(), std::nullopt) << each.name << ": this Shell does not know it";
            EXPECT_FALSE(gnome.answersNow()) << each.name;
            gnome.restart();
            EXPECT_TRUE(gnome.answers()) << each.name << ": the next login's Shell runs it\n" << gnome.output();
            EXPECT_EQ(gnome.extensionState(), 1.0) << each.name;
        }
    }
}

// A Shell too busy to answer in time (at login, on a slow machine) is no failure: it still holds
// the call and starts the extension once it gets to it.
TEST(GnomeShellExtensions, AShellTooBusyToAnswerStillStartsItLater) {
    if (const auto missing = test::HeadlessGnome::whyNot()) {
        GTEST_SKIP() << *missing;
    }
    test::HeadlessGnome gnome(OSTREL_GNOME_EXTENSION, [](const std::filesystem::path&) {}, {true, {}, {uuid}});
    ASSERT_TRUE(gnome.shellStarted()) << gnome.output();
    ASSERT_TRUE(test::waitUntil([&] { return gnome.extensionState().has_value(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(gnome.answersNow()) << "it is off before";

    gnome.pauseShell();
    const GnomeShellExtensions::ShellAnswer answer = GnomeShellExtensions::enableInShell(gnome.address(), uuid, std::chrono::milliseconds(500));
    gnome.resumeShell();
    EXPECT_EQ(answer.kind, GnomeShellExtensions::ShellAnswer::Kind::busy) << answer.detail;
    EXPECT_TRUE(gnome.answers()) << "the Shell served the call once it could\n" << gnome.output();
    EXPECT_EQ(gnome.extensionState(), 1.0);
}

// The student (or any program) turns our extension off in the Extensions app while Ostrel runs:
// the window helper's status says it was turned off, where, instead of "turning on" for good; and
// turning window watching on again puts it back, through the installer as the application runs it.
TEST(GnomeShellExtensions, TurnedOffWhileOstrelRunsIsToldAndTurnsOnAgain) {
    if (const auto missing = test::HeadlessGnome::whyNot()) {
        GTEST_SKIP() << *missing;
    }
    using State = WindowHelperStatus::State;
    keepSettingsInMemory();
    if (GnomeShellExtensions::schemaInstalled()) {
        setKeys({}, {}, false); // this process's keys, which an earlier case may have changed
    }
    test::HeadlessGnome gnome(OSTREL_GNOME_EXTENSION, [](const std::filesystem::path&) {});
    ASSERT_TRUE(gnome.answers()) << gnome.output();

    const QString name = QStringLiteral("gnome-turned-off");
    {
        QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(gnome.address()), name);
        BusThread thread;
        CompositorLink link(thread, BusLink(connection), test::busAnswerMs);
        Settings settings(Settings::inMemory);
        settings.set(settingsKeys::windowConsent, true);
        const auto install = [&] {
            test::StartedProgram program(OSTREL_TEST_HELPER_INSTALL, {OSTREL_GNOME_EXTENSION}, gnome.environment(), std::string());
            const test::StartedProgram::Result result = program.finish(std::chrono::seconds(60));
            // The installer lists its own program; this test program calls the contract itself.
            CompositorClients::write(gnome.dataFolder() / "gnome-shell/extensions" / uuid, CompositorClients::ours());
            const std::string state = result.out.substr(0, result.out.find('\t'));
            return state == "starting" ? WindowHelperStatus{State::starting, {}} : WindowHelperStatus{State::failed, result.out + result.err};
        };
        CompositorWindows windows(link, settings, install, Availability::yes("our GNOME Shell extension"), nullptr,
                                  [&] { return GnomeShellExtensions::standing(gnome.address(), uuid, std::chrono::seconds(5)); });
        const auto works = [&] { return windows.isTrusted() && windows.helperStatus().state == State::starting; };
        ASSERT_TRUE(test::waitUntil(works, std::chrono::seconds(60))) << windows.helperStatus().detail;

        // As the Extensions app's switch does.
        QDBusMessage disable = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                                              QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("DisableExtension"));
        disable.setArguments({QString::fromStdString(uuid)});
        const QDBusMessage disabled = connection.call(disable, QDBus::Block, test::busAnswerMs);
        ASSERT_EQ(disabled.type(), QDBusMessage::ReplyMessage) << disabled.errorMessage().toStdString();
        const WindowHelperStatus off{State::turnedOff, "in GNOME's Extensions app"};
        EXPECT_TRUE(test::waitUntil([&] { return windows.helperStatus() == off; }, std::chrono::seconds(30)))
            << static_cast<int>(windows.helperStatus().state) << " " << windows.helperStatus().detail;
        EXPECT_FALSE(windows.isTrusted());

        // Turned on again from Settings' button.
        windows.requestTrust();
        EXPECT_TRUE(test::waitUntil(works, std::chrono::seconds(60))) << windows.helperStatus().detail << "\n" << gnome.output();
    }
    QDBusConnection::disconnectFromBus(name);
}

} // namespace
} // namespace ostrel
