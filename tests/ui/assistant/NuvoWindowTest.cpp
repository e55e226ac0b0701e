// The mascot's window on the offscreen desktop (the tests' two screens): where it first sits, the
// stored place per display and its mends, dragging and storing, the click and the menu, hiding,
// and the moods its NuvoMood says.

#include "ui/assistant/NuvoWindow.hpp"

#include "app/assistant/NuvoTalk.hpp"
#include "app/shell/PrivacyPage.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/FakeAgentSetup.hpp"
#include "support/FakeCodex.hpp"
#include "support/MachineDisplays.hpp"
#include "support/MascotDesk.hpp"
#include "support/PetFrames.hpp"
#include "support/SettleUntil.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"
#include "ui/assistant/ChatPanel.hpp"
#include "ui/assistant/NuvoChat.hpp"
#include "ui/assistant/NuvoView.hpp"
#include "ui/shell/QtAppWindows.hpp"
#include "ui/theme/QtValues.hpp"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace ostrel::ui {
namespace {

// The machine's displays as the offscreen screens of tests/ui/screens.json, in the screens' space:
// the primary (no identity) and the side screen to its right, which has one.
MachineState mascotMachine() {
    return test::machineWithDisplays({test::machineDisplay("eDP-1", {0, 0, 1440, 900}, 1),
                                      test::machineDisplay("HDMI-1", {1440, -100, 1920, 1200}, 2, "edid-side")});
}

std::string storedText(Settings& settings) {
    const auto bytes = settings.data(settingsKeys::nuvoPlace);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(none)");
}

class NuvoWindowTest : public ::testing::Test, protected test::MascotDesk {
protected:
    NuvoWindowTest() : MascotDesk(mascotMachine()) {
        art.manifest(R"({"pets": {"nuvo": {"idle": {"frame_count": 2, "loop": true, "fps": 2},
                                            "dragged": {"frame_count": 2, "loop": true, "fps": 4}}}})");
        art.frames(PetState::idle, 2);
        art.frames(PetState::dragged, 2);
    }

    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    NuvoWindow& make(NuvoTalk* talk = nullptr) {
        window = std::make_unique<NuvoWindow>(NuvoWindow::Services{
            runtime, settings, platform, frames, nullptr, talk, [this] { log.emplace_back("home"); }, resources});
        time.settle();
        return *window;
    }

    void store(const std::string& text) {
        settings.set(settingsKeys::nuvoPlace, SettingsData{std::vector<std::uint8_t>(text.begin(), text.end())});
    }

    // A press at the view's centre, moved by (dx, dy) in steps, and released; the mood shown while
    // it moved.
    std::optional<PetState> drag(int dx, int dy) {
        NuvoView& view = window->view();
        const QPointF start = view.mapToGlobal(QPointF(64, 80));
        auto send = [&](QEvent::Type type, QPointF global, Qt::MouseButtons held) {
            QMouseEvent event(type, view.mapFromGlobal(global), global, Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(&view, &event);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        send(QEvent::MouseMove, start + QPointF(dx / 2.0, dy / 2.0), Qt::LeftButton);
        send(QEvent::MouseMove, start + QPointF(dx, dy), Qt::LeftButton);
        time.settle();
        const std::optional<PetState> during = view.mood();
        send(QEvent::MouseButtonRelease, start + QPointF(dx, dy), Qt::NoButton);
        time.settle();
        return during;
    }

    void click() {
        NuvoView& view = window->view();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(64, 80), view.mapToGlobal(QPointF(64, 80)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(64, 80), view.mapToGlobal(QPointF(64, 80)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &release);
    }

    QAction* menuItem(const QString& text) {
        for (QAction* action : window->menu().actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }

    NuvoTalk::Services talkServices() {
        NuvoTalk::Services services{nullptr, nullptr, runtime, platform, settings, calendar, random};
        services.codex = test::fakeAgentSetup(agentHome.path(), agentTemp.path());
        services.installedApps = [] { return std::vector<InstalledApps::App>{}; };
        return services;
    }

    // The engine outlives the window, whose mood and chat hold it.
    NuvoTalk& makeTalk() {
        engine = std::make_unique<NuvoTalk>(talkServices());
        return *engine;
    }

    bool settleUntil(const std::function<bool()>& condition) {
        return test::settleUntil(time, condition, std::chrono::seconds(30));
    }

    test::TempDir agentHome;
    test::TempDir agentTemp;
    test::FakeCodex agent{agentHome.path()};
    const Calendar calendar{"UTC", "en_US"};
    SecureRandom random{7};
    std::vector<std::string> log;
    std::filesystem::path resources; // where the privacy page is shipped
    std::unique_ptr<NuvoTalk> engine;
    std::unique_ptr<NuvoWindow> window;
};

TEST_F(NuvoWindowTest, FirstSitsInTheMainScreensCornerFloatingWithoutTakingTheKeyboard) {
    NuvoView& view = make().view();
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.geometry(), QRect(1440 - 152, 900 - 12 - 150, 128, 150));
    EXPECT_TRUE(view.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(view.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(view.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(view.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(view.accessibleName(), "Nuvo, Ostrel's cloud");
    EXPECT_EQ(view.mood(), PetState::idle);
    EXPECT_TRUE(view.playing());
    EXPECT_DOUBLE_EQ(view.windowOpacity(), 1.0);
    EXPECT_EQ(storedText(settings), "(none)") << "nothing is written until it moves";
}

// Mends: a stored place that cannot be used puts the mascot in its corner and stays as it was.
TEST_F(NuvoWindowTest, AStoredPlaceComesBackOnItsDisplayAndAnUnusableOneGivesTheCornerWithoutAWrite) {
    const struct {
        const char* name;
        std::string stored;
        QPoint at;
    } cases[] = {
        {"on the side screen", R"({"display":"edid-side","x":100,"y":200})", {1540, 900 - (-100 + 200) - 150}},
        {"its display is gone", R"({"display":"edid-gone","x":100,"y":200})", {1288, 738}},
        {"numbers not finite", R"({"display":"edid-side","x":1e999,"y":200})", {1288, 738}},
        {"not a place", R"(["edid-side", 100, 200])", {1288, 738}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        store(one.stored);
        make();
        EXPECT_EQ(window->view().pos(), one.at);
        time.advance(60);
        EXPECT_EQ(storedText(settings), one.stored);
        window.reset();
    }
}

TEST_F(NuvoWindowTest, ADisplayThatGoesSendsItToTheCornerAndComingBackReturnsIt) {
    store(R"({"display":"edid-side","x":100,"y":200})");
    make();
    const QPoint onSide = window->view().pos();
    const MachineState::Display side = mascotMachine().displays[1];
    machine.disconnectDisplay("HDMI-1");
    time.settle();
    EXPECT_EQ(window->view().pos(), QPoint(1288, 738));
    machine.connectDisplay(side);
    time.settle();
    EXPECT_EQ(window->view().pos(), onSide);
    EXPECT_EQ(storedText(settings), R"({"display":"edid-side","x":100,"y":200})");
}

TEST_F(NuvoWindowTest, ADragShowsTheDraggedMoodThenKeepsTheMascotInsideAndStoresItsPlaceOnAnIdentifiedDisplay) {
    make();
    NuvoView& view = window->view();
    EXPECT_EQ(drag(-300, 0), PetState::dragged);
    EXPECT_EQ(view.pos(), QPoint(988, 738));
    EXPECT_EQ(storedText(settings), "(none)") << "the primary screen has no identity: moved, not stored";
    EXPECT_EQ(view.mood(), PetState::idle);

    drag(900, -1000); // over the side screen's top edge: kept inside it
    const QPoint at = view.pos();
    EXPECT_EQ(at, QPoint(1888, -200));
    const auto place = NuvoPlacement::decode(storedText(settings));
    ASSERT_TRUE(place.has_value()) << storedText(settings);
    EXPECT_EQ(place->display, "edid-side");
    EXPECT_EQ(place->x, at.x() - 1440);
    EXPECT_EQ(place->y, (900 - at.y() - 150) - (-100));
}

TEST_F(NuvoWindowTest, WithoutAnEngineAClickOpensHomeAndTheMenuHidesTheMascot) {
    make();
    click();
    EXPECT_EQ(log, (std::vector<std::string>{"home"}));
    EXPECT_EQ(window->chat(), nullptr);

    ASSERT_NE(menuItem("Open Ostrel"), nullptr);
    menuItem("Open Ostrel")->trigger();
    EXPECT_EQ(log, (std::vector<std::string>{"home", "home"}));
    ASSERT_NE(menuItem("Bring it back in Settings"), nullptr);
    EXPECT_FALSE(menuItem("Bring it back in Settings")->isEnabled());

    menuItem("Hide Nuvo")->trigger();
    EXPECT_EQ(settings.boolean(settingsKeys::nuvoHidden), true);
    EXPECT_FALSE(window->view().isVisible());
    EXPECT_FALSE(window->view().playing());
}

TEST_F(NuvoWindowTest, HiddenAtLaunchItNeverShowsAndFramesStopWhileTheMachineSleepsOrIsLocked) {
    settings.set(settingsKeys::nuvoHidden, true);
    make();
    EXPECT_FALSE(window->view().isVisible());
    EXPECT_FALSE(window->view().playing());
    window.reset();

    settings.set(settingsKeys::nuvoHidden, false);
    make();
    EXPECT_TRUE(window->view().playing());
    machine.lock();
    time.settle();
    EXPECT_FALSE(window->view().playing());
    machine.unlock();
    time.settle();
    EXPECT_TRUE(window->view().playing());
}

// A minute without input and the waiting mascot holds still with nothing due at all, however long
// the computer is left; the next key brings it back at once, and a hidden mascot watches nothing.
TEST_F(NuvoWindowTest, AMinuteWithoutInputHoldsTheWaitingMascotStillUntilTheNextInput) {
    machine.setIdle(0);
    make();
    NuvoView& view = window->view();
    ASSERT_TRUE(view.playing());
    ASSERT_EQ(view.mood(), PetState::idle);
    time.advance(NuvoWindow::stillAfter - 1);
    EXPECT_FALSE(view.still());
    EXPECT_TRUE(view.redrawing());

    machine.setIdle(NuvoWindow::stillAfter);
    time.advance(1);
    EXPECT_TRUE(view.still());
    EXPECT_FALSE(view.advancing() || view.resting() || view.redrawing());
    EXPECT_EQ(time.pending(), 0u) << "no timer of the mascot, its mood or its watch";
    const int reads = machine.calls("idleSeconds");
    time.advance(600);
    EXPECT_TRUE(view.still());
    EXPECT_EQ(view.frameIndex(), 0u);
    EXPECT_EQ(machine.calls("idleSeconds"), reads) << "nor is the idle time asked";

    machine.setIdle(0); // a key
    time.settle();
    EXPECT_FALSE(view.still());
    EXPECT_TRUE(view.resting());
    EXPECT_TRUE(view.redrawing());

    settings.set(settingsKeys::nuvoHidden, true);
    window->showOrHide();
    EXPECT_FALSE(window->away().watching());
    EXPECT_EQ(time.pending(), 0u);
}

TEST_F(NuvoWindowTest, ReducedMotionFromTheDesktopOrOurPreferenceStopsTheBob) {
    make();
    EXPECT_FALSE(window->reduceMotion());
    machine.setReduceMotion(true);
    EXPECT_TRUE(window->reduceMotion());
    machine.setReduceMotion(false);
    settings.set("reduceMotion", true);
    EXPECT_TRUE(window->reduceMotion());
    window->mood().setDragging(true);
    window->mood().setDragging(false);
    EXPECT_FALSE(window->view().bob().has_value());
}

// With an engine a click opens the chat beside the mascot (it then listens) and the next click, a
// drag or hiding closes it; a chat closed from inside its own panel leaves nothing behind.
TEST_F(NuvoWindowTest, AClickOpensTheChatToListenAndAClickADragOrHidingClosesIt) {
    NuvoTalk& talk = makeTalk();
    make(&talk);
    ASSERT_NE(window->chat(), nullptr);
    click();
    time.settle();
    QPointer<ChatPanel> panel = window->chat()->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry(), QRect(1092, 900 - 138 - 404, 330, 404)) << "above and left of the corner";
    EXPECT_EQ(window->view().mood(), PetState::listening);
    EXPECT_TRUE(log.empty()) << "no Home with an engine";

    click();
    time.settle();
    EXPECT_EQ(window->chat()->panel(), nullptr);
    EXPECT_EQ(window->view().mood(), PetState::idle);

    click();
    drag(-200, -100);
    EXPECT_EQ(window->chat()->panel(), nullptr) << "a drag closes it";

    click();
    ASSERT_NE(window->chat()->panel(), nullptr);
    panel = window->chat()->panel();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(panel, &escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(panel.isNull()) << "closed from its own key press and gone";
    time.advance(10); // the mood's later timers find nothing of it
    EXPECT_EQ(window->view().mood(), PetState::idle);

    click();
    menuItem("Hide Nuvo")->trigger();
    EXPECT_EQ(window->chat()->panel(), nullptr) << "hiding closes it too";
}

TEST_F(NuvoWindowTest, WhatISeeClosesTheChatAndOpensOurShippedPrivacyPageButNothingWhenTheInstallLostIt) {
    test::TempDir shipped;
    std::filesystem::create_directories(shipped.path() / "Privacy");
    std::ofstream(shipped.path() / "Privacy" / "privacy.html") << "<html><title>What Nuvo sees</title></html>";
    resources = shipped.path();
    NuvoTalk& talk = makeTalk();
    // No app opens the page at first: nothing opens and nothing breaks; then a browser does.
    make(&talk);
    click();
    ASSERT_NE(window->chat()->panel(), nullptr);
    auto* link = window->chat()->panel()->findChild<QLabel*>(QStringLiteral("whatISee"));
    ASSERT_NE(link, nullptr);
    Q_EMIT link->linkActivated(QStringLiteral("privacy"));
    EXPECT_EQ(window->chat()->panel(), nullptr);
    EXPECT_TRUE(machine.state().openedURLs.empty());
    MachineState::InstalledApp browser;
    browser.appID = "org.mozilla.firefox";
    machine.installApp(browser);
    machine.setDefaultHandler("file", browser.appID);
    make(&talk);
    const auto follow = [&] {
        click();
        ChatPanel* panel = window->chat()->panel();
        EXPECT_NE(panel, nullptr);
        auto* link = panel ? panel->findChild<QLabel*>(QStringLiteral("whatISee")) : nullptr;
        EXPECT_NE(link, nullptr) << "the chat's view is in the panel, on its set-up steps";
        if (link) Q_EMIT link->linkActivated(QStringLiteral("privacy"));
        time.settle();
        EXPECT_EQ(window->chat()->panel(), nullptr) << "the panel closes first";
    };

    follow();
    const auto opened = machine.state().openedURLs;
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].url, PrivacyPage::url(shipped.path()));
    EXPECT_TRUE(opened[0].url.starts_with("file://")) << opened[0].url;

    std::filesystem::remove(shipped.path() / "Privacy" / "privacy.html");
    follow();
    EXPECT_EQ(machine.state().openedURLs.size(), 1u) << "no address of a page that is not there";
}

// A hand-off dims the mascot and closes the chat; a chat closed while its answer is on the way
// leaves the answer to the engine, and the mascot still talks when it comes.
TEST_F(NuvoWindowTest, AHandOffDimsTheMascotAndAnAnswerAfterTheChatClosedIsSafe) {
    NuvoTalk& talk = makeTalk();
    make(&talk);
    talk.setEnabled(true);
    agent.loginStatus("Logged in using ChatGPT");
    talk.refreshCodex();
    ASSERT_TRUE(settleUntil([&] { return talk.codex() == Codex::Status::ready; }));

    click();
    ASSERT_NE(window->chat()->panel(), nullptr);
    agent.play("held", R"({"reply": "Sure.", "actions": [], "handoff": null, "suggestions": []})");
    talk.send("plan my evening", std::nullopt);
    ASSERT_TRUE(settleUntil([&] { return agent.held(); }));
    EXPECT_EQ(window->view().mood(), PetState::thinking);
    QPointer<ChatPanel> panel = window->chat()->panel();
    window->chat()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(panel.isNull());
    agent.release();
    ASSERT_TRUE(settleUntil([&] { return !talk.thinking(); }));
    EXPECT_EQ(window->view().mood(), PetState::talking) << "the answer reached the mascot, not the closed chat";
    ASSERT_FALSE(talk.lines().empty());
    EXPECT_EQ(talk.lines().back().text, "Sure.");

    click();
    ASSERT_NE(window->chat()->panel(), nullptr);
    agent.play("held");
    NuvoTalk::Line asked;
    asked.id = "line";
    asked.handoff = NuvoTalk::Line::Handoff{"tidy my desktop", "tidy up"};
    talk.startHandoff(asked);
    ASSERT_TRUE(settleUntil([&] { return agent.held(); }));
    EXPECT_DOUBLE_EQ(window->view().windowOpacity(), 0.6);
    EXPECT_EQ(window->chat()->panel(), nullptr) << "the hand-off closed the chat";
    agent.release();
    ASSERT_TRUE(settleUntil([&] { return !talk.running(); }));
    EXPECT_DOUBLE_EQ(window->view().windowOpacity(), 1.0);
}

TEST_F(NuvoWindowTest, TheApplicationsWindowsMakeTheMascotWhenGivenItsServices) {
    QtAppWindows without(time.clock(), platform.appearance);
    EXPECT_EQ(dynamic_cast<NuvoWindow*>(without.makeNuvo(nullptr, nullptr, {}).get()), nullptr);

    QtAppWindows with(time.clock(), platform.appearance, std::nullopt,
                            QtAppWindows::Mascot{runtime, settings, platform, art.folder()});
    const std::unique_ptr<Nuvo> made = with.makeNuvo(nullptr, nullptr, [this] { log.emplace_back("home"); });
    auto* mascot = dynamic_cast<NuvoWindow*>(made.get());
    ASSERT_NE(mascot, nullptr);
    EXPECT_TRUE(mascot->view().isVisible());
    EXPECT_EQ(mascot->view().frameCount(), 2u) << "idle's frames, from the folder given";
    mascot->menu().actions().front()->trigger();
    EXPECT_EQ(log, (std::vector<std::string>{"home"})) << "Open Ostrel";
}

// A Wayland desktop through our compositor helper, as NuvoWindow sees it: what it asks and what the
// compositor shows, which the test sets as the compositor's moves would.
struct StandInCompositor {
    std::vector<std::string> keptAbove;
    std::vector<std::pair<std::string, Rect>> placed;
    std::map<std::string, Rect> shown;
    std::map<std::string, std::function<void(const Rect&)>> watchers;

    OwnWindowPlaces places() {
        return {[this](const std::string& title) { keptAbove.push_back(title); },
                [this](const std::string& title) -> std::optional<Rect> {
                    const auto found = shown.find(title);
                    return found == shown.end() ? std::nullopt : std::optional(found->second);
                },
                [this](const std::string& title, std::function<void(const Rect&)> told) {
                    watchers[title] = std::move(told);
                    return Subscription([this, title] { watchers.erase(title); });
                },
                [this](const std::string& title, const Rect& frame) { placed.emplace_back(title, frame); }};
    }
    // The compositor shows the window at frame and the helper says so.
    void show(const std::string& title, const Rect& frame) {
        shown[title] = frame;
        if (const auto found = watchers.find(title); found != watchers.end()) found->second(frame);
    }
};

// On Wayland a window can neither move itself nor read where it is: the drag is the compositor's
// own move, and the mascot is stored where the compositor shows it once let go (not where the
// window believes it is), is put in its place and kept above through the helper, and the chat
// opens beside where it really is, put there through the helper too.
TEST_F(NuvoWindowTest, OnWaylandTheDragIsTheCompositorsMoveAndTheMascotStaysWhereItWasLetGo) {
    StandInCompositor compositor;
    NuvoTalk& talk = makeTalk();
    window = std::make_unique<NuvoWindow>(NuvoWindow::Services{runtime, settings, platform, frames, nullptr, &talk,
                                                               [this] { log.emplace_back("home"); }, resources,
                                                               compositor.places()});
    time.settle();
    NuvoView& view = window->view();
    EXPECT_EQ(compositor.keptAbove, (std::vector<std::string>{"Nuvo"}));
    ASSERT_FALSE(compositor.placed.empty());
    EXPECT_EQ(compositor.placed.back(), std::make_pair(std::string("Nuvo"), rectOf(view.geometry())))
        << "put in its corner through the helper";
    compositor.show("Nuvo", rectOf(view.geometry()));

    int systemMoves = 0;
    view.setSystemMove([&](QWindow&) {
        ++systemMoves;
        return true;
    });
    const QPoint before = view.pos();
    const std::size_t placedBefore = compositor.placed.size();
    const QPointF start = view.mapToGlobal(QPointF(64, 80));
    auto send = [&](QEvent::Type type, QPointF global, Qt::MouseButtons held) {
        QMouseEvent event(type, view.mapFromGlobal(global), global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPointF(2, 0), Qt::LeftButton);
    EXPECT_EQ(systemMoves, 0) << "not past the drag distance";
    send(QEvent::MouseMove, start + QPointF(20, 0), Qt::LeftButton);
    EXPECT_EQ(systemMoves, 1);
    EXPECT_TRUE(view.systemMoving());
    time.settle();
    EXPECT_EQ(view.mood(), PetState::dragged);
    // The compositor moves it onto the side screen; the window sees nothing of that but the helper's word.
    const Rect letGo{2000, 100, 128, 150};
    compositor.show("Nuvo", letGo);
    send(QEvent::MouseMove, start + QPointF(40, 0), Qt::LeftButton);
    EXPECT_EQ(view.pos(), before + QPoint(20, 0)) << "the window does not follow the pointer itself";
    send(QEvent::MouseButtonRelease, start + QPointF(600, 300), Qt::NoButton);
    time.settle();
    EXPECT_FALSE(view.systemMoving());
    EXPECT_EQ(view.mood(), PetState::idle);
    auto place = NuvoPlacement::decode(storedText(settings));
    ASSERT_TRUE(place.has_value()) << storedText(settings);
    EXPECT_EQ(place->display, "edid-side");
    EXPECT_EQ(place->x, 2000 - 1440);
    EXPECT_EQ(place->y, (900 - 100 - 150) - (-100));
    EXPECT_EQ(compositor.placed.size(), placedBefore) << "where it was let go is inside a screen: not put back";

    // The compositor's last word after the release is where it stays.
    compositor.show("Nuvo", {2100, 120, 128, 150});
    place = NuvoPlacement::decode(storedText(settings));
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(place->x, 2100 - 1440);

    // The chat opens beside the mascot where the compositor shows it, and is put there through the helper.
    click();
    time.settle();
    const QPointer<ChatPanel> panel = window->chat()->panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_FALSE(compositor.placed.empty());
    EXPECT_EQ(compositor.placed.back().first, "Nuvo chat");
    const Rect chat = compositor.placed.back().second;
    EXPECT_EQ(chat, rectOf(panel->geometry()));
    // Its thought trail points at the middle of the mascot where the compositor shows it.
    EXPECT_DOUBLE_EQ(chat.x + panel->trail().x, 2100 + 128 / 2.0);
    EXPECT_GT(chat.x, 1440) << "on the mascot's screen";
    window.reset(); // before the stand-in it watches
}

} // namespace
} // namespace ostrel::ui
