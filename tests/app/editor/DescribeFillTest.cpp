// The describe card's state: when it may fill, what it hands the model, what a fill leaves in the
// draft and on the card, and that going away mid-fill is safe.

#include "app/editor/DescribeFill.hpp"

#include "app/ai/OnDevice.hpp"
#include "core/foundation/Json.hpp"
#include "platform/sim/SimulatedLanguageModel.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/StoppedClock.hpp"
#include "support/Items.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using test::StoppedClock;

// The model's answer: a routine opening apps at a moment of the given kind.
std::string idea(const std::string& kind, const std::vector<std::string>& apps) {
    // Builds the JSON answer the simulated model returns. ordered_json keeps the keys in insertion
    // order. Every list besides apps is empty and mute is false, so each test varies only the
    // moment's kind and the apps.
    nlohmann::ordered_json answer = {{"name", "desk"},  {"apps", apps},    {"websites", nlohmann::json::array()},
                                     {"places", nlohmann::json::array()}, {"hide", nlohmann::json::array()},
                                     {"mute", false}};
    // The when object is assigned separately. Hour 9 and minute 0 go with the "at 9" in the typed
    // words, and days and name are left empty.
    answer["when"] = {{"kind", kind}, {"hour", 9}, {"minute", 0}, {"days", nlohmann::json::array()}, {"name", ""}};
    return answer.dump();
}

// Every scripted answer in this file uses this kind.
const std::string atNine = "at a time of day";

// Runs everything in virtual time on two executors, main and worker. Queued work runs only when a
// test calls time.settle(), so each test controls when the scan and the model's answer happen.
class DescribeFillTest : public testing::Test {
protected:
    // The Sources hold main, worker and the model under test, and the remaining slots start empty
    // or null. The installed-app scan is set afterwards. It returns two fixed apps and counts its
    // calls in scans, so a test can see whether and when the worker ran it.
    DescribeFill::Sources sources(LanguageModel* languageModel) {
        DescribeFill::Sources given{main, worker, languageModel, {}, {}, nullptr, nullptr};
        given.installedApps = [this] {
            ++scans;
            return std::vector<InstalledApps::App>{{"Slack", "com.slack.Slack"}, {"Zotero", "org.zotero.Zotero"}};
        };
        return given;
    }

    // A new routine's draft, built on the stopped clock and the seeded random. Its created time is
    // therefore fixed.
    std::unique_ptr<RoutineDraft> newDraft() {
        return std::make_unique<RoutineDraft>(series, RoutineEdits{}, calendar, clock, random);
    }

    // A learned routine's draft: its edits have no `created`.
    std::unique_ptr<RoutineDraft> learnedDraft() {
        // The trailing callback answers nullopt for any string.
        return std::make_unique<RoutineDraft>(Routine{ContextKey::event("s-calc")}, series, false, calendar, settings,
                                              [](const std::string&) { return std::nullopt; });
    }

    // Types words and fills, then lets the scan and the model answer.
    void fillWith(DescribeFill& fill, const std::string& words) {
        // ASSERT inside a helper returns only from the helper. A refused fill stops here, but the
        // calling test goes on with its later checks.
        fill.setWords(words);
        ASSERT_TRUE(fill.fill());
        // settle runs the scan on worker and the model's answer on main. After it, the fill has
        // finished.
        time.settle();
        ASSERT_FALSE(fill.working());
    }

    // Declared before the executors and the model because they are made from it, and members
    // initialise in declaration order.
    VirtualTime time;
    Executor& main = time.makeExecutor("main");
    Executor& worker = time.makeExecutor("worker");
    SimulatedLanguageModel model{main};
    const Calendar calendar{"America/New_York", "en_US"};
    Settings settings{Settings::inMemory};
    SecureRandom random{7};
    // The clock stops at 1'767'225'600.5 seconds, and a new draft's created reads
    // 1'767'225'600'500. So created counts milliseconds.
    StoppedClock clock{1'767'225'600.5};
    // One calendar series. Its title must appear in the model's instructions.
    const std::vector<CalendarSeries> series = {{"s-calc", "Calculus II", 0}};
    // Counts calls of the installedApps source.
    int scans = 0;
};

// Only spaces and tabs count as blank. A lone newline still lets the card fill.
TEST_F(DescribeFillTest, OnlyWordsBesidesSpacesAndTabsLetItFill) {
    const struct {
        std::string words;
        bool canFill;
    } cases[] = {
        {"", false}, {"   ", false}, {" \t \t", false}, {"\n", true}, {"  slack  ", true}, {"x", true},
    };
    const auto draft = newDraft();
    DescribeFill fill(*draft, sources(&model));
    for (const auto& one : cases) {
        fill.setWords(one.words);
        EXPECT_EQ(fill.canFill(), one.canFill) << '"' << one.words << '"';
        // fill() returns whether it started, which agrees with canFill. Settling after each row
        // lets a started fill end, so the next row is not refused because a fill is still working.
        EXPECT_EQ(fill.fill(), one.canFill) << '"' << one.words << '"';
        time.settle();
    }
    EXPECT_EQ(model.requests().size(), 3u) << "a refused fill asks nothing";
}

// The words reach the model exactly as typed, with the surrounding spaces. The app scan waits
// until worker is run.
TEST_F(DescribeFillTest, HandsTheModelTheWordsAsTypedWithTheAppsScannedOffMain) {
    model.answer(idea(atNine, {"slack"}));
    const auto draft = newDraft();
    DescribeFill fill(*draft, sources(&model));
    fill.setWords("  open slack at 9  ");
    ASSERT_TRUE(fill.fill());
    EXPECT_TRUE(fill.working());
    // While a fill runs, both canFill and fill refuse. scans is still 0 here because no executor
    // has run yet.
    EXPECT_FALSE(fill.canFill()) << "no second fill while one runs";
    EXPECT_FALSE(fill.fill());
    EXPECT_EQ(scans, 0) << "the scan waits for the worker";

    // Changing the words mid-fill does not change the request. The prompt keeps the words held
    // when fill() was called.
    fill.setWords("changed while scanning");
    time.settle();
    EXPECT_EQ(scans, 1);
    ASSERT_EQ(model.requests().size(), 1u);
    EXPECT_EQ(model.requests().front().prompt, "  open slack at 9  ");
    // The instructions carry the scanned app names, joined by a comma and a space, and the
    // calendar series' title.
    EXPECT_NE(model.requests().front().instructions.find("Slack, Zotero"), std::string::npos);
    EXPECT_NE(model.requests().front().instructions.find("Calculus II"), std::string::npos);
    // The model answered with a lower-case app name, yet the added item carries the scanned app's
    // bundle id. So answer names are matched against the scanned apps.
    EXPECT_EQ(test::ids(draft->edits().added), std::vector<std::string>{"app:com.slack.Slack"});
    EXPECT_FALSE(fill.working());
}

// Two drafts are covered: a new one whose created comes from the stopped clock, and a learned one
// with no created. The model's answer must leave either value as it was.
TEST_F(DescribeFillTest, KeepsTheDraftsCreatedTimeWhateverTheModelWrites) {
    const struct {
        const char* name;
        bool learned;
        std::optional<std::int64_t> created;
    } cases[] = {
        {"a new routine", false, 1'767'225'600'500},
        {"a learned one", true, std::nullopt},
    };
    for (const auto& one : cases) {
        const auto draft = one.learned ? learnedDraft() : newDraft();
        ASSERT_EQ(draft->edits().created, one.created) << one.name;
        DescribeFill fill(*draft, sources(&model));
        // The answer is scripted anew for each case because each fill uses up the previous one.
        model.answer(idea(atNine, {"Zotero"}));
        fillWith(fill, "zotero at 9");
        // The answer's name "desk" is stored as "Desk".
        EXPECT_EQ(draft->edits().name, "Desk") << one.name;
        EXPECT_EQ(draft->edits().created, one.created) << one.name;
    }
}

TEST_F(DescribeFillTest, EachSuccessReplacesTheNotesAndAFailureKeepsThem) {
    const auto draft = newDraft();
    DescribeFill fill(*draft, sources(&model));

    model.answer(idea(atNine, {"Slack", "Photoshop"}));
    fillWith(fill, "slack and photoshop at 9");
    // An app the scan did not find becomes a note, not an item. The fill still counts as a
    // success, so failure stays empty.
    EXPECT_EQ(fill.notes(), std::vector<std::string>{"Couldn't find an app called Photoshop."});
    EXPECT_EQ(fill.failure(), std::nullopt);
    // A copy of the edits after the first success. It shows that the failing fill below changes
    // nothing.
    const RoutineEdits filled = draft->edits();

    // An answer that is not JSON fails the fill. failureText shows, and the notes from the
    // previous success stay.
    model.answer("Sure! Here is your routine.");
    fillWith(fill, "something odd");
    EXPECT_EQ(fill.failure(), std::string(DescribeFill::failureText));
    EXPECT_EQ(fill.notes(), std::vector<std::string>{"Couldn't find an app called Photoshop."});
    EXPECT_EQ(draft->edits(), filled) << "a failure leaves the draft alone";

    // A new fill hides the last failure at once, before anything is answered.
    model.hold();
    model.answer(idea(atNine, {"Slack"}));
    std::vector<DescribeFill::Property> heard;
    // The observer records each property that changes, in order, for as long as watching is kept.
    Subscription watching = fill.observe([&](DescribeFill::Property property) { heard.push_back(property); });
    ASSERT_TRUE(fill.fill());
    EXPECT_EQ(fill.failure(), std::nullopt);
    EXPECT_TRUE(fill.working());
    // Starting a fill announces the cleared failure first and working second.
    EXPECT_EQ(heard, (std::vector<DescribeFill::Property>{DescribeFill::Property::failure,
                                                          DescribeFill::Property::working}));
    // The first settle runs the scan and sends the request, which the held model keeps. release
    // returns true because a request was waiting. The second settle delivers the answer.
    time.settle();
    ASSERT_TRUE(model.release());
    time.settle();
    EXPECT_TRUE(fill.notes().empty()) << "a success without notes empties the earlier ones";
    EXPECT_EQ(fill.failure(), std::nullopt);
    EXPECT_FALSE(fill.working());
}

// Each case makes a fresh model on main. The cases are a non-JSON answer, a scripted ModelError,
// no scripted answer at all, and a model that turned unavailable. Every one ends in failureText
// with the edits unchanged.
TEST_F(DescribeFillTest, EveryKindOfErrorEndsInTheSameSentence) {
    const struct {
        const char* name;
        std::function<void(SimulatedLanguageModel&)> script;
    } cases[] = {
        {"not JSON", [](SimulatedLanguageModel& m) { m.answer("no"); }},
        {"timed out", [](SimulatedLanguageModel& m) { m.fail(ModelError(ModelError::Kind::timedOut, "late")); }},
        {"nothing scripted", [](SimulatedLanguageModel&) {}},
        {"gone unavailable", [](SimulatedLanguageModel& m) { m.setAvailability(ModelAvailability::notReady); }},
    };
    for (const auto& one : cases) {
        SimulatedLanguageModel scripted(main);
        one.script(scripted);
        const auto draft = newDraft();
        const RoutineEdits before = draft->edits();
        DescribeFill fill(*draft, sources(&scripted));
        fillWith(fill, "slack");
        EXPECT_EQ(fill.failure(), std::string(DescribeFill::failureText)) << one.name;
        EXPECT_EQ(draft->edits(), before) << one.name;
    }
}

// The reason is the only thing shown; Settings is offered only where it turns the model on, and
// the reason then says where.
TEST_F(DescribeFillTest, AnUnusableModelShowsOnlyItsReason) {
    // Only available is usable, and only notEnabled offers Settings. A machine with no model at
    // all reports other once probed.
    const struct {
        std::optional<ModelAvailability> probed; // none: no model on this machine
        bool usable;
        bool settings = false;
    } cases[] = {
        {ModelAvailability::available, true},          {ModelAvailability::notEligible, false},
        {ModelAvailability::notEnabled, false, true},  {ModelAvailability::notReady, false},
        {ModelAvailability::notAnswering, false},      {ModelAvailability::other, false},
        {std::nullopt, false},
    };
    for (const auto& one : cases) {
        // Each row builds a simulated model with its availability. A row without one still builds
        // a model but hands the card nullptr.
        SimulatedLanguageModel probed(main, one.probed.value_or(ModelAvailability::available));
        const auto draft = newDraft();
        DescribeFill fill(*draft, sources(one.probed ? &probed : nullptr));
        EXPECT_TRUE(fill.usable()) << "until a probe answers";
        // Before any probe answers, availability is unset.
        EXPECT_EQ(fill.availability(), std::nullopt);
        // probe only queues the check, and settle lets its answer arrive.
        fill.probe();
        time.settle();
        const ModelAvailability expected = one.probed.value_or(ModelAvailability::other);
        EXPECT_EQ(fill.availability(), expected);
        EXPECT_EQ(fill.usable(), one.usable);
        // The card shows exactly OnDevice's reason for the same availability.
        EXPECT_EQ(fill.unavailableReason(), OnDevice::unavailableReason(expected));
        EXPECT_EQ(fill.settingsCanHelp(), one.settings) << toString(expected);
        // The text pointing to Settings appears exactly when settingsCanHelp is true.
        EXPECT_EQ(fill.unavailableReason().find("Ostrel's Settings, General") != std::string::npos, one.settings)
            << fill.unavailableReason();
    }
}

// The machine has the built-in panel and one external display. So the connected cases offer
// exactly one display a cue can name.
TEST_F(DescribeFillTest, PassesTheNetworkAndConnectedDevicesOnlyWhenThereAreAny) {
    SimulatedMachine machine(MachineState::fromJSON(json::parse(R"({
      "displays": [
        {"id": "eDP-1", "name": "Built-in", "builtIn": true, "number": 1, "uuid": "9A1C0F52-7E3B-4C1D-8F0A-2B6D5E4C3A21",
         "frame": {"x": 0, "y": 0, "width": 1280, "height": 800}},
        {"id": "HDMI-1", "name": "DELL U2720Q", "number": 2, "uuid": "0F2C1A55-1B2C-4D3E-8F40-5A6B7C8D9E0F",
         "frame": {"x": 1280, "y": 0, "width": 2560, "height": 1440}}
      ]})")));
    const std::optional<Cue> none;
    const struct {
        const char* words;
        bool connected; // the network, the displays and audio given
        std::optional<Cue> cue;
        std::vector<std::string> notes;
    } cases[] = {
        {"when I get to the library", true, Cue{Cue::WiFi{"abc123", "Campus"}},
         {"It'll happen on the Campus Wi-Fi, the network you're on now."}},
        {"when I get to the library", false, none, {"Connect to the Wi-Fi there, then add it under When."}},
        {"when I plug in my monitor", true, Cue{Cue::Display{"0F2C1A55-1B2C-4D3E-8F40-5A6B7C8D9E0F", "DELL U2720Q"}},
         {}},
        {"when I plug in my monitor", false, none, {"Plug the display in, then add it under When."}},
    };
    for (const auto& one : cases) {
        const auto draft = newDraft();
        DescribeFill::Sources given = sources(&model);
        if (one.connected) {
            // The Network is built with "Campus" first. The expected WiFi cue lists "abc123"
            // before "Campus", and the note names Campus.
            given.network = [] { return std::optional<PlaceSignal::Network>({"Campus", "abc123"}); };
            given.displays = &machine.displays();
            given.audio = &machine.audio();
        }
        DescribeFill fill(*draft, std::move(given));
        // Every row gets the same time-of-day answer with no apps. So the differing cues and notes
        // follow from the words and the sources given.
        model.answer(idea(atNine, {}));
        fillWith(fill, one.words);
        EXPECT_EQ(draft->edits().cues, one.cue ? std::vector<Cue>{*one.cue} : std::vector<Cue>{}) << one.words;
        EXPECT_EQ(fill.notes(), one.notes) << one.words;
    }
}

// Destroys the card while the scan, the model request or the probe is still pending. In none of
// these cases may a late result reach the draft or the model.
TEST_F(DescribeFillTest, GoingAwayWhileAnythingIsPendingCallsNothingBack) {
    enum class Pending { scan, model, probe };
    for (const Pending pending : {Pending::scan, Pending::model, Pending::probe}) {
        SimulatedLanguageModel held(main);
        // The held model keeps any request, so the answer cannot arrive before the card is gone.
        held.hold();
        held.answer(idea(atNine, {"Slack"}));
        const auto draft = newDraft();
        const RoutineEdits before = draft->edits();
        auto fill = std::make_unique<DescribeFill>(*draft, sources(&held));
        fill->setWords("slack at 9");
        if (pending == Pending::probe) {
            fill->probe();
        } else {
            ASSERT_TRUE(fill->fill());
        }
        // For the model case, settle runs the scan first, so the request is already with the held
        // model when the card goes.
        if (pending == Pending::model) {
            time.settle();
            ASSERT_EQ(held.requests().size(), 1u);
        }
        // Destroys the card while its work is still queued on the executors.
        fill.reset();
        // Settling now runs whatever the card had queued. A scan that finishes after the card is
        // gone sends no request.
        time.settle();
        EXPECT_EQ(held.requests().size(), pending == Pending::model ? 1u : 0u)
            << "a scan that ends after the card asks nothing";
        // release is true only in the model case, where a request was held. Its answer then
        // arrives with no card left, and the draft ends as it began.
        EXPECT_EQ(held.release(), pending == Pending::model);
        time.settle();
        EXPECT_EQ(draft->edits(), before);
    }
}

} // namespace
} // namespace ostrel
