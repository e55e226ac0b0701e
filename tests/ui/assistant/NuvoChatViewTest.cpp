// The chat's view over the real conversation engine, answered by the fake agent, on the offscreen
// desktop: the set-up steps per agent state, sending (blank, while thinking), the greeting, the
// first three chips, the draft and hand-off cards, Escape, the scrolling rule, where the bubble
// and its dots go, and the symbol each kind of chip gets.

#include "ui/assistant/NuvoChatView.hpp"

#include "app/autopilot/Banner.hpp"
#include "core/assistant/NuvoAsk.hpp"
#include "core/learning/ContextKey.hpp"
#include "platform/BrokenPipes.hpp"
#include "support/AutopilotWorld.hpp"
#include "support/FakeAgentSetup.hpp"
#include "support/FakeCodex.hpp"
#include "support/Items.hpp"
#include "support/SettleUntil.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"
#include "ui/assistant/ChatPanel.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/onboarding/ConsentBox.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::ui {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::chrono_literals;

// One answer of the agent: a reply, its actions, a hand-off task (JSON) and suggestions.
std::string answer(const std::string& reply, const std::string& actions = "", const std::string& handoff = "null",
                   const std::string& suggestions = "") {
    // The reply is set between quotes exactly as given, so callers pass text with no quotes or
    // backslashes. Actions and suggestions are spliced into their arrays as raw JSON objects, and
    // handoff is a raw JSON value: "null" for none, or a quoted string. For example,
    // answer("Sure.") gives {"reply": "Sure.", "actions": [], "handoff": null, "suggestions": []}.
    return R"({"reply": ")" + reply + R"(", "actions": [)" + actions + R"(], "handoff": )" + handoff +
           R"(, "suggestions": [)" + suggestions + "]}";
}

// Keeps the buttons' order, so a whole row of buttons can be compared with one QStringList, as is
// done for the consent box's Allow and Don't Allow.
QStringList texts(const std::vector<QAbstractButton*>& buttons) {
    QStringList all;
    for (const QAbstractButton* button : buttons) all.push_back(button->text());
    return all;
}

// The fixture supplies the test world and autopilot from AutopilotWorld, plus fresh home and
// temporary folders and a fake agent inside that home. Each test gets an engine built by remake
// and at most one panel and view at a time, made by open.
class NuvoChatViewTest : public ::testing::Test, protected test::AutopilotWorld {
protected:
    // This runs once, before any fixture of the suite is built, so it already holds when the first
    // agent process is started.
    static void SetUpTestSuite() { ignoreBrokenPipes(); }

    // startAutopilot has to come first, because remake passes autopilot.get() into the engine's
    // services.
    NuvoChatViewTest() {
        startAutopilot();
        // An installer that fails: the agent stays missing.
        remake([](Codex::Setup& setup) { setup.installCommand = {"/bin/sh", "-c", "exit 1"}; });
    }

    // A new engine whose agent is where the fake put it, its set-up changed by change.
    void remake(const std::function<void(Codex::Setup&)>& change) {
        // The panel is dropped before the engine. The view is a child of the panel's chat area and
        // holds a reference to *talk, so this order removes the view before the engine it points
        // to. After this, view dangles until open assigns it again.
        panel.reset();
        talk.reset();
        // The set-up points at the fake under this test's own folders. change runs afterwards, so
        // it can override any field, such as the installer command or the npm folders.
        Codex::Setup setup = test::fakeAgentSetup(home.path(), temporary.path());
        change(setup);
        // The remaining services come from the shared world, so the engine, the store and the
        // settings seen by the tests are the same objects.
        NuvoTalk::Services services{&world.store, autopilot.get(), world.runtime, world.platform,
                                    world.settings, calendar, world.random};
        // The edited set-up replaces whatever codex the services held, so change decides which
        // agent the engine looks for.
        services.codex = setup;
        // The only installed app is Files with id org.test.Files. This is the same id the tests
        // give to test::app when they build routines and drafts.
        services.installedApps = [] { return std::vector<InstalledApps::App>{{"Files", "org.test.Files"}}; };
        talk = std::make_unique<NuvoTalk>(std::move(services));
    }

    // Teardown order is panel, then engine, then autopilot. After that, pending work is settled
    // and deferred deletions are flushed, so no widget queued with deleteLater lives on into the
    // next test.
    ~NuvoChatViewTest() override {
        panel.reset();
        talk.reset();
        autopilot.reset();
        world.settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Gives up after 30 seconds of the world's time and returns false. Every caller wraps it in
    // ASSERT_TRUE, so a state that never arrives stops the test there.
    bool settleUntil(const std::function<bool()>& condition) { return test::settleUntil(world.time, condition, 30s); }

    // A new panel with a new view, shown, as every opening makes them.
    NuvoChatView& open(NuvoPlacement::Trail trail = {260, false}) {
        // Replacing the unique_ptr deletes the previous panel, and the previous view with it as
        // the panel's child. That is why view is reassigned on every opening.
        panel = std::make_unique<ChatPanel>(trail);
        NuvoChatView::Hooks hooks;
        // The screen hook always answers 7, and the close, what-I-see and open-address hooks
        // record a string in told. Tests then compare told with the presses they made.
        hooks.screen = [] { return std::optional<std::uint32_t>(7); };
        hooks.close = [this] { told.push_back("close"); };
        hooks.whatISee = [this] { told.push_back("what I see"); };
        hooks.openAddress = [this](const std::string& address) { told.push_back("open " + address); };
        // The view is parented to the panel's chat area, so the panel owns it. The fixture keeps
        // only a raw pointer to it.
        view = new NuvoChatView(*talk, trail, std::move(hooks), &panel->chatArea());
        panel->show();
        // Making the panel the active window is what lets the field take the keyboard. The Sending
        // test checks that it has focus as soon as the panel opens.
        QApplication::setActiveWindow(panel.get());
        QApplication::processEvents();
        return *view;
    }

    // Talking on, and the agent found signed in.
    void ready() {
        // The fake is told to report a login before the refresh, so that refresh reads the
        // signed-in status. The wait then ensures the view sees the ready state.
        talk->setEnabled(true);
        fake.loginStatus("Logged in using ChatGPT");
        talk->refreshCodex();
        ASSERT_TRUE(settleUntil([&] { return talk->codex() == Codex::Status::ready; }));
    }

    // Types text and presses Return, then waits for the answer.
    void say(const std::string& text) {
        // Sends the way a student does, through Return in the field. It then waits for thinking to
        // end and lets the world and Qt's queue catch up, so the view shows the answer before the
        // test checks it.
        view->field().setText(QString::fromStdString(text));
        QTest::keyClick(&view->field(), Qt::Key_Return);
        ASSERT_TRUE(settleUntil([&] { return !talk->thinking(); }));
        world.settle();
        QApplication::processEvents();
    }

    // A fatal assertion inside a helper returns only from the helper. On nullptr the click is
    // skipped, and the failure is recorded against the test.
    void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        button->click();
        world.settle();
        QApplication::processEvents();
    }

    // The one button with text shown now.
    QAbstractButton* button(const QString& text) {
        // Expects exactly one match but does not stop the test. On a miss it returns nullptr,
        // which click's assertion then catches; with two matches the first one is returned.
        const auto found = view->buttons(text);
        EXPECT_EQ(found.size(), 1u) << text.toStdString();
        return found.empty() ? nullptr : found.front();
    }

    // Members are built in declaration order, so home exists before fake is constructed from its
    // path. All of them are ready before the constructor body calls remake.
    test::TempDir home;
    test::TempDir temporary;
    test::FakeCodex fake{home.path()};
    // The engine is owned here so that remake can replace it. The destructor resets it only after
    // the panel.
    std::unique_ptr<NuvoTalk> talk;
    std::unique_ptr<ChatPanel> panel;
    // This pointer does not own the view; the panel does, through its chat area.
    NuvoChatView* view = nullptr;
    // Each hook appends one entry in call order, and tests clear the log before the presses they
    // check.
    std::vector<std::string> told;
};

// MARK: - Set-up steps

TEST_F(NuvoChatViewTest, TheStepsFollowTheAgentFromMissingThroughAFailedInstallToSignedInAndOn) {
    // Without the executable, the agent is missing once a status is read. open comes before any
    // refresh, so the first screen shows the steps with no status yet.
    std::filesystem::remove(fake.executable());
    open();
    // No status read yet: the steps, none with a button.
    ASSERT_GE(view->texts().size(), 2);
    // The title and the intro are the first two texts, in this order. The size check above keeps
    // these indexes in range.
    EXPECT_EQ(view->texts()[0], "Talk to Nuvo");
    EXPECT_EQ(view->texts()[1], "I answer with your own ChatGPT account, through Codex. Three steps:");
    EXPECT_THAT(view->texts(), Contains("Get Codex"));
    // Until a status is read, step 1 offers no Install button.
    EXPECT_TRUE(view->buttons("Install").empty());

    talk->refreshCodex();
    ASSERT_TRUE(settleUntil([&] { return talk->codex() == Codex::Status::missing; }));
    // The installer is the "/bin/sh -c exit 1" command set in the constructor, so this install
    // always ends with a problem.
    click(button("Install"));
    // While the installer runs the button says so and cannot be pressed again.
    ASSERT_TRUE(talk->installing());
    ASSERT_NE(button("Installing…"), nullptr);
    EXPECT_FALSE(button("Installing…")->isEnabled());
    // The installer has ended when installing turns false. The event pass then lets the view show
    // the problem text and re-enable Install.
    ASSERT_TRUE(settleUntil([&] { return !talk->installing(); }));
    QApplication::processEvents();
    ASSERT_TRUE(talk->installProblem());
    EXPECT_THAT(view->texts(), Contains(QString::fromStdString(*talk->installProblem())));
    EXPECT_TRUE(button("Install")->isEnabled());

    // Back in place and signed out: step 1 done, step 2 offers signing in.
    fake.play("say", "");
    {
        // The braces close the stream before the permissions change and the refresh, so the
        // rewritten script is complete on disk when it is run.
        std::ofstream script(fake.executable());
        script << test::FakeCodex::script(fake.records());
    }
    // owner_all includes the execute bit, which the refresh needs to run the fake as the agent.
    std::filesystem::permissions(fake.executable(), std::filesystem::perms::owner_all);
    talk->refreshCodex();
    // The fake has not yet been told to report a login, so it is read as signed out. Step 1 then
    // counts as done and Install disappears.
    ASSERT_TRUE(settleUntil([&] { return talk->codex() == Codex::Status::signedOut; }));
    EXPECT_NE(button("Sign in"), nullptr);
    EXPECT_TRUE(view->buttons("Install").empty());

    // Signed in but off: "Turn on" turns talking on, and the conversation replaces the steps.
    fake.loginStatus("Logged in using ChatGPT");
    talk->refreshCodex();
    ASSERT_TRUE(settleUntil([&] { return talk->codex() == Codex::Status::ready; }));
    EXPECT_TRUE(view->buttons("Sign in").empty());
    // Turning on replaces the steps with the conversation, which begins with the greeting.
    click(button("Turn on"));
    EXPECT_TRUE(talk->enabled());
    EXPECT_THAT(view->texts(), Contains("Hi! Ask me anything, or say what you're about to do."));
    EXPECT_THAT(view->texts(), Not(Contains("Talk to Nuvo")));
}

TEST_F(NuvoChatViewTest, TurnOnAsksForTheScreenOverTheChatAndOnlyAllowGrantsIt) {
    // With the screen permission not yet decided, Turn on has to ask before anything is granted.
    world.machine.setPermission("screenCapture", MachineState::Permission::notDetermined);
    fake.loginStatus("Logged in using ChatGPT");
    open();
    talk->refreshCodex();
    ASSERT_TRUE(settleUntil([&] { return talk->codex() == Codex::Status::ready; }));
    const auto allowed = [&] { return world.machine.screenCapture().isAllowed(); };
    // The box has no meta-object of its own: found by its type.
    const auto consentBox = [&]() -> ConsentBox* {
        // Only a visible box counts. A box that has been answered and is waiting for deferred
        // deletion would otherwise still be found.
        for (QWidget* child : view->findChildren<QWidget*>()) {
            if (auto* box = dynamic_cast<ConsentBox*>(child); box != nullptr && box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    };

    struct Case {
        const char* name;
        int button; // 0: Allow, 1: Don't Allow, -1: Escape
        bool granted;
    };
    // Allow comes last. Each case expects nothing to be granted before its answer, which holds
    // only until a case grants the permission.
    const Case cases[] = {{"Don't Allow", 1, false}, {"Escape", -1, false}, {"Allow", 0, true}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Talking is switched off each round so that Turn on shows again and asks once more.
        talk->setEnabled(false);
        QApplication::processEvents();
        QTest::mouseClick(button("Turn on"), Qt::LeftButton);
        world.settle();
        QApplication::processEvents();
        ConsentBox* box = consentBox();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isVisible());
        EXPECT_EQ(box->accessibleName(), "“Ostrel” would like to see your screen.");
        EXPECT_EQ(texts(box->buttons()), (QStringList{"Allow", "Don't Allow"}));
        EXPECT_FALSE(allowed()) << "nothing is granted before the answer";
        // A screenshot is saved only when the shots folder is set, and only on the Don't Allow
        // round, which keeps it to one picture.
        if (const char* folder = std::getenv("OSTREL_TEST_SHOTS"); folder != nullptr && item.button == 1) {
            panel->grab().save(QString::fromStdString(std::string(folder) + "/chat-screen-consent.png"));
        }
        // A negative index means Escape. Otherwise the index selects among the box's buttons, 0
        // for Allow and 1 for Don't Allow.
        if (item.button < 0) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            QTest::mouseClick(box->buttons().at(static_cast<std::size_t>(item.button)), Qt::LeftButton);
        }
        world.settle();
        QApplication::processEvents();
        // Flushing deferred deletions removes the answered box, so the check that follows finds
        // none.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(consentBox(), nullptr);
        // Talking stays on whatever the answer was; only the permission depends on which button
        // was pressed.
        EXPECT_TRUE(talk->enabled());
        EXPECT_EQ(allowed(), item.granted);
    }
}

TEST_F(NuvoChatViewTest, AFailedInstallSaysWhatToDoUnderTheStepsAndItsAddressOpens) {
    struct Case {
        const char* name;
        bool npm; // an npm of the test's own that fails; without: none where npm is looked for
        QString problem;
        std::optional<std::string> address; // the link in it
    };
    const Case cases[] = {
        {"no npm", false,
         "Install Node.js and npm (on Debian: sudo apt install npm), then try again. Codex comes through npm.",
         std::nullopt},
        {"npm fails", true,
         "Codex didn't install. Check your connection, or install it from https://developers.openai.com/codex/cli.",
         "https://developers.openai.com/codex/cli"},
    };
    // The fake executable is removed so that every round starts with the agent missing.
    std::filesystem::remove(fake.executable());
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // The folder under the test's home where the failing npm is written.
        const auto bin = home.path() / ".local/bin";
        // The npm round has to run after the no-npm round. It writes npm into bin and nothing
        // removes it, and the no-npm round relies on bin holding none.
        if (each.npm) {
            // The temporary stream closes at the end of this statement, so the script is complete
            // before its permissions are set.
            std::ofstream(bin / "npm") << "#!/bin/sh\nexit 1\n";
            std::filesystem::permissions(bin / "npm", std::filesystem::perms::owner_all);
        }
        // Clearing the installer command leaves the engine to install on its own. In the no-npm
        // round, the npm search is limited to the empty bin folder.
        remake([&](Codex::Setup& setup) {
            setup.installCommand.clear();
            if (!each.npm) setup.npmFolders = {bin}; // this computer's own npm stays out of reach
        });
        talk->refreshCodex();
        ASSERT_TRUE(settleUntil([&] { return talk->codex() == Codex::Status::missing; }));
        open();
        // Only what is told after the install counts, so the log is cleared after opening.
        told.clear();

        QTest::mouseClick(button("Install"), Qt::LeftButton);
        EXPECT_NE(button("Installing…"), nullptr);
        ASSERT_TRUE(settleUntil([&] { return !talk->installing(); }));
        QApplication::processEvents();
        EXPECT_THAT(view->texts(), Contains(each.problem));
        EXPECT_NE(button("Install"), nullptr) << "to try again";
        // The problem label is found by its object name. Only the round whose problem carries an
        // address has link markup in its text.
        auto* problem = view->findChild<QLabel*>(QStringLiteral("installProblem"));
        ASSERT_NE(problem, nullptr);
        EXPECT_EQ(problem->text().contains("<a href="), each.address.has_value());
        if (each.address) {
            // The link signal is emitted directly instead of clicking the label. The hook must
            // then get exactly that address, prefixed with "open ".
            Q_EMIT problem->linkActivated(QString::fromStdString(*each.address));
            EXPECT_THAT(told, ElementsAre("open " + *each.address));
        }
    }
}

TEST_F(NuvoChatViewTest, TheFooterLinkAsksForThePrivacyPageAndEscapeClosesFromAnywhere) {
    open();
    auto* footer = view->findChild<QLabel*>(QStringLiteral("whatISee"));
    ASSERT_NE(footer, nullptr);
    // It says when the context goes, not only what: opening the chat sends it too.
    EXPECT_THAT(view->texts(), Contains("Needs ChatGPT Plus or higher. Once I'm on, Codex gets your screen, open apps and "
                                        "windows, browser tab, classes and routines each time you open this chat and "
                                        "each time you send a message. What I see"));
    Q_EMIT footer->linkActivated(QStringLiteral("privacy"));
    EXPECT_THAT(told, ElementsAre("what I see"));

    told.clear();
    QTest::keyClick(&view->field(), Qt::Key_Escape);
    EXPECT_THAT(told, ElementsAre("close"));
    // Escape is checked twice: once on the steps screen, and again after ready turns the view into
    // the conversation. Escape on the conversation's viewport and on the panel adds one close
    // each, three in all.
    ready();
    QApplication::processEvents();
    QTest::keyClick(view->conversation()->viewport(), Qt::Key_Escape);
    QTest::keyClick(panel.get(), Qt::Key_Escape);
    EXPECT_THAT(told, ElementsAre("close", "close", "close"));
}

// MARK: - Sending

TEST_F(NuvoChatViewTest, SendIsDisabledOnBlankTextAndWhileThinkingAndReturnStillHandsTheTextOver) {
    // The agent is ready before the panel opens, so the view opens straight onto the conversation.
    ready();
    open();
    EXPECT_TRUE(view->field().hasFocus()) << "the field takes the keyboard as the panel opens";
    EXPECT_FALSE(view->sendButton().isEnabled());
    // Text made only of spaces and tabs counts as blank, just like an empty field.
    view->field().setText(QStringLiteral(" \t  "));
    EXPECT_FALSE(view->sendButton().isEnabled());
    // Return sends even blank text. The field empties, and the engine keeps no line.
    QTest::keyClick(&view->field(), Qt::Key_Return);
    world.settle();
    EXPECT_TRUE(view->field().text().isEmpty()) << "Return sent it: the engine ignored it";
    EXPECT_THAT(talk->lines(), IsEmpty());

    // A held answer keeps the fake waiting until release, so the engine stays in thinking for the
    // checks below.
    fake.play("held", answer("Sure."));
    view->field().setText(QStringLiteral("plan my evening"));
    EXPECT_TRUE(view->sendButton().isEnabled());
    view->sendButton().click();
    // Thinking starts as soon as the button is pressed, before any world settling.
    ASSERT_TRUE(talk->thinking());
    EXPECT_TRUE(view->field().text().isEmpty());
    EXPECT_THAT(view->texts(), Contains("Thinking…"));

    // While the agent thinks the field stays editable, sending is blocked, and Return's message
    // is dropped by the engine.
    view->field().setText(QStringLiteral("are you there?"));
    EXPECT_TRUE(view->field().isEnabled());
    EXPECT_FALSE(view->field().isReadOnly());
    EXPECT_FALSE(view->sendButton().isEnabled());
    QTest::keyClick(&view->field(), Qt::Key_Return);
    EXPECT_TRUE(view->field().text().isEmpty());
    // Only the first message became a line. The one sent with Return during thinking left the
    // field empty and added nothing.
    ASSERT_EQ(talk->lines().size(), 1u);
    EXPECT_EQ(talk->lines()[0].text, "plan my evening");

    // Release only once the fake is holding, or there would be nothing to release yet.
    ASSERT_TRUE(settleUntil([&] { return fake.held(); }));
    fake.release();
    ASSERT_TRUE(settleUntil([&] { return !talk->thinking(); }));
    EXPECT_THAT(view->texts(), Not(Contains("Thinking…")));
    view->field().setText(QStringLiteral("thanks"));
    EXPECT_TRUE(view->sendButton().isEnabled());
}

// MARK: - The conversation

TEST_F(NuvoChatViewTest, TheGreetingGoesWithTheFirstLineAndOnlyTheFirstThreeChipsShowExceptWhileThinking) {
    // A saved routine for the essay context, holding the Files app, is in the store before the
    // engine becomes ready.
    RoutineEdits essay;
    essay.name = "Essay";
    essay.added = {test::app("org.test.Files")};
    world.store.save(essay, ContextKey::made("essay").id(), world.time.clock().now());
    ready();
    fake.play("answer", answer("Hi.", "", "null",
                               R"({"label": "Mute", "actions": [{"kind": "mute"}], "handoff": null},
                                  {"label": "Quiet please", "actions": [{"kind": "mute"}], "handoff": null},
                                  {"label": "Ask the library", "actions": [], "handoff": "Email the library"})"));
    open();
    const QString greeting = QStringLiteral("Hi! Ask me anything, or say what you're about to do.");
    EXPECT_THAT(view->texts(), Contains(greeting));
    // Telling the engine that the chat opened, with no screen, brings the played answer. The wait
    // below expects four chips, one more than the three suggestions, so the view has more than
    // three to cut down.
    talk->opened(std::nullopt);
    ASSERT_TRUE(settleUntil([&] { return talk->chips().size() == 4; }));
    QApplication::processEvents();
    std::vector<std::string> firstThree;
    // The first three chips in the engine's order. The comparison below goes index by index, so
    // the view has to keep that order.
    for (std::size_t index = 0; index < 3; ++index) firstThree.push_back(talk->chips()[index].label);
    QStringList shown = texts(view->chipButtons());
    ASSERT_EQ(shown.size(), 3);
    for (int index = 0; index < 3; ++index) EXPECT_EQ(shown[index].toStdString(), firstThree[std::size_t(index)]);

    // A chip taps the engine with itself.
    fake.play("held", answer("Done."));
    const std::string tapped = talk->chips()[0].label;
    view->chipButtons()[0]->click();
    world.settle();
    ASSERT_GE(talk->lines().size(), 2u);
    EXPECT_EQ(talk->lines()[talk->lines().size() - 2].text, tapped);
    // Once any line exists, the greeting no longer shows.
    EXPECT_THAT(view->texts(), Not(Contains(greeting)));

    view->field().setText(QStringLiteral("anything else?"));
    QTest::keyClick(&view->field(), Qt::Key_Return);
    ASSERT_TRUE(talk->thinking());
    // Chips disappear as soon as thinking starts. After release they come back, at most three of
    // them.
    EXPECT_THAT(view->chipButtons(), IsEmpty()) << "no chips while thinking";
    ASSERT_TRUE(settleUntil([&] { return fake.held(); }));
    fake.release();
    ASSERT_TRUE(settleUntil([&] { return !talk->thinking(); }));
    EXPECT_EQ(view->chipButtons().size(), std::min<std::size_t>(talk->chips().size(), 3));
}

TEST_F(NuvoChatViewTest, ADraftWithoutANameIsANewRoutineAndSaveTurnsIntoSaved) {
    ready();
    open();
    // The answer brings a make_routine action with the Files app as its one item, which the engine
    // turns into a draft on the reply's line.
    fake.play("answer", answer("Here's one.", R"({"kind": "make_routine", "items": ["app:org.test.Files"]})"));
    say("make me a reading routine");
    ASSERT_TRUE(talk->lines().back().draft);
    const std::string name = talk->lines().back().draft->name.value_or("");
    ASSERT_FALSE(name.empty()) << "the engine names a draft itself";
    const QStringList shown = view->texts();
    EXPECT_THAT(shown, Contains(QString::fromStdString(name)));
    // The draft card describes its apps through the banner's own naming of the same item list, in
    // the en_US locale.
    EXPECT_THAT(shown, Contains(QStringLiteral("Opens ") +
                                QString::fromStdString(Banner::names({test::app("org.test.Files")}, world.platform.workspace, "en_US"))));
    EXPECT_THAT(shown, Not(Contains("Saved to your routines")));

    // Save stores one routine edit and marks the line as saved. The card then loses its Save
    // button and says it is saved.
    click(button("Save"));
    EXPECT_TRUE(talk->lines().back().saved);
    EXPECT_EQ(world.store.routineEdits().size(), 1u);
    EXPECT_TRUE(view->buttons("Save").empty());
    EXPECT_THAT(view->texts(), Contains("Saved to your routines"));

    // A draft that comes without a name is shown as a new routine.
    NuvoChatView::Shown nameless = view->shown();
    // With no name and not yet saved, the card shows "New routine" instead of a name and offers
    // Save again.
    nameless.lines.back().draft->name.reset();
    nameless.lines.back().saved = false;
    view->showState(nameless);
    EXPECT_THAT(view->texts(), Contains("New routine"));
    EXPECT_THAT(view->texts(), Not(Contains(QString::fromStdString(name))));
    EXPECT_NE(button("Save"), nullptr);
}

TEST_F(NuvoChatViewTest, LetCodexDoItIsHiddenWhileAnotherHandoffRunsAndBackAfterIt) {
    ready();
    open();
    fake.play("answer", answer("I'll ask Codex.", "", R"("Book a library room")"));
    say("book me a room");
    fake.play("answer", answer("Codex can print it.", "", R"("Print my essay")"));
    say("print my essay");
    // Each say adds the student's line and then the reply, so indexes 1 and 3 are the two replies
    // carrying hand-offs.
    const std::string booking = talk->lines()[1].id;
    const std::string printing = talk->lines()[3].id;
    ASSERT_EQ(view->buttons("Let Codex do it").size(), 2u);

    // Asking to confirm one keeps the other's offer.
    click(view->buttons("Let Codex do it").front());
    EXPECT_EQ(talk->confirming(), booking);
    EXPECT_THAT(view->texts(), Contains("Codex will use your computer to:"));
    EXPECT_THAT(view->texts(), Contains("Book a library room"));
    EXPECT_THAT(view->texts(), Contains("It can click and type in your apps while it works. This can't be undone."));
    ASSERT_EQ(view->buttons("Let Codex do it").size(), 1u);
    // The offer that stays is the one inside the printing reply's row.
    EXPECT_TRUE(view->lineRow(printing)->isAncestorOf(view->buttons("Let Codex do it").front()));
    click(button("Not now"));
    EXPECT_EQ(talk->confirming(), std::nullopt);
    EXPECT_EQ(view->buttons("Let Codex do it").size(), 2u);

    click(view->buttons("Let Codex do it").front());
    // The fake streams one completed agent message. events-hang then keeps the run going, so it is
    // still running until Stop.
    fake.events(R"({"type":"item.completed","item":{"type":"agent_message","text":"Opening the booking page"}})"
                "\n");
    fake.play("events-hang");
    click(button("Go ahead"));
    ASSERT_TRUE(talk->running());
    EXPECT_THAT(view->texts(), Contains("Codex is working"));
    EXPECT_TRUE(view->buttons("Let Codex do it").empty()) << "one hand-off at a time";
    // The running step takes the text of the streamed message, and the event pass puts it on
    // screen.
    ASSERT_TRUE(settleUntil([&] { return talk->running() && talk->running()->step == "Opening the booking page"; }));
    QApplication::processEvents();
    EXPECT_THAT(view->texts(), Contains("Opening the booking page"));

    click(button("Stop"));
    ASSERT_TRUE(settleUntil([&] { return !talk->running(); }));
    QApplication::processEvents();
    EXPECT_THAT(view->texts(), Not(Contains("Codex is working")));
    // After the run, only the printing reply's offer comes back. The booking offer that was run
    // does not return.
    ASSERT_EQ(view->buttons("Let Codex do it").size(), 1u);
    EXPECT_TRUE(view->lineRow(printing)->isAncestorOf(view->buttons("Let Codex do it").front()));
}

TEST_F(NuvoChatViewTest, WhatIsSaidBeforeTalkingIsOnStaysInSightUnderTheStepToDoNext) {
    struct Case {
        const char* agent; // how the agent stands when the message is typed
        QString heading;
        QString step;
        QString button;
        Codex::Status status; // what the refresh finds
    };
    const Case cases[] = {
        {"missing", "To ask me anything, step 1 of 3:", "Get Codex", "Install", Codex::Status::missing},
        {"signed out", "To ask me anything, step 2 of 3:", "Sign in to ChatGPT", "Sign in", Codex::Status::signedOut},
        {"ready but off", "To ask me anything, step 3 of 3:", "Turn on", "Turn on", Codex::Status::ready},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.agent);
        // Every round starts with talking off, so the message is typed before talking is on.
        talk->setEnabled(false);
        const std::string agent = each.agent;
        // Missing removes the executable. The other rounds rewrite it and choose the login status
        // the fake reports.
        if (agent == "missing") {
            std::filesystem::remove(fake.executable());
        } else {
            std::ofstream(fake.executable()) << test::FakeCodex::script(fake.records());
            std::filesystem::permissions(fake.executable(), std::filesystem::perms::owner_all);
            fake.play("status", agent == "signed out" ? "Not logged in" : "Logged in using ChatGPT", 0);
        }
        talk->refreshCodex();
        // The case before left its own status: wait for this one's.
        ASSERT_TRUE(settleUntil([&] { return talk->codex() == each.status && !talk->thinking(); }));
        open();
        // Lines accumulate across rounds, two per round. So only the first round has none, and
        // only it shows the whole steps.
        if (talk->lines().empty()) {
            EXPECT_THAT(view->texts(), Contains("Talk to Nuvo")) << "nothing said yet: the whole steps";
        }

        const std::size_t before = talk->lines().size();
        QTest::keyClicks(&view->field(), QStringLiteral("hello there"));
        QTest::keyClick(&view->field(), Qt::Key_Return);
        // Waits for the typed line and the answer given without the agent, which makes two new
        // lines per round.
        ASSERT_TRUE(settleUntil([&] { return talk->lines().size() == before + 2; }));
        QApplication::processEvents();

        // The student's line and the answer given without the agent, in sight...
        const QWidget* viewport = view->conversation()->viewport();
        for (std::size_t index = before; index < before + 2; ++index) {
            const QWidget* row = view->lineRow(talk->lines()[index].id);
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(row->isVisibleTo(view));
            // The row's rectangle in viewport coordinates has to overlap the viewport. That means
            // the row is scrolled into sight, not just laid out.
            const QRect onScreen(row->mapTo(viewport, QPoint(0, 0)), row->size());
            EXPECT_TRUE(viewport->rect().intersects(onScreen)) << index;
        }
        EXPECT_EQ(talk->lines()[before].text, "hello there");
        // ...under the one step to do next, with its button.
        EXPECT_THAT(view->texts(), Contains(each.heading));
        EXPECT_THAT(view->texts(), Contains(each.step));
        EXPECT_THAT(view->texts(), Not(Contains("Talk to Nuvo")));
        EXPECT_NE(button(each.button), nullptr);
    }

    // The last step's button turns talking on: the same conversation, without the card.
    const std::string said = talk->lines().front().id;
    QTest::mouseClick(button("Turn on"), Qt::LeftButton);
    world.settle();
    QApplication::processEvents();
    EXPECT_TRUE(talk->enabled());
    EXPECT_THAT(view->texts(), Not(Contains("To ask me anything, step 3 of 3:")));
    ASSERT_NE(view->lineRow(said), nullptr);
    EXPECT_TRUE(view->lineRow(said)->isVisibleTo(view));
}

TEST_F(NuvoChatViewTest, TheHandoffCardWrapsALongTaskWithinTheConversationsWidth) {
    ready();
    open();
    // The address has no spaces, so it only fits in the conversation's width if the card breaks it
    // somewhere.
    const std::string task = "Book a group room in the library for tomorrow at ten through "
                             "https://library.example.edu/rooms/booking/group-study-rooms?when=tomorrow&size=four";
    fake.play("answer", answer("That needs your computer. Want Codex to do it?", "", "\"" + task + "\""));
    say("book me a room in the library for tomorrow, a big one please");
    QTest::mouseClick(button("Let Codex do it"), Qt::LeftButton);
    world.settle();
    QApplication::processEvents();
    ASSERT_EQ(talk->confirming(), talk->lines().back().id);

    // Nothing of the conversation reaches past what shows: no bubble slides under the scroll bar.
    const QWidget* viewport = view->conversation()->viewport();
    // The content widget is no wider than its viewport, and every visible part of every row ends
    // at or before the viewport's right edge.
    EXPECT_LE(view->conversation()->widget()->width(), viewport->width());
    for (const auto& line : talk->lines()) {
        SCOPED_TRACE(line.text);
        const QWidget* row = view->lineRow(line.id);
        ASSERT_NE(row, nullptr);
        for (const QWidget* part : row->findChildren<QWidget*>()) {
            if (!part->isVisibleTo(view)) continue;
            EXPECT_LE(part->mapTo(viewport, QPoint(part->width(), 0)).x(), viewport->width())
                << part->metaObject()->className() << " " << part->objectName().toStdString();
        }
    }
    // The task is all there, only broken into lines.
    QString shown;
    // Each label of the confirmation is joined with a newline after it. Zero-width spaces are
    // removed first, so the whole task must appear unchanged within a single label.
    for (const QLabel* label : view->conversation()->widget()->findChild<QWidget*>("confirmation")->findChildren<QLabel*>()) {
        QString text = label->text();
        shown += text.remove(QChar(0x200B)) + "\n";
    }
    EXPECT_TRUE(shown.contains(QString::fromStdString(task))) << shown.toStdString();
}

// Three card buttons in a row, each a real mouse click. After every press the keyboard has to be
// back in the field for the next question.
TEST_F(NuvoChatViewTest, AfterACardsButtonTheNextQuestionIsTypedIntoTheField) {
    ready();
    open();
    fake.play("answer", answer("Here's one.", R"({"kind": "make_routine", "items": ["app:org.test.Files"]})"));
    say("make me a reading routine");
    fake.play("answer", answer("Codex can print it.", "", R"("Print my essay")"));
    say("print my essay");

    // Each press is a real click; then the student just types on.
    const QString presses[] = {"Save", "Let Codex do it", "Not now"};
    int asked = 0;
    for (const QString& press : presses) {
        SCOPED_TRACE(press.toStdString());
        QTest::mouseClick(button(press), Qt::LeftButton);
        world.settle();
        QApplication::processEvents();
        QWidget* keyboard = QApplication::focusWidget();
        ASSERT_EQ(keyboard, &view->field());
        fake.play("answer", answer("Sure."));
        // The question is numbered by round, so each round's line can be told apart from the
        // others.
        const std::string question = "and then " + std::to_string(++asked);
        QTest::keyClicks(keyboard, QString::fromStdString(question));
        QTest::keyClick(keyboard, Qt::Key_Return);
        ASSERT_TRUE(settleUntil([&] { return !talk->thinking(); }));
        world.settle();
        QApplication::processEvents();
        ASSERT_GE(talk->lines().size(), 2u);
        EXPECT_EQ(talk->lines()[talk->lines().size() - 2].text, question);
    }
    // The draft was the reply at index 1, and its Save still holds after the questions that
    // followed.
    EXPECT_TRUE(talk->lines()[1].saved);
}

// MARK: - Scrolling

TEST_F(NuvoChatViewTest, ALongConversationOpensAtItsFirstLineAndScrollsToANewLastLine) {
    ready();
    // One played answer serves all six turns, as the twelve lines asserted below show.
    fake.play("answer", answer("Noted, and here is a reply long enough to wrap onto a second line."));
    open();
    for (int turn = 0; turn < 6; ++turn) say("message number " + std::to_string(turn));
    ASSERT_EQ(talk->lines().size(), 12u);

    // A new opening shows the conversation from the top, however long it is.
    open();
    QScrollBar* bar = view->conversation()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the conversation overflows";
    EXPECT_EQ(bar->value(), 0);
    const QWidget* viewport = view->conversation()->viewport();

    say("one more");
    const QWidget* last = view->lineRow(talk->lines().back().id);
    ASSERT_NE(last, nullptr);
    // The last row's bottom edge in viewport coordinates. After the scroll to the end it sits 14
    // points above the viewport's bottom, give or take 1.
    const int lastBottom = last->mapTo(viewport, QPoint(0, last->height())).y();
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "at the end";
    EXPECT_NEAR(lastBottom, viewport->height() - 14, 1) << "the last line at the bottom, over the list's padding";

    // A change that keeps the number of lines does not scroll.
    const int middle = bar->maximum() / 2;
    bar->setValue(middle);
    talk->setDepth(Codex::Depth::deep);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), middle);
}

// The words of a line's bubble, the text a student may select.
QLabel* wordsOf(QWidget* row) {
    // Returns the first label whose text can be selected with the mouse, or nullptr if the row has
    // none.
    for (QLabel* label : row->findChildren<QLabel*>()) {
        if (label->textInteractionFlags() & Qt::TextSelectableByMouse) return label;
    }
    return nullptr;
}

TEST_F(NuvoChatViewTest, ASelectionInABubbleLivesThroughThinkingNewLinesAndChipsAndTheScrollThroughOtherChanges) {
    ready();
    fake.play("answer", answer("Noted, and here is a reply long enough to wrap onto a second line."));
    open();
    for (int turn = 0; turn < 4; ++turn) say("message number " + std::to_string(turn));
    const std::string replyID = talk->lines()[1].id;
    const QPointer<QLabel> reply = wordsOf(view->lineRow(replyID));
    ASSERT_NE(reply, nullptr);
    // Start 7 with length 18 in "Noted, and here is…" selects "and here is a repl". This selection
    // has to survive the updates that follow.
    reply->setSelection(7, 18);
    const QString selected = reply->selectedText();
    ASSERT_EQ(selected, "and here is a repl");
    // Guarded pointers show whether a widget was deleted. Comparing them afterwards shows whether
    // rows were kept or rebuilt.
    const QPointer<QWidget> firstRow = view->lineRow(talk->lines()[0].id);

    // A question whose answer waits: the thinking row comes, then the answer and its chips.
    fake.play("held", answer("Done.", "", "null",
                             R"({"label": "Mute", "actions": [{"kind": "mute"}], "handoff": null},
                                {"label": "Quiet please", "actions": [{"kind": "mute"}], "handoff": null})"));
    view->field().setText(QStringLiteral("one more"));
    QTest::keyClick(&view->field(), Qt::Key_Return);
    ASSERT_TRUE(talk->thinking());
    ASSERT_NE(view->conversation()->widget()->findChild<QWidget*>(QStringLiteral("thinking")), nullptr);
    EXPECT_EQ(reply->selectedText(), selected) << "while thinking";
    ASSERT_TRUE(settleUntil([&] { return fake.held(); }));
    fake.release();
    ASSERT_TRUE(settleUntil([&] { return !talk->thinking() && !talk->chips().empty(); }));
    QApplication::processEvents();
    // Deferred deletions are flushed first. A bubble replaced by the update would then be gone,
    // and the guarded pointer null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(view->chipButtons().empty());
    ASSERT_FALSE(reply.isNull()) << "the same bubble";
    EXPECT_EQ(reply->selectedText(), selected);
    // The selectable label's grandparent is the row that lineRow returns, and each row is named
    // after its line's id.
    EXPECT_EQ(view->lineRow(replyID), reply->parentWidget()->parentWidget());
    EXPECT_EQ(view->lineRow(talk->lines()[0].id), firstRow.data());
    EXPECT_EQ(view->lineRow(talk->lines().back().id)->objectName().toStdString(), talk->lines().back().id);

    // Changes that keep the lines move nothing and keep the selection.
    QScrollBar* bar = view->conversation()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The bar is set to the middle of its range. A depth change and a fresh opening notice must
    // leave both the scroll and the selection unchanged.
    const int middle = bar->maximum() / 2;
    bar->setValue(middle);
    talk->setDepth(Codex::Depth::deep);
    talk->opened(std::nullopt);
    world.settle();
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), middle);
    EXPECT_EQ(reply->selectedText(), selected);
}

// MARK: - Geometry

TEST(NuvoChatGeometryTest, BelowTheMascotTheBubbleMovesDownByTheTrailsBandAndADotTrailAtTheCentreIsUpright) {
    struct Case {
        bool below;
        double bubbleTop;
        bool dotsAbove; // the dots lie above the bubble (towards a mascot over the panel)
    };
    // Above the mascot the bubble starts at the top. Below it, the bubble starts 64 down, and the
    // chat area's column shifts by the same amount.
    for (const Case c : {Case{false, 0, false}, Case{true, 64, true}}) {
        SCOPED_TRACE(c.below ? "below" : "above");
        // A trail x of 165, half of the 330-wide bubble, is the centre, where both dots stand
        // straight on that x.
        ChatPanel panel({165, c.below});
        EXPECT_EQ(panel.bubble(), QRectF(0, c.bubbleTop, 330, 340));
        EXPECT_EQ(panel.chatArea().geometry(), ChatPanel::column.translated(0, int(c.bubbleTop)));
        const ChatPanel::Dots dots = ChatPanel::dots(panel.trail());
        EXPECT_DOUBLE_EQ(dots.big.x(), 165);
        EXPECT_DOUBLE_EQ(dots.small.x(), 165);
        if (c.dotsAbove) {
            EXPECT_LT(dots.small.y(), dots.big.y());
            // The big dot's far edge comes within 12 of the bubble's top, and the small dot stays
            // inside the panel's top edge.
            EXPECT_LT(dots.big.y() + ChatPanel::bigDotSide / 2.0, panel.bubble().top() + 12);
            EXPECT_GE(dots.small.y() - ChatPanel::smallDotSide / 2.0, 0);
        } else {
            EXPECT_GT(dots.small.y(), dots.big.y());
            // When the panel is above, the big dot's far edge is within 12 of the bubble's bottom.
            // The small dot stays within panelHeight.
            EXPECT_GT(dots.big.y() - ChatPanel::bigDotSide / 2.0, panel.bubble().bottom() - 12);
            EXPECT_LE(dots.small.y() + ChatPanel::smallDotSide / 2.0, ChatPanel::panelHeight);
        }
    }
    // Away from the centre the dots lean towards the mascot, the small one furthest.
    const ChatPanel::Dots leaning = ChatPanel::dots({260, false});
    EXPECT_GT(leaning.big.x(), 165);
    EXPECT_GT(leaning.small.x(), leaning.big.x());
    EXPECT_LT(leaning.small.x(), 260);
}

// MARK: - Chip symbols

TEST(NuvoChatIconTest, EachKindOfChipGetsTheSymbolOfTheFirstRuleItMatches) {
    // Every set-up here is a routine under the ask set-up key with the given items. Only its edits
    // differ from case to case.
    const auto setup = [](std::vector<Item> items) {
        return Routine{NuvoAsk::setupKey(), std::move(items), 0, 1.0, TrustLevel::suggest};
    };
    // Builds an empty plan and lets the case's lambda fill in only the parts that case tests.
    const auto plan = [](auto change) {
        NuvoAsk::Plan made;
        change(made);
        return made;
    };
    // Each routine combines two effects, so each case shows which of the pair decides the symbol.
    Routine placedAndPage = setup({test::app("org.test.Files"), test::page("https://moodle.example.edu")});
    placedAndPage.edits.layout["org.test.Files"] = RoutineEdits::Placement::left();
    Routine pageAndMute = setup({test::app("org.test.Files"), test::page("https://moodle.example.edu")});
    pageAndMute.edits.mute = true;
    Routine muteAndPutAway = setup({test::app("org.test.Files")});
    muteAndPutAway.edits.mute = true;
    muteAndPutAway.edits.putAway = {"org.test.Mail"};
    Routine putAway = setup({});
    putAway.edits.putAway = {"org.test.Mail"};

    struct Case {
        const char* what;
        std::variant<NuvoAsk::Plan, LearnedRoutine, NuvoTalk::Chip::Undo> action;
        const char* symbol;
    };
    // Every case pairs an action with the symbol expected. Where one action has several parts, the
    // earlier rule in this list wins.
    const Case cases[] = {
        {"a learned routine", LearnedRoutine{setup({}), "Essay", false}, "play.circle.fill"},
        {"undo, whatever its label", NuvoTalk::Chip::Undo{}, "arrow.uturn.backward"},
        {"a hand-off with a new routine", plan([](NuvoAsk::Plan& p) {
             p.handoff = "Email the library";
             p.newRoutine = RoutineEdits{};
         }), "cursorarrow.rays"},
        {"a new routine with a known one", plan([](NuvoAsk::Plan& p) {
             p.newRoutine = RoutineEdits{};
             p.routine = ContextKey::made("essay").id();
         }), "plus.circle.fill"},
        {"a known routine with a set-up", plan([&](NuvoAsk::Plan& p) {
             p.routine = ContextKey::made("essay").id();
             p.setup = placedAndPage;
         }), "play.circle.fill"},
        {"nothing to set up", NuvoAsk::Plan{}, "sparkles"},
        {"placement wins over a page", plan([&](NuvoAsk::Plan& p) { p.setup = placedAndPage; }),
         "rectangle.split.2x1"},
        {"a page wins over muting", plan([&](NuvoAsk::Plan& p) { p.setup = pageAndMute; }), "globe"},
        {"muting wins over putting away", plan([&](NuvoAsk::Plan& p) { p.setup = muteAndPutAway; }),
         "speaker.slash.fill"},
        {"putting away", plan([&](NuvoAsk::Plan& p) { p.setup = putAway; }), "eye.slash"},
        {"opening apps only", plan([&](NuvoAsk::Plan& p) { p.setup = setup({test::app("org.test.Files")}); }),
         "app.badge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every chip has the same id and label, so the symbol depends only on its action; the undo
        // case shows that the label does not matter.
        const NuvoTalk::Chip chip{"id", "Set up Essay", c.action};
        EXPECT_EQ(NuvoChatView::icon(chip).toStdString(), c.symbol);
        // Each symbol the chat asks for must be one that Icons can draw.
        EXPECT_TRUE(Icons::has(NuvoChatView::icon(chip))) << "we draw every symbol the chat names";
    }
}

} // namespace
} // namespace ostrel::ui
