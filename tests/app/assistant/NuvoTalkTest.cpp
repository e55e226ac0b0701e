// The assistant's conversation engine on the simulated machine in virtual time, answering through
// the fake agent: typed messages on both paths, the failure lines, the chips, tapping, saving a
// drafted routine, the hand-off, and what the agent is shown (and never shown) of the screen.

#include "app/assistant/NuvoTalk.hpp"

#include "app/autopilot/AutopilotController.hpp"
#include "platform/BrokenPipes.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/sim/SimulatedScreen.hpp"
#include "support/FakeAgentSetup.hpp"
#include "support/FakeCodex.hpp"
#include "support/Items.hpp"
#include "support/AutopilotWorld.hpp"
#include "support/RawDatabase.hpp"
#include "support/Screenshots.hpp"
#include "support/SettleUntil.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Who = NuvoTalk::Line::Who;
using Permission = MachineState::Permission;
using namespace std::chrono_literals;

constexpr int talkNotesPid = 2001;
constexpr int talkVaultPid = 2002;
constexpr int talkMailPid = 2003;
constexpr int talkDiaryPid = 2004;

const std::string notesID = "org.test.Notes";
const std::string vaultID = "org.keepassxc.keepassxc"; // a password manager of the built-in list
const std::string mailID = "org.gnome.Evolution";      // a mail app of the built-in list
const std::string diaryID = "org.test.Diary";

MachineState::Window titledWindow(std::uint64_t id, Rect frame, std::string title) {
    MachineState::Window made;
    made.id = id;
    made.frame = frame;
    made.title = std::move(title);
    return made;
}

MachineState::App runningApp(int pid, const std::string& id, const std::string& name,
                             MachineState::Window shown) {
    MachineState::App made;
    made.pid = pid;
    made.bundleID = id;
    made.name = name;
    made.windows = {std::move(shown)};
    return made;
}

// A 1600x900 screen with a notes app in front, and behind it a password manager, a mail app and a
// diary, each with a window whose title must not travel unless the app may be seen.
MachineState talkDesk() {
    MachineState state = MachineState::withOwnApp();
    state.apps.push_back(
        runningApp(talkNotesPid, notesID, "Notes", titledWindow(11, {100, 100, 500, 400}, "Essay draft")));
    state.apps.push_back(runningApp(talkVaultPid, vaultID, "KeePassXC",
                                    titledWindow(12, {700, 100, 300, 300}, "Bank logins")));
    state.apps.push_back(runningApp(talkMailPid, mailID, "Evolution",
                                    titledWindow(13, {1100, 100, 400, 300}, "Inbox: exam results")));
    state.apps.push_back(
        runningApp(talkDiaryPid, diaryID, "Diary", titledWindow(14, {700, 500, 400, 300}, "Dear diary")));
    state.frontPid = talkNotesPid;
    state.nextWindowID = 20;
    state.nextPid = 3000;
    MachineState::Display screen;
    screen.id = "eDP-1";
    screen.number = 1;
    screen.frame = {0, 0, 1600, 900};
    state.displays = {screen};
    state.permissions["screenCapture"] = Permission::granted;
    MachineState::InstalledApp files;
    files.appID = "org.test.Files";
    state.installed = {files};
    return state;
}

// An answer in the agent's contract.
std::string agentAnswer(const std::string& reply, const std::string& actions = "",
                        const std::string& handoff = "null", const std::string& suggestions = "") {
    return R"({"reply": ")" + reply + R"(", "actions": [)" + actions + R"(], "handoff": )" + handoff +
           R"(, "suggestions": [)" + suggestions + "]}";
}

std::vector<std::string> lineTexts(const std::vector<NuvoTalk::Line>& lines) {
    std::vector<std::string> all;
    for (const NuvoTalk::Line& line : lines) {
        all.push_back((line.who == Who::user ? "> " : "") + line.text);
    }
    return all;
}

std::vector<std::string> chipLabels(const std::vector<NuvoTalk::Chip>& chips) {
    std::vector<std::string> all;
    for (const NuvoTalk::Chip& chip : chips) {
        all.push_back(chip.label);
    }
    return all;
}

class NuvoTalkTest : public ::testing::Test, protected test::AutopilotWorld {
protected:
    static void SetUpTestSuite() { ignoreBrokenPipes(); }

    NuvoTalkTest() : AutopilotWorld(talkDesk()) { startAutopilot(); }

    ~NuvoTalkTest() override {
        talk_.reset();
        autopilot.reset();
        world.settle();
    }

    NuvoTalk::Services services() {
        NuvoTalk::Services made{&world.store,   autopilot.get(), world.runtime, world.platform,
                                world.settings, calendar,        world.random};
        made.codex = test::fakeAgentSetup(home.path(), temporary.path());
        made.installedApps = [] {
            return std::vector<InstalledApps::App>{{"Notes", notesID}, {"Files", "org.test.Files"}};
        };
        made.beep = [this] { ++beeps; };
        made.routinesChanged = [this] { ++routinesChanged; };
        return made;
    }

    NuvoTalk& talk() {
        if (!talk_) {
            make(services());
        }
        return *talk_;
    }
    NuvoTalk& make(NuvoTalk::Services given) {
        talk_ = std::make_unique<NuvoTalk>(std::move(given));
        talk_->setOnThinking([this](bool on) { told.push_back(on ? "thinking" : "thought"); });
        talk_->setOnAnswered([this] { told.push_back("answered"); });
        talk_->setOnHandoff([this](bool on) { told.push_back(on ? "handing off" : "handed off"); });
        return *talk_;
    }

    bool settleUntil(const std::function<bool()>& condition) {
        return test::settleUntil(world.time, condition, 30s);
    }

    // Talking on, and the agent found signed in.
    void ready() {
        talk().setEnabled(true);
        fake.loginStatus("Logged in using ChatGPT");
        talk().refreshCodex();
        ASSERT_TRUE(settleUntil([&] { return talk().codex() == Codex::Status::ready; }));
    }

    // Sends text and waits for the answer.
    void said(const std::string& text) {
        talk().send(text, std::nullopt);
        ASSERT_TRUE(settleUntil([&] { return !talk().thinking(); }));
        world.settle();
    }

    // A routine the user made, opening the files app (which is not running, so a set-up has
    // something to do and is recorded as the last run).
    std::string made(const std::string& identifier, const std::string& name) {
        RoutineEdits edits;
        edits.name = name;
        edits.added = {test::app("org.test.Files")};
        edits.created = *truncatedMilliseconds(world.time.clock().now());
        const std::string id = ContextKey::made(identifier).id();
        world.store.save(edits, id, world.time.clock().now());
        return id;
    }

    std::optional<std::string> lastRun() const {
        return autopilot->lastRun() ? std::optional(autopilot->lastRun()->name) : std::nullopt;
    }

    test::TempDir home;
    test::TempDir temporary;
    test::FakeCodex fake{home.path()};
    int beeps = 0;
    int routinesChanged = 0;
    std::vector<std::string> told;
    std::unique_ptr<NuvoTalk> talk_;
};

// MARK: - Sending

TEST_F(NuvoTalkTest, BlankMessagesAreIgnoredAndOneSentWhileThinkingIsLost) {
    ready();
    fake.play("held", agentAnswer("Sure."));
    talk().send(" \n\t  ", std::nullopt);
    world.settle();
    EXPECT_THAT(talk().lines(), IsEmpty());
    EXPECT_THAT(told, IsEmpty());

    talk().send("  plan my evening \n", std::nullopt);
    ASSERT_TRUE(talk().thinking());
    ASSERT_TRUE(settleUntil([&] { return fake.held(); }));
    talk().send("are you there?", std::nullopt);
    EXPECT_THAT(lineTexts(talk().lines()), ElementsAre("> plan my evening"));

    fake.release();
    ASSERT_TRUE(settleUntil([&] { return !talk().thinking(); }));
    EXPECT_THAT(lineTexts(talk().lines()), ElementsAre("> plan my evening", "Sure."));
    EXPECT_EQ(fake.asks(), 1);
    EXPECT_THAT(told, ElementsAre("thinking", "thought", "answered"));
    EXPECT_THAT(talk().earlier(), ElementsAre(NuvoAsk::Exchange{"plan my evening", "Sure."}));
}

TEST_F(NuvoTalkTest, NineHundredSecondsOfSilenceKeepTheConversationAndAMillisecondMoreStartsAnew) {
    talk().send("hello", std::nullopt);
    world.settle();
    ASSERT_EQ(talk().lines().size(), 2u);

    world.time.advance(900);
    talk().send("still there", std::nullopt);
    world.settle();
    EXPECT_EQ(talk().lines().size(), 4u);
    EXPECT_EQ(talk().earlier().size(), 2u);

    world.time.advance(900.001);
    talk().send("and now", std::nullopt);
    world.settle();
    EXPECT_THAT(lineTexts(talk().lines()), ElementsAre("> and now", Not(IsEmpty())));
    ASSERT_EQ(talk().earlier().size(), 1u);
    EXPECT_EQ(talk().earlier()[0].said, "and now");
}

TEST_F(NuvoTalkTest, WithoutTheAgentANamedRoutineIsSetUpAndAnythingElseSaysWhatIsNeeded) {
    made("essay", "Essay");
    struct Case {
        const char* name;
        bool talking;
        bool signedIn;
        const char* text;
        const char* reply;
        std::optional<std::string> setUp;
    };
    const Case cases[] = {
        {"talking on, signed out", true, false, "what's the weather",
         "I can set up a routine by its name. For anything else I need Codex, signed in to ChatGPT.",
         std::nullopt},
        {"talking off, even signed in", false, true, "what's the weather",
         "I can set up a routine by its name. To ask me anything else, turn on talking with ChatGPT.",
         std::nullopt},
        {"a routine named", false, true, "please set up essay", "Setting up Essay.", "Essay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.loginStatus(c.signedIn ? "Logged in using ChatGPT" : "Not logged in");
        talk().refreshCodex();
        const auto status = c.signedIn ? Codex::Status::ready : Codex::Status::signedOut;
        ASSERT_TRUE(settleUntil([&] { return talk().codex() == status; }));
        talk().setEnabled(c.talking);
        told.clear();
        talk().send(c.text, std::nullopt);
        EXPECT_FALSE(talk().thinking());
        world.settle();
        ASSERT_FALSE(talk().lines().empty());
        EXPECT_EQ(talk().lines().back().text, c.reply);
        EXPECT_EQ(talk().earlier().back(), (NuvoAsk::Exchange{c.text, c.reply}));
        EXPECT_THAT(told, ElementsAre("answered"));
        EXPECT_EQ(lastRun(), c.setUp);
        EXPECT_THAT(talk().chips(), IsEmpty());
    }
    EXPECT_EQ(fake.asks(), 0);
}

TEST_F(NuvoTalkTest, EachFailureHasItsLineAndOnlyMissingOrSignedOutChangeTheAgentsState) {
    struct Case {
        const char* name;
        const char* scenario;
        const char* text;
        const char* line;
        Codex::Status after;
        bool removeAgent = false;
    };
    const Case cases[] = {
        {"not installed", "answer", "{}", "Codex isn't installed on this computer.", Codex::Status::missing,
         true},
        {"signed out", "say", "error: please login again", "Codex is signed out of ChatGPT.",
         Codex::Status::signedOut},
        {"no answer", "say", "something broke", "Codex didn't answer. It may need updating.",
         Codex::Status::ready},
        {"an answer that does not decode", "answer", "not json",
         "I got muddled reading that answer. Try asking again?", Codex::Status::ready},
        {"too slow", "hang", "", "Codex took too long to answer.", Codex::Status::ready},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        talk_.reset();
        NuvoTalk::Services given = services();
        given.codex.limits.ask = 1; // the slow agent's limit, in real time
        make(std::move(given));
        ready();
        fake.play(c.scenario, c.text, 1);
        if (c.removeAgent) {
            std::filesystem::rename(fake.executable(), home.path() / "away");
        }
        said("tidy my desk");
        EXPECT_EQ(talk().lines().back().text, c.line);
        EXPECT_EQ(talk().lines().back().who, Who::nuvo);
        EXPECT_EQ(talk().codex(), c.after);
        EXPECT_EQ(talk().earlier().back(), (NuvoAsk::Exchange{"tidy my desk", c.line}));
        EXPECT_THAT(talk().chips(), IsEmpty());
        EXPECT_FALSE(talk().thinking());
        if (c.removeAgent) {
            std::filesystem::rename(home.path() / "away", fake.executable());
        }
    }
}

TEST_F(NuvoTalkTest, AnAnswerIsCarriedOutAndShownWithItsDraftHandoffAndChips) {
    ready();
    fake.play("answer", agentAnswer("", R"({"kind": "open_app", "app": "org.test.Files"},
                            {"kind": "make_routine", "name": "Reading", "items": ["app:org.test.Notes"]})",
                                    R"("Book a library room")",
                                    R"({"label": "Mute", "actions": [{"kind": "mute"}], "handoff": null},
                        {"label": "Ask the library", "actions": [], "handoff": "Email the library"})"));
    said("I need a quiet place");
    const NuvoTalk::Line& reply = talk().lines().back();
    EXPECT_EQ(reply.text, "Done.");
    ASSERT_TRUE(reply.draft);
    EXPECT_EQ(reply.draft->name, "Reading");
    EXPECT_EQ(reply.handoff, (NuvoTalk::Line::Handoff{"Book a library room", "I need a quiet place"}));
    EXPECT_THAT(chipLabels(talk().chips()), ElementsAre("Mute", "Ask the library"));
    EXPECT_EQ(lastRun(), "I need a quiet place");
    EXPECT_THAT(told, ElementsAre("thinking", "thought", "answered"));
}

// MARK: - Mends

TEST_F(NuvoTalkTest, CredentialsInAnAnswersPagesAreNeitherStoredNorOpenedNorDrafted) {
    MachineState::InstalledApp browser;
    browser.appID = "org.test.Browser";
    world.machine.installApp(browser);
    world.machine.setDefaultHandler("https", browser.appID);
    ready();
    fake.play("answer", agentAnswer("", R"({"kind": "open_page", "url": "https://ann:hunter2@uni.example/notes?week=3"},
                            {"kind": "make_routine", "name": "Reading",
                             "items": ["page:http://ann:hunter2@uni.example/reading"]})"));
    said("open my notes");
    ASSERT_EQ(lastRun(), "open my notes");
    ASSERT_TRUE(settleUntil([&] { return !world.machine.state().openedURLs.empty(); }));
    world.settle();

    std::vector<std::string> opened;
    for (const auto& page : world.machine.state().openedURLs) {
        opened.push_back(page.url);
    }
    EXPECT_THAT(opened, ElementsAre("https://uni.example/notes?week=3"));
    const NuvoTalk::Line& reply = talk().lines().back();
    ASSERT_TRUE(reply.draft);
    EXPECT_THAT(reply.draft->added, ElementsAre(test::page("http://uni.example/reading")));

    test::RawDatabase raw(world.dir.path() / "quev.sqlite");
    // The run's record names the page, and nothing stored anywhere holds the credentials.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM observations WHERE signal = 'quev.run' AND "
                         "instr(payload, 'page:https://uni.example/notes?week=3') > 0"),
              "1");
    EXPECT_EQ(raw.scalar("SELECT (SELECT count(*) FROM observations WHERE instr(payload, 'hunter2') > 0) + "
                         "(SELECT count(*) FROM runs WHERE instr(changes, 'hunter2') > 0)"),
              "0");
}

TEST_F(NuvoTalkTest, AnAnswerRunningARoutineDeletedWhileTheAgentThoughtSetsNothingUp) {
    const std::string id = made("essay", "Essay");
    ready();
    fake.play("held", agentAnswer("Setting up your essay.",
                                  R"({"kind": "run_routine", "routine": ")" + id +
                                      R"("}, {"kind": "open_app", "app": "org.test.Files"})"));
    talk().send("essay time", std::nullopt);
    ASSERT_TRUE(settleUntil([&] { return fake.held(); }));
    RoutineEdits deleted;
    deleted.deleted = true;
    world.store.save(deleted, id, world.time.clock().now());
    fake.release();
    ASSERT_TRUE(settleUntil([&] { return !talk().thinking(); }));
    world.settle();
    EXPECT_EQ(talk().lines().back().text, "I got muddled reading that answer. Try asking again?");
    EXPECT_EQ(lastRun(), std::nullopt);

    // Still known, the same answer runs it.
    const std::string kept = made("reading", "Reading");
    fake.play("answer",
              agentAnswer("Setting up.", R"({"kind": "run_routine", "routine": ")" + kept + R"("})"));
    said("reading time");
    EXPECT_EQ(talk().lines().back().text, "Setting up.");
    EXPECT_EQ(lastRun(), "Reading");
}

TEST_F(NuvoTalkTest, AnAnswerArrivingAfterTheEngineIsGoneIsDroppedWithItsScreenshot) {
    ready();
    fake.play("held", agentAnswer("Too late."));
    talk().send("anything", std::nullopt);
    ASSERT_TRUE(settleUntil([&] { return fake.held(); }));
    EXPECT_FALSE(
        test::namesIn(temporary.path()).empty()); // the request's folders, the screenshot's among them
    talk_.reset();
    fake.release();
    world.settle();
    EXPECT_THAT(told, ElementsAre("thinking"));
    EXPECT_THAT(test::namesIn(temporary.path()), IsEmpty());
}

// MARK: - What the agent sees

TEST_F(NuvoTalkTest, ARequestAttachesAScreenshotOnlyWithConsentAndLeavesNoFileBehind) {
    ready();
    fake.play("answer", agentAnswer("Looks busy."));
    said("what's on my screen?");
    ASSERT_EQ(fake.asks(), 1);
    const int first = fake.runs();
    EXPECT_TRUE(std::filesystem::exists(fake.image(first)));
    EXPECT_THAT(*fake.input(first), HasSubstr(R"("screenshotAttached" : true)"));
    EXPECT_THAT(test::namesIn(temporary.path()), IsEmpty());

    world.machine.setPermission("screenCapture", Permission::denied);
    world.machine.resetCalls();
    said("and now?");
    const int second = fake.runs();
    EXPECT_FALSE(std::filesystem::exists(fake.image(second)));
    EXPECT_THAT(*fake.input(second), HasSubstr(R"("screenshotAttached" : false)"));
    EXPECT_EQ(world.machine.calls("captureScreen"), 0);
    EXPECT_THAT(test::namesIn(temporary.path()), IsEmpty());
}

TEST_F(NuvoTalkTest, WithAPasswordManagerInFrontNeitherItsNorTheMailAppsTitleNorAScreenshotReachesTheAgent) {
    ready();
    world.machine.activate(talkVaultPid);
    world.settle();
    world.machine.resetCalls();
    fake.play("answer", agentAnswer("Okay."));
    said("help me");
    const std::string prompt = *fake.input(fake.runs());
    EXPECT_THAT(prompt, Not(HasSubstr("Bank logins")));
    EXPECT_THAT(prompt, Not(HasSubstr("Inbox: exam results")));
    EXPECT_THAT(prompt, HasSubstr("KeePassXC")); // still listed, without its window
    EXPECT_THAT(prompt, HasSubstr("Essay draft"));
    EXPECT_THAT(prompt, HasSubstr(R"("screenshotAttached" : false)"));
    EXPECT_FALSE(std::filesystem::exists(fake.image(fake.runs())));
}

TEST_F(NuvoTalkTest, TheScreenshotPaintsOutEveryWindowOfAnExcludedApp) {
    NuvoTalk::Services given = services();
    given.exclusions.bundleIDs.insert(diaryID);
    make(std::move(given));
    ready();
    fake.play("answer", agentAnswer("Okay."));
    said("what do you see?");
    const ScreenImage image = test::readJpeg(fake.image(fake.runs()));
    const auto at = [&](int x, int y) { return image.pixel(x, y); };
    EXPECT_TRUE(test::near(at(350, 300), SimulatedScreen::windowColour(notesID, 11))) << at(350, 300);
    EXPECT_TRUE(test::near(at(900, 650), ScreenCapture::paintedOut)) << at(900, 650);   // the diary
    EXPECT_TRUE(test::near(at(1300, 250), ScreenCapture::paintedOut)) << at(1300, 250); // the mail app
    EXPECT_THAT(*fake.input(fake.runs()), Not(HasSubstr("Dear diary")));
}

// MARK: - One-off set-ups

TEST(NuvoTalkSetupName, ThirtyTwoCharactersAreKeptWholeAndLongerWordsCutToThirtyAndAnEllipsis) {
    const std::string student = "\U0001F469\u200D\U0001F393"; // one character of three code points
    const std::string accented = "e\u0301";                   // one character of two
    std::string thirtyTwo;
    std::string thirtyThree;
    std::string firstThirty;
    for (int i = 0; i < 32; ++i) {
        thirtyTwo += i % 2 == 0 ? student : accented;
    }
    for (int i = 0; i < 33; ++i) {
        thirtyThree += i % 2 == 0 ? accented : student;
        if (i < 30) {
            firstThirty += i % 2 == 0 ? accented : student;
        }
    }
    const struct {
        std::string words;
        std::string name;
    } cases[] = {
        {"Open my notes and the essay page", "Open my notes and the essay page"}, // 32
        {"Open my notes and the essay pages", "Open my notes and the essay pa…"}, // 33
        {thirtyTwo, thirtyTwo},
        {thirtyThree, firstThirty + "…"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NuvoTalk::setupName(c.words), c.name) << c.words;
    }
}

// MARK: - Chips

LearnedRoutine titledRoutine(const std::string& key, const std::string& name, int support) {
    Routine made;
    made.key = ContextKey::title(key);
    made.support = support;
    return {made, name, false};
}

LearnedRoutine classRoutine(const std::string& series, const std::string& name, int support) {
    LearnedRoutine made = titledRoutine(series, name, support);
    made.routine.key = ContextKey::event(series);
    return made;
}

UpcomingEvent comingEvent(const std::string& series, std::int64_t start, std::int64_t end) {
    CalendarEvent made;
    made.key = series;
    made.start = start;
    made.end = end;
    return {made, "Today", ""};
}

TEST(NuvoTalkLocalChips, UndoThenTheRoutineOfAClassWithinTheHourThenTheBestSupportedWithoutRepeats) {
    constexpr std::int64_t now = 1'800'000'000'000;
    constexpr std::int64_t minute = 60'000;
    const std::vector<LearnedRoutine> routines = {
        titledRoutine("a", "Reading", 1), titledRoutine("b", "Gym", 5),   classRoutine("maths", "Maths", 3),
        titledRoutine("c", "Lab", 5),     titledRoutine("d", "Essay", 2),
    };
    struct Case {
        const char* name;
        std::optional<std::string> lastRun;
        std::vector<UpcomingEvent> events;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"nothing run, no class: the three best supported, ties in order",
         std::nullopt,
         {},
         {"Set up Gym", "Set up Lab", "Set up Maths"}},
        {"a class in 59 minutes",
         std::nullopt,
         {comingEvent("maths", now + 59 * minute, now + 149 * minute)},
         {"Set up for Maths", "Set up Gym", "Set up Lab"}},
        {"a class started 20 minutes ago",
         std::nullopt,
         {comingEvent("maths", now - 20 * minute, now + 70 * minute)},
         {"Set up for Maths", "Set up Gym", "Set up Lab"}},
        {"a class in an hour is too far",
         std::nullopt,
         {comingEvent("maths", now + 60 * minute, now + 150 * minute)},
         {"Set up Gym", "Set up Lab", "Set up Maths"}},
        {"an event without a routine gives no chip",
         std::nullopt,
         {comingEvent("physics", now, now + minute)},
         {"Set up Gym", "Set up Lab", "Set up Maths"}},
        {"undo first; the undone routine is not offered again",
         "Gym",
         {},
         {"Undo Gym", "Set up Lab", "Set up Maths"}},
        {"undo and a class",
         "Lab",
         {comingEvent("maths", now + minute, now + 90 * minute)},
         {"Undo Lab", "Set up for Maths", "Set up Gym"}},
    };
    SecureRandom random{1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chips = NuvoTalk::localChips(c.lastRun, c.events, routines, now, random);
        EXPECT_EQ(chipLabels(chips), c.labels);
        for (const auto& chip : chips) {
            EXPECT_EQ(std::holds_alternative<NuvoTalk::Chip::Undo>(chip.action),
                      chip.label.starts_with("Undo "));
        }
    }
    EXPECT_THAT(NuvoTalk::localChips(std::nullopt, {}, {}, now, random), IsEmpty());
}

TEST(NuvoTalkMergedChips, AddsOnlyNewLabelsLetterCaseAsideAndNeverMoreThanFour) {
    const auto chips = [](std::vector<std::string> names) {
        std::vector<NuvoTalk::Chip> made;
        for (std::string& name : names) {
            made.push_back({name, name, NuvoTalk::Chip::Undo{}});
        }
        return made;
    };
    const struct {
        std::vector<std::string> current;
        std::vector<std::string> given;
        std::vector<std::string> merged;
    } cases[] = {
        {{"Set up Gym"}, {"set up gym", "Mute", "Mute"}, {"Set up Gym", "Mute", "Mute"}},
        {{"A", "B", "C"}, {"D", "E"}, {"A", "B", "C", "D"}},
        {{"A", "B", "C", "D"}, {"E"}, {"A", "B", "C", "D"}},
        {{}, {"Ä", "ä"}, {"Ä", "ä"}},
        {{"Über"}, {"ÜBER", "über"}, {"Über"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chipLabels(NuvoTalk::merged(chips(c.current), chips(c.given))), c.merged);
    }
}

TEST_F(NuvoTalkTest, OpeningTwiceWithTheSameFrontAppAsksOnceAndSwitchingItAsksAgain) {
    made("essay", "Essay");
    ready();
    fake.play("answer", agentAnswer("Hi! Ready when you are.", "", "null",
                                    R"({"label": "Mute", "actions": [{"kind": "mute"}], "handoff": null},
                                  {"label": "set up essay", "actions": [{"kind": "mute"}], "handoff": null})"));
    talk().opened(std::nullopt);
    ASSERT_TRUE(settleUntil([&] { return talk().chips().size() == 2; }));
    EXPECT_THAT(chipLabels(talk().chips()), ElementsAre("Set up Essay", "Mute"));
    EXPECT_THAT(lineTexts(talk().lines()), ElementsAre("Hi! Ready when you are."));
    EXPECT_THAT(talk().earlier(), IsEmpty());
    EXPECT_EQ(fake.asks(), 1);

    // Nothing was said yet, so each opening starts from no chips: two of them again mean done.
    world.time.advance(299);
    talk().opened(std::nullopt);
    ASSERT_THAT(talk().chips(), IsEmpty());
    ASSERT_TRUE(settleUntil([&] { return talk().chips().size() == 2; }));
    EXPECT_EQ(fake.asks(), 1);
    EXPECT_THAT(chipLabels(talk().chips()), ElementsAre("Set up Essay", "Mute"));

    world.machine.activate(talkDiaryPid);
    world.settle();
    talk().opened(std::nullopt);
    ASSERT_TRUE(settleUntil([&] { return fake.asks() == 2 && talk().chips().size() == 2; }));
    // The request with no typed words asked quickly, whatever the user's depth.
    const auto arguments = fake.arguments(fake.runs());
    EXPECT_THAT(arguments, testing::Contains("model_reasoning_effort=\"low\""));
    EXPECT_THAT(*fake.input(fake.runs()), HasSubstr(std::string(NuvoAsk::suggestOnly)));
}

// Where the chat takes the keyboard (X11), this process is the front app as soon as the chat shows:
// what the student was working in when it opened still names the context, keeps an excluded app's
// screen out and keys the suggestions.
TEST_F(NuvoTalkTest, TheAppInFrontWhenTheChatOpenedStaysTheFrontAppOnceTheChatHasTheKeyboard) {
    const int ownPid = world.machine.state().ownPid;
    ready();
    fake.play("answer", agentAnswer("Hi.", "", "null",
                                    R"({"label": "Mute", "actions": [{"kind": "mute"}], "handoff": null})"));
    talk().opened(std::nullopt);
    world.machine.activate(ownPid);
    world.settle();
    ASSERT_TRUE(settleUntil([&] { return fake.asks() == 1 && !talk().chips().empty(); }));
    // Opened again with the chat still in front: the same key, so no second request.
    talk().opened(std::nullopt);
    world.settle();
    EXPECT_EQ(fake.asks(), 1);

    fake.play("answer", agentAnswer("Okay."));
    said("what am I doing?");
    const std::string prompt = *fake.input(fake.runs());
    EXPECT_THAT(prompt, HasSubstr(R"("frontApp" : "Notes")"));
    EXPECT_THAT(prompt, HasSubstr(R"("screenshotAttached" : true)"));

    // A password manager in front when the chat opens: no screenshot, though this process is the
    // front app when the request goes.
    world.machine.activate(talkVaultPid);
    world.settle();
    talk().opened(std::nullopt);
    world.machine.activate(ownPid);
    world.settle();
    world.machine.resetCalls();
    fake.play("answer", agentAnswer("Okay."));
    said("help me");
    const std::string guarded = *fake.input(fake.runs());
    EXPECT_THAT(guarded, HasSubstr(R"("frontApp" : "KeePassXC")"));
    EXPECT_THAT(guarded, HasSubstr(R"("screenshotAttached" : false)"));
    EXPECT_EQ(world.machine.calls("captureScreen"), 0);
}

TEST_F(NuvoTalkTest, SuggestionsKeptForFiveMinutesAreAskedAgainAfterThem) {
    ready();
    fake.play("answer", agentAnswer("Hi.", "", "null",
                                    R"({"label": "Mute", "actions": [{"kind": "mute"}], "handoff": null})"));
    talk().opened(std::nullopt);
    ASSERT_TRUE(settleUntil([&] { return fake.asks() == 1 && !talk().chips().empty(); }));
    world.time.advance(300);
    talk().opened(std::nullopt);
    EXPECT_TRUE(settleUntil([&] { return fake.asks() == 2; }));
}

// MARK: - Tapping

TEST_F(NuvoTalkTest, EachKindOfChipDoesItsOwnThingAndNothingWhileThinking) {
    made("essay", "Essay");
    NuvoAsk::Plan handing;
    handing.handoff = "Email the library";
    NuvoAsk::Plan drafting;
    drafting.newRoutine = RoutineEdits{};
    drafting.newRoutine->name = "Reading";
    NuvoAsk::Plan settingUp;
    settingUp.setup =
        Routine{NuvoAsk::setupKey(), {test::app("org.test.Files")}, 0, 1.0, TrustLevel::suggest};
    Routine essayRoutine{ContextKey::made("essay"), {test::app("org.test.Files")}, 0, 1.0, TrustLevel::suggest};

    struct Case {
        NuvoTalk::Chip chip;
        std::string reply;
        std::optional<std::string> lastRunAfter;
        bool draft = false;
        bool handoff = false;
    };
    const Case cases[] = {
        {{"1", "Set up Essay", LearnedRoutine{essayRoutine, "Essay", false}}, "Setting up Essay.", "Essay"},
        {{"2", "Undo Essay", NuvoTalk::Chip::Undo{}}, "Undone.", std::nullopt},
        {{"3", "Ask the library", handing},
         "That needs your computer. Want Codex to do it?",
         std::nullopt,
         false,
         true},
        {{"4", "Draft a reading routine", drafting}, "Here it is.", std::nullopt, true},
        {{"5", "Open my files", settingUp}, "On it.", "Open my files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip.label);
        told.clear();
        talk().tap(c.chip);
        world.settle();
        ASSERT_GE(talk().lines().size(), 2u);
        const auto& lines = talk().lines();
        EXPECT_EQ(lines[lines.size() - 2].text, c.chip.label);
        EXPECT_EQ(lines[lines.size() - 2].who, Who::user);
        EXPECT_EQ(lines.back().text, c.reply);
        EXPECT_EQ(lines.back().draft.has_value(), c.draft);
        EXPECT_EQ(lines.back().handoff,
                  c.handoff ? std::optional(NuvoTalk::Line::Handoff{"Email the library", c.chip.label})
                            : std::nullopt);
        EXPECT_EQ(talk().earlier().back(), (NuvoAsk::Exchange{c.chip.label, c.reply}));
        EXPECT_EQ(lastRun(), c.lastRunAfter);
        EXPECT_THAT(told, ElementsAre("answered"));
    }

    // While a message is answered a tap changes nothing.
    ready();
    fake.play("held", agentAnswer("Fine."));
    talk().send("hello", std::nullopt);
    const auto lines = talk().lines().size();
    const auto history = talk().earlier().size();
    talk().tap(cases[0].chip);
    EXPECT_EQ(talk().lines().size(), lines);
    EXPECT_EQ(talk().earlier().size(), history);
    fake.release();
    ASSERT_TRUE(settleUntil([&] { return !talk().thinking(); }));
}

TEST_F(NuvoTalkTest, TappingAShownChipTakesItAwayAndTheOthersStay) {
    made("essay", "Essay");
    made("lab", "Lab");
    talk().opened(std::nullopt); // talking off: local chips only
    ASSERT_TRUE(settleUntil([&] { return talk().chips().size() == 2; }));
    const NuvoTalk::Chip first = talk().chips().front();
    talk().tap(first);
    world.settle();
    ASSERT_EQ(talk().chips().size(), 1u);
    EXPECT_NE(talk().chips().front().id, first.id);
    EXPECT_EQ(fake.asks(), 0);
}

// MARK: - Saving

TEST_F(NuvoTalkTest, SavingADraftTwiceStoresTwoMadeRoutinesAndAFailedSaveBeepsAndKeepsTheLineUnsaved) {
    ready();
    fake.play("answer",
              agentAnswer("Here's one.",
                          R"({"kind": "make_routine", "name": "Reading", "items": ["app:org.test.Notes"]})"));
    said("make me a reading routine");
    const NuvoTalk::Line line = talk().lines().back();
    ASSERT_TRUE(line.draft);

    talk().save(line);
    talk().save(line);
    EXPECT_TRUE(talk().lines().back().saved);
    EXPECT_EQ(routinesChanged, 2);
    std::vector<std::string> ids;
    for (const auto& [id, edits] : world.store.routineEdits()) {
        ids.push_back(id);
        EXPECT_EQ(edits.name, "Reading");
        EXPECT_EQ(edits.created, truncatedMilliseconds(world.time.clock().now()));
    }
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    for (const std::string& id : ids) {
        EXPECT_TRUE(id.starts_with("made:")) << id;
        EXPECT_EQ(id.size(), 5u + 36u) << id;
    }

    said("another one");
    const NuvoTalk::Line second = talk().lines().back();
    test::RawDatabase raw(world.dir.path() / "quev.sqlite");
    raw.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON routine_edits BEGIN SELECT RAISE(ABORT, 'refused'); END");
    talk().save(second);
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(talk().lines().back().saved);
    EXPECT_EQ(routinesChanged, 2);

    // A line that is no longer shown, or has no draft, is not saved.
    raw.exec("DROP TRIGGER refuse");
    NuvoTalk::Line gone = second;
    gone.id = "elsewhere";
    talk().save(gone);
    talk().save(talk().lines().front());
    EXPECT_EQ(world.store.routineEdits().size(), 2u);
    EXPECT_EQ(beeps, 1);
}

// MARK: - Hand-off

std::string agentMessage(const std::string& text) {
    return R"({"type":"item.completed","item":{"type":"agent_message","text":")" + text + "\"}}\n";
}

TEST_F(NuvoTalkTest, AHandoffStartsShowsItsProgressAndStopsWithStoppedInTheConversationAndHistory) {
    ready();
    fake.play("answer", agentAnswer("I'll ask Codex.", "", R"("Book a library room")"));
    said("book me a room");
    const NuvoTalk::Line card = talk().lines().back();
    ASSERT_TRUE(card.handoff);
    talk().setConfirming(card.id);

    fake.events(agentMessage("Opening the booking page"));
    fake.play("events-hang");
    told.clear();
    talk().startHandoff(card);
    ASSERT_TRUE(talk().running());
    EXPECT_EQ(talk().running()->task, "Book a library room");
    EXPECT_EQ(talk().running()->step, "Starting…");
    EXPECT_EQ(talk().confirming(), std::nullopt);
    EXPECT_FALSE(talk().lines().back().handoff); // the card is gone
    talk().startHandoff(card);                   // one at a time
    ASSERT_TRUE(settleUntil([&] { return talk().running() && talk().running()->step != "Starting…"; }));
    EXPECT_EQ(talk().running()->step, "Opening the booking page");

    talk().stopHandoff();
    ASSERT_TRUE(settleUntil([&] { return !talk().running(); }));
    EXPECT_EQ(talk().lines().back().text, "Stopped.");
    EXPECT_EQ(talk().earlier().back(), (NuvoAsk::Exchange{"(Codex did: Book a library room)", "Stopped."}));
    EXPECT_THAT(told, ElementsAre("handing off", "handed off", "answered"));
}

TEST_F(NuvoTalkTest, AFinishedHandoffRepliesWithTheAgentsLastMessage) {
    ready();
    fake.play("answer", agentAnswer("Handing it over.", "", R"("Book a library room")"));
    said("book me a room");
    fake.events(agentMessage("Looking") + agentMessage("Booked room 2"));
    fake.play("events");
    talk().startHandoff(talk().lines().back());
    ASSERT_TRUE(settleUntil([&] { return !talk().running(); }));
    EXPECT_EQ(talk().lines().back().text, "Booked room 2");
    EXPECT_EQ(talk().earlier().back(),
              (NuvoAsk::Exchange{"(Codex did: Book a library room)", "Booked room 2"}));
}

// MARK: - Settings and the agent's state

TEST_F(NuvoTalkTest, TurningTalkingOnAsksForTheScreenOnlyWhenNotAllowedAndOffAsksNothing) {
    world.machine.setPermission("screenCapture", Permission::notDetermined);
    world.machine.resetCalls();
    talk().setEnabled(false);
    EXPECT_FALSE(talk().enabled());
    EXPECT_EQ(world.machine.calls("requestScreenCapture"), 0);
    talk().setEnabled(true);
    EXPECT_TRUE(talk().enabled());
    EXPECT_EQ(world.machine.calls("requestScreenCapture"), 1);
    talk().setEnabled(true); // allowed now
    EXPECT_EQ(world.machine.calls("requestScreenCapture"), 1);
}

// A desktop that gives no picture of the screen (Wayland) has nothing to ask for: turning talking
// on asks nobody, neither the window's question nor the platform.
TEST_F(NuvoTalkTest, TurningTalkingOnWhereNoPictureOfTheScreenCanBeTakenAsksNothing) {
    world.machine.setPermission("screenCapture", Permission::notDetermined);
    world.machine.setAvailability("screenCapture", Availability::no("the desktop gives no picture of the screen"));
    world.machine.resetCalls();
    int asked = 0;
    talk().setEnabled(true, [&](std::function<void(bool)> answer) {
        ++asked;
        answer(true);
    });
    EXPECT_TRUE(talk().enabled());
    EXPECT_EQ(asked, 0);
    talk().setEnabled(false);
    talk().setEnabled(true);
    EXPECT_EQ(world.machine.calls("requestScreenCapture"), 0);
}

TEST_F(NuvoTalkTest, TheDepthReadsOnlyZeroOneOrTwoAndElseIsBalanced) {
    const struct {
        SettingsValue stored;
        Codex::Depth depth;
    } cases[] = {
        {0, Codex::Depth::quick},         {1, Codex::Depth::balanced},  {2, Codex::Depth::deep},
        {7, Codex::Depth::balanced},      {-1, Codex::Depth::balanced}, {1.5, Codex::Depth::balanced},
        {"deep", Codex::Depth::balanced},
    };
    for (const auto& c : cases) {
        world.settings.set(settingsKeys::nuvoDepth, c.stored);
        EXPECT_EQ(talk().depth(), c.depth);
    }
    talk().setDepth(Codex::Depth::deep);
    EXPECT_EQ(world.settings.get(settingsKeys::nuvoDepth), SettingsValue(2));
}

TEST_F(NuvoTalkTest, AFailedInstallNamesTheDownloadPageAndSigningInFollowsTheStatus) {
    NuvoTalk::Services given = services();
    given.codex.installCommand = {"/bin/true"};
    make(std::move(given));
    std::filesystem::remove(fake.executable());
    talk().install();
    EXPECT_TRUE(talk().installing());
    ASSERT_TRUE(settleUntil([&] { return !talk().installing(); }));
    EXPECT_EQ(talk().codex(), Codex::Status::missing);
    EXPECT_EQ(talk().installProblem(), "Codex didn't install. Check your connection, or install it from " +
                                           std::string(NuvoTalk::downloadPage) + ".");

    test::FakeCodex again{home.path()};
    again.loginStatus("Logged in using ChatGPT");
    talk().signIn();
    EXPECT_TRUE(talk().signingIn());
    ASSERT_TRUE(settleUntil([&] { return !talk().signingIn(); }));
    EXPECT_EQ(talk().codex(), Codex::Status::ready);
}

} // namespace
} // namespace ostrel
