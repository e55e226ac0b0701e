/*
 * Tests RoutineDraft, the editable copy of a routine. Built from a learned Routine, it separates
 * what was learned from the student's edits; built fresh, it gets its own made key and creation
 * time. Names fall back from the student's own to a smart name in settings, then to one worded
 * from the key and calendar. setName, add, remove and setEdits change only the RoutineEdits, and
 * observers hear one edits notification for each call that really changes them. The fixture pins
 * time zone, locale, random seed and clock, so wordings, keys and times repeat.
 */
#include "app/editor/RoutineDraft.hpp"

#include "platform/SettingsKeys.hpp"
#include "support/Items.hpp"
#include "support/StoppedClock.hpp"
#include "support/Typography.hpp"

#include <cctype>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::app;
using test::document;
using test::ids;
using test::page;

using test::nnbsp;

using test::StoppedClock;

// Lists the bundle IDs that have a placement, in the layout's iteration order, so cases compare
// which apps are placed without comparing where.
std::vector<std::string> layoutKeys(const RoutineEdits& edits) {
    std::vector<std::string> keys;
    for (const auto& [bundleID, placement] : edits.layout) {
        keys.push_back(bundleID);
    }
    return keys;
}

class RoutineDraftTest : public testing::Test {
protected:
    const Calendar calendar{"America/New_York", "en_US"};
    Settings settings{Settings::inMemory};
    SecureRandom random{11};
    StoppedClock clock{1'767'225'600.987'6};
    const std::vector<CalendarSeries> series = {{"series-phys", "Physics", 0}};
    // Only this one hash has a network name, so only the Wi-Fi slot routine gets "on Campus" in
    // its moment.
    const Wording::NetworkName onCampus = [](const std::string& hash) -> std::optional<std::string> {
        return hash == "0123456789abcdef" ? std::optional<std::string>("Campus") : std::nullopt;
    };

    // A learned class routine as the routine book hands it out: learned A, B and D; D taken out,
    // C added, A's window placed on the left.
    Routine physics() const {
        // The book's items are already merged: learned items minus the removed ones, plus the
        // added ones. Here learned app, notes and d, with d removed and c added, read as app,
        // notes, c.
        Routine routine{ContextKey::event("series-phys")};
        routine.items = {app("org.gnome.gedit"), document("/home/sam/notes.pdf"), page("https://uni.example/c")};
        routine.edits.removed = {page("https://uni.example/d")};
        routine.edits.added = {page("https://uni.example/c")};
        routine.edits.layout["org.gnome.gedit"] = RoutineEdits::Placement::left();
        return routine;
    }

    RoutineDraft learned(const Routine& routine) const {
        return RoutineDraft(routine, series, false, calendar, settings, onCampus);
    }
};

// The draft reverses that merge. learnedItems drops the addition c and restores the removed d,
// giving app, notes, d, while items() and edits() stay as the routine had them.
TEST_F(RoutineDraftTest, ALearnedDraftUndoesTheBooksMerge) {
    const RoutineDraft draft = learned(physics());
    EXPECT_EQ(draft.id(), "event:series-phys");
    EXPECT_FALSE(draft.isNew());
    EXPECT_EQ(ids(draft.learnedItems()),
              (std::vector<std::string>{"app:org.gnome.gedit", "document:/home/sam/notes.pdf", "page:https://uni.example/d"}));
    EXPECT_EQ(ids(draft.items()), (std::vector<std::string>{"app:org.gnome.gedit", "document:/home/sam/notes.pdf",
                                                             "page:https://uni.example/c"}));
    EXPECT_EQ(ids(draft.removedItems()), (std::vector<std::string>{"page:https://uni.example/d"}));
    EXPECT_EQ(draft.learnedMoment(), "When Physics starts");
    EXPECT_EQ(draft.edits(), physics().edits);
}

// The student's edits.name wins whenever it is set, even when empty; then comes a smart name from
// settings; then a name from the key, which is the series name for a class and the calendar's
// wording for a slot. A made routine has no learned moment, and its name reads "" while
// defaultName gives the fixed wording.
TEST_F(RoutineDraftTest, NamesReadAsTheStudentsThenTheSmartThenTheKeys) {
    // The smart name is keyed by the routine's id, so only the slot routine with exactly this key
    // picks it up.
    settings.set(settingsKeys::smartNames, SettingsDictionary{{"slot:2:19:wifi:0123456789abcdef", "Stats time"}});
    const auto named = [](Routine routine, std::optional<std::string> name) {
        routine.edits.name = std::move(name);
        return routine;
    };
    const Routine made{ContextKey::made("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"), {}, 0, 1.0, TrustLevel::suggest};
    const Routine smart{ContextKey::slot(2, 19, "wifi:0123456789abcdef")};
    const Routine plainSlot{ContextKey::slot(3, 19, "unknown")};
    const struct {
        const char* what;
        Routine routine;
        std::string name;
        std::string defaultName;
        std::optional<std::string> moment;
    } cases[] = {
        {"made, unnamed", made, "", "A routine you made", std::nullopt},
        {"made, named", named(made, "Lab"), "Lab", "A routine you made", std::nullopt},
        {"class", physics(), "Physics", "Physics", "When Physics starts"},
        {"class named empty", named(physics(), ""), "", "Physics", "When Physics starts"},
        {"smart name", smart, "Stats time", "Stats time", "Mondays around 9:30" + nnbsp + "AM on Campus"},
        {"slot", plainSlot, "Tuesdays around 9:30" + nnbsp + "AM", "Tuesdays around 9:30" + nnbsp + "AM",
         "Tuesdays around 9:30" + nnbsp + "AM"},
    };
    for (const auto& one : cases) {
        const RoutineDraft draft = learned(one.routine);
        EXPECT_EQ(draft.name(), one.name) << one.what;
        EXPECT_EQ(draft.defaultName(), one.defaultName) << one.what;
        EXPECT_EQ(draft.learnedMoment(), one.moment) << one.what;
    }
}

// setName stores nothing, clearing the earlier name, when the text is empty, made only of spaces,
// tabs or no-break spaces, or equal to the default name. Anything else, surrounding spaces and a
// lone newline included, is stored exactly as given. A made routine's default wording also clears,
// so its name then reads "".
TEST_F(RoutineDraftTest, SettingTheNameKeepsTextAsGivenAndClearsBlanksAndTheDefault) {
    const Routine made{ContextKey::made("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"), {}, 0, 1.0, TrustLevel::suggest};
    const struct {
        Routine routine;
        std::string given;
        std::optional<std::string> stored;
        std::string reads;
    } cases[] = {
        {physics(), "   ", std::nullopt, "Physics"},
        {physics(), " \t\u00A0", std::nullopt, "Physics"},
        {physics(), "", std::nullopt, "Physics"},
        {physics(), "  Lab  ", "  Lab  ", "  Lab  "},
        {physics(), "\n", "\n", "\n"},
        {physics(), "Physics", std::nullopt, "Physics"},
        {physics(), "Physics ", "Physics ", "Physics "},
        {made, "A routine you made", std::nullopt, ""},
        {made, "Essay sprint", "Essay sprint", "Essay sprint"},
    };
    for (const auto& one : cases) {
        Routine routine = one.routine;
        // Every case starts with a stored name, so a case expecting nullopt shows the name was
        // cleared, not merely left unset.
        routine.edits.name = "Earlier";
        RoutineDraft draft = learned(routine);
        draft.setName(one.given);
        EXPECT_EQ(draft.edits().name, one.stored) << "[" << one.given << "]";
        EXPECT_EQ(draft.name(), one.reads) << "[" << one.given << "]";
    }
}

// Removing a learned item adds it to removed once and, for an app, drops its placement. Adding
// back a removed learned item only takes it out of removed, and it returns in learned order,
// before the additions. Adding something already present changes nothing, and an item added then
// removed leaves no trace. Removing a stored addition also records it as removed, and adding it
// back restores the original edits.
TEST_F(RoutineDraftTest, AddingAndRemovingItems) {
    const Item gedit = app("org.gnome.gedit");
    const Item notes = document("/home/sam/notes.pdf");
    const Item c = page("https://uni.example/c");
    const Item d = page("https://uni.example/d");
    const Item e = page("https://uni.example/e");
    using Step = std::function<void(RoutineDraft&)>;
    const auto add = [](Item item) -> Step { return [item](RoutineDraft& draft) { draft.add(item); }; };
    const auto remove = [](Item item) -> Step { return [item](RoutineDraft& draft) { draft.remove(item); }; };
    const struct {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> added;
        std::vector<std::string> removed;
        std::vector<std::string> layout;
        std::vector<std::string> items;
    } cases[] = {
        {"a learned app goes once, with its placement",
         {remove(gedit), remove(gedit)},
         {"page:https://uni.example/c"},
         {"page:https://uni.example/d", "app:org.gnome.gedit"},
         {},
         {"document:/home/sam/notes.pdf", "page:https://uni.example/c"}},
        {"a learned document keeps the layout",
         {remove(notes)},
         {"page:https://uni.example/c"},
         {"page:https://uni.example/d", "document:/home/sam/notes.pdf"},
         {"org.gnome.gedit"},
         {"app:org.gnome.gedit", "page:https://uni.example/c"}},
        {"a removed learned item comes back without being added",
         {add(d)},
         {"page:https://uni.example/c"},
         {},
         {"org.gnome.gedit"},
         {"app:org.gnome.gedit", "document:/home/sam/notes.pdf", "page:https://uni.example/d",
          "page:https://uni.example/c"}},
        {"an added item is not added twice",
         {add(c), add(gedit)},
         {"page:https://uni.example/c"},
         {"page:https://uni.example/d"},
         {"org.gnome.gedit"},
         {"app:org.gnome.gedit", "document:/home/sam/notes.pdf", "page:https://uni.example/c"}},
        {"an item added in this window just goes again",
         {add(e), remove(e)},
         {"page:https://uni.example/c"},
         {"page:https://uni.example/d"},
         {"org.gnome.gedit"},
         {"app:org.gnome.gedit", "document:/home/sam/notes.pdf", "page:https://uni.example/c"}},
        // The stored addition may have been learned too: "don't open it" must be recorded.
        {"an opened stored addition is also taken out",
         {remove(c)},
         {},
         {"page:https://uni.example/d", "page:https://uni.example/c"},
         {"org.gnome.gedit"},
         {"app:org.gnome.gedit", "document:/home/sam/notes.pdf"}},
        {"and comes back as an addition",
         {remove(c), add(c)},
         {"page:https://uni.example/c"},
         {"page:https://uni.example/d"},
         {"org.gnome.gedit"},
         {"app:org.gnome.gedit", "document:/home/sam/notes.pdf", "page:https://uni.example/c"}},
        {"an app never opened only loses its placement",
         {remove(app("org.gnome.Calculator"))},
         {"page:https://uni.example/c"},
         {"page:https://uni.example/d"},
         {"org.gnome.gedit"},
         {"app:org.gnome.gedit", "document:/home/sam/notes.pdf", "page:https://uni.example/c"}},
    };
    // Each case works on a fresh draft, so one case's steps cannot carry into the next.
    for (const auto& one : cases) {
        RoutineDraft draft = learned(physics());
        for (const Step& step : one.steps) {
            step(draft);
        }
        EXPECT_EQ(ids(draft.edits().added), one.added) << one.what;
        EXPECT_EQ(ids(draft.edits().removed), one.removed) << one.what;
        EXPECT_EQ(layoutKeys(draft.edits()), one.layout) << one.what;
        EXPECT_EQ(ids(draft.items()), one.items) << one.what;
    }
}

// A made routine has no learned items, so removing its only addition just drops it from added and
// records no removal, unlike a stored addition on a learned routine.
TEST_F(RoutineDraftTest, AMadeRoutinesItemsAreOnlyEverAdditions) {
    Routine made{ContextKey::made("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"), {}, 0, 1.0, TrustLevel::suggest};
    made.items = {page("https://uni.example/c")};
    made.edits.added = made.items;
    RoutineDraft draft = learned(made);
    EXPECT_TRUE(draft.learnedItems().empty());
    draft.remove(page("https://uni.example/c"));
    EXPECT_TRUE(draft.edits().added.empty());
    EXPECT_TRUE(draft.edits().removed.empty());
}

// Cues are compared whole, days in the order given. The repeated weekday cue is skipped, while the
// same days in another order are kept as a third cue, appended at the end.
TEST_F(RoutineDraftTest, CuesAreAddedOnceInOrder) {
    RoutineDraft draft = learned(physics());
    const Cue weekdays{Cue::Time{{2, 3, 4, 5, 6}, 540}};
    draft.add(weekdays);
    draft.add(Cue{Cue::WiFi{"0123456789abcdef", "Campus"}});
    draft.add(Cue{Cue::Time{{2, 3, 4, 5, 6}, 540}});
    // Another order of the same days is another cue: the time picker keeps days sorted.
    draft.add(Cue{Cue::Time{{3, 2, 4, 5, 6}, 540}});
    const std::vector<Cue> expected = {weekdays, Cue{Cue::WiFi{"0123456789abcdef", "Campus"}},
                                       Cue{Cue::Time{{3, 2, 4, 5, 6}, 540}}};
    EXPECT_EQ(draft.edits().cues, expected);
}

// hasEvent holds for a class key while edits.learnedWhen is on, or for any key whose cues include
// a class cue. A title key, or a switched-off class key with only time cues, gives false.
TEST_F(RoutineDraftTest, TiedToAClassByAClassKeyInForceOrAClassCue) {
    const auto with = [](ContextKey key, bool learnedWhen, std::vector<Cue> cues) {
        Routine routine{std::move(key)};
        routine.edits.learnedWhen = learnedWhen;
        routine.edits.cues = std::move(cues);
        return routine;
    };
    const Cue classCue{Cue::Event{"series-phys"}};
    const Cue timeCue{Cue::Time{{2}, 540}};
    const struct {
        const char* what;
        Routine routine;
        bool hasEvent;
    } cases[] = {
        {"class key", with(ContextKey::event("series-phys"), true, {}), true},
        {"class key switched off", with(ContextKey::event("series-phys"), false, {timeCue}), false},
        {"class key off with a class cue", with(ContextKey::event("series-phys"), false, {classCue}), true},
        {"title key", with(ContextKey::title("career fair"), true, {}), false},
        {"slot key", with(ContextKey::slot(2, 19, "unknown"), true, {timeCue}), false},
        {"slot key with a class cue", with(ContextKey::slot(2, 19, "unknown"), true, {timeCue, classCue}), true},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(learned(one.routine).hasEvent(), one.hasEvent) << one.what;
    }
}

// A step that ends in different edits notifies exactly once, with Property::edits, however many
// parts it touched. Equal edits notify nothing, and a new cue order counts as a change. Setting
// the default name twice notifies once, because only the first call clears the stored "Lab".
TEST_F(RoutineDraftTest, ObserversHearOnlyRealChanges) {
    using Step = std::function<void(RoutineDraft&)>;
    const auto reordered = [](RoutineDraft& draft) {
        RoutineEdits edits = draft.edits();
        std::swap(edits.cues[0], edits.cues[1]);
        draft.setEdits(edits);
    };
    const auto moved = [](RoutineDraft& draft) {
        RoutineEdits edits = draft.edits();
        edits.layout["org.gnome.gedit"] = RoutineEdits::Placement::frame({0, 0, 800, 600});
        draft.setEdits(edits);
    };
    const struct {
        const char* what;
        Step step;
        int heard;
    } cases[] = {
        {"equal edits", [](RoutineDraft& draft) { draft.setEdits(draft.edits()); }, 0},
        {"the same name", [](RoutineDraft& draft) { draft.setName("Lab"); }, 0},
        {"the default name, twice", [](RoutineDraft& draft) { draft.setName("Physics"); draft.setName("Physics"); }, 1},
        {"a new name", [](RoutineDraft& draft) { draft.setName("Lab 2"); }, 1},
        {"a cue already there", [](RoutineDraft& draft) { draft.add(Cue{Cue::Time{{2}, 540}}); }, 0},
        {"cues reordered", reordered, 1},
        {"a placement changed", moved, 1},
        {"an item opened already", [](RoutineDraft& draft) { draft.add(app("org.gnome.gedit")); }, 0},
        {"an item never opened removed", [](RoutineDraft& draft) { draft.remove(page("https://x.example/")); }, 0},
        {"a placed app removed twice",
         [](RoutineDraft& draft) {
             // The first removal both records the app as removed and drops its placement, in one
             // notification. The second finds nothing left to change.
             draft.remove(app("org.gnome.gedit"));
             draft.remove(app("org.gnome.gedit"));
         },
         1},
    };
    for (const auto& one : cases) {
        Routine routine = physics();
        routine.edits.name = "Lab";
        routine.edits.cues = {Cue{Cue::Time{{2}, 540}}, Cue{Cue::Event{"series-phys"}}};
        RoutineDraft draft = learned(routine);
        int heard = 0;
        // The observer checks the property on every call, so a notification about anything but
        // edits also fails the case.
        const Subscription token = draft.observe([&heard](RoutineDraft::Property property) {
            EXPECT_EQ(property, RoutineDraft::Property::edits);
            ++heard;
        });
        one.step(draft);
        EXPECT_EQ(heard, one.heard) << one.what;
    }
}

// The key of a made draft is a fresh uppercase hyphenated UUID drawn from the given random source,
// so two drafts from the same generator still differ. created comes from the clock in whole
// milliseconds unless the given edits already carry one.
TEST_F(RoutineDraftTest, ANewDraftGetsItsOwnKeyAndCreationTime) {
    RoutineEdits edits;
    edits.added = {page("https://uni.example/c")};
    const RoutineDraft first(series, edits, calendar, clock, random);
    const RoutineDraft second(series, edits, calendar, clock, random);
    for (const RoutineDraft* draft : {&first, &second}) {
        EXPECT_TRUE(draft->isNew());
        ASSERT_TRUE(std::holds_alternative<ContextKey::Made>(draft->key().value));
        const std::string uuid = std::get<ContextKey::Made>(draft->key().value).identifier;
        EXPECT_EQ(draft->id(), "made:" + uuid);
        ASSERT_EQ(uuid.size(), 36u) << uuid;
        // Hyphens at 8, 13, 18 and 23, with 32 uppercase hex digits between them, make the
        // 8-4-4-4-12 form.
        for (std::size_t at = 0; at < uuid.size(); ++at) {
            const bool hyphen = at == 8 || at == 13 || at == 18 || at == 23;
            EXPECT_TRUE(hyphen ? uuid[at] == '-' : std::isxdigit(uuid[at]) && !std::islower(uuid[at])) << uuid;
        }
        // The clock's 1'767'225'600.9876 seconds become 1'767'225'600'987 milliseconds: the
        // fraction is truncated, not rounded.
        EXPECT_EQ(draft->edits().created, 1'767'225'600'987);
        EXPECT_EQ(draft->edits().added, edits.added);
        EXPECT_TRUE(draft->learnedItems().empty());
        EXPECT_EQ(draft->learnedMoment(), std::nullopt);
        EXPECT_EQ(draft->defaultName(), "A routine you made");
        EXPECT_EQ(draft->name(), "");
    }
    EXPECT_NE(first.id(), second.id());

    edits.created = 42;
    // A creation time already in the given edits is kept rather than replaced by the clock's.
    EXPECT_EQ(RoutineDraft(series, edits, calendar, clock, random).edits().created, 42);

    // A clock with no millisecond form leaves the creation time out rather than inventing one.
    const StoppedClock broken(std::numeric_limits<double>::quiet_NaN());
    // A NaN clock has no millisecond value, so created stays nullopt instead of being set from it.
    EXPECT_EQ(RoutineDraft(series, RoutineEdits{}, calendar, broken, random).edits().created, std::nullopt);
}

} // namespace
} // namespace ostrel
