/*
 * Tests EdsEventStore against the Evolution Data Server that EdsWorld runs on a private bus.
 * Before each test, SetUp makes a fresh store and waits first for the bus to answer, then for
 * every enabled calendar to be open, so reads see the whole set. The tests check availability and
 * access, reading the timetable over four weeks with the unknown-zone warning logged once, and the
 * listed calendars with their kind. They also check that changes made by a separate libecal client
 * (ScratchCalendar) reach the store as notices, merged per burst, and stop once the subscription
 * is cancelled.
 */
#include "platform/linux/eds/EdsEventStore.hpp"

#include "EdsWorld.hpp"
#include "platform/Clock.hpp"
#include "platform/ThreadExecutor.hpp"
#include "support/LogCapture.hpp"
#include "support/PrivateBus.hpp"
#include "support/TimetableFixture.hpp"
#include "support/WaitUntil.hpp"

#include <libecal/libecal.h>

#include <atomic>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::EdsWorld;

class EdsEventStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // EdsWorld::current() is null when the global environment was never added or has not
        // finished its SetUp.
        if (EdsWorld::current() == nullptr) {
            GTEST_SKIP() << "Evolution Data Server is not installed";
        }
        store = std::make_unique<EdsEventStore>(test::timetableZone);
        ASSERT_TRUE(store->waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs)));
        // waitUntilOpen compares the store's calendar count with the number EdsWorld has enabled,
        // so this fails if a calendar is still opening.
        ASSERT_TRUE(EdsWorld::current()->waitUntilOpen(*store));
    }

    // Each record becomes "title@start", with a missing title as "" and the start in the units of
    // test::utc; every record must carry a start, since it is dereferenced.
    std::vector<std::string> titles(const std::vector<EventRecord>& records) {
        std::vector<std::string> found;
        for (const EventRecord& record : records) {
            found.push_back(record.title.value_or("") + "@" + std::to_string(static_cast<long long>(*record.start)));
        }
        return found;
    }

    // The expected form of an entry; for example, at("tutorial-1", "2026-10-13T10:00:00Z") gives
    // "tutorial-1@" followed by that instant.
    static std::string at(const std::string& title, const std::string& start) {
        return title + "@" + std::to_string(static_cast<long long>(test::utc(start)));
    }

    std::unique_ptr<EdsEventStore> store;
};

TEST_F(EdsEventStoreTest, ReadsTheTimetableOverFourWeeksAsWrittenAndLogsTheUnknownZoneOnce) {
    EXPECT_EQ(store->availability(), Availability::yes("Evolution Data Server"));
    EXPECT_EQ(store->access(), CalendarAccess::fullAccess);
    bool granted = false;
    // The answer is checked on the next line, so the callback must run before requestFullAccess
    // returns.
    store->requestFullAccess([&](bool answer) { granted = answer; });
    EXPECT_TRUE(granted) << "answered at once once the registry answered";

    // The capture starts before both reads, so the count below covers reading the timetable
    // calendar alone and then all calendars.
    test::LogCapture logs;
    test::expectTimetable(store->events(test::timetableFrom(), test::timetableTo(), "Timetable"), "Timetable");
    // Every enabled calendar: the timetable alone holds events, the switched-off one is never read.
    const auto all = store->events(test::timetableFrom(), test::timetableTo());
    EXPECT_EQ(all.size(), test::timetableOccurrences().size());
    for (const EventRecord& record : all) {
        EXPECT_NE(record.title, "Hidden");
    }
    // Counts only "events" entries naming the zone, so two reads must still yield exactly one
    // warning.
    int warnings = 0;
    for (const LogEntry& entry : logs.entries()) {
        warnings += entry.category == "events" && entry.message.find("Mars/Olympus_Mons") != std::string::npos;
    }
    EXPECT_EQ(warnings, 1) << "once for the calendar, however often it is read";
}

TEST_F(EdsEventStoreTest, ListsTheEnabledCalendarsWithTheirKind) {
    std::vector<std::string> listed;
    for (const auto& calendar : store->calendars()) {
        listed.push_back(calendar.title + " " + calendar.kind + (calendar.readOnly ? " read-only" : " writable"));
    }
    // Evolution's own "Personal" and birthdays calendars are always there, beside the two written
    // for the tests; the switched-off one is not listed.
    EXPECT_EQ(listed, (std::vector<std::string>{"Birthdays & Anniversaries contacts read-only", "Personal local writable", "Scratch local writable",
                                                "Timetable local writable"}));
}

// A client of the test's own on the scratch calendar: changes made through EDS, as another
// program (GNOME Calendar) would make them.
class ScratchCalendar {
public:
    // Connects synchronously to the source with uid "scratch" that EdsWorld::SetUp wrote, waiting
    // up to 30 seconds; on any failure client_ stays null and connected() is false.
    ScratchCalendar() {
        registry_ = e_source_registry_new_sync(nullptr, nullptr);
        ESource* source = registry_ != nullptr ? e_source_registry_ref_source(registry_, "scratch") : nullptr;
        if (source != nullptr) {
            client_ = E_CAL_CLIENT(e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, 30, nullptr, nullptr));
            // The reference returned by e_source_registry_ref_source belongs to the caller.
            g_object_unref(source);
        }
    }
    ~ScratchCalendar() {
        if (client_ != nullptr) {
            g_object_unref(client_);
        }
        if (registry_ != nullptr) {
            g_object_unref(registry_);
        }
    }
    // The destructor unrefs the raw pointers, so a copy would release them twice.
    ScratchCalendar(const ScratchCalendar&) = delete;
    ScratchCalendar& operator=(const ScratchCalendar&) = delete;

    bool connected() const { return client_ != nullptr; }

    // Only valid once connected() is true; start and end are iCalendar UTC times such as
    // 20261013T100000Z, and the uid doubles as the summary.
    bool add(const std::string& uid, const std::string& start, const std::string& end) {
        const std::string text = "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + uid + "\r\nDTSTART:" + start +
                                 "\r\nDTEND:" + end + "\r\nEND:VEVENT\r\n";
        ICalComponent* event = i_cal_component_new_from_string(text.c_str());
        gchar* made = nullptr;
        const bool ok = e_cal_client_create_object_sync(client_, event, E_CAL_OPERATION_FLAG_NONE, &made, nullptr, nullptr);
        // The uid the server reports for the new object is not needed and is freed at once.
        g_free(made);
        g_object_unref(event);
        return ok;
    }

    // E_CAL_OBJ_MOD_ALL removes every instance of the event.
    bool remove(const std::string& uid) {
        return e_cal_client_remove_object_sync(client_, uid.c_str(), nullptr, E_CAL_OBJ_MOD_ALL,
                                               E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr);
    }

private:
    // Both fields are owned references, null until the constructor succeeds.
    ESourceRegistry* registry_ = nullptr;
    ECalClient* client_ = nullptr;
};

TEST_F(EdsEventStoreTest, ABurstOfChangesThroughEdsArrivesAsOneNotice) {
    SystemClock clock;
    // Notices run on this executor's own thread, which is why the counter is atomic.
    ThreadExecutor executor("eds-test", clock);
    std::atomic<int> notices{0};
    Subscription subscription = store->subscribe(executor, [&] { ++notices; });
    ScratchCalendar scratch;
    ASSERT_TRUE(scratch.connected());

    ASSERT_TRUE(scratch.add("tutorial-1", "20261013T100000Z", "20261013T110000Z"));
    ASSERT_TRUE(scratch.add("tutorial-2", "20261014T100000Z", "20261014T110000Z"));
    ASSERT_TRUE(scratch.add("tutorial-3", "20261015T100000Z", "20261015T110000Z"));
    // Waits for the first notice only; the exact total is checked once the second burst has
    // arrived.
    ASSERT_TRUE(test::waitUntil([&] { return notices.load() >= 1; }));
    EXPECT_EQ(titles(store->events(test::timetableFrom(), test::timetableTo(), "Scratch")),
              (std::vector<std::string>{at("tutorial-1", "2026-10-13T10:00:00Z"), at("tutorial-2", "2026-10-14T10:00:00Z"),
                                        at("tutorial-3", "2026-10-15T10:00:00Z")}));

    // A later change is a notice of its own; the burst's came before it, so two in all.
    ASSERT_TRUE(scratch.remove("tutorial-1"));
    ASSERT_TRUE(scratch.remove("tutorial-2"));
    ASSERT_TRUE(scratch.remove("tutorial-3"));
    ASSERT_TRUE(test::waitUntil([&] { return notices.load() >= 2; }));
    // Two bursts of three changes each give exactly two notices, so each burst was merged into
    // one.
    EXPECT_EQ(notices.load(), 2);
    EXPECT_TRUE(store->events(test::timetableFrom(), test::timetableTo(), "Scratch").empty());

    subscription.cancel();
    ASSERT_TRUE(scratch.add("tutorial-4", "20261016T100000Z", "20261016T110000Z"));
    // Waiting until the store sees tutorial-4 ensures the change reached the store before the
    // count is checked.
    ASSERT_TRUE(test::waitUntil([&] { return store->events(test::timetableFrom(), test::timetableTo(), "Scratch").size() == 1; }));
    // Leaves Scratch empty again for the other tests.
    ASSERT_TRUE(scratch.remove("tutorial-4"));
    EXPECT_EQ(notices.load(), 2) << "none after the subscription went";
}

} // namespace
} // namespace ostrel
