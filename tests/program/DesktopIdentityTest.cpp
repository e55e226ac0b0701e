// Ostrel's own windows name its desktop entry in each way a desktop looks for it, so a dock, the
// task switcher or a window list shows its name and icon instead of a generic one: on X11 under
// openbox (read from the window's properties) and on GNOME under Wayland (read from the shell,
// through our extension, as the app the shell took the window for).

#include "platform/linux/AppIdentity.hpp"
#include "platform/linux/xdg/DesktopEntries.hpp"
#include "program/ProgramDesktop.hpp"
#include "support/HeadlessGnome.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

const std::string desktopID = "org.ostrel.Ostrel";

// A property of a window as the bytes the server holds; empty when unset.
std::string property(const test::ManagedDisplay& display, xcb_window_t window, const std::string& name) {
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(display.connection(),
                               xcb_get_property(display.connection(), 0, window, display.atom(name),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                               nullptr),
        &std::free);
    if (!reply) return {};
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    return std::string(bytes, static_cast<std::size_t>(length));
}

// Two copies of the application on a display: the first runs, the second asks it for its panel,
// which a desktop without a tray shows as Home.
void openHome(const std::vector<std::string>& environment, std::unique_ptr<test::StartedProgram>& first,
              const std::filesystem::path& database) {
    first = std::make_unique<test::StartedProgram>(OSTREL_PATH, std::vector<std::string>{}, environment, std::string());
    ASSERT_TRUE(test::startRecorded(database, 60s)) << first->finish(1s).err;
    test::StartedProgram second(OSTREL_PATH, {}, environment, std::string());
    ASSERT_EQ(second.finish(20s).status, 0);
}

void stop(std::unique_ptr<test::StartedProgram>& program) {
    if (program && !program->hasExited()) {
        program->signal(SIGTERM);
        const auto ended = program->finish(30s);
        EXPECT_EQ(ended.status, 0) << ended.err;
    }
}

TEST(DesktopIdentityTest, OnX11HomeNamesTheEntryByItsPropertiesAndItsClassAndCarriesTheIcon) {
    test::TempDir dir;
    test::privateDesktop(dir);
    test::ManagedDisplay display;
    std::unique_ptr<test::StartedProgram> first;
    openHome(test::environmentWith({"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb"}), first, test::database(dir));
    ASSERT_TRUE(test::waitUntil([&] { return display.clientNamed("Ostrel") != XCB_NONE; }, 20s));
    const xcb_window_t home = display.clientNamed("Ostrel");

    EXPECT_EQ(property(display, home, "_GTK_APPLICATION_ID"), desktopID);
    EXPECT_EQ(property(display, home, "_KDE_NET_WM_DESKTOP_FILE"), desktopID);
    // _NET_WM_ICON: width, height, then that many pixels, at least one size.
    EXPECT_GE(property(display, home, "_NET_WM_ICON").size(), 4u * (2 + 16 * 16)) << "no window icon";

    // Desktops without those properties go by WM_CLASS and the entry's StartupWMClass: the rule our
    // own window identity follows finds the entry the package installs from it.
    const std::string wmClass = property(display, home, "WM_CLASS");
    const std::string instance = wmClass.substr(0, wmClass.find('\0'));
    const std::size_t classStart = std::min(instance.size() + 1, wmClass.size());
    const std::string klass = wmClass.substr(classStart, wmClass.find('\0', classStart) - classStart);
    // The packaging folder holds that entry and no other.
    const auto entries = std::make_shared<const DesktopEntries>(DesktopEntries::scan({OSTREL_PACKAGING}, "C"));
    const AppIdentity identity(entries, [](const std::string&) { return std::optional<std::string>(); });
    EXPECT_EQ(identity.identify({klass, instance, std::nullopt, {}}).id, desktopID) << instance << "/" << klass;
    stop(first);
}

TEST(DesktopIdentityTest, OnGnomeUnderWaylandTheShellTakesHomeForTheInstalledApp) {
    if (const auto why = test::HeadlessGnome::whyNot()) GTEST_SKIP() << *why;
    test::TempDir dir;
    test::privateDesktop(dir);
    test::HeadlessGnome gnome(OSTREL_GNOME_EXTENSION, [](const std::filesystem::path& data) {
        std::filesystem::create_directories(data / "applications");
        std::filesystem::copy_file(std::filesystem::path(OSTREL_PACKAGING) / (desktopID + ".desktop"),
                                   data / "applications" / (desktopID + ".desktop"));
    });
    ASSERT_TRUE(gnome.answers()) << gnome.output();
    std::vector<std::string> environment = gnome.environment();
    environment.push_back("WAYLAND_DISPLAY=wayland-0");
    environment.push_back("QT_QPA_PLATFORM=wayland");
    // Qt's Wayland platform leaves some of libwayland-client's proxies to the exit, which a
    // sanitized build would report as its own leak when the program ends.
    environment.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
    std::unique_ptr<test::StartedProgram> first;
    openHome(environment, first, gnome.dataFolder() / "Quev" / "quev.sqlite");

    // The shell's own app of the window, as our extension serves it.
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(gnome.address()), QStringLiteral("identity-probe"));
    const auto appOfFirst = [&]() -> std::optional<std::string> {
        const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.ostrel.Compositor1"), QStringLiteral("/org/ostrel/Compositor1"),
            QStringLiteral("org.ostrel.Compositor1"), QStringLiteral("GetState")));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        const QDBusArgument apps = qvariant_cast<QDBusArgument>(reply.arguments()[0]);
        std::optional<std::string> found;
        apps.beginArray();
        while (!apps.atEnd()) {
            QVariantMap values;
            apps >> values;
            if (values.value(QStringLiteral("pid")).toInt() == first->pid()) {
                found = values.value(QStringLiteral("app_id")).toString().toStdString();
            }
        }
        apps.endArray();
        return found;
    };
    ASSERT_TRUE(test::waitUntil([&] { return appOfFirst().has_value(); }, 30s)) << gnome.output();
    EXPECT_EQ(appOfFirst(), desktopID);
    QDBusConnection::disconnectFromBus(QStringLiteral("identity-probe"));
    stop(first);
}

} // namespace
} // namespace ostrel
