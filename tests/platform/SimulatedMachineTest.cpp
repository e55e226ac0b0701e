/*
 * Tests the simulated machine that stands in for the desktop. A MachineState value holds apps,
 * windows, devices, calendars and permissions; driver methods on SimulatedMachine change it; and
 * the roles it hands out (workspace, session, accessibility, audio, location, events, scripting,
 * commands and others) read it and post notices. Notices reach subscribers through executors. Most
 * tests run in VirtualTime, where settle() delivers everything posted so far, and the fixture
 * collects several roles' notices into one log so their order can be checked. Failures are
 * injected per call name with failCalls and counted with calls. The last part checks that
 * MachineState survives its JSON file and that states the machine could not reach are refused.
 */
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/Clock.hpp"
#include "platform/OperationError.hpp"
#include "platform/ThreadExecutor.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"

#include <atomic>
#include <fstream>
#include <future>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Turns an event kind into the word the log and the expectations use. The return after the switch
// covers a value outside the enumeration.
std::string kindText(WorkspaceEvent::Kind kind) {
    switch (kind) {
    case WorkspaceEvent::Kind::launched: return "launched";
    case WorkspaceEvent::Kind::activated: return "activated";
    case WorkspaceEvent::Kind::hidden: return "hidden";
    case WorkspaceEvent::Kind::unhidden: return "unhidden";
    case WorkspaceEvent::Kind::terminated: return "terminated";
    case WorkspaceEvent::Kind::didWake: return "didWake";
    case WorkspaceEvent::Kind::willSleep: return "willSleep";
    }
    return "?";
}

// Notices that observe() registers on the application element, as against those it registers on
// each window.
const std::vector<std::string> appNotices = {accessibility::focusedWindowChanged, accessibility::windowCreated,
                                             accessibility::windowMiniaturized, accessibility::windowDeminiaturized};
const std::vector<std::string> windowNotices = {accessibility::elementDestroyed, accessibility::windowMoved,
                                                accessibility::windowResized, accessibility::titleChanged};

// The frame 10, 20, 800, 600 is what the window-operation cases start from and compare against.
// The document path is built from the title before the title is moved out.
MachineState::Window standardWindow(std::string title) {
    MachineState::Window window;
    window.document = "/home/student/" + title;
    window.title = std::move(title);
    window.frame = Rect{10, 20, 800, 600};
    return window;
}

// A machine with this process, two installed apps (an editor with two windows, a browser with
// one) and an agent, in virtual time. Every notice of every role lands in one log on one
// executor, so the log shows the order a service would see.
class SimulatedMachineTest : public ::testing::Test {
protected:
    SimulatedMachineTest() {
        // The member initializer built the machine with only this process. The installed apps are
        // added here and swapped in with setState; the agent is not regular and has no windows.
        MachineState state = MachineState::withOwnApp();
        state.installed.push_back({"org.gnome.TextEditor", "Text Editor", "/usr/bin/gnome-text-editor", true,
                                   {standardWindow("a.txt"), standardWindow("b.txt")}});
        state.installed.push_back({"org.mozilla.firefox", "Firefox", "/usr/lib/firefox", true, {standardWindow("Home")}});
        state.installed.push_back({"org.example.Agent", "Agent", "/usr/bin/agent", false, {}});
        machine.setState(state);
        // Both subscriptions are members, so they last as long as the fixture. Workspace lines
        // carry the bundle id when the event names an app that has one.
        workspaceSubscription = machine.workspace().subscribe(main, [this](const WorkspaceEvent& event) {
            log.push_back(kindText(event.kind) + (event.app && event.app->bundleID ? " " + *event.app->bundleID : ""));
        });
        sessionSubscription = machine.session().subscribe(main, [this](const SessionEvent& event) {
            log.push_back(event.kind == SessionEvent::Kind::locked ? "locked" : "unlocked");
        });
    }

    // Observes pid the way the window source does: the app notices on the application element,
    // the window notices on each window it has now.
    std::unique_ptr<AccessibilityObserver> observe(int pid) {
        // The callback logs the notice name and the element id, the form the expectations spell
        // out.
        auto observer = machine.accessibility().observe(pid, main, [this](const std::string& name, WindowElement element) {
            log.push_back(name + " " + std::to_string(element.id));
        });
        EXPECT_NE(observer, nullptr);
        for (const std::string& name : appNotices) {
            EXPECT_TRUE(observer->add(WindowElement::application(pid), name));
        }
        // value_or gives an empty list when windows() answers nothing, and then only the app
        // notices are registered.
        for (const WindowElement& window : machine.accessibility().windows(pid).value_or(std::vector<WindowElement>{})) {
            for (const std::string& name : windowNotices) {
                EXPECT_TRUE(observer->add(window, name));
            }
        }
        return observer;
    }

    // Runs every posted task, then hands back the log and empties it, so each call shows only what
    // happened since the previous one.
    std::vector<std::string> delivered() {
        time.settle();
        return std::exchange(log, {});
    }

    // value() throws when the windows cannot be read, which fails the test at that point.
    std::vector<WindowElement> windowsOf(int pid) { return machine.accessibility().windows(pid).value(); }

    // Declared before main and machine because both are initialized from it, and members are
    // initialized in declaration order.
    VirtualTime time;
    Executor& main = time.makeExecutor("main");
    // Starts with only this process; the constructor then replaces the state with the installed
    // apps.
    SimulatedMachine machine{MachineState::withOwnApp(), &time};
    std::vector<std::string> log;
    // Cancelling one of these, as the cancellation test does, stops its lines from reaching the
    // log.
    Subscription workspaceSubscription;
    Subscription sessionSubscription;
};

TEST_F(SimulatedMachineTest, LaunchReportsTheAppThenActivatesIt) {
    // Launching posts launched and then activated. The app gets two windows from its installed
    // entry, and the first of them is focused.
    const int editor = machine.launch("org.gnome.TextEditor");
    EXPECT_THAT(delivered(), ElementsAre("launched org.gnome.TextEditor", "activated org.gnome.TextEditor"));
    const auto front = machine.workspace().frontmost();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, editor);
    EXPECT_EQ(windowsOf(editor).size(), 2u);
    EXPECT_EQ(machine.accessibility().focusedWindow(editor), windowsOf(editor).front());

    // A second launch of a running app returns its pid and, since the app is already front, posts
    // nothing.
    EXPECT_EQ(machine.launch("org.gnome.TextEditor"), editor) << "a running app is not started twice";
    EXPECT_THAT(delivered(), IsEmpty()) << "it is front already";

    // launchHidden starts the app hidden and leaves the front where it was, posting only launched.
    const int agent = machine.launchHidden("org.example.Agent");
    EXPECT_THAT(delivered(), ElementsAre("launched org.example.Agent"));
    EXPECT_EQ(machine.workspace().frontmost()->pid, editor);
    EXPECT_TRUE(machine.state().findApp(agent)->hidden);
    // A bundle id that is not installed throws OperationError.
    EXPECT_THROW(machine.launch("org.example.Missing"), OperationError);
}

TEST_F(SimulatedMachineTest, RunningAppsListThisProcessAndAgentsInLaunchOrder) {
    const int editor = machine.launch("org.gnome.TextEditor");
    const int agent = machine.launch("org.example.Agent");
    // This process is listed first, then the apps in launch order; the agent is listed although it
    // is not regular.
    const auto apps = machine.workspace().runningApps();
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].pid, machine.workspace().ownPid());
    EXPECT_EQ(apps[1].pid, editor);
    EXPECT_EQ(apps[2].pid, agent);
    EXPECT_FALSE(apps[2].regular);
    EXPECT_EQ(apps[1].path, "/usr/bin/gnome-text-editor");
}

TEST_F(SimulatedMachineTest, ActivatingAHiddenAppUnhidesItThenFocusesItsWindow) {
    const int editor = machine.launch("org.gnome.TextEditor");
    const int browser = machine.launch("org.mozilla.firefox");
    auto observer = observe(editor);
    // The editor is behind the browser, so hiding it posts hidden but leaves the browser in front.
    machine.hide(editor);
    EXPECT_THAT(delivered(), ElementsAre("launched org.gnome.TextEditor", "activated org.gnome.TextEditor",
                                         "launched org.mozilla.firefox", "activated org.mozilla.firefox",
                                         "hidden org.gnome.TextEditor"));
    EXPECT_EQ(machine.workspace().frontmost()->pid, browser) << "hiding a background app leaves the front alone";

    // Activating a hidden app first unhides it, then activates it, and then its focused window
    // gets the focus notice. Doing it again changes nothing and posts nothing.
    machine.activate(editor);
    EXPECT_THAT(delivered(), ElementsAre("unhidden org.gnome.TextEditor", "activated org.gnome.TextEditor",
                                         "AXFocusedWindowChanged " + std::to_string(windowsOf(editor).front().id)));
    machine.activate(editor);
    EXPECT_THAT(delivered(), IsEmpty());
}

TEST_F(SimulatedMachineTest, HidingTheFrontAppPassesTheFrontToTheLatestVisibleRegularApp) {
    const int editor = machine.launch("org.gnome.TextEditor");
    const int browser = machine.launch("org.mozilla.firefox");
    machine.launch("org.example.Agent"); // not regular: never given the front
    // The browser is already front here, and delivered() next drops the launch notices.
    machine.activate(browser);
    delivered();
    // Hiding the front app passes the front to the most recently launched visible regular app. The
    // agent is newer but not regular, so the editor gets it.
    machine.hide(browser);
    EXPECT_THAT(delivered(), ElementsAre("hidden org.mozilla.firefox", "activated org.gnome.TextEditor"));
    machine.hide(editor);
    EXPECT_THAT(delivered(), ElementsAre("hidden org.gnome.TextEditor"));
    // With both regular apps hidden, no app is front: neither this process nor the agent is given
    // the front.
    EXPECT_FALSE(machine.workspace().frontmost()) << "only this process and an agent are left";
}

TEST_F(SimulatedMachineTest, QuitDestroysEachWindowThenTerminatesThenPassesTheFront) {
    const int editor = machine.launch("org.gnome.TextEditor");
    const int browser = machine.launch("org.mozilla.firefox");
    auto observer = observe(browser);
    const auto window = windowsOf(browser).front();
    delivered();
    // Quitting posts a destroyed notice for each window before terminated, and only then activates
    // the next app.
    machine.quit(browser);
    EXPECT_THAT(delivered(), ElementsAre("AXUIElementDestroyed " + std::to_string(window.id),
                                         "terminated org.mozilla.firefox", "activated org.gnome.TextEditor"));
    EXPECT_EQ(machine.workspace().frontmost()->pid, editor);
    // After quitting, the app's windows and titles read nothing and new registrations on it fail.
    // Quitting it again, or quitting this process, throws.
    EXPECT_FALSE(machine.accessibility().windows(browser));
    EXPECT_FALSE(machine.accessibility().title(window));
    EXPECT_FALSE(observer->add(WindowElement::application(browser), accessibility::windowCreated));
    EXPECT_THROW(machine.quit(browser), OperationError);
    EXPECT_THROW(machine.quit(machine.workspace().ownPid()), OperationError);
}

TEST_F(SimulatedMachineTest, SleepSendsWillSleepBeforeTheClocksMoveAndDidWakeAfter) {
    struct Reading {
        std::string event;
        double boot;
        double monotonic;
        bool asleep;
    };
    std::vector<Reading> readings;
    auto subscription = machine.workspace().subscribe(main, [&](const WorkspaceEvent& event) {
        // Each reading is taken inside the callback, so it shows the clocks and the asleep flag at
        // the moment of delivery, not after settle.
        readings.push_back({kindText(event.kind), time.clock().boot(), time.clock().monotonic(), machine.state().asleep});
    });
    const double boot = time.clock().boot();
    const double monotonic = time.clock().monotonic();
    // The expectations show the order sleep keeps. willSleep reads the old boot time, so it is
    // delivered before the clocks move. didWake reads boot + 600, with monotonic unchanged and
    // asleep already false.
    machine.sleep(600);
    time.settle();
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0].event, "willSleep");
    EXPECT_EQ(readings[0].boot, boot);
    EXPECT_EQ(readings[1].event, "didWake");
    EXPECT_EQ(readings[1].boot, boot + 600);
    EXPECT_EQ(readings[1].monotonic, monotonic) << "monotonic time stops while asleep";
    EXPECT_FALSE(readings[1].asleep);
    // Uptime follows the boot clock, so it reads boot + 600.
    EXPECT_EQ(machine.logins().uptime(), boot + 600);
}

TEST(SimulatedMachineWithoutTime, SleepMovesTheUptimeAndStillSendsBothNotices) {
    VirtualTime time; // only its executor: the machine itself has no virtual time
    Executor& main = time.makeExecutor("main");
    MachineState state;
    state.uptime = 100;
    // Built without a VirtualTime pointer, the machine moves its own uptime: 100 + 50 = 150.
    SimulatedMachine machine(state);
    std::vector<WorkspaceEvent::Kind> kinds;
    auto subscription = machine.workspace().subscribe(main, [&](const WorkspaceEvent& event) { kinds.push_back(event.kind); });
    // Both notices are still posted to the executor, and settle delivers them.
    machine.sleep(50);
    time.settle();
    EXPECT_THAT(kinds, ElementsAre(WorkspaceEvent::Kind::willSleep, WorkspaceEvent::Kind::didWake));
    EXPECT_EQ(machine.logins().uptime(), 150);
}

TEST_F(SimulatedMachineTest, ASleepThatCannotBeDrivenLeavesTheMachineAwake) {
    // A negative duration is refused before anything is posted.
    EXPECT_THROW(machine.sleep(-1), std::invalid_argument);
    EXPECT_THAT(delivered(), IsEmpty());
    std::optional<bool> threw;
    // Sleeping from inside a task on the virtual time's executor throws VirtualTimeError, and
    // asleep must stay false.
    main.post([&] {
        try {
            machine.sleep(1); // time cannot be driven from inside a task
            threw = false;
        } catch (const VirtualTimeError&) {
            threw = true;
        }
    });
    time.settle();
    EXPECT_EQ(threw, true);
    EXPECT_FALSE(machine.state().asleep);
    // Anything the task left in the log is dropped, so the next check sees only the notices of the
    // sleep that works.
    log.clear();
    machine.sleep(1);
    EXPECT_THAT(delivered(), ElementsAre("willSleep", "didWake"));
}

// Real threads: subscribers on their own executors read the machine while the test thread drives
// it, and an observer is destroyed while its notices are being delivered.
TEST(SimulatedMachineThreads, SubscribersOnOtherThreadsSeeEveryEventInOrderAndNoneAfterDestruction) {
    // Real ThreadExecutors on the system clock: callbacks run on their own threads while this
    // thread drives the machine.
    const SystemClock clock;
    SimulatedMachine machine;
    machine.installApp({"org.gnome.TextEditor", "Text Editor", std::nullopt, true, {MachineState::Window{}}});
    // kinds is written only on the workspace queue's thread and read after that queue is drained,
    // so it needs no lock. The counters and flags cross threads and are atomic.
    std::vector<WorkspaceEvent::Kind> kinds;
    std::atomic<int> notices = 0;
    std::atomic<bool> observerGone = false;
    std::atomic<bool> lateNotice = false;
    {
        ThreadExecutor workspaceQueue("workspace", clock);
        ThreadExecutor accessibilityQueue("accessibility", clock);
        auto subscription = machine.workspace().subscribe(workspaceQueue, [&](const WorkspaceEvent& event) {
            kinds.push_back(event.kind);
            machine.workspace().runningApps(); // reads from the callback's thread
        });
        const int editor = machine.launch("org.gnome.TextEditor");
        const WindowElement window = machine.accessibility().windows(editor).value().front();
        auto observer = machine.accessibility().observe(editor, accessibilityQueue, [&](const std::string&, WindowElement element) {
            // Records whether any notice arrived after the observer was reset; it must stay false.
            lateNotice = lateNotice || observerGone;
            ++notices;
            machine.accessibility().frame(element);
        });
        ASSERT_TRUE(observer->add(window, accessibility::windowMoved));
        // Each of the 200 steps moves the window once, then hides and unhides the app, which makes
        // 400 workspace events after launched and activated.
        for (int step = 0; step < 200; ++step) {
            machine.moveWindow(window, step, step);
            // The observer goes away after step 100's move, so at most the moves of steps 0 to
            // 100, 101 in all, can reach it.
            if (step == 100) {
                observer.reset();
                observerGone = true;
            }
            machine.hide(editor);
            machine.unhide(editor);
        }
        // Subscriptions end with this block: wait until both queues have delivered what was posted.
        for (Executor* queue : {static_cast<Executor*>(&workspaceQueue), static_cast<Executor*>(&accessibilityQueue)}) {
            // A task posted after all the others runs last, so its promise shows that the queue
            // has delivered everything before it, while the subscriptions still exist.
            std::promise<void> drained;
            queue->post([&] { drained.set_value(); });
            // testDeadline bounds the wait, so a stuck queue fails the test instead of hanging it.
            ASSERT_EQ(drained.get_future().wait_for(test::testDeadline(std::chrono::seconds(30))),
                      std::future_status::ready);
        }
    }
    EXPECT_FALSE(lateNotice);
    EXPECT_LE(notices.load(), 101);
    ASSERT_EQ(kinds.size(), 2u + 400u);
    // The first two events are launched and activated. From index 2 on they alternate: hidden at
    // even indexes, unhidden at odd ones.
    for (std::size_t index = 2; index < kinds.size(); ++index) {
        EXPECT_EQ(kinds[index], index % 2 == 0 ? WorkspaceEvent::Kind::hidden : WorkspaceEvent::Kind::unhidden);
    }
}

TEST_F(SimulatedMachineTest, LockAndUnlockReportOnlyChanges) {
    // Locking twice and then unlocking twice: only the changes post a notice.
    machine.lock();
    machine.lock();
    EXPECT_TRUE(machine.session().isLocked());
    machine.unlock();
    machine.unlock();
    EXPECT_FALSE(machine.session().isLocked());
    EXPECT_THAT(delivered(), ElementsAre("locked", "unlocked"));
}

// Each window operation, the notices the app's observer gets and what the window reads as after.
TEST_F(SimulatedMachineTest, WindowOperationsSendTheirNoticesAndChangeTheWindow) {
    // Each case acts on the editor's two windows, names the notices the observer should log in
    // order, and checks the windows' state afterwards.
    struct Case {
        std::string name;
        std::function<void(SimulatedMachine&, WindowElement front, WindowElement back)> operate;
        std::function<std::vector<std::string>(WindowElement front, WindowElement back)> notices;
        std::function<void(WindowAccessibility&, WindowElement front, WindowElement back)> check;
    };
    const auto id = [](WindowElement element) { return std::to_string(element.id); };
    // front is the first window and is focused at launch; back is the second. Both frames start at
    // 10, 20, 800, 600.
    const std::vector<Case> cases = {
        {"move", [](auto& m, auto front, auto) { m.moveWindow(front, 100, 50); },
         [&](auto front, auto) { return std::vector<std::string>{"AXWindowMoved " + id(front)}; },
         [](auto& a, auto front, auto) { EXPECT_EQ(a.frame(front), (Rect{100, 50, 800, 600})); }},
        {"resize", [](auto& m, auto front, auto) { m.resizeWindow(front, 300, 200); },
         [&](auto front, auto) { return std::vector<std::string>{"AXWindowResized " + id(front)}; },
         [](auto& a, auto front, auto) { EXPECT_EQ(a.frame(front), (Rect{10, 20, 300, 200})); }},
        {"the role sets the size", [](auto& m, auto front, auto) { EXPECT_TRUE(m.accessibility().setSize(front, 300, 200)); },
         [&](auto front, auto) { return std::vector<std::string>{"AXWindowResized " + id(front)}; },
         [](auto& a, auto front, auto) { EXPECT_EQ(a.frame(front), (Rect{10, 20, 300, 200})); }},
        {"the role sets the position", [](auto& m, auto, auto back) { EXPECT_TRUE(m.accessibility().setPosition(back, -40, 70)); },
         [&](auto, auto back) { return std::vector<std::string>{"AXWindowMoved " + id(back)}; },
         [](auto& a, auto front, auto back) {
             EXPECT_EQ(a.frame(back), (Rect{-40, 70, 800, 600}));
             EXPECT_EQ(a.frame(front), (Rect{10, 20, 800, 600})) << "only that window";
         }},
        {"the role sets the whole frame: one change, told for each half that changed",
         [](auto& m, auto front, auto) { EXPECT_TRUE(m.accessibility().setFrame(front, {0, 25, 720, 875})); },
         [&](auto front, auto) { return std::vector<std::string>{"AXWindowResized " + id(front), "AXWindowMoved " + id(front)}; },
         [](auto& a, auto front, auto) { EXPECT_EQ(a.frame(front), (Rect{0, 25, 720, 875})); }},
        {"the role sets a frame of the same size elsewhere",
         [](auto& m, auto, auto back) { EXPECT_TRUE(m.accessibility().setFrame(back, {30, 40, 800, 600})); },
         [&](auto, auto back) { return std::vector<std::string>{"AXWindowMoved " + id(back)}; },
         [](auto& a, auto, auto back) { EXPECT_EQ(a.frame(back), (Rect{30, 40, 800, 600})); }},
        {"retitle", [](auto& m, auto front, auto) { m.retitleWindow(front, "c.txt"); },
         [&](auto front, auto) { return std::vector<std::string>{"AXTitleChanged " + id(front)}; },
         [](auto& a, auto front, auto) { EXPECT_EQ(a.title(front), "c.txt"); }},
        {"document", [](auto& m, auto front, auto) { m.changeDocument(front, "/home/student/c.txt", "c.txt"); },
         [&](auto front, auto) { return std::vector<std::string>{"AXTitleChanged " + id(front)}; },
         [](auto& a, auto front, auto) { EXPECT_EQ(a.document(front), "/home/student/c.txt"); }},
        {"focus the back window", [](auto& m, auto, auto back) { m.focusWindow(back); },
         [&](auto, auto back) { return std::vector<std::string>{"AXFocusedWindowChanged " + id(back)}; },
         [](auto& a, auto front, auto back) {
             // Focusing the back window also moves it to the head of the windows list.
             EXPECT_EQ(a.focusedWindow(back.pid), back);
             EXPECT_EQ(a.windows(back.pid), (std::vector{back, front})) << "focus brings it forward";
         }},
        {"focus the focused window", [](auto& m, auto front, auto) { m.focusWindow(front); },
         [](auto, auto) { return std::vector<std::string>{}; }, [](auto&, auto, auto) {}},
        {"minimize the focused window", [](auto& m, auto front, auto) { m.minimizeWindow(front); },
         [&](auto front, auto back) {
             // Minimizing the focused window passes the focus to the other window, after the
             // minimize notice.
             return std::vector<std::string>{"AXWindowMiniaturized " + id(front), "AXFocusedWindowChanged " + id(back)};
         },
         [](auto& a, auto front, auto back) {
             EXPECT_EQ(a.minimized(front), true);
             EXPECT_EQ(a.focusedWindow(front.pid), back);
         }},
        {"minimize then unminimize", [](auto& m, auto, auto back) { m.minimizeWindow(back); m.unminimizeWindow(back); },
         [&](auto, auto back) {
             // Unminimizing focuses the window, so back ends up with the focus although front had
             // it before.
             return std::vector<std::string>{"AXWindowMiniaturized " + id(back), "AXWindowDeminiaturized " + id(back),
                                             "AXFocusedWindowChanged " + id(back)};
         },
         [](auto& a, auto, auto back) { EXPECT_EQ(a.minimized(back), false); }},
        {"close the focused window", [](auto& m, auto front, auto) { m.closeWindow(front); },
         [&](auto front, auto back) {
             // Closing the focused window posts the destroyed notice, and then the focus passes to
             // the window that is left.
             return std::vector<std::string>{"AXUIElementDestroyed " + id(front), "AXFocusedWindowChanged " + id(back)};
         },
         [](auto& a, auto front, auto back) {
             EXPECT_EQ(a.windows(front.pid), (std::vector{back}));
             // The closed window reads no subrole, and windows lists only the one that is left.
             EXPECT_FALSE(a.subrole(front));
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts from a fresh launch and ends by quitting, so no case sees another's
        // changes. The delivered() calls drop the launch and quit notices.
        const int editor = machine.launch("org.gnome.TextEditor");
        auto observer = observe(editor);
        const auto windows = windowsOf(editor);
        delivered();
        test.operate(machine, windows[0], windows[1]);
        EXPECT_EQ(delivered(), test.notices(windows[0], windows[1]));
        test.check(machine.accessibility(), windows[0], windows[1]);
        machine.quit(editor);
        delivered();
    }
}

TEST_F(SimulatedMachineTest, OpeningAWindowCreatesThenFocusesIt) {
    const int editor = machine.launch("org.gnome.TextEditor");
    auto observer = observe(editor);
    delivered();
    MachineState::Window dialog;
    dialog.subrole = "AXDialog";
    // Opening a window posts created and then focused for it, puts it first in the list and keeps
    // the given subrole.
    const WindowElement opened = machine.openWindow(editor, dialog);
    EXPECT_THAT(delivered(), ElementsAre("AXWindowCreated " + std::to_string(opened.id),
                                         "AXFocusedWindowChanged " + std::to_string(opened.id)));
    EXPECT_EQ(machine.accessibility().subrole(opened), "AXDialog");
    EXPECT_EQ(windowsOf(editor).front(), opened);
    // An unknown pid throws.
    EXPECT_THROW(machine.openWindow(4242, dialog), OperationError);
}

TEST_F(SimulatedMachineTest, ANoticeReachesOnlyObserversRegisteredForThatWindowOrTheApp) {
    const int editor = machine.launch("org.gnome.TextEditor");
    const int browser = machine.launch("org.mozilla.firefox");
    const auto windows = windowsOf(editor);
    std::vector<std::string> seen;
    auto onlyFront = machine.accessibility().observe(editor, main, [&](const std::string& name, WindowElement element) {
        seen.push_back(name + " " + std::to_string(element.id));
    });
    ASSERT_TRUE(onlyFront);
    // The observer is registered for one notice on one window only.
    EXPECT_TRUE(onlyFront->add(windows[0], accessibility::windowMoved));
    // Registration refuses a window of another app and an id the app lacks, returning false for
    // each.
    EXPECT_FALSE(onlyFront->add(windowsOf(browser).front(), accessibility::windowMoved)) << "another app's window";
    EXPECT_FALSE(onlyFront->add({editor, 999}, accessibility::windowMoved)) << "no such window";
    // Of these three changes, only the move of windows[0] matches the registration.
    machine.moveWindow(windows[1], 1, 1);
    machine.resizeWindow(windows[0], 1, 1);
    machine.moveWindow(windows[0], 2, 2);
    time.settle();
    EXPECT_THAT(seen, ElementsAre("AXWindowMoved " + std::to_string(windows[0].id)));
}

TEST_F(SimulatedMachineTest, ACancelledSubscriptionOrDestroyedObserverReceivesNothingAlreadyPosted) {
    const int editor = machine.launch("org.gnome.TextEditor");
    auto observer = observe(editor);
    delivered();
    // The move and the lock are both posted before the observer and the session subscription go,
    // yet neither is delivered. Ending a subscription also drops what is still pending for it.
    machine.moveWindow(windowsOf(editor).front(), 5, 5);
    machine.lock();
    observer.reset();
    sessionSubscription.cancel();
    machine.unlock();
    machine.moveWindow(windowsOf(editor).front(), 6, 6);
    // Only the workspace subscription is still live, so only the hide reaches the log.
    machine.hide(editor);
    EXPECT_THAT(delivered(), ElementsAre("hidden org.gnome.TextEditor"));
}

TEST_F(SimulatedMachineTest, WithoutTrustReadsFailObserversCannotBeMadeAndNothingIsDelivered) {
    const int editor = machine.launch("org.gnome.TextEditor");
    auto observer = observe(editor);
    const auto window = windowsOf(editor).front();
    int trustNotices = 0;
    // Trust changes go to their own subscribers, and this one counts them.
    auto trust = machine.accessibility().subscribeTrust(main, [&] { ++trustNotices; });
    delivered();

    // Turning trust off posts one trust notice and nothing else, so the move that follows reaches
    // no observer.
    machine.setTrusted(false);
    machine.moveWindow(window, 3, 3);
    EXPECT_THAT(delivered(), IsEmpty());
    EXPECT_EQ(trustNotices, 1);
    EXPECT_FALSE(machine.accessibility().isTrusted());
    EXPECT_FALSE(machine.accessibility().windows(editor));
    EXPECT_FALSE(machine.accessibility().focusedWindow(editor));
    EXPECT_FALSE(machine.accessibility().title(window));
    EXPECT_FALSE(machine.accessibility().frame(window));
    EXPECT_FALSE(machine.accessibility().setSize(window, 1, 1));
    EXPECT_FALSE(machine.accessibility().setPosition(window, 1, 1));
    EXPECT_FALSE(machine.accessibility().setFrame(window, {1, 1, 1, 1}));
    // The state holds the driver's move to 3, 3 and none of the refused role setters.
    EXPECT_EQ(machine.state().findWindow(window)->frame, (Rect{3, 3, 800, 600})) << "untrusted: not moved";
    // Observers cannot be made while the machine is untrusted.
    EXPECT_EQ(machine.accessibility().observe(editor, main, [](const std::string&, WindowElement) {}), nullptr);

    machine.setTrusted(true);
    // With trust back, the existing observer gets notices again, and the second trust change is
    // counted.
    machine.moveWindow(window, 4, 4);
    EXPECT_THAT(delivered(), ElementsAre("AXWindowMoved " + std::to_string(window.id)));
    EXPECT_EQ(trustNotices, 2);
}

// Every failable read, failed once: the first call fails and is counted, the second answers.
TEST_F(SimulatedMachineTest, AFailedCallFailsTheWayTheSystemRefusesAndIsCounted) {
    // Each case is a role call that can fail, named by the key that failCalls and calls use.
    const int editor = machine.launch("org.gnome.TextEditor");
    const WindowElement window = windowsOf(editor).front();
    // This setup gives each read below something to answer: a default handler, a display, and the
    // display kept awake.
    machine.setDefaultHandler("https", "org.mozilla.firefox");
    MachineState::Display screen;
    screen.id = "eDP-1";
    machine.connectDisplay(screen);
    machine.setDisplayKeptAwake(true);
    auto& ax = machine.accessibility();
    struct Case {
        std::string name;
        std::function<bool()> answers; // false when the call failed
    };
    const std::vector<Case> cases = {
        {"runningApps", [&] { return !machine.workspace().runningApps().empty(); }},
        {"frontmost", [&] { return machine.workspace().frontmost().has_value(); }},
        {"defaultHandler", [&] { return machine.workspace().defaultHandler("https").has_value(); }},
        {"idleSeconds", [&] { return machine.activity().idleSeconds().has_value(); }},
        {"keepAwake", [&] { return machine.activity().keepAwake("test").held(); }},
        {"isTrusted", [&] { return ax.isTrusted(); }},
        {"observe", [&] { return ax.observe(editor, main, [](const std::string&, WindowElement) {}) != nullptr; }},
        {"windows", [&] { return ax.windows(editor).has_value(); }},
        {"focusedWindow", [&] { return ax.focusedWindow(editor).has_value(); }},
        {"subrole", [&] { return ax.subrole(window).has_value(); }},
        {"title", [&] { return ax.title(window).has_value(); }},
        {"document", [&] { return ax.document(window).has_value(); }},
        {"frame", [&] { return ax.frame(window).has_value(); }},
        {"minimized", [&] { return ax.minimized(window).has_value(); }},
        {"setSize", [&] { return ax.setSize(window, 640, 480); }},
        {"setPosition", [&] { return ax.setPosition(window, 5, 6); }},
        {"setFrame", [&] { return ax.setFrame(window, {5, 6, 640, 480}); }},
        {"userName", [&] { return !machine.logins().userName().empty(); }},
        {"uptime", [&] { return machine.logins().uptime() > 0; }},
        {"displayKeptAwake", [&] { return machine.activity().displayKeptAwake(); }},
        {"screens", [&] { return !machine.displays().screens().empty(); }},
        {"powerInfo", [&] { return machine.power().powerInfo().has_value(); }},
        {"watchPower", [&] { return machine.power().watchPower(main, [] {}).has_value(); }},
        {"activate", [&] {
             try {
                 machine.workspace().activate(editor);
                 return true;
             } catch (const OperationError&) {
                 return false;
             }
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Counts start from zero in each case. One injected failure makes the first call fail and
        // the second answer, and both calls are counted.
        machine.resetCalls();
        machine.failCalls(test.name, 1);
        EXPECT_FALSE(test.answers());
        EXPECT_TRUE(test.answers());
        EXPECT_EQ(machine.calls(test.name), 2);
    }
}

TEST_F(SimulatedMachineTest, AFailedOperationChangesNothingAndSendsNothing) {
    const int editor = machine.launch("org.gnome.TextEditor");
    const int browser = machine.launch("org.mozilla.firefox");
    delivered();
    const MachineState before = machine.state();
    // Without a count, hide fails every time until stopFailing.
    machine.failCalls("hide");
    EXPECT_THROW(machine.workspace().hide(browser), OperationError);
    EXPECT_THROW(machine.workspace().hide(editor), OperationError);
    machine.failCalls("quit", 1);
    EXPECT_THROW(machine.workspace().quit(editor), OperationError);
    // The whole-state comparison and the empty log show that the failed calls changed nothing and
    // posted nothing.
    EXPECT_EQ(machine.state(), before);
    EXPECT_THAT(delivered(), IsEmpty());
    // Failed calls are still counted, so the two attempts show here.
    EXPECT_EQ(machine.calls("hide"), 2);

    machine.stopFailing("hide");
    machine.workspace().hide(browser);
    // Once hide works again, hiding the front browser hands the front to the editor.
    EXPECT_THAT(delivered(), ElementsAre("hidden org.mozilla.firefox", "activated org.gnome.TextEditor"));
}

TEST_F(SimulatedMachineTest, OnlyTheRolesCallsAreCountedNotTheDrivers) {
    const int editor = machine.launch("org.gnome.TextEditor");
    machine.activate(editor);
    const WindowElement window = windowsOf(editor).front();
    // Counting starts after the driver's launch and activate.
    machine.resetCalls();
    machine.accessibility().subrole(window);
    machine.accessibility().frame(window);
    machine.accessibility().frame(window);
    // retitleWindow is a driver method and adds no count.
    machine.retitleWindow(window, "new");
    EXPECT_EQ(machine.calls("subrole"), 1);
    EXPECT_EQ(machine.calls("frame"), 2);
    EXPECT_EQ(machine.calls("title"), 0) << "retitling is the driver's, not a read";
    EXPECT_EQ(machine.calls("activate"), 0);
    EXPECT_EQ(machine.calls("windows"), 0);
    machine.resetCalls();
    // resetCalls clears every counter.
    EXPECT_EQ(machine.calls("frame"), 0);
}

TEST_F(SimulatedMachineTest, OpenURLUsesTheSchemesHandlerAndLaunchesIt) {
    machine.setDefaultHandler("https", "org.mozilla.firefox");
    // Without a named app, the URL's scheme picks the handler, which is launched and activated.
    machine.workspace().openURL("https://example.org/a");
    EXPECT_THAT(delivered(), ElementsAre("launched org.mozilla.firefox", "activated org.mozilla.firefox"));
    // A named app overrides the scheme lookup, and a plain path is accepted here.
    machine.workspace().openURL("/home/student/a.txt", std::string("org.gnome.TextEditor"));
    EXPECT_THAT(machine.state().openedURLs,
                ElementsAre(MachineState::OpenedURL{"https://example.org/a", "org.mozilla.firefox"},
                            MachineState::OpenedURL{"/home/student/a.txt", "org.gnome.TextEditor"}));
    // A scheme with no handler, a text with no scheme, or an app that is not installed each throw.
    EXPECT_THROW(machine.workspace().openURL("mailto:a@b.c"), OperationError);
    EXPECT_THROW(machine.workspace().openURL("no scheme"), OperationError);
    EXPECT_THROW(machine.workspace().openURL("https://x.org", std::string("org.example.Missing")), OperationError);
    EXPECT_EQ(machine.state().openedURLs.size(), 2u) << "a refused open is not recorded";
    EXPECT_EQ(machine.workspace().defaultHandler("https"), "org.mozilla.firefox");
    EXPECT_FALSE(machine.workspace().defaultHandler("mailto"));
}

TEST_F(SimulatedMachineTest, AWakeLockHoldsUntilReleasedOrDestroyed) {
    {
        // Each held lock appears in the state by its reason, in the order taken.
        WakeLock first = machine.activity().keepAwake("recording");
        WakeLock second = machine.activity().keepAwake("timer");
        EXPECT_THAT(machine.state().wakeLocks, ElementsAre("recording", "timer"));
        first.release();
        EXPECT_FALSE(first.held());
        EXPECT_THAT(machine.state().wakeLocks, ElementsAre("timer"));
        // Moving the lock hands it over, and the list still holds its reason once.
        WakeLock moved = std::move(second);
        EXPECT_THAT(machine.state().wakeLocks, ElementsAre("timer")) << "a move releases nothing";
    }
    // Leaving the block destroys every lock, and the list ends empty.
    EXPECT_THAT(machine.state().wakeLocks, IsEmpty());
}

TEST_F(SimulatedMachineTest, UnpluggingTheOutputDeviceFallsBackToAnother) {
    machine.addAudioDevice({.id = "speakers", .name = "Speakers"});
    machine.addAudioDevice({.id = "headphones", .name = "Headphones"});
    machine.setDefaultOutput("headphones");
    // Removing a device that is not the default leaves the default alone.
    machine.removeAudioDevice("speakers");
    EXPECT_EQ(machine.state().defaultOutput, std::optional<std::string>("headphones"));
    machine.addAudioDevice({.id = "speakers", .name = "Speakers"});
    // Removing the default falls back to the remaining device, and removing the last device leaves
    // no default.
    machine.removeAudioDevice("headphones");
    EXPECT_EQ(machine.state().defaultOutput, std::optional<std::string>("speakers"));
    machine.removeAudioDevice("speakers");
    EXPECT_EQ(machine.state().defaultOutput, std::nullopt);
    EXPECT_TRUE(machine.state().audioDevices.empty());
}

TEST_F(SimulatedMachineTest, EveryJoinAndLeaveSendsTheWiFiNoticeAndARefusedWatchThrows) {
    // A refused watch throws instead of returning a subscription that hears nothing.
    machine.failCalls("subscribeWiFi", 1);
    EXPECT_THROW(machine.wifi().subscribe(main, [](const WiFiChange&) {}), OperationError);
    int notices = 0;
    std::vector<std::optional<std::string>> seen;
    const Subscription subscription = machine.wifi().subscribe(main, [&](const WiFiChange&) {
        ++notices;
        seen.push_back(machine.wifi().ssid());
    });
    // Joining the same network twice still posts a notice each time, three notices in all with the
    // leave.
    machine.joinWiFi("Campus");
    machine.joinWiFi("Campus");
    machine.leaveWiFi();
    time.settle();
    // The callback reads ssid() only when it is delivered, after leaveWiFi, so each of the three
    // reads gets nothing.
    EXPECT_EQ(notices, 3);
    // Each notice reads the state as it is when delivered, as a real reader would.
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>(3, std::nullopt)));
    machine.joinWiFi("Campus");
    EXPECT_EQ(machine.wifi().ssid(), std::optional<std::string>("Campus"));
    machine.failCalls("ssid", 1);
    EXPECT_EQ(machine.wifi().ssid(), std::nullopt);
    EXPECT_EQ(machine.calls("subscribeWiFi"), 2);
    // Worked count: three reads in the callback, then the one at the join check and the failed
    // one, five in all. subscribeWiFi counts both the refused watch and the one made.
    EXPECT_EQ(machine.calls("ssid"), 5);
}

TEST_F(SimulatedMachineTest, LocationRequestsAreAnsweredByQueuedReadingsThenTheMachinesPlace) {
    std::vector<LocationEvent> events;
    const Subscription subscription =
        machine.location().subscribe(main, [&](const LocationEvent& event) { events.push_back(event); });
    // Settles, then hands back the events seen since the previous call.
    const auto take = [&] {
        time.settle();
        return std::exchange(events, {});
    };
    using Kind = LocationEvent::Kind;

    // With authorization not determined, a request is answered with failed.
    machine.location().requestLocation(); // not determined yet
    auto answer = take();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].kind, Kind::failed);

    // Setting the authorization is itself a notice, and the role reads the new value back.
    machine.setLocationAuthorization(MachineState::LocationAuthorization::always);
    answer = take();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].kind, Kind::authorizationChanged);
    EXPECT_EQ(answer[0].authorization, LocationAuthorization::always);
    EXPECT_EQ(machine.location().authorization(), LocationAuthorization::always);

    // Authorized, but with no place known, a request still fails.
    machine.location().requestLocation(); // nowhere known
    answer = take();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].kind, Kind::failed);

    const std::vector<LocationFix> queued{{1, 2, 3, 100}, {4, 5, 6, 200}};
    // Queued fixes answer first, as one batch, then the injected failure, then the machine's
    // place, stamped with the current time after the 30-second advance.
    machine.queueLocationFixes(queued);
    machine.failNextLocation("indoors");
    machine.moveTo(MachineState::Location{52.5, 13.4, 20});
    time.advance(30);
    for (int i = 0; i < 3; ++i) {
        machine.location().requestLocation();
    }
    // The last request fails by call injection, which also answers failed.
    machine.failCalls("requestLocation", 1);
    machine.location().requestLocation();
    answer = take();
    ASSERT_EQ(answer.size(), 4u);
    EXPECT_EQ(answer[0].kind, Kind::fixes);
    EXPECT_EQ(answer[0].fixes, queued);
    EXPECT_EQ(answer[1].kind, Kind::failed);
    EXPECT_EQ(answer[1].error, "indoors");
    EXPECT_EQ(answer[2].kind, Kind::fixes);
    EXPECT_EQ(answer[2].fixes, (std::vector<LocationFix>{{52.5, 13.4, 20, time.clock().now()}}));
    EXPECT_EQ(answer[3].kind, Kind::failed);
    // Six requests in all: the two early ones, the three in the loop and the failed one.
    EXPECT_EQ(machine.calls("requestLocation"), 6);
}

TEST_F(SimulatedMachineTest, AskingForLocationAccessAnswersOnlyAnUndeterminedStatus) {
    using Status = MachineState::LocationAuthorization;
    // before is the status set on a fresh machine, answer is the user's reply (none means the
    // default), and failing makes the call fail. after and notice are what must follow.
    struct Case {
        const char* what;
        Status before;
        std::optional<Status> answer; // none: the default answer
        bool failing;
        LocationAuthorization after;
        bool notice;
    };
    const Case cases[] = {
        {"undetermined, default answer", Status::notDetermined, std::nullopt, false, LocationAuthorization::always, true},
        {"undetermined, the user denies", Status::notDetermined, Status::denied, false, LocationAuthorization::denied, true},
        {"undetermined, only while in use", Status::notDetermined, Status::whenInUse, false,
         LocationAuthorization::whenInUse, true},
        {"already denied: not asked again", Status::denied, Status::always, false, LocationAuthorization::denied, false},
        {"already always", Status::always, Status::denied, false, LocationAuthorization::always, false},
        {"the request fails", Status::notDetermined, Status::always, true, LocationAuthorization::notDetermined, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses a fresh machine on the shared time, so no status carries over from the
        // previous case.
        SimulatedMachine asked{MachineState::withOwnApp(), &time};
        asked.setLocationAuthorization(c.before);
        if (c.answer) {
            asked.answerLocationRequests(*c.answer);
        }
        if (c.failing) {
            asked.failCalls("requestAuthorization", 1);
        }
        // Settles the setup's own notices before subscribing, so events counts only what the
        // request posts.
        time.settle();
        std::vector<LocationEvent> events;
        const Subscription subscription =
            asked.location().subscribe(main, [&](const LocationEvent& event) { events.push_back(event); });
        asked.location().requestAuthorization();
        time.settle();
        EXPECT_EQ(asked.location().authorization(), c.after);
        ASSERT_EQ(events.size(), c.notice ? 1u : 0u);
        if (c.notice) {
            EXPECT_EQ(events[0].kind, LocationEvent::Kind::authorizationChanged);
            EXPECT_EQ(events[0].authorization, c.after);
        }
        // The call is counted once in every case, whether it asked, was skipped or failed.
        EXPECT_EQ(asked.calls("requestAuthorization"), 1);
    }
}

TEST_F(SimulatedMachineTest, AskingForWindowTrustGrantsOnlyWhatIsOffAndNotifiesAChange) {
    struct Case {
        const char* what;
        bool before;
        bool grant;
        bool failing;
        bool after;
        bool notice;
    };
    // A notice comes only when trust actually turns on. A refusal, trust already on, or a failed
    // request changes nothing.
    const Case cases[] = {
        {"off, the user grants", false, true, false, true, true},
        {"off, the user refuses", false, false, false, false, false},
        {"already on", true, true, false, true, false},
        {"the request fails", false, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedMachine asked{MachineState::withOwnApp(), &time};
        asked.setTrusted(c.before);
        asked.answerTrustRequests(c.grant);
        if (c.failing) {
            asked.failCalls("requestTrust", 1);
        }
        time.settle();
        int notices = 0;
        const Subscription subscription = asked.accessibility().subscribeTrust(main, [&] { ++notices; });
        asked.accessibility().requestTrust();
        time.settle();
        EXPECT_EQ(asked.accessibility().isTrusted(), c.after);
        EXPECT_EQ(notices, c.notice ? 1 : 0);
        EXPECT_EQ(asked.calls("requestTrust"), 1);
    }
}

// Log words for the system-wide audio changes and for each device control.
std::string audioText(AudioSystemChange change) {
    return change == AudioSystemChange::devices ? "devices" : "defaultOutput";
}

std::string audioText(AudioControl control) {
    return control == AudioControl::volume ? "volume" : control == AudioControl::mute ? "mute" : "dataSource";
}

TEST_F(SimulatedMachineTest, AudioNoticesReachOnlyTheListenersOfThatDeviceAndControl) {
    machine.addAudioDevice({.id = "speakers", .name = "Speakers", .dataSource = "ispk"});
    machine.setDefaultOutput("speakers");
    AudioSystem& audio = machine.audio();
    // The default set just above is the only device, so value() must hold.
    const AudioDeviceID speakers = audio.defaultOutputDevice().value();
    ASSERT_NE(speakers, 0u);
    const Subscription system =
        audio.subscribe(main, [this](AudioSystemChange change) { log.push_back(audioText(change)); });
    std::vector<Subscription> controls;
    for (const AudioControl control : {AudioControl::volume, AudioControl::mute, AudioControl::dataSource}) {
        // One subscription per control, on the speakers only; each logs its control and the device
        // number.
        controls.push_back(audio.subscribe(speakers, control, main, [this](AudioDeviceID device, AudioControl heard) {
            log.push_back(audioText(heard) + " " + std::to_string(device));
        }));
    }
    const std::string id = std::to_string(speakers);

    // 0.5 is already the volume, so this posts nothing; 3 is clamped to 1.0 and posts once.
    machine.setVolume(0.5); // the default already
    machine.setVolume(3);
    machine.setMuted(true);
    machine.setDataSource("speakers", "hdpn");
    EXPECT_THAT(delivered(), ElementsAre("volume " + id, "mute " + id, "dataSource " + id));
    EXPECT_EQ(audio.volume(speakers), 1.0f) << "clamped";
    EXPECT_EQ(audio.dataSource(speakers), 0x6864706Eu);

    // A device with no volume control. Making it the default posts devices and then defaultOutput
    // to the system listener.
    machine.addAudioDevice({.id = "tv", .name = "TV", .transport = AudioTransport::hdmi, .volume = std::nullopt});
    machine.setDefaultOutput("tv");
    const AudioDeviceID tv = audio.defaultOutputDevice().value();
    EXPECT_FALSE(audio.hasControl(tv, AudioControl::volume));
    EXPECT_EQ(audio.volume(tv), std::nullopt);
    // The driver's volume and mute act on the default output, now the TV. It has no volume to
    // change, and its mute reaches only TV listeners, of which there are none.
    machine.setVolume(0.2); // the TV has no volume: nothing
    machine.setMuted(true); // the TV's own mute: its listeners would hear it, the speakers' do not
    EXPECT_THAT(delivered(), ElementsAre("devices", "defaultOutput"));
    EXPECT_EQ(audio.muted(tv), std::optional<bool>(true));

    // Unplugging and replugging post a devices notice each. The speakers come back under a new
    // number, and the old number reads nothing.
    machine.removeAudioDevice("speakers");
    machine.addAudioDevice({.id = "speakers", .name = "Speakers"});
    EXPECT_THAT(delivered(), ElementsAre("devices", "devices")) << "the TV stays the default";
    EXPECT_EQ(audio.deviceUID(speakers), std::nullopt) << "an unplugged device's number reads nothing";
    const std::vector<AudioDeviceID> now = audio.devices();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0], tv);
    EXPECT_NE(now[1], speakers) << "plugged in again, it has a new number";
    EXPECT_EQ(audio.deviceUID(now[1]), std::optional<std::string>("speakers"));
}

TEST_F(SimulatedMachineTest, EventStoreAsksOnceWhileUndecidedAndAnswersLaterWithAChangeNotice) {
    int notices = 0;
    const Subscription changes = machine.events().subscribe(main, [&] { ++notices; });
    EXPECT_EQ(machine.events().access(), CalendarAccess::notDetermined);

    std::vector<bool> answers;
    // The callback runs only when time settles. The first question to an undecided user gets the
    // default answer, a grant.
    machine.events().requestFullAccess([&](bool granted) { answers.push_back(granted); });
    EXPECT_THAT(answers, IsEmpty()) << "the answer comes later, not inside the request";
    time.settle();
    EXPECT_THAT(answers, ElementsAre(true));
    EXPECT_EQ(notices, 1) << "a grant changes what the store shows";
    EXPECT_EQ(machine.events().access(), CalendarAccess::fullAccess);

    // Denying by setting the permission is itself a change notice. With the user decided, the new
    // answer is never used, and the request returns false without asking.
    machine.setPermission("calendar", MachineState::Permission::denied);
    machine.setCalendarAnswer(MachineState::Permission::granted);
    machine.events().requestFullAccess([&](bool granted) { answers.push_back(granted); });
    time.settle();
    EXPECT_THAT(answers, ElementsAre(true, false)) << "a decided user is not asked again";
    EXPECT_EQ(machine.calendarQuestions(), 1);
    EXPECT_EQ(notices, 2) << "the denial was a change too";

    machine.setPermission("calendar", MachineState::Permission::notDetermined);
    machine.setCalendarAnswer(MachineState::Permission::denied);
    // With the user undecided again, a failed request answers false, asks nobody and leaves access
    // undetermined.
    machine.failCalls("requestFullAccess", 1);
    machine.events().requestFullAccess([&](bool granted) { answers.push_back(granted); });
    time.settle();
    EXPECT_THAT(answers, ElementsAre(true, false, false));
    EXPECT_EQ(machine.calendarQuestions(), 1) << "a failed request asks nobody";
    EXPECT_EQ(machine.events().access(), CalendarAccess::notDetermined);
}

TEST_F(SimulatedMachineTest, EventStoreGivesTheRangesEventsOnlyWithFullAccessAndNoticesEachChange) {
    int notices = 0;
    const Subscription changes = machine.events().subscribe(main, [&] { ++notices; });
    // Adding the calendar and each of the three events posts a notice: four in all.
    machine.addCalendar({"school", "School"});
    MachineState::CalendarEvent maths;
    maths.id = "maths";
    maths.calendarID = "school";
    maths.title = "Maths";
    maths.start = 1000;
    maths.end = 2000;
    maths.attendees = {{"Me", true, Participation::accepted}};
    maths.externalID = "ext";
    maths.url = "https://school.example/maths";
    machine.addCalendarEvent(maths);
    MachineState::CalendarEvent loose = maths;
    loose.id = "loose";
    // This event's calendar id names no calendar, so it is listed without a calendar title.
    loose.calendarID = "gone";
    loose.start = 3000;
    loose.end = 4000;
    machine.addCalendarEvent(loose);
    MachineState::CalendarEvent damaged;
    damaged.id = "damaged";
    // An event without an end is placed nowhere, so it falls in every range.
    damaged.end = std::nullopt;
    machine.addCalendarEvent(damaged);
    time.settle();
    EXPECT_EQ(notices, 4);

    const auto ids = [&](Date from, Date to) {
        std::vector<std::string> found;
        for (const EventRecord& record : machine.events().events(from, to)) {
            found.push_back(record.identifier);
        }
        return found;
    };
    EXPECT_THAT(ids(0, 5000), IsEmpty()) << "nothing before access";
    machine.setPermission("calendar", MachineState::Permission::granted);
    // Events are listed in the order they were added.
    EXPECT_THAT(ids(0, 5000), ElementsAre("maths", "loose", "damaged"));
    EXPECT_THAT(ids(2000, 3000), ElementsAre("damaged")) << "ranges are half open; an unplaced entry is in all";
    // Widening the range by one second each way brings in maths, which ends at 2000, and loose,
    // which starts at 3000.
    EXPECT_THAT(ids(1999, 3001), ElementsAre("maths", "loose", "damaged"));

    const auto records = machine.events().events(0, 5000);
    EventRecord expected;
    expected.identifier = "maths";
    expected.externalIdentifier = "ext";
    expected.title = "Maths";
    expected.start = 1000;
    expected.end = 2000;
    // Status confirmed is expected although maths never set one.
    expected.status = EventStatus::confirmed;
    expected.attendees = {{"Me", true, Participation::accepted}};
    expected.url = "https://school.example/maths";
    expected.calendarTitle = "School";
    EXPECT_EQ(records.at(0), expected);
    EXPECT_EQ(records.at(1).calendarTitle, std::nullopt) << "an unknown calendar id is no calendar";

    maths.title = "Algebra";
    machine.changeCalendarEvent(maths);
    // The second removal of the same id finds nothing and posts nothing.
    machine.removeCalendarEvent("loose");
    machine.removeCalendarEvent("loose");
    machine.notifyCalendarChanged();
    time.settle();
    EXPECT_EQ(notices, 8) << "grant, change, one removal and the bare notice; removing nothing is silent";
    EXPECT_EQ(machine.events().events(0, 5000).at(0).title, "Algebra");
    MachineState::CalendarEvent absent;
    absent.id = "absent";
    // Changing an event that is not there throws.
    EXPECT_THROW(machine.changeCalendarEvent(absent), OperationError);

    machine.failCalls("events", 1);
    // A failed events call answers an empty list.
    EXPECT_THAT(ids(0, 5000), IsEmpty());
    // Seven events calls in all: the four ranges above (the first made before access), the records
    // read, the title check and this failed call.
    EXPECT_EQ(machine.calls("events"), 7);
}

TEST_F(SimulatedMachineTest, BrowserScriptsAnswerByPermissionFrontWindowAndInjectedError) {
    const std::string chromium = "tell application id \"org.mozilla.firefox\"\nreturn URL of active tab of front window\nend tell";
    const std::string safari =
        "tell application id \"org.mozilla.firefox\"\nreturn (name of front window) & linefeed & (URL of current tab of front window)\nend tell";
    BrowserScripting& scripting = machine.scripting();
    // Before the browser runs, both the permission check and a script answer appNotRunning.
    EXPECT_EQ(scripting.permission("org.mozilla.firefox", true), BrowserScripting::appNotRunning);
    EXPECT_EQ(scripting.run(chromium).error, BrowserScripting::appNotRunning);

    const int pid = machine.launch("org.mozilla.firefox");
    const auto subscription = observe(pid);
    time.settle();
    log.clear();
    // Without asking, an undecided permission reads wouldRequireConsent and no question is put.
    // Asking once grants it, and later checks read granted with no further question.
    EXPECT_EQ(scripting.permission("org.mozilla.firefox", false), BrowserScripting::wouldRequireConsent);
    EXPECT_EQ(machine.automationQuestions(), 0);
    EXPECT_EQ(scripting.permission("org.mozilla.firefox", true), BrowserScripting::granted);
    EXPECT_EQ(scripting.permission("org.mozilla.firefox", false), BrowserScripting::granted);
    EXPECT_EQ(machine.automationQuestions(), 1) << "asked once, remembered after";

    // With no tab shown, the script succeeds with empty text.
    EXPECT_EQ(scripting.run(chromium), ScriptResult::success("")) << "no window";
    // Showing a tab names the browser window after the page, and the observer logs a title change
    // only when that title differs.
    machine.showTab("org.mozilla.firefox", {"https://a.org/x", "Page A", false});
    time.settle();
    EXPECT_THAT(log, ElementsAre(std::string(accessibility::titleChanged) + " 1")) << "the window is named after the page";
    machine.showTab("org.mozilla.firefox", {"https://a.org/y", "Page A", false});
    time.settle();
    EXPECT_EQ(log.size(), 1u) << "the same title again is no notice";
    EXPECT_EQ(scripting.run(chromium), ScriptResult::success("https://a.org/y"));
    EXPECT_EQ(scripting.run(safari), ScriptResult::success("Page A\nhttps://a.org/y"));
    machine.showTab("org.mozilla.firefox", {"https://b.org", "Secret", true});
    // For a private tab, the chromium script answers private and the safari one answers nothing.
    EXPECT_EQ(scripting.run(chromium), ScriptResult::success("private"));
    EXPECT_EQ(scripting.run(safari), ScriptResult::success("")) << "a private window is invisible to that script";
    machine.closeTabs("org.mozilla.firefox");
    EXPECT_EQ(scripting.run(chromium), ScriptResult::success(""));
    // Script text the machine does not recognise, inside a tell block or outside one, answers
    // notUnderstood.
    EXPECT_EQ(scripting.run("tell application id \"org.mozilla.firefox\"\nbeep\nend tell").error,
              BrowserScripting::notUnderstood);
    EXPECT_EQ(scripting.run("beep").error, BrowserScripting::notUnderstood);

    // The three fields act as the stored permission, the answer a question would get, and an error
    // that each script run returns.
    machine.setAutomation("org.mozilla.firefox", {MachineState::Permission::granted, MachineState::Permission::granted,
                                                  BrowserScripting::timedOut});
    EXPECT_EQ(scripting.run(chromium).error, BrowserScripting::timedOut);
    machine.setAutomation("org.mozilla.firefox", {MachineState::Permission::denied, MachineState::Permission::granted,
                                                  std::nullopt});
    EXPECT_EQ(scripting.run(chromium).error, BrowserScripting::notPermitted);
    EXPECT_EQ(scripting.permission("org.mozilla.firefox", true), BrowserScripting::notPermitted);
    machine.setAutomation("org.mozilla.firefox", {MachineState::Permission::notDetermined,
                                                  MachineState::Permission::denied, std::nullopt});
    EXPECT_EQ(scripting.run(chromium).error, BrowserScripting::notPermitted) << "a script asks, the user refuses";
    EXPECT_EQ(machine.automationQuestions(), 2);

    machine.setAutomation("org.mozilla.firefox", {MachineState::Permission::granted, MachineState::Permission::granted,
                                                  std::nullopt});
    // One injected failure each: the permission check answers notPermitted, the script run answers
    // timedOut, and the next run succeeds.
    machine.failCalls("automationPermission", 1);
    machine.failCalls("runScript", 1);
    EXPECT_EQ(scripting.permission("org.mozilla.firefox", false), BrowserScripting::notPermitted);
    EXPECT_EQ(scripting.run(chromium).error, BrowserScripting::timedOut);
    EXPECT_EQ(scripting.run(chromium), ScriptResult::success(""));
    // Fourteen runs, each counted and recorded, including the one made before the browser was
    // running; that one is the first recorded.
    EXPECT_EQ(machine.calls("runScript"), 14);
    EXPECT_EQ(machine.scriptsRun().size(), 14u);
    EXPECT_EQ(machine.scriptsRun().front(), chromium);
}

TEST_F(SimulatedMachineTest, RolesReportTheirAvailability) {
    EXPECT_TRUE(machine.accessibility().availability().available);
    // Availability is set per role name and read back unchanged; other roles stay available.
    machine.setAvailability("accessibility", Availability::no("no accessibility bus"));
    EXPECT_EQ(machine.accessibility().availability(), Availability::no("no accessibility bus"));
    EXPECT_TRUE(machine.workspace().availability().available);
    machine.setAvailability("accessibility", Availability::yes());
    EXPECT_TRUE(machine.accessibility().availability().available);
}

// ---- The state file ----

// A state with every field away from its default, so that a field the codec forgets shows.
MachineState everyField() {
    // Starts from this process only and adds an app with two windows, one of them left at
    // defaults, so both a full window and a default one go through the codec.
    MachineState state = MachineState::withOwnApp();
    MachineState::App app;
    app.pid = 2001;
    app.bundleID = "org.mozilla.firefox";
    app.name = "Firefox";
    app.path = "/usr/lib/firefox";
    app.regular = false;
    app.hidden = true;
    // The fractional and negative frame coordinates check that numbers are neither rounded nor
    // clamped.
    MachineState::Window window{7, "AXDialog", "Title", "/home/student/a.txt", Rect{1.5, -2, 300, 200}, true};
    MachineState::Window plain;
    plain.id = 8;
    app.windows = {window, plain};
    app.focusedWindow = 7;
    state.apps.push_back(app);
    state.installed.push_back({"org.gnome.TextEditor", "Text Editor", "/usr/bin/te", false, {MachineState::Window{}}});
    state.frontPid = 2001;
    state.ownPid = 1000;
    state.nextPid = 3000;
    state.nextWindowID = 9;
    state.defaultHandlers = {{"https", "org.mozilla.firefox"}};
    state.openedURLs = {{"https://a.org", "org.mozilla.firefox"}, {"file:///x", std::nullopt}};
    state.locked = true;
    state.asleep = true;
    state.idleSeconds = std::nullopt;
    state.wakeLocks = {"recording"};
    state.trusted = false;
    state.messagingTimeout = 1.0;
    // The second login record holds a negative number, zeros and an empty string, values a codec
    // could drop as defaults.
    state.loginRecords = {{7, "seat0", "student", 1757900000, 250000}, {8, "pts/0", "", -5, 0}};
    state.userName = "pupil";
    state.uptime = 42.25;
    state.unavailable = {{"logins", "no utmp"}};
    state.displays = {{"eDP-1", "Built-in", Rect{0, 0, 1280, 800}, 2, true, 1, "UUID-1"},
                      {"DP-2", "Projector", Rect{1280, 0, 1024, 768}, 1, false, std::nullopt, std::nullopt}};
    state.mainDisplay = "DP-2";
    state.displayKeptAwake = true;
    state.audioDevices = {{"mic", "Microphone", false, AudioTransport::usb, "imic", std::nullopt, true},
                          {"tv", "TV", true, AudioTransport::hdmi, std::nullopt, 0.25, std::nullopt}};
    state.defaultOutput = "mic";
    state.wifiNetwork = "School";
    state.location = MachineState::Location{52.5, 13.4, 35};
    state.locationAuthorization = MachineState::LocationAuthorization::whenInUse;
    state.power = {MachineState::PowerSource::ups, 4100, true, 5000};
    state.calendars = {{"school", "School"}};
    MachineState::CalendarEvent allDayClass;
    allDayClass.id = "e1";
    allDayClass.calendarID = "school";
    allDayClass.title = "Maths";
    allDayClass.start = 1757919600;
    allDayClass.end = 1757923200;
    allDayClass.allDay = true;
    allDayClass.location = "Room 4";
    allDayClass.notes = "bring ruler";
    allDayClass.url = "https://meet";
    state.events = {allDayClass};
    MachineState::CalendarEvent detailed;
    detailed.id = "e2";
    // An event with no start and only the detailed fields set, so absent values must come back as
    // absent.
    detailed.start = std::nullopt;
    detailed.externalID = "ext-2";
    detailed.status = EventStatus::tentative;
    detailed.attendees = {{"Ada", false, Participation::accepted}, {"Me", true, Participation::declined}};
    detailed.occurrence = 1757919000.5;
    detailed.recurring = true;
    detailed.detached = true;
    state.events.push_back(detailed);
    state.calendarAnswer = MachineState::Permission::denied;
    state.loginItems = {"org.ostrel.Ostrel"};
    state.keychain = {{"ostrel.sync", "student", "s3cret"}};
    state.permissions = {{"calendar", MachineState::Permission::granted}, {"screenCapture", MachineState::Permission::denied}};
    state.frontTabs = {{"org.mozilla.firefox", {"https://a.org", "A", true}}};
    state.automation = {{"org.mozilla.firefox", {MachineState::Permission::denied, MachineState::Permission::notDetermined, -1712}}};
    state.shortcuts = {"Focus Mode", "", "Log \"Homework\""};
    return state;
}

TEST(MachineStateTest, EveryFieldSurvivesASaveAndLoadAndNoTemporaryFileIsLeft) {
    const test::TempDir folder;
    const MachineState state = everyField();
    // save followed by load, and separately toJSON followed by fromJSON, must each give back an
    // equal state.
    state.save(folder / "machine.json");
    EXPECT_EQ(MachineState::load(folder / "machine.json"), state);
    EXPECT_EQ(MachineState::fromJSON(state.toJSON()), state);
    // Saving a smaller state over the file replaces it entirely, and only machine.json remains in
    // the folder, so the save leaves no temporary file.
    MachineState::withOwnApp().save(folder / "machine.json");
    EXPECT_EQ(MachineState::load(folder / "machine.json"), MachineState::withOwnApp()) << "saving replaces";
    EXPECT_EQ(test::namesIn(folder.path()), std::set<std::string>{"machine.json"});
}

TEST(MachineStateTest, SavingIntoAMissingFolderOrLoadingAMissingFileThrows) {
    const test::TempDir folder;
    // A missing folder is not created, and a missing file is not read as an empty state: both
    // throw MachineStateError.
    EXPECT_THROW(MachineState().save(folder / "absent" / "machine.json"), MachineStateError);
    EXPECT_THROW(MachineState::load(folder / "machine.json"), MachineStateError);
}

TEST(MachineStateTest, TheReadmeExampleLoads) {
    const std::filesystem::path readme =
        std::filesystem::path(OSTREL_SOURCE_ROOT) / "src/platform/sim/README.md";
    std::ifstream input(readme);
    ASSERT_TRUE(input) << readme;
    std::stringstream text;
    text << input.rdbuf();
    const std::string markdown = text.str();
    // The first fenced json block is taken. 8 is the length of the opening fence with its newline,
    // so the text runs from there to the next fence.
    const auto start = markdown.find("```json\n");
    ASSERT_NE(start, std::string::npos);
    const auto end = markdown.find("```", start + 8);
    const MachineState state = MachineState::fromJSON(json::parse(markdown.substr(start + 8, end - start - 8)));

    // The state decoded from the block is checked through the roles, the way a reader of the
    // machine sees it.
    SimulatedMachine machine(state);
    const std::optional<RunningApp> front = machine.workspace().frontmost();
    ASSERT_TRUE(front.has_value()) << "the first example in the README is the whole state file's";
    EXPECT_EQ(front->bundleID, "org.mozilla.firefox");
    EXPECT_EQ(machine.accessibility().subrole({2001, 8}), "AXDialog");
    EXPECT_EQ(machine.accessibility().subrole({2001, 7}), accessibility::standardWindow);
    EXPECT_EQ(machine.accessibility().frame({2001, 7}), (Rect{0, 25, 1280, 775}));
    EXPECT_EQ(machine.activity().idleSeconds(), 12.5);
    EXPECT_EQ(machine.logins().records().at(0).microseconds, 250000);
    EXPECT_EQ(state.power.percent, 81);
    const auto screens = machine.displays().screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].id, 1u);
    EXPECT_TRUE(screens[0].main);
    EXPECT_TRUE(screens[0].builtin);
    EXPECT_EQ(state.locationAuthorization, MachineState::LocationAuthorization::always);
    EXPECT_TRUE(machine.appearance().reduceMotion());
    const int editor = machine.launch("org.gnome.TextEditor");
    // New pids and window ids continue past the ones in the file instead of reusing them.
    EXPECT_GT(editor, 2002) << "a new pid reuses none from the file";
    const auto windows = machine.accessibility().windows(editor).value();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_GT(windows[0].id, 8u) << "a new window id reuses none from the file";
    EXPECT_EQ(machine.accessibility().document(windows[0]), "/home/student/essay.txt");
    EXPECT_EQ(machine.commands().run({"list"}, 10), (CommandResult{"Focus Mode\nLog Homework\n", 0, false}));
}

TEST(MachineStateTest, AStateTheMachineCouldNotReachIsRefused) {
    // Each text is a state the machine could not reach, or a field of the wrong kind, and fromJSON
    // must refuse each with DecodingError.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"two apps with one pid", R"({"apps":[{"pid":5},{"pid":5}]})"},
        {"two windows with one id", R"({"apps":[{"pid":5,"windows":[{"id":3}]},{"pid":6,"windows":[{"id":3}]}]})"},
        {"a window with the app's id", R"({"apps":[{"pid":5,"windows":[{}]}]})"},
        {"a front app that is not running", R"({"apps":[{"pid":5}],"frontPid":6})"},
        {"a focused window the app lacks", R"({"apps":[{"pid":5,"windows":[{"id":3}],"focusedWindow":4}]})"},
        {"an unknown permission", R"({"permissions":{"calendar":"maybe"}})"},
        {"an unknown power source", R"({"power":{"source":"solar"}})"},
        {"an event without an end key", R"({"events":[{"id":"e","start":1}]})"},
        {"an unknown event status", R"({"events":[{"id":"e","start":1,"end":2,"status":"moved"}]})"},
        {"an unknown participation",
         R"({"events":[{"id":"e","start":1,"end":2,"attendees":[{"participation":"maybe"}]}]})"},
        {"a frame without a width", R"({"displays":[{"id":"d","frame":{"x":0,"y":0,"height":1}}]})"},
        {"a pid as text", R"({"apps":[{"pid":"5"}]})"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(MachineState::fromJSON(json::parse(text)), json::DecodingError);
    }
    // An empty object gives the default state, so every key is optional.
    EXPECT_EQ(MachineState::fromJSON(json::parse("{}")), MachineState()) << "every key may be left out";
}

} // namespace
} // namespace ostrel

namespace ostrel {
namespace {

TEST(SimulatedCommandsTest, TheToolListsTheStatesShortcutsAndRunsOnlyListedOnes) {
    // Two shortcuts: the command tool lists them and runs only an exact match.
    MachineState state = MachineState::withOwnApp();
    state.shortcuts = {"Focus Mode", "Log Homework"};
    SimulatedMachine machine(state);
    CommandRunner& commands = machine.commands();
    struct Case {
        std::vector<std::string> arguments;
        CommandResult result;
    };
    // list prints each name on its own line. run with an exact name exits 0; a name that differs
    // only in case exits 1; run without a name exits 64.
    const std::vector<Case> cases = {
        {{"list"}, {"Focus Mode\nLog Homework\n", 0, false}},
        {{"run", "Log Homework"}, {"", 0, false}},
        {{"run", "Log homework"}, {"", 1, false}},
        {{"run"}, {"", 64, false}},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(commands.run(item.arguments, 10), item.result) << item.arguments.size();
    }
    // A failed run answers nothing at all, rather than a result with an error status.
    machine.failCalls("commandRun", 1);
    EXPECT_EQ(commands.run({"list"}, 10), std::nullopt);
    commands.start({"run", "Focus Mode"}, 300);
    // Six recorded runs: the four cases, the failed one and the one started.
    EXPECT_EQ(machine.commandsRun().size(), cases.size() + 2);
    // start records the arguments and the 300 it was given, without waiting for a result.
    EXPECT_EQ(machine.commandsRun().back(), (SimulatedMachine::CommandRun{{"run", "Focus Mode"}, 300, false}));

    // Without the tool, run answers nothing and start does nothing, so no further run is recorded.
    machine.setAvailability("commands", Availability::no("no tool"));
    EXPECT_EQ(commands.availability(), Availability::no("no tool"));
    EXPECT_EQ(commands.run({"list"}, 10), std::nullopt);
    commands.start({"run", "Focus Mode"}, 300);
    EXPECT_EQ(machine.commandsRun().size(), cases.size() + 2) << "nothing runs without the tool";
}

} // namespace
} // namespace ostrel

namespace ostrel {
namespace {

// A desktop names a window's document by file URL; the window source keeps nothing else.
TEST_F(SimulatedMachineTest, AnOpenedDocumentsWindowNamesItByFileURL) {
    // A document and a handler for its extension are added to the fixture's state, so openDocument
    // can pick the editor.
    MachineState state = machine.state();
    state.documents.push_back("/home/student/Lab Notes/week 1.txt");
    state.documentHandlers["txt"] = "org.gnome.TextEditor";
    machine.setState(state);
    std::optional<OpenOutcome> outcome;
    machine.workspace().openDocument("/home/student/Lab Notes/week 1.txt", true,
                                     [&outcome](const OpenOutcome& done) { outcome = done; });
    time.settle();
    ASSERT_TRUE(outcome && outcome->app);
    const WindowElement front = machine.accessibility().focusedWindow(outcome->app->pid).value();
    // The path becomes a file URL with each space percent-encoded as %20.
    EXPECT_EQ(machine.accessibility().document(front), "file:///home/student/Lab%20Notes/week%201.txt");
}

} // namespace
} // namespace ostrel
