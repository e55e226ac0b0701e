/*
 * Tests how ContextKey::candidates turns a context, an instant in milliseconds, a history of past
 * episodes and a calendar into an ordered list of keys. It gives an event key for each recurring
 * event in order, then the first event title already known from history, then a slot key last. A
 * slot key holds the local weekday, the half-hour of the local day and a place, and its id parses
 * back to an equal key. ContextKey::of gives one episode's key against a list or a History of
 * episodes.
 */
#include "core/learning/ContextKey.hpp"
#include "support/Berlin.hpp"
#include "support/Milliseconds.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace ostrel {

// Declared in the key's namespace, so googletest finds it by argument lookup and prints keys in
// failure messages.
void PrintTo(const ContextKey& key, std::ostream* out);

namespace {

// Berlin is UTC+1 on this date, so the instant is 09:30 local time. That is Monday, weekday 2, and
// half-hour 9 * 2 + 1 = 19.
constexpr std::int64_t monday0930InMarch = 1709541000000; // 2024-03-04 08:30 UTC
using test::berlin;
using test::day;
using test::minute;

CalendarEvent classEvent(std::string key, bool recurring, std::string title) {
    return {std::move(key), 0, recurring, std::move(title), 0, 0, std::nullopt, "School", {}};
}

Episode wakeEpisode(std::int64_t ts, Context context = {}) {
    return {Trigger{ts, Trigger::Kind::wake}, ts, ts + 10 * minute, std::move(context), {}};
}

LocationPayload locationAt(double latitude, double longitude) {
    return {latitude, longitude, 10};
}

std::vector<std::string> ids(const std::vector<ContextKey>& keys) {
    std::vector<std::string> result;
    for (const ContextKey& key : keys) {
        result.push_back(key.id());
    }
    return result;
}

TEST(ContextKeyCandidates, MondayHalfPastNineWithNothingElseIsTheSlotAlone) {
    // In New York the instant is 03:30, five hours behind UTC before daylight saving starts, so
    // the half-hour is 3 * 2 + 1 = 7.
    const auto keys = ContextKey::candidates({}, monday0930InMarch, {}, berlin());
    ASSERT_EQ(ids(keys), std::vector<std::string>{"slot:2:19:unknown"});
    EXPECT_EQ(ContextKey::fromId(keys[0].id()), keys[0]);
    // The same instant is a Monday early morning in New York.
    EXPECT_EQ(ids(ContextKey::candidates({}, monday0930InMarch, {}, Calendar("America/New_York", "en_US"))),
              std::vector<std::string>{"slot:2:7:unknown"});
}

TEST(ContextKeyCandidates, HalfHoursOfTheLocalDay) {
    const struct {
        int hour, minute;
        std::int64_t halfHour;
    } cases[] = {{0, 0, 0}, {0, 29, 0}, {0, 30, 1}, {9, 29, 18}, {9, 30, 19}, {23, 59, 47}};
    for (const auto& c : cases) {
        // date gives seconds, which are scaled to milliseconds. The half-hour is twice the hour,
        // plus one from minute 30 on, so 23:59 gives 47.
        const auto instant = static_cast<std::int64_t>(berlin().date(2024, 3, 4, c.hour, c.minute) * 1000);
        const auto keys = ContextKey::candidates({}, instant, {}, berlin());
        EXPECT_EQ(keys.back(), ContextKey::slot(2, c.halfHour, "unknown")) << c.hour << ":" << c.minute;
    }
    // Sunday is 1 and Saturday 7, whatever the locale's first weekday.
    const auto sunday = static_cast<std::int64_t>(berlin().date(2024, 3, 3, 12) * 1000);
    const auto saturday = static_cast<std::int64_t>(berlin().date(2024, 3, 9, 12) * 1000);
    EXPECT_EQ(ContextKey::candidates({}, sunday, {}, berlin()).back(), ContextKey::slot(1, 24, "unknown"));
    EXPECT_EQ(ContextKey::candidates({}, saturday, {}, berlin()).back(), ContextKey::slot(7, 24, "unknown"));
}

TEST(ContextKeyCandidates, EventsThenTheFirstKnownTitleThenTheSlot) {
    const std::vector<Episode> past = {
        wakeEpisode(monday0930InMarch - 7 * day,
                    {{classEvent("x", false, "Office Hours 3"), classEvent("y", false, "Lab 2")}}),
    };
    const ContextKey::History history(past);

    Context now;
    now.events = {classEvent("s1", true, "Algebra"),       classEvent("new", false, "Never seen"),
                  classEvent("x2", false, "office hours"), classEvent("s2", true, "Physics"),
                  classEvent("y2", false, "Lab 5"),        classEvent("s1", true, "Algebra")};
    // Recurring events give event keys in order, repeats included. Office hours matches the past
    // Office Hours 3 after normalising and is the only title key, although Lab 5 also matches the
    // past Lab 2.
    EXPECT_EQ(ids(ContextKey::candidates(now, monday0930InMarch, history, berlin())),
              (std::vector<std::string>{"event:s1", "event:s2", "event:s1", "title:office hours",
                                        "slot:2:19:unknown"}));
}

TEST(ContextKeyCandidates, ATitleSeenOnlyAtThisMomentIsNotKnown) {
    Context context;
    context.events = {classEvent("e", false, "Study group")};
    const std::vector<Episode> sameMoment = {wakeEpisode(monday0930InMarch, context),
                                             wakeEpisode(monday0930InMarch, context)};
    // Past episodes at the very same instant do not make a title known, even two of them.
    EXPECT_EQ(
        ids(ContextKey::candidates(context, monday0930InMarch, ContextKey::History(sameMoment), berlin())),
        std::vector<std::string>{"slot:2:19:unknown"});
    EXPECT_EQ(ContextKey::of(sameMoment[0], sameMoment, berlin()), ContextKey::slot(2, 19, "unknown"));

    const std::vector<Episode> twice = {wakeEpisode(monday0930InMarch, context),
                                        wakeEpisode(monday0930InMarch + day, context)};
    // With a second episode a day later, each episode sees the other's title and takes the
    // lower-cased title key.
    EXPECT_EQ(ContextKey::of(twice[0], twice, berlin()), ContextKey::title("study group"));
    EXPECT_EQ(ContextKey::of(twice[1], ContextKey::History(twice), berlin()),
              ContextKey::title("study group"));
}

TEST(ContextKeyCandidates, TitlesThatNormaliseToNothingGiveNoKey) {
    Context context;
    context.events = {classEvent("a", false, "2024"), classEvent("b", false, "12/3"),
                      classEvent("c", false, "Review 2")};
    const std::vector<Episode> past = {wakeEpisode(monday0930InMarch - day, context)};
    const ContextKey::History history(past);
    // Titles such as 2024 and 12/3 normalise to the empty string, which the history keeps but
    // never turns into a key. Review 2 drops its number and gives title:review.
    EXPECT_EQ(history.titles.count(""), 1u); // remembered, but never a key
    EXPECT_EQ(ids(ContextKey::candidates(context, monday0930InMarch, history, berlin())),
              (std::vector<std::string>{"title:review", "slot:2:19:unknown"}));

    context.events.pop_back();
    EXPECT_EQ(ids(ContextKey::candidates(context, monday0930InMarch, history, berlin())),
              std::vector<std::string>{"slot:2:19:unknown"});
}

// Case, extra spaces and numeric words drop out, so both titles normalise to linear algebra
// review.
TEST(ContextKeyCandidates, TitlesMeetWhenTheyNormaliseAlike) {
    Context before;
    before.events = {classEvent("a", false, "Linear Algebra 2 Review")};
    Context now;
    now.events = {classEvent("b", false, "LINEAR  algebra review 3")};
    const ContextKey::History history(std::vector<Episode>{wakeEpisode(monday0930InMarch - day, before)});
    EXPECT_EQ(ContextKey::candidates(now, monday0930InMarch, history, berlin()).front(),
              ContextKey::title("linear algebra review"));
}

TEST(ContextKeyCandidates, SlotPlaceIsTheNamedAnchorElseTheNetworkElseUnknown) {
    Context home;
    home.location = locationAt(48.8566, 2.3522);
    // Home becomes a named anchor only after two past visits; one visit is not enough.
    const std::vector<Episode> twiceHome = {wakeEpisode(monday0930InMarch - 2 * day, home),
                                            wakeEpisode(monday0930InMarch - day, home)};
    const std::vector<Episode> onceHome = {wakeEpisode(monday0930InMarch - day, home)};

    const struct {
        const char* name;
        std::optional<LocationPayload> location;
        std::optional<std::string> network;
        const std::vector<Episode>* past;
        std::string place;
    } cases[] = {
        {"named anchor beats network", locationAt(48.8567, 2.3523), "0123456789abcdef", &twiceHome,
         "place:48.8566,2.3522"},
        {"anchor seen once", locationAt(48.8566, 2.3522), "0123456789abcdef", &onceHome,
         "wifi:0123456789abcdef"},
        {"far from every anchor", locationAt(52.52, 13.405), "0123456789abcdef", &twiceHome,
         "wifi:0123456789abcdef"},
        {"network only", std::nullopt, "0123456789abcdef", &twiceHome, "wifi:0123456789abcdef"},
        {"location only, unnamed", locationAt(52.52, 13.405), std::nullopt, &twiceHome, "unknown"},
        {"nothing", std::nullopt, std::nullopt, &twiceHome, "unknown"},
    };
    for (const auto& c : cases) {
        Context context;
        context.location = c.location;
        context.network = c.network;
        const auto keys =
            ContextKey::candidates(context, monday0930InMarch, ContextKey::History(*c.past), berlin());
        ASSERT_EQ(keys.size(), 1u) << c.name;
        // Near an anchor, the place takes the anchor's own coordinates, so 48.8567,2.3523 gives
        // place:48.8566,2.3522. Otherwise it uses the network id, else unknown.
        EXPECT_EQ(keys[0], ContextKey::slot(2, 19, c.place)) << c.name;
        EXPECT_EQ(ContextKey::fromId(keys[0].id()), keys[0]) << c.name;
    }
}

} // namespace
} // namespace ostrel
