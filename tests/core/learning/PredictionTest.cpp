/*
 * Checks how Prediction reads calendar titles and builds a routine for an event from what was
 * learned, and how Planner::guess offers one. A title becomes a subject by dropping class-kind
 * words and stopping after the first word with a number; series sharing a subject are siblings. A
 * prediction starts from the event's own learned routine, adds sibling routines by falling
 * support, then the event's links, keeping six distinct items. Prediction::name maps a key back to
 * a title, and guess walks the context's events for the first prediction not yet mostly open.
 */
#include "core/learning/Prediction.hpp"

#include "core/learning/Planner.hpp"
#include "support/Items.hpp"
#include "support/Printers.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::app;
using test::page;

// Recurring, so Prediction::key gives an event key from the series key.
CalendarEvent recurringEvent(std::string key, std::string title, std::vector<std::string> links = {}) {
    return {std::move(key), 0, true, std::move(title), 0, 0, std::nullopt, "School", std::move(links)};
}
// Not recurring, so its key comes from its title; the key text one-off-key names nothing.
CalendarEvent oneOff(std::string title, std::vector<std::string> links = {}) {
    return {"one-off-key", 0, false, std::move(title), 0, 0, std::nullopt, "School", std::move(links)};
}

// Support 3 and confidence 0.75 by default; support sets the borrowing order below.
Routine learnedRoutine(ContextKey key, std::vector<Item> items, int support = 3, double confidence = 0.75,
                       TrustLevel trust = TrustLevel::suggest) {
    return {std::move(key), std::move(items), support, confidence, trust};
}

// The words are lower case and looked up case-sensitively; to is absent, so it survives in Intro
// to Data Science.
TEST(Prediction, KindsAreTheTwentySixClassWords) {
    EXPECT_EQ(Prediction::kinds().size(), 26u);
    for (const char* word : {"lecture", "lab", "recit", "office", "hours", "in", "person", "the", "sec"}) {
        EXPECT_TRUE(Prediction::kinds().contains(word)) << word;
    }
    EXPECT_FALSE(Prediction::kinds().contains("Lecture"));
    EXPECT_FALSE(Prediction::kinds().contains("to"));
}

// Titles are lower-cased, split at punctuation and cleared of kind words; the first word holding a
// number ends the subject, and nothing left means no subject. Worked: BIO 110 Lecture Section 002
// loses everything after 110, giving bio 110; Intro to Data Science Studio 2 drops Studio and ends
// at 2.
TEST(Prediction, SubjectOfATitle) {
    const struct {
        const char* title;
        std::optional<std::string> subject;
    } cases[] = {
        {"Lab", std::nullopt},
        {"The Lecture", std::nullopt},
        {"Office Hours", std::nullopt},
        {"", std::nullopt},
        {"--- / ---", std::nullopt},
        {"BIO-101/Lab", "bio 101"},
        {"Physics 1A in person", "physics 1a"},
        {"Intro to Data Science Studio 2", "intro to data science 2"},
        {"CS 101 Lecture", "cs 101"},
        {"BIO 110 Lecture Section 002", "bio 110"},
        {"Calculus II Recitation", "calculus ii"},
        // The first word with a number ends the subject, wherever later numbers stand.
        {"Chem 1 Lab 2", "chem 1"},
        {"Lab: Organic Chem 2 Part 3", "organic chem 2"},
        // Kind words only count as whole words.
        {"Labyrinths of Rome", "labyrinths of rome"},
        // Letters and numbers beyond ASCII: an accent written as a combining mark stays in its word,
        // full-width digits and numerals count as numbers.
        {"Straße\xC2\xB7Kunde 3", "straße kunde 3"},
        {"Cafe\xCC\x81 Culture 101", "cafe\xCC\x81 culture 101"},
        {"MATH \xEF\xBC\x91\xEF\xBC\x90 Extra", "math \xEF\xBC\x91\xEF\xBC\x90"},
        {"History \xE2\x85\xAB Seminar", "history \xE2\x85\xBB"}, // lower-casing turns XII into xii
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Prediction::subject(c.title), c.subject) << c.title;
    }
}

TEST(Prediction, KeyOfAnEvent) {
    EXPECT_EQ(Prediction::key(recurringEvent("series-1", "CS 101")), ContextKey::event("series-1"));
    // A one-off's title key drops only the number word: Linear Algebra 2 Review gives linear
    // algebra review, not its subject linear algebra 2.
    EXPECT_EQ(Prediction::key(oneOff("Linear Algebra 2 Review")), ContextKey::title("linear algebra review"));
}

// Both titles reduce to cs 180, so the recitation takes the lecture's items; a borrowed-only
// prediction gets support 0, confidence 0.5, suggest trust and the recitation's own key.
TEST(Prediction, ARecitationBorrowsFromItsLecture) {
    const std::vector<CalendarSeries> series = {{"lec", "CS 180 Lecture", 0},
                                                {"rec", "CS 180 Recitation", 0}};
    const std::vector<Routine> routines = {
        learnedRoutine(ContextKey::event("lec"), {app("ide"), app("notes")})};

    const auto predicted = Prediction::routine(recurringEvent("rec", "CS 180 Recitation"), routines, series);
    ASSERT_TRUE(predicted.has_value());
    EXPECT_EQ(*predicted,
              (Routine{ContextKey::event("rec"), {app("ide"), app("notes")}, 0, 0.5, TrustLevel::suggest}));

    // The lecture itself finds its own routine but never borrows from its own series.
    const auto lecture = Prediction::routine(recurringEvent("lec", "CS 180 Lecture"), routines, series);
    ASSERT_TRUE(lecture.has_value());
    EXPECT_EQ(lecture->items, (std::vector<Item>{app("ide"), app("notes")}));
    EXPECT_EQ(lecture->support, 3);
    EXPECT_EQ(lecture->confidence, 0.75);
}

// Bio 2 Lecture and BIO-2/Lab both reduce to bio 2 and are siblings; Physics 2 is not. Routines
// keyed by an unlisted series, a title or a slot are borrowed in no row. Worked: the one-off's
// subject is bio 2, so lab.app (support 5) comes before lec.app (support 2).
TEST(Prediction, WhoBorrowsFromWhom) {
    const std::vector<CalendarSeries> series = {
        {"lec", "Bio 2 Lecture", 0},
        {"lab", "BIO-2/Lab", 0},
        {"lab", "Chemistry Lab", 0}, // a repeated key keeps its first title
        {"other", "Physics 2", 0},
    };
    const std::vector<Routine> routines = {
        learnedRoutine(ContextKey::event("lec"), {app("lec.app")}, 2),
        learnedRoutine(ContextKey::event("lab"), {app("lab.app")}, 5),
        learnedRoutine(ContextKey::event("other"), {app("physics.app")}, 9),
        learnedRoutine(ContextKey::event("unlisted"), {app("unlisted.app")}, 9), // its series is unknown
        learnedRoutine(ContextKey::title("bio lecture"), {app("title.app")}, 9), // not a series
        learnedRoutine(ContextKey::slot(2, 19, "unknown"), {app("slot.app")}, 9),
    };
    const struct {
        const char* label;
        CalendarEvent event;
        std::vector<Item> items;
    } cases[] = {
        // A one-off event borrows from every series of its subject, larger support first.
        {"one-off", oneOff("Bio 2 Review Section"), {app("lab.app"), app("lec.app")}},
        // A series borrows from its siblings only, after its own routine.
        {"lab", recurringEvent("lab", "BIO-2/Lab"), {app("lab.app"), app("lec.app")}},
        {"lecture", recurringEvent("lec", "Bio 2 Lecture"), {app("lec.app"), app("lab.app")}},
        // The one-off's own title routine comes first, then its siblings.
        {"titled one-off", oneOff("Bio 2 Lecture"), {app("title.app"), app("lab.app"), app("lec.app")}},
    };
    for (const auto& c : cases) {
        const auto predicted = Prediction::routine(c.event, routines, series);
        ASSERT_TRUE(predicted.has_value()) << c.label;
        EXPECT_EQ(predicted->items, c.items) << c.label;
        EXPECT_EQ(predicted->key, Prediction::key(c.event)) << c.label;
    }
}

// Support is tied at 4, so b.app stays ahead of a.app, the order both lists give.
TEST(Prediction, EqualSupportKeepsTheLearnedOrder) {
    const std::vector<CalendarSeries> series = {{"b", "Art 5 Studio", 0}, {"a", "Art 5 Lecture", 0}};
    const std::vector<Routine> routines = {learnedRoutine(ContextKey::event("b"), {app("b.app")}, 4),
                                           learnedRoutine(ContextKey::event("a"), {app("a.app")}, 4)};
    const auto predicted = Prediction::routine(oneOff("Art 5"), routines, series);
    ASSERT_TRUE(predicted.has_value());
    EXPECT_EQ(predicted->items, (std::vector<Item>{app("b.app"), app("a.app")}));
}

// History 3 has no sibling series with a routine, so nothing is predicted from routines.
TEST(Prediction, NothingToOfferOrOnlyLinks) {
    const std::vector<CalendarSeries> series = {{"math", "Math 3", 0}};
    const std::vector<Routine> routines = {learnedRoutine(ContextKey::event("math"), {app("math.app")})};

    EXPECT_EQ(Prediction::routine(recurringEvent("hist", "History 3"), routines, series), std::nullopt);
    // Without a subject nothing is borrowed, however the series are titled.
    EXPECT_EQ(Prediction::routine(oneOff("Lab"), {learnedRoutine(ContextKey::event("lab"), {app("x")})},
                                  {{"lab", "Lab", 0}}),
              std::nullopt);
    // A link that is no page item is left out.
    EXPECT_EQ(Prediction::routine(oneOff("History 3", {""}), routines, series), std::nullopt);

    // With two usable links the prediction is just those pages, under title key history, with
    // support 0, confidence 0.5 and suggest trust.
    const auto linked = Prediction::routine(
        oneOff("History 3", {"https://a.example/x", "https://b.example/"}), routines, series);
    ASSERT_TRUE(linked.has_value());
    EXPECT_EQ(*linked, (Routine{ContextKey::title("history"),
                                {page("https://a.example/x"), page("https://b.example/")},
                                0,
                                0.5,
                                TrustLevel::suggest}));
}

// Items merge own, then borrowed, then links, skipping repeats and stopping at six. Worked: own
// gives own1, own2, shared; the lecture adds lec1 and lec2 (own2 and shared repeat); the links add
// link1, and the cap drops link2 to link4.
TEST(Prediction, OwnThenBorrowedThenLinksCappedAtSix) {
    const std::vector<CalendarSeries> series = {{"lec", "Econ 1 Lecture", 0}, {"sec", "Econ 1 Section", 0}};
    const std::vector<Routine> routines = {
        learnedRoutine(ContextKey::event("sec"), {app("own1"), app("own2"), page("https://shared.example/")},
                       1, 0.2, TrustLevel::observe),
        learnedRoutine(ContextKey::event("lec"),
                       {app("own2"), app("lec1"), page("https://shared.example/"), app("lec2")}, 6),
    };
    const CalendarEvent event =
        recurringEvent("sec", "Econ 1 Section",
                       {"https://shared.example/", "https://link1.example/", "https://link2.example/",
                        "https://link3.example/", "https://link4.example/"});
    const auto predicted = Prediction::routine(event, routines, series);
    ASSERT_TRUE(predicted.has_value());
    // Nine distinct items; a link equal to a borrowed page stays where the routine put it.
    EXPECT_EQ(predicted->items,
              (std::vector<Item>{app("own1"), app("own2"), page("https://shared.example/"), app("lec1"),
                                 app("lec2"), page("https://link1.example/")}));
    // The own routine's numbers, but always offered.
    EXPECT_EQ(predicted->support, 1);
    EXPECT_EQ(predicted->confidence, 0.2);
    EXPECT_EQ(predicted->trust, TrustLevel::suggest);
    EXPECT_EQ(predicted->edits, RoutineEdits());
}

// An event key names the first recurring event with that key, skipping a non-recurring one with
// the same key text; a title key names a one-off whose title gives it; slot and made keys, and an
// empty list, name nothing.
TEST(Prediction, TheTitleAKeyNames) {
    const std::vector<CalendarEvent> events = {
        oneOff("Linear Algebra 2 Review"),
        {"series", 0, false, "Not the series", 0, 0, std::nullopt, "School", {}},
        recurringEvent("series", "Physics 7"),
        recurringEvent("series", "Physics 7 (moved)"),
    };
    const struct {
        ContextKey key;
        std::optional<std::string> name;
    } cases[] = {
        {ContextKey::event("series"), "Physics 7"}, // the one-off with the same key text is no match
        {ContextKey::title("linear algebra review"), "Linear Algebra 2 Review"},
        {ContextKey::title("physics"), std::nullopt}, // recurring events are never named by title
        {ContextKey::event("one-off-key"), std::nullopt},
        {ContextKey::slot(2, 19, "unknown"), std::nullopt},
        {ContextKey::made("physics 7"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Prediction::name(c.key, events), c.name) << c.key.id();
    }
    EXPECT_EQ(Prediction::name(ContextKey::event("series"), {}), std::nullopt);
}

// guess walks context.events in order and offers the first prediction not already four fifths
// open. Lab yields no prediction and is passed over; with a to d open the Geo routine counts as
// set up, so Art's is offered; with art open as well, nothing remains.
TEST(PlannerGuess, OffersTheFirstPredictionNotAlreadyOpen) {
    const std::vector<Item> five = {app("a"), app("b"), app("c"), app("d"), app("e")};
    const std::vector<CalendarSeries> series = {{"first", "Geo 1", 0}, {"second", "Art 2", 0}};
    const std::vector<Routine> routines = {learnedRoutine(ContextKey::event("first"), five),
                                           learnedRoutine(ContextKey::event("second"), {app("art")})};
    Context context;
    context.events = {oneOff("Lab"), recurringEvent("first", "Geo 1"), recurringEvent("second", "Art 2")};

    // Three of five open (0.6): worth offering.
    const auto offered = Planner::guess(context, {app("a"), app("b"), app("c")}, routines, series);
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(offered->key, ContextKey::event("first"));

    // Four of five open (0.8): already set up, so the next event's prediction is offered.
    const auto next = Planner::guess(context, {app("a"), app("b"), app("c"), app("d")}, routines, series);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->key, ContextKey::event("second"));

    EXPECT_EQ(Planner::guess(context, {app("a"), app("b"), app("c"), app("d"), app("art")}, routines, series),
              std::nullopt);
    EXPECT_EQ(Planner::guess(Context{}, {}, routines, series), std::nullopt);
}

} // namespace
} // namespace ostrel
