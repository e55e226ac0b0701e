/*
 * Runs a planned student on a simulated machine and checks what reaches the machine and the
 * application. A first SemesterGenerator plans the courses and calendar. StudentHands then acts on
 * a SimulatedMachine under VirtualTime, and a second generator driven by those hands walks the
 * days through nextDay(). The fixture creates and starts the application's Observer inside
 * onFirstBoot, so it watches only from the first boot on. Triggers reach the shared vector under
 * triggersLock. Further tests call boot, sleep, wake, activate, openDocument and showPage
 * directly, or swap in a CountingComputer subclass of SimulatedComputer as the driven computer.
 */
#include "semester/StudentHands.hpp"

#include "core/browsing/WebPage.hpp"
#include "semester/SemesterGenerator.hpp"
#include "semester/SimulatedComputer.hpp"
#include "support/ObserverWorld.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ostrel::semester {
namespace {

// Two days from a Tuesday just after the virtual time's start, so that nothing acts before it.
SemesterOptions twoDays(std::uint64_t seed) {
    SemesterOptions options;
    options.days = 2;
    options.perDay = 250;
    options.seed = seed;
    options.year = 2025;
    options.month = 9;
    options.day = 16;
    return options;
}

// The needle may match anywhere in a row, not only at its start, so the trailing space in needles
// such as "audio " keeps them from matching "audio.devices ". An empty rows vector gives false.
bool anyContains(const std::vector<std::string>& rows, const std::string& needle) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const std::string& row) { return row.find(needle) != std::string::npos; });
}

// The student's two days on the machine with the application's observer watching: what the
// student did arrives through the application's own sources.
class MachineStudentTest : public ::testing::Test {
protected:
    // Plans with one generator and lives with another, so the courses and calendar kept in the
    // members are the ones the hands act on. Call it once per test: it fills world.observer and
    // the result members.
    void live(const SemesterOptions& options) {
        SemesterGenerator planner(options);
        courses = planner.courses();
        calendar = planner.calendar();
        StudentHands hands(world.machine, world.time, calendar, courses, options.seed);
        // The observer is made at the student's first boot, not before, so it starts on a booted
        // machine. Settling lets its start finish before the student acts again.
        hands.onFirstBoot([&] {
            world.observer = std::make_unique<Observer>(
                world.store, world.runtime, world.platform, world.settings, world.random, "",
                ExclusionList::defaultList(), [&](const std::vector<Trigger>& fresh) {
                    // The test takes the same lock when it reads triggers afterwards. Each
                    // trigger's timestamp is also handed back to the hands through noteTrigger.
                    const std::lock_guard lock(triggersLock);
                    for (const Trigger& trigger : fresh) {
                        triggers.push_back(trigger);
                        hands.noteTrigger(trigger.ts);
                    }
                });
            world.observer->start();
            world.settle();
        });
        // Driven by the hands, the generator acts on the machine instead of scripting rows, so the
        // count on the next lines is expected to stay zero.
        SemesterGenerator student(options, hands);
        while (auto day = student.nextDay()) {
            recordedByStudent += day->observations.size() + day->triggers.size();
            ++days;
        }
        // The last day's work may still be queued in the observer; settling lets it land before
        // the rows are read.
        world.settle();
        rows = world.rows();
    }

    test::ObserverWorld world;
    std::vector<Course> courses;
    std::vector<CalendarEvent> calendar;
    std::mutex triggersLock;
    std::vector<Trigger> triggers;
    std::size_t recordedByStudent = 0;
    int days = 0;
    std::vector<std::string> rows;
};

TEST_F(MachineStudentTest, WhatTheStudentDoesIsObservedByTheApplicationAlone) {
    live(twoDays(5));
    ASSERT_EQ(days, 2);
    // Nothing may come from the generator's own output: every row below must have been observed by
    // the application.
    EXPECT_EQ(recordedByStudent, 0u);

    struct Expected {
        std::string needle;
        const char* what;
    };
    const std::vector<Expected> expected = {
        {"quev.start ", "the application started after the first boot"},
        {"app.launch ", "apps launched"},
        {"app.activate ", "apps activated"},
        {"window.open ", "windows opened"},
        {"system.wake ", "the machine woke"},
        {"screen.unlock ", "the student unlocked"},
        {"system.sleep ", "the machine slept"},
        {"screen.lock ", "the screen locked"},
        {"audio.devices ", "headphones or the display's audio came and went"},
        {"calendar.event_start ", "a class started"},
        {"browser.tab ", "pages in front"},
        {"displays ", "the displays"},
        {"audio ", "the audio output"},
        {"power ", "the power source"},
        {"wifi ", "the network"},
    };
    // Each needle is checked on its own, so one run reports every missing kind of row, not just
    // the first.
    for (const Expected& row : expected) {
        EXPECT_TRUE(anyContains(rows, row.needle)) << row.what << ": no row starting " << row.needle;
    }
}

TEST_F(MachineStudentTest, ClassesBringUpTheirDocumentsAndPages) {
    live(twoDays(5));
    std::set<std::string> sites;
    bool documentWindow = false;
    // Collects the sites of the course pages; a page for which WebPage::site gives nothing is left
    // out.
    for (const Course& course : courses) {
        if (const auto site = WebPage::site(course.page)) {
            sites.insert(*site);
        }
        for (const std::string& document : course.documents) {
            // Matches on the file name after the last '/': "a/b/notes.txt" gives "notes.txt". With
            // no '/', rfind gives npos and npos + 1 wraps to 0, so the whole string is used.
            documentWindow = documentWindow || anyContains(rows, document.substr(document.rfind('/') + 1));
        }
        documentWindow =
            documentWindow || anyContains(rows, course.document.substr(course.document.rfind('/') + 1));
    }
    EXPECT_TRUE(documentWindow) << "no window showing a course document";
    bool classPage = false;
    for (const std::string& row : rows) {
        // Only rows for the page in front are searched for a course site, so a site named in
        // another kind of row does not count.
        if (row.starts_with("browser.tab ")) {
            classPage = classPage || std::any_of(sites.begin(), sites.end(), [&](const std::string& site) {
                            return row.find(site) != std::string::npos;
                        });
        }
    }
    EXPECT_TRUE(classPage) << "no course page in front";

    std::set<Trigger::Kind> kinds;
    {
        const std::lock_guard lock(triggersLock);
        for (const Trigger& trigger : triggers) {
            kinds.insert(trigger.kind);
        }
    }
    // At least one trigger of each of these three kinds must have been seen during the two days.
    for (const Trigger::Kind kind : {Trigger::Kind::wake, Trigger::Kind::unlock, Trigger::Kind::eventStart}) {
        EXPECT_TRUE(kinds.count(kind) != 0) << "no " << toString(kind) << " trigger";
    }
    // A class start is recorded at the event's start, as the calendar has it.
    bool atStart = false;
    for (const std::string& row : rows) {
        // Both the event's key and its start, written as std::to_string digits, must appear in the
        // same row. An event starting at 1234 matches only a row containing "1234".
        if (row.starts_with("calendar.event_start ")) {
            atStart =
                atStart || std::any_of(calendar.begin(), calendar.end(), [&](const CalendarEvent& event) {
                    return row.find(event.key) != std::string::npos &&
                           row.find(std::to_string(event.start)) != std::string::npos;
                });
        }
    }
    EXPECT_TRUE(atStart) << "no class start with its event's key and start";
}

// The machine after each day, as text, for a student of that seed.
std::vector<std::string> machineDays(std::uint64_t seed) {
    // No observer here: after each day it snapshots the whole machine state as JSON, plus the
    // hands' clock, so two runs compare as plain strings.
    const SemesterOptions options = twoDays(seed);
    const SemesterGenerator planner(options);
    VirtualTime time;
    SimulatedMachine machine(MachineState::withOwnApp(), &time);
    StudentHands hands(machine, time, planner.calendar(), planner.courses(), seed);
    SemesterGenerator student(options, hands);
    std::vector<std::string> days;
    while (student.nextDay()) {
        days.push_back(json::encode(machine.state().toJSON()) + " at " + std::to_string(hands.now()));
    }
    return days;
}

TEST(StudentHandsTest, TheSameSeedActsTheSameOnTheMachine) {
    const std::vector<std::string> first = machineDays(11);
    ASSERT_EQ(first.size(), 2u);
    // The same seed must reproduce every snapshot exactly, and a different seed must change at
    // least one of them.
    EXPECT_EQ(machineDays(11), first);
    EXPECT_NE(machineDays(12), first);
}

// A computer that counts the application's records it is asked for.
class CountingComputer : public SimulatedComputer {
public:
    using SimulatedComputer::SimulatedComputer;
    // Each of the three record overrides bumps the count and then forwards to SimulatedComputer,
    // so the computer's behaviour is unchanged.
    void recordAnswer(std::int64_t t, const std::string& routine, AnswerPayload::Answer answer) override {
        ++records;
        SimulatedComputer::recordAnswer(t, routine, answer);
    }
    void recordRun(std::int64_t t, const std::string& run, const std::string& routine,
                   const std::vector<std::string>& items, bool automatic) override {
        ++records;
        SimulatedComputer::recordRun(t, run, routine, items, automatic);
    }
    void recordUndo(std::int64_t t, const std::string& run, bool tidy) override {
        ++records;
        SimulatedComputer::recordUndo(t, run, tidy);
    }
    int records = 0;
};

// The scripted run first proves that 20 days reach the quevAnswer or quevRun rows. Without that, a
// zero count below would prove nothing.
TEST(StudentHandsTest, AGivenComputerIsNeverAskedForTheApplicationsRecords) {
    SemesterOptions options;
    options.days = 20; // well into the days the application asks and sets up by itself
    options.perDay = 60;
    options.seed = 3;
    const Semester scripted = generateSemester(options);
    const auto applicationRows = std::count_if(
        scripted.observations.begin(), scripted.observations.end(), [](const SignalObservation& observation) {
            return observation.signal == Signal::quevAnswer || observation.signal == Signal::quevRun;
        });
    ASSERT_GT(applicationRows, 0) << "the semester never reaches the application's own records";

    const SemesterGenerator planner(options);
    CountingComputer computer(options.seed, planner.calendar());
    std::vector<SignalObservation> observations;
    std::vector<Trigger> triggers;
    // The driven computer writes into these vectors instead of into each day's observations, which
    // is why every day's observations stay empty while these must fill.
    computer.setOutput(observations, triggers);
    SemesterGenerator student(options, computer);
    int days = 0;
    while (auto day = student.nextDay()) {
        EXPECT_TRUE(day->observations.empty());
        ++days;
    }
    EXPECT_EQ(days, options.days);
    EXPECT_EQ(computer.records, 0);
    EXPECT_FALSE(observations.empty()) << "the given computer was not driven";
}

// The network the machine has when it wakes, by where it slept and where it woke: carried
// elsewhere, it has lost the old one; the new one comes a moment later.
TEST(StudentHandsTest, AMachineCarriedElsewhereWakesWithoutTheOldNetwork) {
    struct Case {
        Place slept;
        Place woke;
        std::optional<std::string> atWake;
    };
    // A machine that slept in one place and woke in another has no network at its wake. Only the
    // campus-to-campus case keeps "eduroam".
    const Case cases[] = {
        {Place::library, Place::campus, std::nullopt},
        {Place::home, Place::library, std::nullopt},
        {Place::campus, Place::campus, "eduroam"},
    };
    for (const Case& one : cases) {
        VirtualTime time;
        SimulatedMachine machine(MachineState::withOwnApp(), &time);
        Executor& main = time.makeExecutor("main");
        std::vector<std::optional<std::string>> atWake;
        // The subscription is held for the whole iteration so that the callback is still
        // registered when the queued didWake arrives.
        const Subscription subscription =
            machine.workspace().subscribe(main, [&](const WorkspaceEvent& event) {
                if (event.kind == WorkspaceEvent::Kind::didWake) {
                    atWake.push_back(machine.state().wifiNetwork);
                }
            });
        // An empty calendar and course list leave only the explicit calls below acting on the
        // machine.
        StudentHands hands(machine, time, {}, {}, 1);
        // Sleep and wake sit at fixed offsets from start, in the unit of hands.now(), so that the
        // wake comes well after the sleep.
        const std::int64_t start = hands.now() + 60'000;
        hands.boot(start, one.slept);
        hands.sleep(start + 600'000);
        hands.wake(start + 1'800'000, one.woke);
        // Settling delivers the queued workspace events. Exactly one wake must be seen, and by
        // then the new place's network must be present.
        time.settle();
        ASSERT_EQ(atWake.size(), 1u);
        EXPECT_EQ(atWake.front(), one.atWake)
            << static_cast<int>(one.slept) << " to " << static_cast<int>(one.woke);
        EXPECT_TRUE(machine.state().wifiNetwork.has_value());
    }
}

// The student looks before opening: what is already there is brought forward, not opened again.
struct LookFirst {
    // Used only as the instance name through the lambda passed to INSTANTIATE_TEST_SUITE_P.
    const char* name;
    bool appRunning;
    bool windowOpen;
};

class StudentHandsLookFirstTest : public ::testing::TestWithParam<LookFirst> {};

TEST_P(StudentHandsLookFirstTest, OpensADocumentOnce) {
    const LookFirst& scene = GetParam();
    SemesterOptions options = twoDays(1);
    const SemesterGenerator planner(options);
    const Course& course = planner.courses().front();
    const std::string owner = SimulatedComputer::appFor(course.document);
    VirtualTime time;
    SimulatedMachine machine(MachineState::withOwnApp(), &time);
    StudentHands hands(machine, time, {}, planner.courses(), 1);
    const std::int64_t start = hands.now() + 60'000;
    hands.boot(start, Place::home);
    if (scene.appRunning) {
        // Sets up the scene before the student looks: the owner app running, and with windowOpen,
        // already showing the document by its path.
        const int pid = machine.launch(owner);
        if (scene.windowOpen) {
            MachineState::Window window;
            window.document = course.document;
            machine.openWindow(pid, window);
        }
    }
    // Putting another app in front first means the later openDocument must bring the owner
    // forward, not merely find it in front.
    hands.activate(start + 10'000, "org.gnome.Terminal");
    hands.openDocument(start + 20'000, course.document);
    hands.showPage(start + 30'000, course.page);
    // The page is shown twice and the document opened twice. The checks below require that the
    // repeats reuse what is open.
    hands.showPage(start + 40'000, course.page);
    hands.openDocument(start + 50'000, course.document);

    // The application opens documents by path, a desktop names them by file URL: either is the one.
    const auto shows = [&](const std::optional<std::string>& document) {
        // A window counts whether its document is the plain path or the file URL that
        // SimulatedComputer::fileURL makes of it.
        return document == course.document || document == SimulatedComputer::fileURL(course.document);
    };
    const MachineState state = machine.state();
    const MachineState::App* app = state.findAppByID(owner);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(std::count_if(app->windows.begin(), app->windows.end(),
                            [&](const MachineState::Window& window) { return shows(window.document); }),
              1);
    // The owner must be both the machine's front app and the app the hands believe is in front.
    EXPECT_EQ(state.frontPid, app->pid);
    EXPECT_EQ(hands.front(), owner);
    ASSERT_TRUE(app->focusedWindow.has_value());
    // The owner's focused window, looked up by pid and window id, must be the one showing the
    // document.
    EXPECT_TRUE(shows(state.findWindow({app->pid, *app->focusedWindow})->document));
    EXPECT_EQ(state.frontTabs.at(SimulatedComputer::browser()).url, course.page);
    const MachineState::App* browser = state.findAppByID(SimulatedComputer::browser());
    ASSERT_NE(browser, nullptr);
    // Showing the same page twice must leave the browser with a single window.
    EXPECT_EQ(browser->windows.size(), 1u);
}

// Each instance is named by its scene, e.g. OpensADocumentOnce/notRunning.
INSTANTIATE_TEST_SUITE_P(Scenes, StudentHandsLookFirstTest,
                         ::testing::Values(LookFirst{"notRunning", false, false},
                                           LookFirst{"runningWithoutTheWindow", true, false},
                                           LookFirst{"windowAlreadyOpen", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ostrel::semester
