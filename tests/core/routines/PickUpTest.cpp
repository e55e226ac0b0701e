/*
 * Tests PickUp::lastTime, which finds the latest past episode belonging to a routine, and
 * PickUp::items, which adds what that episode brought up to the routine's items. An episode
 * belongs to a routine when the first key it would be filed under equals the routine's key, or
 * when it is in the class of one of the routine's event cues. Made routines and routines not at
 * their learned moment match only through event cues. Items keeps the routine's own items and lets
 * a deeper page on the same host and port take the place of the first routine page it extends. It
 * then appends at most three new documents or pages in brought-up order, skipping apps, notes,
 * duplicates and removed items.
 */
#include "core/routines/PickUp.hpp"

#include "support/Items.hpp"
#include "support/Milliseconds.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// The Berlin zone is what makes firstMonday0930 fall into mondaySlot.
const Calendar calendar("Europe/Berlin", "en_US");
using test::week;
// Monday 7 September 2026, 09:30 in Berlin: the slot "slot:2:19:unknown" without a place.
constexpr std::int64_t firstMonday0930 = 1'788'766'200'000;
const ContextKey mondaySlot = ContextKey::slot(2, 19, "unknown");

using test::app;
using test::document;
using test::note;
using test::page;

// A recurring event lasting 5'400'000 ms, whose occurrence equals its start.
CalendarEvent recurringClass(const std::string& key, std::int64_t start) {
    CalendarEvent event;
    event.key = key;
    event.occurrence = start;
    event.recurring = true;
    event.title = key;
    event.start = start;
    event.end = start + 5'400'000;
    return event;
}

// A wake-triggered episode of one hour, with optional calendar events and the items it brought up.
Episode pastEpisode(std::int64_t ts, std::vector<Item> broughtUp, std::vector<CalendarEvent> events = {}) {
    Episode e;
    e.trigger = {ts, Trigger::Kind::wake};
    e.start = ts;
    e.end = ts + 3'600'000;
    e.context.events = std::move(events);
    e.setup.broughtUp = std::move(broughtUp);
    return e;
}

// Only the key and items vary between tests; the other members are fixed.
Routine slotRoutine(ContextKey key, std::vector<Item> items = {}) {
    return Routine{std::move(key), std::move(items), 3, 0.8, TrustLevel::suggest};
}

Cue eventCue(const std::string& series) {
    return Cue{Cue::Event{series}};
}

TEST(PickUpLastTime, WhichEpisodesBelongToTheRoutine) {
    // The tag document tells the episodes apart.
    const Episode slotEarly = pastEpisode(firstMonday0930, {document("/early")});
    // slotLate is a week later in the same slot; otherSlot is an hour later still, so it lands in
    // another slot; classLater carries the maths event, so it is filed under the class rather than
    // a slot.
    const Episode slotLate = pastEpisode(firstMonday0930 + week, {document("/late")});
    const Episode otherSlot = pastEpisode(firstMonday0930 + week + 3'600'000, {document("/other-slot")});
    const Episode classLater = pastEpisode(firstMonday0930 + 2 * week + 7'200'000, {document("/class")},
                                           {recurringClass("maths", firstMonday0930)});
    // The episodes are given out of time order so that lastTime has to compare starts.
    const std::vector<Episode> all = {classLater, slotLate, otherSlot, slotEarly};

    Routine cuedSlot = slotRoutine(mondaySlot);
    // The time cue has no effect on which episodes belong; the event cue adds the class episode,
    // which is the latest.
    cuedSlot.edits.cues = {Cue{Cue::Time{{2}, 570}}, eventCue("maths")};
    Routine notLearned = slotRoutine(mondaySlot);
    // With learnedWhen false, the slot key alone no longer claims episodes.
    notLearned.edits.learnedWhen = false;
    Routine notLearnedCued = notLearned;
    notLearnedCued.edits.cues = {eventCue("maths")};
    Routine made = slotRoutine(ContextKey::made("M1"));
    Routine madeCued = made;
    madeCued.edits.cues = {eventCue("maths")};
    Routine otherCue = slotRoutine(mondaySlot);
    otherCue.edits.cues = {eventCue("physics")};

    const struct {
        const char* name;
        Routine routine;
        std::vector<Episode> episodes;
        std::optional<std::string> expected; // the tag document of the last time
    } cases[] = {
        {"no episodes", slotRoutine(mondaySlot), {}, std::nullopt},
        {"later slot episode, whatever the order", slotRoutine(mondaySlot), all, "/late"},
        {"a class of an event cue beats an older slot episode", cuedSlot, all, "/class"},
        {"an unrelated event cue changes nothing", otherCue, all, "/late"},
        {"not at its learned moment, no event cue", notLearned, all, std::nullopt},
        {"not at its learned moment, but cued by the class", notLearnedCued, all, "/class"},
        {"made, no event cue", made, all, std::nullopt},
        {"made, cued by the class", madeCued, all, "/class"},
        {"a key no episode is filed under", slotRoutine(ContextKey::slot(3, 19, "unknown")), all,
         std::nullopt},
        // The class episode's slot is one of its candidates, but the learner files it under the class.
        {"only the first candidate counts", slotRoutine(ContextKey::slot(2, 23, "unknown")), all,
         std::nullopt},
    };
    // The first brought-up item is a tag document that tells which episode was returned.
    for (const auto& c : cases) {
        const auto last = PickUp::lastTime(c.routine, c.episodes, calendar);
        ASSERT_EQ(last.has_value(), c.expected.has_value()) << c.name;
        if (last) {
            EXPECT_EQ(last->setup.broughtUp.front(), document(*c.expected)) << c.name;
        }
    }
}

// A later episode must start strictly later to replace the current pick, so the first of two equal
// starts wins.
TEST(PickUpLastTime, EqualStartsGoToTheFirstInTheGivenOrder) {
    const std::vector<Episode> episodes = {pastEpisode(firstMonday0930, {document("/old")}),
                                           pastEpisode(firstMonday0930 + week, {document("/first")}),
                                           pastEpisode(firstMonday0930 + week, {document("/second")})};
    const auto last = PickUp::lastTime(slotRoutine(mondaySlot), episodes, calendar);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->setup.broughtUp, std::vector<Item>{document("/first")});
}

// Each case replays a single past episode in mondaySlot. Pages picked up from it may replace a
// routine page, which does not use the cap of three. A picked-up page may also be replaced by a
// later one that extends it, and a shorter page is appended as a new item.
TEST(PickUpItems, WhatIsAddedFromLastTime) {
    const std::vector<Item> own = {app("com.apple.Safari"), document("/notes.pdf"),
                                   page("https://uni.example/cs")};
    Routine withRemoved = slotRoutine(mondaySlot, own);
    withRemoved.edits.removed = {document("/gone.pdf")};

    const struct {
        const char* name;
        Routine routine;
        std::vector<Item> broughtUp;
        std::vector<Item> expected;
    } cases[] = {
        {"apps and notes are never picked up",
         slotRoutine(mondaySlot, own),
         {app("org.example.Editor"), note("Plan"), document("/a")},
         {own[0], own[1], own[2], document("/a")}},
        {"three at most, in the order brought up",
         slotRoutine(mondaySlot, own),
         {document("/a"), page("https://b.example/"), document("/c"), document("/d"),
          page("https://e.example/")},
         {own[0], own[1], own[2], document("/a"), page("https://b.example/"), document("/c")}},
        {"nothing twice",
         slotRoutine(mondaySlot, own),
         {document("/notes.pdf"), document("/a"), document("/a"), page("https://uni.example/cs")},
         {own[0], own[1], own[2], document("/a")}},
        {"removed items stay out",
         withRemoved,
         {document("/gone.pdf"), document("/a")},
         {own[0], own[1], own[2], document("/a")}},
        {"a deeper page takes the routine page's place and leaves the cap free",
         slotRoutine(mondaySlot, own),
         {page("https://uni.example/cs/week3"), document("/a"), document("/b"), document("/c")},
         {own[0], own[1], page("https://uni.example/cs/week3"), document("/a"), document("/b"),
          document("/c")}},
        {"the prefix is plain text within a path segment",
         slotRoutine(mondaySlot, own),
         {page("https://uni.example/cs101")},
         {own[0], own[1], page("https://uni.example/cs101")}},
        {"a shorter page is added as a new one",
         slotRoutine(mondaySlot, own),
         {page("https://uni.example/")},
         {own[0], own[1], own[2], page("https://uni.example/")}},
        {"the prefix is case-sensitive",
         slotRoutine(mondaySlot, own),
         {page("https://uni.example/CS/week3")},
         {own[0], own[1], own[2], page("https://uni.example/CS/week3")}},
        {"only the first matching page is replaced",
         slotRoutine(mondaySlot, {page("https://a.example/"), page("https://a.example/x")}),
         {page("https://a.example/x/y")},
         {page("https://a.example/x/y"), page("https://a.example/x")}},
        {"a picked-up page can deepen an earlier picked-up one",
         slotRoutine(mondaySlot),
         {page("https://a.example/x"), page("https://a.example/x/y")},
         {page("https://a.example/x/y")}},
    };
    for (const auto& c : cases) {
        // One episode in the routine's own slot, so it is always the last time.
        const std::vector<Episode> episodes = {pastEpisode(firstMonday0930, c.broughtUp)};
        EXPECT_EQ(PickUp::items(c.routine, episodes, calendar), c.expected) << c.name;
    }
}

// A longer URL replaces a routine page only if it has the same host and port. Longer text whose
// host differs (a subdomain lookalike or a user-info prefix), or whose port differs even when one
// port's digits prefix the other's, is appended instead.
TEST(PickUpItems, APageOfAnotherHostOrPortNeverReplacesOne) {
    const struct {
        std::string routineURL;
        std::string pickedURL;
        bool replaces;
    } cases[] = {
        {"https://a.edu", "https://a.edu/courses", true},
        {"https://a.edu", "https://a.edu?term=fall", true},
        {"https://a.edu", "https://a.edu.other.example/", false},
        {"https://a.edu", "https://a.edu@other.example/", false},
        {"https://a.edu", "https://a.edu:8443/", false},
        {"https://a.edu:80", "https://a.edu:8080/", false},
        {"https://a.edu:8443", "https://a.edu:8443/x", true},
        {"https://a.edu/x", "https://a.edu/x y", false}, // no URL: not the same host
    };
    for (const auto& c : cases) {
        const Routine r = slotRoutine(mondaySlot, {page(c.routineURL)});
        const auto result = PickUp::items(r, {pastEpisode(firstMonday0930, {page(c.pickedURL)})}, calendar);
        // When there is no replacement, the routine's page stays first and the picked page follows
        // it.
        const std::vector<Item> expected = c.replaces
                                               ? std::vector<Item>{page(c.pickedURL)}
                                               : std::vector<Item>{page(c.routineURL), page(c.pickedURL)};
        EXPECT_EQ(result, expected) << c.routineURL << " / " << c.pickedURL;
    }
}

TEST(PickUpItems, WithoutALastTimeTheRoutineIsUnchanged) {
    const Routine r =
        slotRoutine(ContextKey::made("M1"), {app("com.apple.Safari"), page("https://uni.example/")});
    // A made routine with no event cue has no last time, and an empty history has none either, so
    // items returns the routine's own list unchanged.
    EXPECT_EQ(PickUp::items(r, {pastEpisode(firstMonday0930, {document("/a")})}, calendar), r.items);
    EXPECT_EQ(PickUp::items(slotRoutine(mondaySlot, r.items), {}, calendar), r.items);
}

} // namespace
} // namespace ostrel
