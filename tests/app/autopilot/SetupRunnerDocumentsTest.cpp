// A routine's documents on the simulated machine in virtual time: each opens with the app it was
// shown in, an app starts bare only without its documents, a gone app hands its document to the
// desktop's default (and the run says so), placements wait for the document's own window, and
// undo closes the document windows the run opened in apps that ran before it.

#include "app/autopilot/SetupRunner.hpp"

#include "support/Items.hpp"
#include "support/ObserverWorld.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace ostrel {
namespace {

using test::app;
using test::document;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string editorApp = "org.example.Editor"; // running; the desktop's default for .txt
const std::string notesApp = "org.example.Notes";   // installed; says it opens .txt
const std::string writerApp = "org.example.Writer"; // installed; says it opens nothing
const std::string kioskApp = "org.example.Kiosk";   // installed; starts bare only; the default for .kio
const std::string readerApp = "org.example.Reader"; // installed; the default for .pdf
const std::string essayTxt = "/home/student/essay.txt";
const std::string slidesPdf = "/home/student/slides.pdf";
const std::string boardKio = "/home/student/board.kio";
constexpr int editorRunningPid = 2001;
const Rect editorFrame{10, 40, 400, 300};
const Rect untitledFrame{300, 300, 500, 400};
// One 1,440 × 900 screen with a 25-point bar on top.
const Rect leftHalfOfTheScreen{0, 25, 720, 875};

MachineState::InstalledApp appInstalled(const std::string& appID, std::vector<std::string> types = {}) {
    MachineState::InstalledApp made;
    made.appID = appID;
    made.launchDelay = 0.5;
    made.documentTypes = std::move(types);
    MachineState::Window untitled; // what the app shows when it starts bare
    untitled.title = "Untitled";
    untitled.frame = untitledFrame;
    made.windows.push_back(untitled);
    return made;
}

MachineState documentsMachine() {
    MachineState state = MachineState::withOwnApp();
    MachineState::App editor;
    editor.pid = editorRunningPid;
    editor.bundleID = editorApp;
    MachineState::Window window;
    window.id = 1;
    window.frame = editorFrame;
    editor.windows.push_back(window);
    editor.focusedWindow = 1;
    state.apps.push_back(editor);
    state.frontPid = editorRunningPid;
    state.nextPid = 3000;
    state.nextWindowID = 10;
    MachineState::InstalledApp kiosk = appInstalled(kioskApp);
    kiosk.opensDocuments = false;
    state.installed = {appInstalled(notesApp, {"txt"}), appInstalled(writerApp), kiosk, appInstalled(readerApp, {"pdf"})};
    state.documentHandlers = {{"txt", editorApp}, {"pdf", readerApp}, {"kio", kioskApp}};
    state.documents = {essayTxt, slidesPdf, boardKio};
    MachineState::Display screen;
    screen.id = "eDP-1";
    screen.frame = {0, 0, 1440, 900};
    screen.usableFrame = Rect{0, 0, 1440, 875};
    state.displays.push_back(screen);
    return state;
}

class SetupRunnerDocumentsTest : public ::testing::Test {
protected:
    SetupRunnerDocumentsTest() {
        world.startWriterOnly();
        runner = std::make_unique<SetupRunner>(
            world.writer(), ledger,
            SetupRunner::Roles{world.machine.workspace(), world.machine.audio(), world.machine.accessibility(),
                               world.machine.displays(), shortcuts},
            world.runtime.main(), world.random);
    }

    SetupRunner::Run run(std::vector<Item> items, const DocumentApps::Shown& shownIn, RoutineEdits edits = {}) {
        Routine routine{ContextKey::made("R1")};
        routine.items = std::move(items);
        routine.edits = std::move(edits);
        return runner->run(routine, "Essay", {}, world.time.clock().now() - 10, false, false, shownIn);
    }

    // "path app" for each document opened, in order.
    std::vector<std::string> documentsOpened() const {
        std::vector<std::string> lines;
        for (const MachineState::OpenedURL& opened : world.machine.state().openedURLs) {
            lines.push_back(opened.url + " " + opened.appID.value_or("?"));
        }
        return lines;
    }

    // The windows showing no document, of the apps that did not run before the run.
    int emptyWindows() const {
        int count = 0;
        for (const MachineState::App& each : world.machine.state().apps) {
            if (each.pid >= 3000) {
                count += static_cast<int>(std::ranges::count_if(
                    each.windows, [](const MachineState::Window& window) { return !window.document; }));
            }
        }
        return count;
    }

    std::vector<MachineState::Window> windowsOf(const std::string& appID) const {
        const MachineState state = world.machine.state();
        const MachineState::App* found = state.findAppByID(appID);
        return found == nullptr ? std::vector<MachineState::Window>{} : found->windows;
    }

    test::ObserverWorld world{documentsMachine()};
    RunLedger ledger;
    Shortcuts shortcuts{world.machine.commands()};
    std::unique_ptr<SetupRunner> runner;
};

struct DocumentCase {
    const char* name;
    std::vector<Item> items;
    DocumentApps::Shown shownIn;
    std::vector<std::string> opened;     // "path app"
    std::vector<std::string> listed;     // the run's opened ids
    std::vector<std::string> byDefault;  // ids
    int emptyWindows = 0;                // windows without a document of the apps the run started
};

class SetupRunnerDocumentCaseTest : public SetupRunnerDocumentsTest,
                                    public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(SetupRunnerDocumentCaseTest, EachDocumentOpensInTheAppItBelongsWith) {
    const DocumentCase& c = GetParam();
    const SetupRunner::Run made = run(c.items, c.shownIn);
    world.time.advance(5);

    EXPECT_EQ(documentsOpened(), c.opened);
    EXPECT_EQ(test::ids(made.opened), c.listed);
    EXPECT_EQ(test::ids(made.byDefault), c.byDefault);
    EXPECT_EQ(emptyWindows(), c.emptyWindows);
}

const std::string essayID = "document:" + essayTxt;

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupRunnerDocumentCaseTest,
    ::testing::Values(
        DocumentCase{"theAppItWasShownIn", {document(essayTxt)}, {{essayTxt, {notesApp}}}, {essayTxt + " " + notesApp},
                     {essayID}, {}},
        // The app's own item is what the document started: listed, never started bare besides.
        DocumentCase{"theRoutinesOwnAppBeforeOneSeenLater",
                     {app(notesApp), document(essayTxt)},
                     {{essayTxt, {writerApp, notesApp}}},
                     {essayTxt + " " + notesApp},
                     {"app:" + notesApp, essayID},
                     {}},
        DocumentCase{"theAppSeenLastWhenTheRoutineHasNone", {document(essayTxt)}, {{essayTxt, {writerApp, notesApp}}},
                     {essayTxt + " " + writerApp}, {essayID}, {}},
        DocumentCase{"theDefaultWhenItsAppIsGone", {document(essayTxt)}, {{essayTxt, {"org.example.Gone"}}},
                     {essayTxt + " " + editorApp}, {essayID}, {essayID}},
        DocumentCase{"anotherAppItWasShownInWhenTheLastIsGone", {document(essayTxt)},
                     {{essayTxt, {"org.example.Gone", notesApp}}}, {essayTxt + " " + notesApp}, {essayID}, {}},
        // An app that starts bare only gets it from the desktop's opener, which opens it there.
        DocumentCase{"aBareOnlyAppThatIsTheDefault", {document(boardKio)}, {{boardKio, {kioskApp}}},
                     {boardKio + " " + kioskApp}, {"document:" + boardKio}, {}, 1},
        DocumentCase{"aBareOnlyAppThatIsNotTheDefaultCountsAsGone", {document(essayTxt)}, {{essayTxt, {kioskApp}}},
                     {essayTxt + " " + editorApp}, {essayID}, {essayID}},
        // No history: the first of the routine's apps that says it opens the type; the other app
        // has no document and starts bare.
        DocumentCase{"noHistoryTheRoutinesAppForTheType",
                     {app(writerApp), app(notesApp), document(essayTxt)},
                     {},
                     {essayTxt + " " + notesApp},
                     {"app:" + writerApp, "app:" + notesApp, essayID},
                     {},
                     1},
        DocumentCase{"noHistoryAndNoAppForTheTypeTheDefault", {app(writerApp), document(essayTxt)}, {},
                     {essayTxt + " " + editorApp}, {"app:" + writerApp, essayID}, {}, 1},
        // Its document is missing: the app starts bare after all.
        DocumentCase{"anAppWhoseDocumentIsMissingStartsBare",
                     {app(notesApp), document("/home/student/missing.txt")},
                     {{"/home/student/missing.txt", {notesApp}}},
                     {},
                     {"app:" + notesApp},
                     {},
                     1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupRunnerDocumentsTest, APlacementWaitsForTheDocumentsWindowAndNeverTakesAnother) {
    // Notes runs with an empty window, and shows a document it is handed two seconds later.
    MachineState::InstalledApp slow = appInstalled(notesApp, {"txt"});
    slow.windowDelay = 2;
    world.machine.installApp(slow);
    world.machine.launch(notesApp);
    const std::vector<MachineState::Window> before = windowsOf(notesApp);
    ASSERT_EQ(before.size(), 1u);
    RoutineEdits edits;
    edits.layout = {{notesApp, RoutineEdits::Placement::left()}};

    const SetupRunner::Run made = run({app(notesApp), document(essayTxt)}, {{essayTxt, {notesApp}}}, edits);
    world.time.advance(1);
    EXPECT_EQ(windowsOf(notesApp), before) << "the empty window is not the one meant";
    world.time.advance(3);

    const std::vector<MachineState::Window> after = windowsOf(notesApp);
    ASSERT_EQ(after.size(), 2u);
    const auto shown = std::ranges::find(after, std::optional<std::string>("file://" + essayTxt), &MachineState::Window::document);
    ASSERT_NE(shown, after.end());
    EXPECT_EQ(shown->frame, leftHalfOfTheScreen);
    const auto empty = std::ranges::find(after, before.front().id, &MachineState::Window::id);
    ASSERT_NE(empty, after.end());
    EXPECT_EQ(empty->frame, untitledFrame);
    EXPECT_TRUE(made.placementStarted);
}

TEST_F(SetupRunnerDocumentsTest, UndoClosesTheDocumentWindowsItOpenedAndQuitsTheAppsItStarted) {
    // Notes runs with an empty window and one that already shows the essayTxt: the student's, not
    // the run's.
    const int notesPid = world.machine.launch(notesApp);
    MachineState::Window own;
    own.document = "file://" + essayTxt;
    own.title = "essayTxt.txt";
    const WindowElement students = world.machine.openWindow(notesPid, own);
    const std::vector<MachineState::Window> before = windowsOf(notesApp);

    SetupRunner::Run made = run({document(essayTxt), document(slidesPdf)}, {{essayTxt, {notesApp}}, {slidesPdf, {readerApp}}});
    world.time.advance(5);
    ASSERT_EQ(windowsOf(notesApp).size(), before.size() + 1);
    ASSERT_EQ(windowsOf(readerApp).size(), 1u);
    ASSERT_EQ(ledger.windows(made.id).size(), 1u);
    EXPECT_NE(ledger.windows(made.id)[0], students);

    made.launched = ledger.apps(made.id);
    ASSERT_EQ(made.launched.size(), 1u);
    EXPECT_EQ(made.launched[0].appID, readerApp);
    runner->undo(made);
    world.time.advance(1);

    EXPECT_EQ(windowsOf(notesApp), before) << "the window the run opened closed, the app and the rest stay";
    EXPECT_EQ(world.machine.state().findAppByID(readerApp), nullptr) << "the app the run started quit";
    EXPECT_EQ(world.machine.state().findApp(editorRunningPid)->windows.size(), 1u);
}

} // namespace
} // namespace ostrel
