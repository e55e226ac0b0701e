// The desktop's own calendars as the application reads them through Evolution Data Server: which
// calendars are enabled, and the occurrences of a range as the calendar source converts them.
#include "Commands.hpp"
#include "ModelJson.hpp"
#include "Options.hpp"
#include "app/signals/CalendarSignal.hpp"
#include "core/foundation/Json.hpp"
#include "platform/UserCalendar.hpp"
#include "platform/linux/eds/EdsEventStore.hpp"

#include <chrono>
#include <iostream>

namespace ostrel::dev {

namespace {

// Registry and calendar factory may have to be started by the bus first.
constexpr std::chrono::seconds firstAnswer{20};

std::string zoneOf(const Options& options) { return options.text("--tz").value_or(UserCalendar::zone()); }

// The store once it answered and opened its calendars; a desktop without EDS is a mistake of
// the command's, with the reason.
void expectAnswer(const Options& options, const EdsEventStore& store) {
    if (!store.waitForFirstAnswer(firstAnswer)) {
        throw options.error("Evolution Data Server did not answer in " + std::to_string(firstAnswer.count()) + " s");
    }
    const Availability availability = store.availability();
    if (!availability.available) {
        throw options.error("the desktop's calendars are not available: " + availability.reason);
    }
    // The store answers before a slow calendar opens, and a one-off command wants them all; one
    // still not open by then is left out (a read names it on stderr).
    store.waitUntilOpened(firstAnswer);
}

} // namespace

int calendarsCommand(const Arguments& arguments) {
    const Options options("calendars", arguments, {});
    if (!options.positional().empty()) {
        throw options.error("takes no arguments");
    }
    EdsEventStore store(UserCalendar::zone());
    expectAnswer(options, store);
    for (const EdsEventStore::CalendarInfo& calendar : store.calendars()) {
        const json::Value line{{"title", calendar.title}, {"kind", calendar.kind}, {"readOnly", calendar.readOnly}};
        std::cout << json::encode(line) << '\n';
    }
    return 0;
}

int eventsCommand(const Arguments& arguments) {
    const Options options("events", arguments, {"--from", "--to", "--calendar", "--tz"});
    if (!options.positional().empty()) {
        throw options.error("takes no arguments");
    }
    const std::string zone = zoneOf(options);
    const Calendar calendar(zone, "en_US");
    const auto from = options.moment("--from", calendar);
    const auto to = options.moment("--to", calendar);
    if (!from || !to) {
        throw options.error("expects --from DATE and --to DATE");
    }
    if (*to <= *from) {
        throw options.error("--to must come after --from");
    }
    EdsEventStore store(zone);
    expectAnswer(options, store);
    std::size_t nothing = 0;
    const auto read = store.read(static_cast<Date>(*from) / 1000, static_cast<Date>(*to) / 1000, options.text("--calendar"));
    const auto& records = read.records;
    for (const EventRecord& record : records) {
        if (const auto converted = CalendarSignal::calendarEvent(record)) {
            std::cout << json::encode(eventJSON(*converted)) << '\n';
        } else {
            ++nothing; // all day, cancelled, declined or without times
        }
    }
    for (const EdsEventStore::Skipped& skipped : read.skipped) {
        std::cerr << skipped.title << ": left out, " << skipped.reason << '\n';
    }
    std::cerr << (records.size() - nothing) << " converted, " << nothing << " converted to nothing\n";
    return 0;
}

} // namespace ostrel::dev
