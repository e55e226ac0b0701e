// Setting up for a routine on the simulated machine in virtual time: what opens, what comes
// forward, what is put away, muted and placed, and how tidy-up and undo put it back.

#include "app/autopilot/SetupRunner.hpp"

#include "core/learning/RunPayload.hpp"
#include "support/Items.hpp"
#include "support/LogCapture.hpp"
#include "support/ObserverWorld.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::app;
using test::document;
using test::note;
using test::page;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Pids of the three apps already running. nextPid is set to 3000 below, well above all of them.
constexpr int browserPid = 2001;
constexpr int chatPid = 2002;
constexpr int editorPid = 2003;
const std::string browserID = "org.example.Browser";
const std::string chatID = "org.example.Chat";
const std::string editorID = "org.example.Editor"; // opens .txt, already running
const std::string writerID = "org.example.Writer"; // installed, starts in 1 s
const std::string viewerID = "org.example.Viewer"; // opens .pdf, installed, starts in 0.5 s
const std::string slowID = "org.example.Slow";     // installed, its window shows 3 s after it starts
// The frame that every installed app's single window gets. Undo tests expect a placed window to
// return here.
const Rect slowFrame{300, 300, 500, 400};
// One 1,440 × 900 screen with a 25-point bar on top.
const Rect leftHalfOfScreen{0, 25, 720, 875};

// Builds a running app with one focused window whose id equals the pid. Its frame {10, 40, 400,
// 300} is the one frameOf reports for any app that no layout has touched.
MachineState::App running(int pid, const std::string& bundleID) {
    MachineState::App made;
    made.pid = pid;
    made.bundleID = bundleID;
    MachineState::Window window;
    window.id = static_cast<std::uint64_t>(pid);
    window.frame = Rect{10, 40, 400, 300};
    made.windows.push_back(window);
    made.focusedWindow = window.id;
    return made;
}

// Builds an installed app that appears launchDelay seconds after a launch. Its window shows
// windowDelay seconds after that. For example, slowID (0.5, 3) is running at 0.5 s but has no
// window until 3.5 s.
MachineState::InstalledApp installedWithDelays(const std::string& appID, double launchDelay,
                                               double windowDelay = 0) {
    MachineState::InstalledApp made;
    made.appID = appID;
    made.launchDelay = launchDelay;
    made.windowDelay = windowDelay;
    MachineState::Window window;
    window.frame = slowFrame;
    made.windows.push_back(window);
    return made;
}

// Browser, chat and editor are running, with chat in front, so any change of front comes from the
// run. odd.xyz has no document handler. missing.txt is not among the documents.
MachineState setupMachine() {
    MachineState state = MachineState::withOwnApp();
    state.apps.push_back(running(browserPid, browserID));
    state.apps.push_back(running(chatPid, chatID));
    state.apps.push_back(running(editorPid, editorID));
    state.frontPid = chatPid;
    state.nextPid = 3000;
    state.installed = {installedWithDelays(writerID, 1), installedWithDelays(viewerID, 0.5),
                       installedWithDelays(slowID, 0.5, 3), installedWithDelays("org.example.Ftp", 0)};
    state.defaultHandlers = {
        {"http", browserID}, {"https", browserID}, {"ftp", "org.example.Ftp"}, {"file", browserID}};
    state.documentHandlers = {{"txt", editorID}, {"pdf", viewerID}};
    state.documents = {"/home/student/essay.txt", "/home/student/notes.pdf", "/home/student/odd.xyz"};
    MachineState::Display screen;
    screen.id = "eDP-1";
    screen.frame = {0, 0, 1440, 900};
    screen.usableFrame = Rect{0, 0, 1440, 875};
    state.displays.push_back(screen);
    MachineState::AudioDevice speakers;
    speakers.id = "speakers";
    speakers.name = "Speakers";
    state.audioDevices.push_back(speakers);
    state.defaultOutput = "speakers";
    return state;
}

// Every routine uses the key "R1"; the payload's routine id is checked against it.
Routine routine(std::vector<Item> items, RoutineEdits edits = {}) {
    Routine made{ContextKey::made("R1")};
    made.items = std::move(items);
    made.edits = std::move(edits);
    return made;
}

class SetupRunnerTest : public ::testing::Test {
protected:
    // The runner is built after the writer starts.
    SetupRunnerTest() {
        world.startWriterOnly();
        makeRunner();
    }

    // Rebuilds the runner over the same ledger, machine roles and shortcuts. Ledger entries and
    // machine state therefore outlive any single runner.
    void makeRunner() {
        runner = std::make_unique<SetupRunner>(
            world.writer(), ledger,
            SetupRunner::Roles{world.machine.workspace(), world.machine.audio(), world.machine.accessibility(),
                               world.machine.displays(), shortcuts},
            world.runtime.main(), world.random);
    }

    Date now() const { return world.time.clock().now(); }

    // The trigger time is triggerAge seconds before the virtual now. The activation cases show
    // that 2.9 brings things forward and 3.0 does not.
    SetupRunner::Run run(const Routine& routine, double triggerAge = 10, bool bringToFront = false) {
        return runner->run(routine, "Maths", {}, now() - triggerAge, false, bringToFront);
    }

    // The run's payload as written.
    RunPayload payload() {
        // Exactly one run row is expected. Tests that run more than once read the rows directly
        // instead.
        const std::vector<std::string> rows = world.rows({Signal::quevRun});
        EXPECT_EQ(rows.size(), 1u);
        return RunPayload::fromJSON(json::parse(rows.back().substr(rows.back().find(' ') + 1)));
    }

    std::optional<int> pidOf(const std::string& appID) {
        const MachineState state = world.machine.state();
        const MachineState::App* found = state.findAppByID(appID);
        return found == nullptr ? std::nullopt : std::optional(found->pid);
    }

    std::optional<std::string> front() {
        const MachineState state = world.machine.state();
        // Returns nothing when no app is in front or the front pid matches no app.
        const MachineState::App* found = state.frontPid ? state.findApp(*state.frontPid) : nullptr;
        return found == nullptr ? std::nullopt : found->bundleID;
    }

    std::optional<Rect> frameOf(const std::string& appID) {
        const MachineState state = world.machine.state();
        const MachineState::App* found = state.findAppByID(appID);
        if (found == nullptr || found->windows.empty()) {
            return std::nullopt;
        }
        return found->windows.front().frame;
    }

    // The members depend on each other in declaration order. shortcuts reads world.machine, and
    // the constructor's makeRunner uses world, ledger and shortcuts.
    test::ObserverWorld world{setupMachine()};
    RunLedger ledger;
    Shortcuts shortcuts{world.machine.commands()};
    std::unique_ptr<SetupRunner> runner;
};

TEST_F(SetupRunnerTest, ARoutineWhoseAppsAllRunOpensNothingAndBringsNothingForward) {
    // The trigger age is 0 and bringing forward is asked for. Nothing is launched, though, so chat
    // stays in front. The four apps are the machine's own and the three already running.
    const SetupRunner::Run made = run(routine({app(browserID), app(chatID), app(editorID)}), 0, true);
    world.time.advance(5);

    EXPECT_THAT(made.opened, IsEmpty());
    EXPECT_EQ(front(), chatID);
    EXPECT_EQ(world.machine.state().apps.size(), 4u);
    const RunPayload written = payload();
    EXPECT_THAT(written.items, IsEmpty());
    EXPECT_EQ(written.run, made.id);
    EXPECT_EQ(written.routine, ContextKey::made("R1").id());
    EXPECT_EQ(written.hid, 0);
    EXPECT_EQ(written.arranged, 0);
    EXPECT_EQ(written.muted, false);
}

TEST_F(SetupRunnerTest, RunIDsAreFreshUpperCaseUUIDs) {
    const SetupRunner::Run first = run(routine({}));
    const SetupRunner::Run second = run(routine({}));
    EXPECT_NE(first.id, second.id);
    for (const std::string& id : {first.id, second.id}) {
        // 36 characters is the length of a hyphenated UUID. The next check rejects any lower-case
        // hex letter.
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << id;
    }
}

// name becomes the test's name. front is the bundle expected frontmost five seconds after the run.
struct ActivationCase {
    const char* name;
    std::vector<Item> items;
    double triggerAge;
    bool bringToFront;
    std::string front;
};

class SetupRunnerActivationTest : public SetupRunnerTest, public ::testing::WithParamInterface<ActivationCase> {};

TEST_P(SetupRunnerActivationTest, OnlyARecentTriggerBringsAppsAndDocumentsForward) {
    const ActivationCase& c = GetParam();
    const SetupRunner::Run made = run(routine(c.items), c.triggerAge, c.bringToFront);
    world.time.advance(5);
    // The routine's items are listed as opened in every case. Only the front app differs.
    EXPECT_EQ(made.opened, c.items);
    EXPECT_EQ(front(), c.front);
}

// Only a trigger younger than 3 s, with bringing forward asked for, changes the front app. That
// holds for a launched app, a document's launched handler and an already-running handler. A page
// never brings its browser forward, even at age 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupRunnerActivationTest,
    ::testing::Values(
        ActivationCase{"launch2_9", {app(writerID)}, 2.9, true, writerID},
        ActivationCase{"launch3_0", {app(writerID)}, 3.0, true, chatID},
        ActivationCase{"launchNotAsked", {app(writerID)}, 0, false, chatID},
        ActivationCase{"document2_9", {document("/home/student/notes.pdf")}, 2.9, true, viewerID},
        ActivationCase{"document3_0", {document("/home/student/notes.pdf")}, 3.0, true, chatID},
        ActivationCase{"runningDocumentApp2_9", {document("/home/student/essay.txt")}, 2.9, true, editorID},
        ActivationCase{"pageNever", {page("https://example.org/maths")}, 0, true, chatID}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupRunnerTest, OnlyWebPagesAndPresentDocumentsWithAHandlerOpen) {
    // Only http and https open, in any letter case. ftp (which has a handler), file, lookalike
    // schemes, a missing scheme, notes, a document with no handler, a document not on disk and an
    // app not installed are all skipped.
    const std::vector<Item> items = {page("ftp://files.example.org/sheet"),
                                     page("file:///home/student/essay.txt"),
                                     page("httpx://example.org/"),
                                     page("http+unix://%2Frun%2Fsock/"),
                                     page("HTTPS://example.org/Maths"),
                                     page("http://example.org/plain"),
                                     page("example.org/no-scheme"),
                                     note("Homework"),
                                     document("/home/student/odd.xyz"),
                                     document("/home/student/missing.txt"),
                                     app("org.example.NotInstalled")};
    const SetupRunner::Run made = run(routine(items));
    world.time.advance(5);

    // What opens keeps the routine's order.
    EXPECT_EQ(made.opened, (std::vector<Item>{page("HTTPS://example.org/Maths"), page("http://example.org/plain")}));
    EXPECT_EQ(payload().items, (std::vector<std::string>{"page:HTTPS://example.org/Maths", "page:http://example.org/plain"}));
    std::vector<std::string> opened;
    for (const auto& url : world.machine.state().openedURLs) {
        opened.push_back(url.url);
    }
    EXPECT_THAT(opened, ElementsAre("HTTPS://example.org/Maths", "http://example.org/plain"));
    EXPECT_FALSE(pidOf("org.example.Ftp"));
}

TEST_F(SetupRunnerTest, AnOpenTheSystemRefusesAtOnceIsNotListedAndALateFailureIsLogged) {
    test::LogCapture logs;
    // The broken app is accepted when asked for and fails half a second later. The single failed
    // openPage call is refused at once.
    MachineState::InstalledApp broken = installedWithDelays("org.example.Broken", 0.5);
    broken.launchError = "damaged";
    world.machine.installApp(broken);
    world.machine.failCalls("openPage", 1);

    const SetupRunner::Run made = run(routine({page("https://example.org/"), app("org.example.Broken")}));
    world.time.advance(2);

    // The refused page is not listed; the launch that failed later was asked for, so it is.
    EXPECT_EQ(made.opened, std::vector<Item>{app("org.example.Broken")});
    EXPECT_EQ(payload().items, std::vector<std::string>{"app:org.example.Broken"});
    std::vector<std::string> errors;
    for (const LogEntry& entry : logs.entries()) {
        if (entry.category == "runs" && entry.level == LogLevel::error) {
            errors.push_back(entry.format);
        }
    }
    // The immediate refusal is logged before the late launch failure.
    EXPECT_THAT(errors, ElementsAre("Couldn't open an Item: %@", "Couldn't open %s: %@"));
    // A launch that failed never reaches the ledger, so undo has nothing of it to quit.
    EXPECT_THAT(ledger.apps(made.id), IsEmpty());
}

TEST_F(SetupRunnerTest, PutAwayHidesOtherAppsButNeverTheRoutinesOwn) {
    RoutineEdits edits;
    // The browser is also an item of the routine, so it stays visible. An app that is not running
    // is skipped. Only chat is hidden, and its pid is kept for tidy-up.
    edits.putAway = {browserID, chatID, "org.example.NotRunning"};
    const SetupRunner::Run made = run(routine({app(browserID)}, edits));

    const MachineState state = world.machine.state();
    EXPECT_FALSE(state.findApp(browserPid)->hidden);
    EXPECT_TRUE(state.findApp(chatPid)->hidden);
    ASSERT_EQ(made.hid.size(), 1u);
    EXPECT_EQ(made.hid[0].pid, chatPid);
    EXPECT_EQ(payload().hid, 1);

    // Tidy-up shows the hidden app again.
    runner->tidyUp(made);
    EXPECT_FALSE(world.machine.state().findApp(chatPid)->hidden);
}

struct MuteCase {
    const char* name;
    // Absent models a device without mute control. runMutes is whether the run is expected to
    // mute.
    std::optional<bool> startsMuted; // absent: the device has no mute control
    bool runMutes;
};

class SetupRunnerMuteTest : public SetupRunnerTest, public ::testing::WithParamInterface<MuteCase> {};

TEST_P(SetupRunnerMuteTest, OnlyARunThatMutedUnmutesAfterwards) {
    const MuteCase& c = GetParam();
    // Re-adds the speakers with the case's mute state. The checks below read the first device.
    MachineState::AudioDevice speakers = world.machine.state().audioDevices.front();
    speakers.muted = c.startsMuted;
    world.machine.addAudioDevice(speakers);
    RoutineEdits edits;
    edits.mute = true;

    // Each case is run twice, once put back by tidy-up and once by undo. Both must restore the
    // starting state, and both call setMuted only when the run itself muted.
    for (const bool undo : {false, true}) {
        const SetupRunner::Run made = run(routine({}, edits));
        // wasMuted and mutedDevice are set only by a run that muted. An already-muted device or
        // one without control leaves both empty.
        EXPECT_EQ(made.wasMuted, c.runMutes ? std::optional(false) : std::nullopt);
        EXPECT_EQ(made.mutedDevice, c.runMutes ? std::optional<std::string>("speakers") : std::nullopt);
        EXPECT_EQ(world.machine.state().audioDevices.front().muted, c.runMutes ? std::optional(true) : c.startsMuted);
        const int setsBefore = world.machine.calls("setMuted");
        if (undo) {
            runner->undo(made);
        } else {
            runner->tidyUp(made);
        }
        EXPECT_EQ(world.machine.state().audioDevices.front().muted, c.startsMuted);
        EXPECT_EQ(world.machine.calls("setMuted") - setsBefore, c.runMutes ? 1 : 0);
    }
    // Two runs write two rows, so payload(), which expects one, is not used. Every row's muted
    // flag must match the case.
    for (const std::string& row : world.rows({Signal::quevRun})) {
        EXPECT_NE(row.find(c.runMutes ? "\"muted\":true" : "\"muted\":false"), std::string::npos) << row;
    }
}

// Audible speakers are muted and later unmuted. Already-muted speakers and a device without mute
// control are left alone by the run and by the put-back.
INSTANTIATE_TEST_SUITE_P(Cases, SetupRunnerMuteTest,
                         ::testing::Values(MuteCase{"audible", false, true}, MuteCase{"alreadyMuted", true, false},
                                           MuteCase{"noMuteControl", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupRunnerTest, UnmuteReachesTheDeviceTheRunMutedEvenAfterTheDefaultChanged) {
    MachineState::AudioDevice headphones;
    headphones.id = "headphones";
    headphones.name = "Headphones";
    world.machine.addAudioDevice(headphones);
    RoutineEdits edits;
    edits.mute = true;
    const SetupRunner::Run made = run(routine({}, edits));
    // The default output changes after the run. Undo must still unmute the speakers recorded in
    // mutedDevice rather than the current default.
    world.machine.setDefaultOutput("headphones");

    runner->undo(made);
    const MachineState state = world.machine.state();
    EXPECT_EQ(state.audioDevices[0].muted, std::optional(false));
    EXPECT_EQ(state.audioDevices[1].muted, std::optional(false));
}

TEST_F(SetupRunnerTest, UndoQuitsOnlyTheAppsTheRunStarted) {
    // essay.txt opens in the editor that is already running, so nothing is launched for it.
    // notes.pdf launches the viewer at 0.5 s and the writer follows at 1 s.
    SetupRunner::Run made = run(
        routine({document("/home/student/essay.txt"), document("/home/student/notes.pdf"), app(writerID)}));
    world.time.advance(2);
    // The run returns before its launches finish. The launched list is therefore read from the
    // ledger after two virtual seconds.
    made.launched = ledger.apps(made.id);
    ASSERT_EQ(made.launched.size(), 2u);
    EXPECT_EQ(made.launched[0].appID, viewerID); // launches are recorded in the order they completed
    EXPECT_EQ(made.launched[1].appID, writerID);
    EXPECT_EQ(ledger.apps(made.id), made.launched); // reading does not consume

    runner->undo(made);
    // The editor was running before the run, so undo leaves it running.
    EXPECT_EQ(pidOf(editorID), editorPid);
    EXPECT_FALSE(pidOf(viewerID));
    EXPECT_FALSE(pidOf(writerID));
    EXPECT_EQ(world.rows({Signal::quevUndo}), std::vector<std::string>{"quev.undo {\"run\":\"" + made.id + "\"}"});
}

TEST_F(SetupRunnerTest, UndoNeverQuitsAnotherAppThatReusedTheLaunchedPid) {
    SetupRunner::Run made = run(routine({app(writerID)}));
    world.time.advance(2);
    made.launched = ledger.apps(made.id);
    ASSERT_EQ(made.launched.size(), 1u);
    const int pid = made.launched[0].pid;
    // The app quits and another process of the same id comes up under the same pid.
    MachineState state = world.machine.state();
    // Same pid, different serial: a different process, which undo must leave running.
    state.findApp(pid)->serial += 100;
    world.machine.setState(state);

    runner->undo(made);
    EXPECT_EQ(pidOf(writerID), pid);
}

TEST_F(SetupRunnerTest, TidyUpHidesWhatTheRunOpenedAndQuitsNothing) {
    // The page opens in the browser that is already running. Only the writer is launched by the
    // run.
    SetupRunner::Run made = run(routine({app(writerID), page("https://example.org/")}), 0, true);
    world.time.advance(2);
    made.launched = ledger.apps(made.id);
    runner->tidyUp(made);

    const MachineState state = world.machine.state();
    ASSERT_NE(state.findAppByID(writerID), nullptr);
    // Tidy-up hides the launched writer without quitting it. The browser, which was running
    // before, stays visible.
    EXPECT_TRUE(state.findAppByID(writerID)->hidden);
    EXPECT_FALSE(state.findApp(browserPid)->hidden);
    EXPECT_EQ(world.rows({Signal::quevTidy}), std::vector<std::string>{"quev.tidy {\"run\":\"" + made.id + "\"}"});
}

TEST_F(SetupRunnerTest, ALayoutIsCountedWhetherOrNotWindowsCanBePlaced) {
    // Window placement is refused by turning accessibility trust off.
    world.machine.setTrusted(false);
    RoutineEdits edits;
    edits.layout = {{browserID, RoutineEdits::Placement::left()},
                    {chatID, RoutineEdits::Placement::right()},
                    {editorID, RoutineEdits::Placement::full()}};
    const SetupRunner::Run made = run(routine({}, edits));
    // Twelve seconds leave time for any placement passes to run.
    world.time.advance(12);

    EXPECT_FALSE(made.placementStarted);
    // arranged counts the three layout entries even though no window could be moved. The browser
    // keeps its original frame, and no move is recorded.
    EXPECT_EQ(payload().arranged, 3);
    EXPECT_EQ(frameOf(browserID), (Rect{10, 40, 400, 300}));
    EXPECT_THAT(ledger.moves(made.id), IsEmpty());
}

TEST_F(SetupRunnerTest, AWindowThatShowsLateIsPlacedAndItsFormerFrameKept) {
    RoutineEdits edits;
    edits.layout = {{slowID, RoutineEdits::Placement::left()}};
    const SetupRunner::Run made = run(routine({app(slowID)}, edits));
    EXPECT_TRUE(made.placementStarted);
    world.time.advance(3);
    ASSERT_TRUE(pidOf(slowID));
    // The app started at 0.5 s, but at 3 s its window has not shown yet.
    EXPECT_FALSE(frameOf(slowID)); // started at 0.5 s, its window shows at 3.5 s
    world.time.advance(2);

    EXPECT_EQ(frameOf(slowID), leftHalfOfScreen);
    ASSERT_EQ(ledger.moves(made.id).size(), 1u);
    // The ledger keeps the window's frame from before the placement, and reading it twice gives
    // the same result.
    EXPECT_EQ(ledger.moves(made.id)[0].frame, slowFrame);
    EXPECT_EQ(ledger.moves(made.id), ledger.moves(made.id));

    SetupRunner::Run undone = made;
    // The launched list is emptied so that undo only puts the window back and does not quit the
    // app.
    undone.launched = {};
    runner->undo(undone);
    EXPECT_EQ(frameOf(slowID), slowFrame);
}

// The window is moved away right after its placement (a compositor placing it its own way): the
// read-back asks once more, the ledger keeps the frame from before the run, and undo puts it back
// there in one move-resize.
TEST_F(SetupRunnerTest, AWindowMovedAwayAfterItsPlacementIsPlacedAgainAndUndoneToItsFormerFrame) {
    RoutineEdits edits;
    edits.layout = {{slowID, RoutineEdits::Placement::left()}};
    const SetupRunner::Run made = run(routine({app(slowID)}, edits));
    // Started at 0.5 s, its window shows at 3.5 s; steps shorter than the passes' half second, so
    // the move away comes before the next pass reads it back.
    for (int step = 0; step < 48 && frameOf(slowID) != leftHalfOfScreen; ++step) {
        world.time.advance(0.125);
    }
    ASSERT_EQ(frameOf(slowID), leftHalfOfScreen);
    const WindowElement window = ledger.moves(made.id).at(0).window;
    // Moves the placed window away by (60, 70) before the next pass reads it back.
    world.machine.moveWindow(window, 60, 70);
    world.time.advance(12);

    EXPECT_EQ(frameOf(slowID), leftHalfOfScreen);
    // Two frame sets in all: the first placement and the re-placement after the move away. The
    // ledger still holds only the frame from before the run.
    EXPECT_EQ(world.machine.calls("setFrame"), 2);
    EXPECT_EQ(ledger.moves(made.id), (std::vector<RunLedger::Move>{{window, slowFrame}})) << "one entry, the frame before the run";

    world.machine.resetCalls();
    SetupRunner::Run undone = made;
    undone.launched = {};
    runner->undo(undone);
    EXPECT_EQ(frameOf(slowID), slowFrame);
    EXPECT_EQ(world.machine.calls("setFrame"), 1);
    // Calls are reset first, so these counts cover undo alone: a single frame set and no separate
    // size or position calls.
    EXPECT_EQ(world.machine.calls("setSize") + world.machine.calls("setPosition"), 0);
}

TEST_F(SetupRunnerTest, UndoDuringPlacementLeavesAWindowThatShowsLaterAlone) {
    MachineState::InstalledApp stubborn = installedWithDelays(slowID, 0.5, 3);
    stubborn.refusesQuit = true; // so its window still shows after the undo
    world.machine.installApp(stubborn);
    RoutineEdits edits;
    edits.layout = {{slowID, RoutineEdits::Placement::left()}};
    SetupRunner::Run made = run(routine({app(slowID)}, edits));
    // Undo comes at 1 s. The app has started, but its window only shows at 3.5 s.
    world.time.advance(1);
    made.launched = ledger.apps(made.id);
    runner->undo(made);
    world.time.advance(12);

    ASSERT_TRUE(pidOf(slowID));
    // The window that shows after the undo keeps its own frame, and nothing is recorded for it.
    EXPECT_EQ(frameOf(slowID), slowFrame);
    EXPECT_THAT(ledger.moves(made.id), IsEmpty());
}

TEST_F(SetupRunnerTest, LaunchesThatFinishAfterTheRunnerIsGoneReachNoLedger) {
    const SetupRunner::Run made = run(routine({app(writerID)}));
    // The runner is destroyed before the writer finishes starting at 1 s. The launch still
    // completes, but it is never written to the ledger.
    runner.reset();
    world.time.advance(2);
    EXPECT_TRUE(pidOf(writerID));
    EXPECT_THAT(ledger.apps(made.id), IsEmpty());
}

TEST_F(SetupRunnerTest, TheShortcutStartsWithoutWaiting) {
    MachineState state = world.machine.state();
    state.shortcuts = {"Focus"};
    world.machine.setState(state);
    RoutineEdits edits;
    edits.shortcut = "Focus";
    run(routine({}, edits));
    const auto runs = world.machine.commandsRun();
    ASSERT_EQ(runs.size(), 1u);
    // The shortcut is run through the commands role with "run" and its name, and the run does not
    // wait for it to finish.
    EXPECT_EQ(runs[0].arguments, (std::vector<std::string>{"run", "Focus"}));
    EXPECT_FALSE(runs[0].waited);
}

} // namespace
} // namespace ostrel
