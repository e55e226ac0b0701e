// Four weeks of a 30-course timetable read through Evolution Data Server (Debian's registry and
// calendar factory on a private bus, as the tests run them) beside libical alone expanding the same
// iCalendar text. The gap is what the bus round trips, the factory's query and the client's
// copies cost on top of the expansion every reader does. Files live under TMPDIR.
//
// The timetable: 30 courses of a 15-week semester in Berlin, each a weekly series of 90 minutes on
// two weekdays with a description, a room, a link and two EXDATE holidays; every fifth has one
// occurrence moved on its own (RECURRENCE-ID) and every tenth is held in New York's zone. The
// text is made once, the same every run.

#include "EdsWorld.hpp"
#include "Timing.hpp"
#include "platform/linux/eds/EdsEventStore.hpp"
#include "platform/linux/eds/IcalOccurrences.hpp"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

namespace {

using namespace ostrel;

constexpr int courses = 30;
constexpr const char* zone = "Europe/Berlin";
constexpr Date from = 1'791'756'000; // Monday 12 October 2026, midnight in Berlin
constexpr Date to = from + 28 * 86'400;
const char* const weekdays[] = {"MO", "TU", "WE", "TH", "FR"};

std::string timetable() {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Ostrel bench//Timetable//EN\r\n";
    for (int course = 0; course < courses; ++course) {
        const std::string uid = "course-" + std::to_string(course) + "@uni.example";
        const std::string tz = course % 10 == 9 ? "America/New_York" : zone;
        const int hour = 8 + (course % 5) * 2;
        char start[32];
        char end[32];
        std::snprintf(start, sizeof start, "20261005T%02d1500", hour);
        std::snprintf(end, sizeof end, "20261005T%02d4500", hour + 1);
        text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260901T120000Z\r\nSUMMARY:Course " +
                std::to_string(course) + "\r\nLOCATION:Hall " + std::to_string(course % 7) +
                "\r\nDESCRIPTION:Slides at https://moodle.uni.example/course/" + std::to_string(course) +
                "\r\nURL:https://moodle.uni.example/course/" + std::to_string(course) + "\r\nDTSTART;TZID=" + tz + ":" +
                start + "\r\nDTEND;TZID=" + tz + ":" + end + "\r\nRRULE:FREQ=WEEKLY;COUNT=30;BYDAY=" +
                weekdays[course % 5] + "," + weekdays[(course + 2) % 5] + "\r\nEXDATE;TZID=" + tz + ":20261026T" +
                std::string(start + 9) + "\r\nEXDATE;TZID=" + tz + ":20261102T" + std::string(start + 9) +
                "\r\nEND:VEVENT\r\n";
        if (course % 5 == 0) {
            // The 19 October lecture moved to the afternoon.
            text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260901T120000Z\r\nRECURRENCE-ID;TZID=" + tz +
                    ":20261019T" + std::string(start + 9) + "\r\nSUMMARY:Course " + std::to_string(course) +
                    " (moved)\r\nDTSTART;TZID=" + tz + ":20261019T161500\r\nDTEND;TZID=" + tz +
                    ":20261019T174500\r\nEND:VEVENT\r\n";
        }
    }
    return text + "END:VCALENDAR\r\n";
}

const std::string& timetableText() {
    static const std::string text = timetable();
    return text;
}

// The private EDS with the timetable, started on first use and stopped at exit.
struct Eds {
    Eds() : world(timetableText()) {
        world.SetUp();
        store = std::make_unique<EdsEventStore>(zone);
        store->waitForFirstAnswer(std::chrono::seconds(30));
    }
    ~Eds() {
        store.reset();
        world.TearDown();
    }
    test::EdsWorld world;
    std::unique_ptr<EdsEventStore> store;
};

Eds& eds() {
    static Eds running;
    return running;
}

void BM_ThroughEds(benchmark::State& state) {
    EdsEventStore& store = *eds().store;
    std::size_t read = 0;
    bench::timed(state, "eds", [&] {
        read = store.events(from, to, std::string("Timetable")).size();
        benchmark::DoNotOptimize(read);
    });
    state.counters["occurrences"] = static_cast<double>(read);
}
BENCHMARK(BM_ThroughEds)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibicalAlone(benchmark::State& state) {
    std::size_t read = 0;
    bench::timed(state, "libical", [&] {
        read = IcalOccurrences::fromText(timetableText(), {"timetable", "Timetable", {}}, zone, from, to).size();
        benchmark::DoNotOptimize(read);
    });
    state.counters["occurrences"] = static_cast<double>(read);
}
BENCHMARK(BM_LibicalAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// A rule repeating every minute since 1970, expanded for one hour and for one week (cut at the
// cap): what it costs does not grow with the decades before the range.
void BM_EveryMinuteSince1970(benchmark::State& state) {
    const std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:every-minute@uni.example\r\n"
                             "SUMMARY:Every minute\r\nDTSTART:19700101T000000Z\r\nDTEND:19700101T000030Z\r\n"
                             "RRULE:FREQ=MINUTELY\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const Date length = state.range(0) * 3'600;
    std::size_t read = 0;
    for (auto _ : state) {
        read = IcalOccurrences::fromText(text, {"endless", "Endless", {}}, zone, from, from + length).size();
        benchmark::DoNotOptimize(read);
    }
    state.counters["occurrences"] = static_cast<double>(read);
}
BENCHMARK(BM_EveryMinuteSince1970)->Arg(1)->Arg(168)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!test::EdsWorld::installed()) {
        std::printf("Evolution Data Server is not installed: nothing to measure\n");
        return 0;
    }
    QCoreApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv, [] {
        bench::printRatio("four weeks of a 30-course timetable through EDS over libical alone", "eds", "libical");
    });
}
