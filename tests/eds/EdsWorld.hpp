#pragma once

#include "support/PrivateBus.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"

#include "platform/linux/eds/EdsEventStore.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::test {

// Evolution Data Server of the tests' own: a private dbus-daemon, Debian's real source registry and
// calendar factory on it (started here, each stopped by its pid), and a scratch home whose config,
// data and cache folders hold everything they keep. Made before the first test runs, it points
// this process at that bus and home too (the client libraries read both from the environment, and
// GIO keeps the first session bus it finds), so no test reaches the user's bus or home.
//
// The registry starts with three calendars and the user's mail identity already written:
// "Timetable" (tests/fixtures/timetable.ics), "Scratch" (empty, for tests that change events) and
// "Switched off" (disabled, holding one event that must never be read).
class EdsWorld : public ::testing::Environment {
public:
    static constexpr const char* userAddress = "student@uni.example";

    // The "Timetable" calendar holds timetable (an iCalendar text), the fixture's when empty.
    explicit EdsWorld(std::string timetable = {}) : timetable_(std::move(timetable)) {}

    // The world of the running test program, or null when Evolution Data Server is not installed.
    static EdsWorld* current();
    static bool installed();

    void SetUp() override;
    void TearDown() override;

    const PrivateBus& bus() const { return *bus_; }
    // Stops the source registry (by its pid, waiting for its name to leave the bus), and starts it
    // again on the same home (returning once it owns its name): a desktop whose calendar service
    // comes late, quits or restarts. A test that stops it starts it again before it ends.
    void stopRegistry();
    void startRegistry();
    std::string fixtureText() const;
    // Switches the "Timetable" calendar off or on again, as the desktop's calendar settings do,
    // restarting the registry so that it reads the change. A test that switches it off switches it
    // on again before it ends.
    void setTimetableEnabled(bool enabled);
    // Adds an enabled local calendar titled title holding text (an iCalendar text), or takes it
    // away again, restarting the registry so that it reads the change. A test that adds one takes
    // it away before it ends.
    void addCalendar(const std::string& uid, const std::string& title, const std::string& text);
    void removeCalendar(const std::string& uid);
    // Whether store opened every enabled calendar within the bus's time. The store answers first
    // after a short wait for calendars still being opened, which a loaded machine can outlast; a
    // test that reads every calendar, or pauses the factory, waits for them first. A failure names
    // the calendars open and the services' threads.
    ::testing::AssertionResult waitUntilOpen(const EdsEventStore& store) const;

    // A service that hangs: stopped by SIGSTOP, it keeps its name on the bus and answers nothing
    // until resumed (SIGCONT). Paused resumes it when it goes, however the test ends.
    enum class Service { registry, factory };
    class Paused {
    public:
        Paused(EdsWorld& world, Service service);
        ~Paused();
        Paused(const Paused&) = delete;
        Paused& operator=(const Paused&) = delete;

    private:
        StartedProgram& program_;
    };

private:
    StartedProgram& program(Service service);
    void writeSource(const std::string& uid, const std::string& body) const;
    void waitForName(const std::string& name, StartedProgram& program) const;

    std::string timetable_;
    // Evolution's own "Personal" and birthdays calendars, "Timetable" and "Scratch".
    std::size_t enabledCalendars_ = 4;
    bool timetableEnabled_ = true;
    std::vector<std::string> environment_; // of the programs started here
    std::unique_ptr<TempDir> home_;
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<StartedProgram> registry_;
    std::unique_ptr<StartedProgram> factory_;
};

} // namespace ostrel::test
