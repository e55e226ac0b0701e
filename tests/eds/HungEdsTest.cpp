// The desktop's calendars when Evolution Data Server hangs: its registry or calendar factory
// stopped (holding its bus name, answering nothing), or a calendar whose rule repeats every minute
// since 1970. A read skips what does not answer in time and says why; the store goes at once.

#include "platform/linux/eds/EdsEventStore.hpp"
#include "platform/linux/eds/IcalOccurrences.hpp"

#include "EdsWorld.hpp"
#include "support/LogCapture.hpp"
#include "support/RawDatabase.hpp"
#include "support/RunProgram.hpp"
#include "support/StartedProgram.hpp"
#include "support/TimetableFixture.hpp"
#include "support/WaitUntil.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::EdsWorld;

// However the store is stuck, destroying it may take this long, and a read this much beyond
// its own bound.
constexpr std::chrono::seconds quitLimit{3};
constexpr std::chrono::seconds readSlack{3};

// Runs what on a thread of its own; whether it ended within limit (scaled). Joins it either way.
bool endsWithin(std::chrono::milliseconds limit, const std::function<void()>& what) {
    std::atomic<bool> ended{false};
    std::thread running([&] {
        what();
        ended = true;
    });
    const bool inTime = test::waitUntil([&] { return ended.load(); }, limit);
    running.join();
    return inTime;
}

// The titles of the calendars a read left out, in its order.
std::vector<std::string> skippedTitles(const EdsEventStore::Read& read) {
    std::vector<std::string> titles;
    for (const EdsEventStore::Skipped& skipped : read.skipped) {
        titles.push_back(skipped.title);
    }
    return titles;
}

bool logged(const test::LogCapture& logs, const std::string& part, const std::string& other) {
    for (const LogEntry& entry : logs.entries()) {
        if (entry.category == "events" && entry.message.find(part) != std::string::npos &&
            entry.message.find(other) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// This process's environment (the world's bus and home) for a program of ours, its leak check off
// as in CalendarCommandsTest, for a leak of GIO's that is not ours.
std::vector<std::string> programEnvironment(const std::vector<std::string>& more = {}) {
    const char* options = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string(*variable).rfind("ASAN_OPTIONS=", 0) != 0) {
            environment.emplace_back(*variable);
        }
    }
    environment.push_back(std::string("ASAN_OPTIONS=") + (options != nullptr ? options : "") + ":detect_leaks=0");
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
}

class HungEdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = EdsWorld::current();
        if (world == nullptr) {
            GTEST_SKIP() << "Evolution Data Server is not installed";
        }
    }

    EdsWorld* world = nullptr;
};

// A registry or factory that stops answering before the store is made, or once it has answered:
// the store goes within a moment, whatever it was waiting for; a read while the factory hangs
// skips every calendar, naming each and why, within its bound.
TEST_F(HungEdsTest, TheStoreGoesAtOnceAndReadsSkipWhatDoesNotAnswer) {
    struct Case {
        const char* name;
        EdsWorld::Service service;
        bool afterAnswer;
    };
    const Case cases[] = {
        {"factory stopped while the store reads", EdsWorld::Service::factory, true},
        {"factory stopped before the store is made", EdsWorld::Service::factory, false},
        {"registry stopped before the store is made", EdsWorld::Service::registry, false},
        {"registry stopped once the store answered", EdsWorld::Service::registry, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<EdsEventStore> store;
        std::optional<EdsWorld::Paused> paused;
        if (!c.afterAnswer) {
            paused.emplace(*world, c.service);
        }
        store = std::make_unique<EdsEventStore>(test::timetableZone);
        if (c.afterAnswer) {
            ASSERT_TRUE(store->waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs)));
            // The factory's read below expects every calendar; the registry's case reads none, and
            // a factory paused in an earlier case may leave a calendar unwatched.
            if (c.service == EdsWorld::Service::factory) {
                ASSERT_TRUE(world->waitUntilOpen(*store));
            }
            paused.emplace(*world, c.service);
        }
        if (c.afterAnswer && c.service == EdsWorld::Service::factory) {
            test::LogCapture logs;
            EdsEventStore::Read read;
            ASSERT_TRUE(endsWithin(EdsEventStore::longestRead + readSlack,
                                   [&] { read = store->read(test::timetableFrom(), test::timetableTo(), std::nullopt); }));
            EXPECT_TRUE(read.records.empty());
            // One after the other, by title: each has its own time, and none starts once the
            // read's has run out.
            ASSERT_EQ(skippedTitles(read), (std::vector<std::string>{"Birthdays & Anniversaries", "Personal", "Scratch",
                                                                     "Timetable"}));
            EXPECT_EQ(read.skipped.front().reason, "it did not answer within 15 s");
            EXPECT_EQ(read.skipped.back().reason, "the read's 10 s were used up before its turn");
            // The log names the calendar by its id and says what ran out of time, with the
            // private title redacted as every calendar line has it.
            EXPECT_TRUE(logged(logs, "<private> (birthdays)", "did not answer within 15 s"));
            EXPECT_TRUE(logged(logs, "<private> (timetable)", "used up before its turn"));

            // The class calendar has the first turn, and never loses it to the read's time; the
            // others' time starts after it.
            EdsEventStore::Read classesFirst;
            ASSERT_TRUE(endsWithin(EdsEventStore::calendarLimit + EdsEventStore::longestRead + readSlack, [&] {
                classesFirst = store->read(test::timetableFrom(), test::timetableTo(), std::nullopt, {"Timetable"});
            }));
            ASSERT_EQ(skippedTitles(classesFirst), (std::vector<std::string>{"Timetable", "Birthdays & Anniversaries",
                                                                             "Personal", "Scratch"}));
            EXPECT_EQ(classesFirst.skipped.front().reason, "it did not answer within 15 s");
            EXPECT_EQ(classesFirst.skipped[1].reason, "it did not answer within 15 s")
                << "the calendar after the class calendar was asked, not cut for the class calendar's time";

            // A quit ends a read under way at once: every calendar not read yet is left out.
            EdsEventStore::Read stopped;
            std::thread reading([&] { stopped = store->read(test::timetableFrom(), test::timetableTo(), std::nullopt); });
            EXPECT_TRUE(endsWithin(quitLimit, [&] {
                store->stopReading();
                reading.join();
            }));
            EXPECT_TRUE(stopped.records.empty());
            ASSERT_FALSE(stopped.skipped.empty());
            EXPECT_EQ(stopped.skipped.back().reason, "the calendars are being closed");
        }
        EXPECT_TRUE(endsWithin(quitLimit, [&] { store.reset(); }));
        paused.reset();
    }
    // And once they answer again, a new store reads as before.
    EdsEventStore store(test::timetableZone);
    ASSERT_TRUE(store.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs)));
    ASSERT_TRUE(world->waitUntilOpen(store));
    EXPECT_EQ(store.events(test::timetableFrom(), test::timetableTo()).size(), test::timetableOccurrences().size());
}

// A calendar with a rule that repeats every minute since 1970 and one ordinary class, beside the
// timetable.
class EndlessCalendar {
public:
    explicit EndlessCalendar(EdsWorld& world) : world_(world) {
        world_.addCalendar("endless", "Endless",
                           "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:every-minute@uni.example\r\n"
                           "SUMMARY:Every minute\r\nDTSTART:19700101T000000Z\r\nDTEND:19700101T000030Z\r\n"
                           "RRULE:FREQ=MINUTELY\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:club@uni.example\r\n"
                           "SUMMARY:Astronomy club\r\nDTSTART:20261014T170000Z\r\nDTEND:20261014T180000Z\r\n"
                           "END:VEVENT\r\nEND:VCALENDAR\r\n");
    }
    ~EndlessCalendar() { world_.removeCalendar("endless"); }
    EndlessCalendar(const EndlessCalendar&) = delete;
    EndlessCalendar& operator=(const EndlessCalendar&) = delete;

private:
    EdsWorld& world_;
};

// The factory would take minutes over such a rule if asked for the range's occurrences: it is asked
// for the series itself, which is left out alone (more occurrences than the cap), named in the log;
// the calendar's ordinary class and the other calendars are read in full, and the store still goes
// at once. So does the developer tool.
TEST_F(HungEdsTest, ASeriesThatRepeatsEveryMinuteSince1970IsLeftOutAndItsCalendarRead) {
    EndlessCalendar endless(*world);
    auto store = std::make_unique<EdsEventStore>(test::timetableZone);
    ASSERT_TRUE(store->waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs)));
    // A calendar still being opened is left out too, saying so: the read starts once all are open.
    ASSERT_TRUE(world->waitUntilOpen(*store));
    test::LogCapture logs(true);
    EdsEventStore::Read read;
    ASSERT_TRUE(endsWithin(EdsEventStore::longestRead + readSlack,
                           [&] { read = store->read(test::timetableFrom(), test::timetableTo(), std::nullopt, {"Timetable"}); }));
    EXPECT_EQ(read.records.size(), test::timetableOccurrences().size() + 1);
    // Expanding a minute's rule over four weeks takes a loaded machine some seconds: the empty
    // calendars after it may be left out for the next read, never the timetable or Endless.
    for (const std::string& title : skippedTitles(read)) {
        EXPECT_TRUE(title == "Personal" || title == "Scratch") << title;
    }
    EXPECT_EQ(std::ranges::count(read.records, std::optional<std::string>("Astronomy club"), &EventRecord::title), 1);
    EXPECT_TRUE(logged(logs, "series every-minute@uni.example of the calendar Endless (endless)",
                       "more than 5000 occurrences"));
    EXPECT_TRUE(endsWithin(quitLimit, [&] { store.reset(); }));

    test::StartedProgram tool(OSTREL_DEV_PATH, {"events", "--from", "2026-10-12", "--to", "2026-11-09", "--calendar",
                                                "Endless", "--tz", test::timetableZone},
                              programEnvironment(), std::string());
    const auto result = tool.finish(EdsEventStore::longestRead + std::chrono::seconds(20));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Astronomy club"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Every minute"), std::string::npos) << result.out;
    EXPECT_TRUE(result.err.ends_with("1 converted, 0 converted to nothing\n")) << result.err;
}

// A rule repeating every minute from the start of the week read: the factory answers at once, and
// the series, with more occurrences than the cap, is left out and named in the log.
TEST_F(HungEdsTest, ASeriesWithMoreOccurrencesThanTheCapIsLeftOutAndSaysSo) {
    world->addCalendar("every-minute", "Every minute",
                       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:drill@uni.example\r\nSUMMARY:Drill\r\n"
                       "DTSTART:20261012T000000Z\r\nDTEND:20261012T000030Z\r\nRRULE:FREQ=MINUTELY\r\nEND:VEVENT\r\n"
                       "END:VCALENDAR\r\n");
    struct Removed {
        EdsWorld& world;
        ~Removed() { world.removeCalendar("every-minute"); }
    } removed{*world};
    EdsEventStore store(test::timetableZone);
    ASSERT_TRUE(store.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs)));
    ASSERT_TRUE(world->waitUntilOpen(store));
    test::LogCapture logs;
    const Date from = test::utc("2026-10-12T00:00:00Z");
    const EdsEventStore::Read read = store.read(from, from + 7 * 86'400, std::string("Every minute"));
    EXPECT_TRUE(read.skipped.empty()) << read.skipped.front().reason;
    EXPECT_TRUE(read.records.empty());
    EXPECT_TRUE(logged(logs, "<private> of the calendar <private> (every-minute)", "more than 5000 occurrences"));
}

// The application itself, started on the world's bus and home: once it has started, the factory
// hangs, and a SIGTERM still ends it within moments, not the bus's 25 s per calendar.
TEST_F(HungEdsTest, TheApplicationQuitsAtOnceWhileTheFactoryHangs) {
    const std::filesystem::path database = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Quev/quev.sqlite";
    std::filesystem::remove(database);
    test::StartedProgram ostrel(OSTREL_PATH, {}, programEnvironment({"QT_QPA_PLATFORM=offscreen"}), std::string());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            try {
                return std::filesystem::exists(database) &&
                       test::RawDatabase(database).scalar("SELECT count(*) FROM observations WHERE signal = 'quev.start'") == "1";
            } catch (const std::exception&) {
                return false; // being made
            }
        },
        std::chrono::seconds(60)))
        << ostrel.finish(std::chrono::seconds(1)).err;
    const EdsWorld::Paused paused(*world, EdsWorld::Service::factory);
    ostrel.signal(SIGTERM);
    EXPECT_TRUE(test::waitUntil([&] { return ostrel.hasExited(); }, std::chrono::seconds(6)));
    const auto result = ostrel.finish(std::chrono::seconds(60));
    EXPECT_EQ(result.status, 0) << result.err;
}

} // namespace
} // namespace ostrel
