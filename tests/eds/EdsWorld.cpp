/*
 * Runs Evolution Data Server for the EDS tests as a gtest global environment, on a private D-Bus
 * inside a temporary home. SetUp writes the source files and calendar data, sets the environment
 * for both the started programs and this process, then starts the source registry and the calendar
 * factory, waiting for each to own its bus name. current() returns the world only after that.
 * Calendar changes stop the registry, rewrite files and start it again, keeping enabledCalendars_
 * in step so waitUntilOpen can compare counts. TearDown stops the factory before the registry,
 * then drops the bus and the home.
 */
#include "EdsWorld.hpp"

#include "support/WaitUntil.hpp"

#include <gio/gio.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ostrel::test {

namespace {

const std::string libexec = "/usr/libexec/";
const std::string registryProgram = libexec + "evolution-source-registry";
const std::string factoryProgram = libexec + "evolution-calendar-factory";
constexpr const char* registryName = "org.gnome.evolution.dataserver.Sources5";

// Set at the end of a successful SetUp and cleared first in TearDown; while it is null, tests
// skip.
EdsWorld* running = nullptr;

// Opens a fresh connection to the bus on every call and asks NameHasOwner with a five-second
// timeout; if connecting or the call fails, the name counts as not owned, so callers simply keep
// polling.
bool nameOwned(const std::string& address, const std::string& name) {
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (connection == nullptr) {
        return false;
    }
    bool owned = false;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply != nullptr) {
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        owned = has != FALSE;
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return owned;
}

// Does nothing when no program is held; afterwards the pointer is null, which program() and
// waitUntilOpen read as not running.
void stop(std::unique_ptr<StartedProgram>& program) {
    if (program) {
        program->signal(SIGCONT); // a stopped program takes no SIGTERM until it runs again
        program->signal(SIGTERM);
        program->finish(std::chrono::seconds(10));
        program.reset();
    }
}

} // namespace

bool EdsWorld::installed() {
    return std::filesystem::exists(registryProgram) && std::filesystem::exists(factoryProgram);
}

EdsWorld* EdsWorld::current() { return running; }

std::string EdsWorld::fixtureText() const {
    std::ifstream file(std::string(OSTREL_TEST_FIXTURES) + "/timetable.ics");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void EdsWorld::writeSource(const std::string& uid, const std::string& body) const {
    const auto folder = *home_ / "config/evolution/sources";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (uid + ".source")) << body;
}

// Polls for up to 30 seconds; the program exiting counts as failure even if the name appeared, and
// the thrown message carries what it wrote to stderr.
void EdsWorld::waitForName(const std::string& name, StartedProgram& program) const {
    if (!waitUntil([&] { return program.hasExited() || nameOwned(bus_->address(), name); }, std::chrono::seconds(30)) ||
        program.hasExited()) {
        const auto result = program.finish(std::chrono::seconds(1));
        throw std::runtime_error(name + " did not come on the private bus: " + result.err);
    }
}

void EdsWorld::SetUp() {
    if (!installed()) {
        return;
    }
    home_ = std::make_unique<TempDir>();
    for (const char* folder : {"config", "data", "cache", "run"}) {
        std::filesystem::create_directories(*home_ / folder);
    }
    // Runtime directories are expected to be reachable by their owner alone.
    std::filesystem::permissions(*home_ / "run", std::filesystem::perms::owner_all);

    // Each calendar source is parented to local-stub with the local backend; "switched-off" is
    // disabled, and its one event must never appear in reads.
    writeSource("timetable", "[Data Source]\nDisplayName=Timetable\nEnabled=true\nParent=local-stub\n\n"
                             "[Calendar]\nBackendName=local\n");
    writeSource("scratch", "[Data Source]\nDisplayName=Scratch\nEnabled=true\nParent=local-stub\n\n"
                           "[Calendar]\nBackendName=local\n");
    writeSource("switched-off", "[Data Source]\nDisplayName=Switched off\nEnabled=false\nParent=local-stub\n\n"
                                "[Calendar]\nBackendName=local\n");
    writeSource("identity", std::string("[Data Source]\nDisplayName=Sam Student\nEnabled=true\nParent=\n\n"
                                         "[Mail Identity]\nName=Sam Student\nAddress=") +
                                userAddress + "\n");
    const auto calendars = *home_ / "data/evolution/calendar";
    std::filesystem::create_directories(calendars / "timetable");
    // A timetable_ set beforehand replaces the fixture file.
    std::ofstream(calendars / "timetable/calendar.ics") << (timetable_.empty() ? fixtureText() : timetable_);
    std::filesystem::create_directories(calendars / "switched-off");
    std::ofstream(calendars / "switched-off/calendar.ics")
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:hidden@uni.example\r\nSUMMARY:Hidden\r\n"
           "DTSTART:20261013T100000Z\r\nDTEND:20261013T110000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

    bus_ = std::make_unique<PrivateBus>();
    const std::vector<std::pair<std::string, std::string>> place{
        {"HOME", home_->path().string()},
        {"XDG_CONFIG_HOME", (*home_ / "config").string()},
        {"XDG_DATA_HOME", (*home_ / "data").string()},
        {"XDG_CACHE_HOME", (*home_ / "cache").string()},
        {"XDG_RUNTIME_DIR", (*home_ / "run").string()},
        {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
        // Settings in memory: no dconf service is asked on any bus.
        {"GSETTINGS_BACKEND", "memory"},
    };
    // The programs get only this environment plus the entries appended below, not this process's
    // own.
    environment_ = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TZ=UTC"};
    for (const auto& [name, value] : place) {
        environment_.push_back(name + "=" + value);
        // This process's client libraries read the same, before any of them runs.
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Nor does any program of the tests reach the machine's system bus, display or sound server.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (*home_ / "no-system-bus").string()).c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + (*home_ / "no-sound").string()).c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // The registry comes first, so the factory starts with the sources already on the bus.
    startRegistry();
    // Backends in the factory's own process, so that stopping it by its pid stops them all.
    factory_ = std::make_unique<StartedProgram>(
        factoryProgram, std::vector<std::string>{"--keep-running", "--backend-per-process=0"}, environment_, std::string());
    waitForName("org.gnome.evolution.dataserver.Calendar8", *factory_);
    // Published only once both services own their names.
    running = this;
}

// The count changes only when the state actually flips, so repeated calls keep it right; the
// registry is restarted either way so it rereads the source file.
void EdsWorld::setTimetableEnabled(bool enabled) {
    if (enabled != timetableEnabled_) {
        enabled ? ++enabledCalendars_ : --enabledCalendars_;
        timetableEnabled_ = enabled;
    }
    stopRegistry();
    writeSource("timetable", std::string("[Data Source]\nDisplayName=Timetable\nEnabled=") +
                                 (enabled ? "true" : "false") + "\nParent=local-stub\n\n[Calendar]\nBackendName=local\n");
    startRegistry();
}

void EdsWorld::addCalendar(const std::string& uid, const std::string& title, const std::string& text) {
    stopRegistry();
    const auto folder = *home_ / "data/evolution/calendar" / uid;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "calendar.ics") << text;
    writeSource(uid, "[Data Source]\nDisplayName=" + title + "\nEnabled=true\nParent=local-stub\n\n"
                     "[Calendar]\nBackendName=local\n");
    ++enabledCalendars_;
    startRegistry();
}

// Decrements only if the source file existed; the calendar's data folder is kept.
void EdsWorld::removeCalendar(const std::string& uid) {
    stopRegistry();
    if (std::filesystem::remove(*home_ / "config/evolution/sources" / (uid + ".source"))) {
        --enabledCalendars_;
    }
    startRegistry();
}

::testing::AssertionResult EdsWorld::waitUntilOpen(const EdsEventStore& store) const {
    // Waits up to 30 seconds for the counts to match; on failure, reports the open titles and both
    // programs' threads.
    if (waitUntil([&] { return store.calendars().size() == enabledCalendars_; }, std::chrono::seconds(30))) {
        return ::testing::AssertionSuccess();
    }
    std::string open;
    for (const EdsEventStore::CalendarInfo& calendar : store.calendars()) {
        open += (open.empty() ? "" : ", ") + calendar.title;
    }
    return ::testing::AssertionFailure() << "open: " << (open.empty() ? "none" : open) << " of " << enabledCalendars_
                                         << " calendars\n"
                                         << (factory_ ? factory_->threads() : std::string()) << "\n"
                                         << (registry_ ? registry_->threads() : std::string());
}

// Any service other than the registry maps to the factory.
StartedProgram& EdsWorld::program(Service service) {
    std::unique_ptr<StartedProgram>& program = service == Service::registry ? registry_ : factory_;
    if (!program) {
        throw std::logic_error("the service to pause is not running");
    }
    return *program;
}

// Keeps a reference to the program, so a Paused must end before that program is stopped or
// replaced; stop() sends SIGCONT first, so a paused program can still be stopped.
EdsWorld::Paused::Paused(EdsWorld& world, Service service) : program_(world.program(service)) {
    program_.signal(SIGSTOP);
}

EdsWorld::Paused::~Paused() { program_.signal(SIGCONT); }

// Replaces registry_, so the previous registry must already be stopped.
void EdsWorld::startRegistry() {
    registry_ = std::make_unique<StartedProgram>(registryProgram, std::vector<std::string>{"--disable-migration"},
                                                 environment_, std::string());
    waitForName(registryName, *registry_);
}

void EdsWorld::stopRegistry() {
    stop(registry_);
    // The bus can keep the name for a moment after the process ends, so this waits up to 10
    // seconds before throwing.
    if (!waitUntil([&] { return !nameOwned(bus_->address(), registryName); }, std::chrono::seconds(10))) {
        throw std::runtime_error(std::string(registryName) + " stayed on the private bus after its program ended");
    }
}

// current() is cleared before anything stops; the bus and the home go only after both programs
// have ended.
void EdsWorld::TearDown() {
    running = nullptr;
    stop(factory_);
    stop(registry_);
    bus_.reset();
    home_.reset();
}

} // namespace ostrel::test
