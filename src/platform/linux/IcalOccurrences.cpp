/*
 * Turns iCalendar VEVENT components into EventRecords for the occurrences that overlap a time
 * range. expand() groups components by UID into a master and its detached occurrences (those with
 * a RECURRENCE-ID), has libecal generate each one's instances through collect(), and keeps only
 * the instances that overlap the range. Master instances that start at a detached occurrence's
 * RECURRENCE-ID are dropped, so the moved copy replaces them. TZIDs go through zoneOf(), which
 * caches its answers and tries the resolve_ callback, then libical's built-in zones, then the
 * user's zone. fromText() parses a text and resolves TZIDs from that calendar's own VTIMEZONE
 * definitions.
 */
#include "platform/linux/IcalOccurrences.hpp"

#include <libecal/libecal.h>

#include <algorithm>
#include <stdexcept>

namespace ostrel {

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

std::string withoutMailto(const std::string& address) {
    const std::string lower = lowered(address);
    return lower.starts_with("mailto:") ? lower.substr(7) : lower;
}

// Null and empty strings both become nullopt, so the optional text fields of a record never hold
// "".
std::optional<std::string> present(const char* text) {
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    return std::string(text);
}

// Any participation state other than these four maps to unknown.
Participation participationOf(ICalParameterPartstat state) {
    switch (state) {
    case I_CAL_PARTSTAT_NEEDSACTION:
        return Participation::pending;
    case I_CAL_PARTSTAT_ACCEPTED:
        return Participation::accepted;
    case I_CAL_PARTSTAT_DECLINED:
        return Participation::declined;
    case I_CAL_PARTSTAT_TENTATIVE:
        return Participation::tentative;
    default:
        return Participation::unknown;
    }
}

EventStatus statusOf(ICalPropertyStatus status) {
    switch (status) {
    case I_CAL_STATUS_CONFIRMED:
        return EventStatus::confirmed;
    case I_CAL_STATUS_TENTATIVE:
        return EventStatus::tentative;
    case I_CAL_STATUS_CANCELLED:
        return EventStatus::cancelled;
    default:
        return EventStatus::none;
    }
}

bool hasProperty(ICalComponent* event, ICalPropertyKind kind) {
    return i_cal_component_count_properties(event, kind) > 0;
}

// One event's series, as the calendar keeps it: the rules' own component and the occurrences
// that were moved or changed on their own.
struct Series {
    // master stays null when only detached occurrences of a UID are given; then only those
    // occurrences are reported.
    ICalComponent* master = nullptr;
    std::vector<ICalComponent*> detached;
};

// Absolute times taken from time_t, plus whether the instance's start is a date-only value.
struct Instance {
    Date start = 0;
    Date end = 0;
    bool allDay = false;
};

// Passed through libecal as the generator's user data: it carries the zone for floating times and
// gathers the instances.
struct Collected {
    IcalOccurrences* self;
    ICalTimezone* userZone;
    std::vector<Instance> instances;
};

// Date-only values and floating times have no zone of their own, so they are read as wall time in
// fallback. An all-day start is therefore midnight in the user's zone: in a zone two hours ahead
// of UTC, it is 7200 seconds before UTC midnight.
Date secondsOf(ICalTime* time, ICalTimezone* fallback) {
    if (i_cal_time_is_date(time) || i_cal_time_get_timezone(time) == nullptr) {
        return static_cast<Date>(i_cal_time_as_timet_with_zone(time, fallback));
    }
    return static_cast<Date>(i_cal_time_as_timet_with_zone(time, i_cal_time_get_timezone(time)));
}

// Called once for each generated instance. Returning TRUE lets the generator continue. An instance
// is all-day when its start is date-only.
gboolean collect(ICalComponent*, ICalTime* start, ICalTime* end, gpointer data, GCancellable*, GError**) {
    auto* collected = static_cast<Collected*>(data);
    collected->instances.push_back(
        {secondsOf(start, collected->userZone), secondsOf(end, collected->userZone), i_cal_time_is_date(start) != 0});
    return TRUE;
}

} // namespace

// A zone name that libical's built-in zones do not know falls back to UTC. User addresses are
// normalised once here with withoutMailto.
IcalOccurrences::IcalOccurrences(Calendar calendar, const std::string& userZone, Resolve resolve)
    : calendar_(std::move(calendar)), resolve_(std::move(resolve)) {
    userZone_ = i_cal_timezone_get_builtin_timezone(userZone.c_str());
    if (userZone_ == nullptr) {
        userZone_ = i_cal_timezone_get_utc_timezone();
    }
    for (std::string& address : calendar_.userAddresses) {
        address = withoutMailto(address);
    }
}

// An empty address never matches, even against an empty user address. Both sides are normalised,
// so raw address lists work as well as the normalised ones the constructor keeps.
bool IcalOccurrences::isUserAddress(const std::string& address, const std::vector<std::string>& userAddresses) {
    const std::string wanted = withoutMailto(address);
    return !wanted.empty() && std::any_of(userAddresses.begin(), userAddresses.end(),
                                          [&](const std::string& own) { return withoutMailto(own) == wanted; });
}

// Adapts zoneOf to the resolver signature libecal expects. expand() passes this object as the
// resolver's data.
ICalTimezone* IcalOccurrences::resolveThunk(const char* tzid, void* self, GCancellable*, GError**) {
    return static_cast<IcalOccurrences*>(self)->zoneOf(tzid);
}

// Each TZID is resolved once per object, because misses are cached as the user's zone too, and
// each unknown name is recorded once in unresolved_. The lookup order is the caller's resolver
// first, then libical's built-in zones by TZID, then by location name.
ICalTimezone* IcalOccurrences::zoneOf(const char* tzid) {
    if (tzid == nullptr || *tzid == '\0') {
        return userZone_;
    }
    if (const auto known = zones_.find(tzid); known != zones_.end()) {
        return known->second;
    }
    ICalTimezone* zone = resolve_ ? resolve_(tzid) : nullptr;
    if (zone == nullptr) {
        zone = i_cal_timezone_get_builtin_timezone_from_tzid(tzid);
    }
    if (zone == nullptr) {
        zone = i_cal_timezone_get_builtin_timezone(tzid);
    }
    if (zone == nullptr) {
        // Read as floating: the wall time the event shows, in the user's zone.
        unresolved_.insert(tzid);
        zone = userZone_;
    }
    zones_.emplace(tzid, zone);
    return zone;
}

// kind is RECURRENCE-ID or DTSTART; any kind other than RECURRENCE-ID is read with the DTSTART
// getter. Returns nullopt when the property is missing or holds a null time. UTC values use UTC,
// dates use the user's zone, and other values use their TZID parameter's zone, or the user's zone
// when there is no TZID.
std::optional<Date> IcalOccurrences::timeOf(ICalComponent* event, int kind) {
    GObjectPtr<ICalProperty> property(i_cal_component_get_first_property(event, static_cast<ICalPropertyKind>(kind)));
    if (!property) {
        return std::nullopt;
    }
    GObjectPtr<ICalTime> time(kind == I_CAL_RECURRENCEID_PROPERTY ? i_cal_property_get_recurrenceid(property.get())
                                                                  : i_cal_property_get_dtstart(property.get()));
    if (!time || i_cal_time_is_null_time(time.get())) {
        return std::nullopt;
    }
    if (i_cal_time_is_date(time.get()) || i_cal_time_is_utc(time.get())) {
        return secondsOf(time.get(), i_cal_time_is_utc(time.get()) ? i_cal_timezone_get_utc_timezone() : userZone_);
    }
    GObjectPtr<ICalParameter> tzid(i_cal_property_get_first_parameter(property.get(), I_CAL_TZID_PARAMETER));
    ICalTimezone* zone = tzid ? zoneOf(i_cal_parameter_get_tzid(tzid.get())) : userZone_;
    return static_cast<Date>(i_cal_time_as_timet_with_zone(time.get(), zone));
}

// The identifier joins the calendar id and the UID: calendar "work" with UID "abc" gives
// "work/abc", and a missing UID gives "work/". Every occurrence of a series shares that
// identifier; the occurrence field tells them apart.
EventRecord IcalOccurrences::recordOf(ICalComponent* event, Date start, Date end, bool allDay) {
    EventRecord record;
    const std::optional<std::string> uid = present(i_cal_component_get_uid(event));
    record.identifier = calendar_.id + "/" + uid.value_or("");
    record.externalIdentifier = uid;
    record.title = present(i_cal_component_get_summary(event));
    record.start = start;
    record.end = end;
    record.allDay = allDay;
    record.status = statusOf(i_cal_component_get_status(event));
    // first/next walk the component's single internal property cursor, so nothing else may walk
    // ATTENDEE properties on this component while the loop runs.
    for (GObjectPtr<ICalProperty> attendee(i_cal_component_get_first_property(event, I_CAL_ATTENDEE_PROPERTY)); attendee;
         attendee.reset(i_cal_component_get_next_property(event, I_CAL_ATTENDEE_PROPERTY))) {
        const std::string address = present(i_cal_property_get_attendee(attendee.get())).value_or("");
        EventAttendee entry;
        TextPtr name(i_cal_property_get_parameter_as_string(attendee.get(), "CN"));
        // Without a non-empty CN, the name is the address, lowered and with mailto: removed.
        entry.name = name && *name != '\0' ? std::string(name.get()) : withoutMailto(address);
        entry.currentUser = isUserAddress(address, calendar_.userAddresses);
        GObjectPtr<ICalParameter> state(i_cal_property_get_first_parameter(attendee.get(), I_CAL_PARTSTAT_PARAMETER));
        entry.participation = state ? participationOf(i_cal_parameter_get_partstat(state.get())) : Participation::unknown;
        record.attendees.push_back(std::move(entry));
    }
    record.location = present(i_cal_component_get_location(event));
    record.notes = present(i_cal_component_get_description(event));
    if (GObjectPtr<ICalProperty> url(i_cal_component_get_first_property(event, I_CAL_URL_PROPERTY)); url) {
        record.url = present(i_cal_property_get_url(url.get()));
    }
    // An empty calendar title leaves calendarTitle unset.
    if (!calendar_.title.empty()) {
        record.calendarTitle = calendar_.title;
    }
    return record;
}

// The components are borrowed and must stay alive for the whole call. Components without a UID all
// fall under "" and share one series. When two masters share a key, the later one replaces the
// earlier.
std::vector<EventRecord> IcalOccurrences::expand(const std::vector<ICalComponent*>& events, Date from, Date to) {
    std::map<std::string, Series> series;
    for (ICalComponent* event : events) {
        const char* uid = i_cal_component_get_uid(event);
        Series& entry = series[uid != nullptr ? uid : ""];
        if (hasProperty(event, I_CAL_RECURRENCEID_PROPERTY)) {
            entry.detached.push_back(event);
        } else {
            entry.master = event;
        }
    }

    // Widened by a day either side: the generator may leave out an instance that only touches
    // the range's edge in another zone; the overlap is decided below, on absolute times.
    GObjectPtr<ICalTime> rangeStart(i_cal_time_new_from_timet_with_zone(static_cast<time_t>(from) - 86'400, 0,
                                                                         i_cal_timezone_get_utc_timezone()));
    GObjectPtr<ICalTime> rangeEnd(i_cal_time_new_from_timet_with_zone(static_cast<time_t>(to) + 86'400, 0,
                                                                       i_cal_timezone_get_utc_timezone()));
    // A component without DTSTART yields no instances, because the generator needs a start.
    const auto instancesOf = [&](ICalComponent* event) {
        Collected collected{this, userZone_, {}};
        if (!hasProperty(event, I_CAL_DTSTART_PROPERTY)) {
            return collected.instances;
        }
        e_cal_recur_generate_instances_sync(event, rangeStart.get(), rangeEnd.get(), collect, &collected,
                                            &IcalOccurrences::resolveThunk, this, userZone_, nullptr, nullptr);
        return collected.instances;
    };
    // Overlap with the half-open range [from, to). With from=100 and to=200: 199..250 counts,
    // 50..100 does not, and a zero-length 100..100 counts because its start lies in the range.
    const auto overlaps = [&](const Instance& instance) {
        return instance.start < to && (instance.end > from || (instance.end <= instance.start && instance.start >= from));
    };

    std::vector<EventRecord> records;
    for (const auto& [uid, entry] : series) {
        // Holds the original start (RECURRENCE-ID) of each detached occurrence, in absolute
        // seconds, so the master's instance in that slot can be left out.
        std::set<Date> moved;
        for (ICalComponent* detached : entry.detached) {
            const std::optional<Date> original = timeOf(detached, I_CAL_RECURRENCEID_PROPERTY);
            if (original) {
                moved.insert(*original);
            }
            for (const Instance& instance : instancesOf(detached)) {
                if (overlaps(instance)) {
                    EventRecord record = recordOf(detached, instance.start, instance.end, instance.allDay);
                    // The occurrence keeps its original slot in the series. Without a
                    // RECURRENCE-ID time, it falls back to the occurrence's own start.
                    record.occurrence = original.value_or(instance.start);
                    record.hasRecurrenceRules = true;
                    record.detached = true;
                    records.push_back(std::move(record));
                }
            }
        }
        if (entry.master == nullptr) {
            continue;
        }
        const bool recurring = hasProperty(entry.master, I_CAL_RRULE_PROPERTY) || hasProperty(entry.master, I_CAL_RDATE_PROPERTY);
        for (const Instance& instance : instancesOf(entry.master)) {
            // The match must be exact to the second. A master instance whose start differs from
            // the converted RECURRENCE-ID is reported alongside the detached copy.
            if (overlaps(instance) && !moved.contains(instance.start)) {
                EventRecord record = recordOf(entry.master, instance.start, instance.end, instance.allDay);
                record.occurrence = instance.start;
                record.hasRecurrenceRules = recurring;
                records.push_back(std::move(record));
            }
        }
    }
    // Sorted by start, then by identifier. The sort is stable, so fully equal records keep series
    // order, with detached occurrences ahead of their master's instances.
    std::stable_sort(records.begin(), records.end(), [](const EventRecord& a, const EventRecord& b) {
        return a.start != b.start ? a.start < b.start : a.identifier < b.identifier;
    });
    return records;
}

// Throws invalid_argument when the parse yields nothing or a root that is not a VCALENDAR.
std::vector<EventRecord> IcalOccurrences::fromText(const std::string& text, const Calendar& calendar,
                                                    const std::string& userZone, Date from, Date to) {
    GObjectPtr<ICalComponent> root(i_cal_parser_parse_string(text.c_str()));
    if (!root || i_cal_component_isa(root.get()) != I_CAL_VCALENDAR_COMPONENT) {
        throw std::invalid_argument("the text holds no VCALENDAR");
    }
    // zones outlives expand(), so the zone pointers cached by zoneOf stay valid while the records
    // are built.
    std::vector<GObjectPtr<ICalTimezone>> zones; // owned here while the events are read
    // The resolver looks up the calendar's own VTIMEZONE. Returning nullptr lets zoneOf try the
    // built-in zones.
    IcalOccurrences occurrences(calendar, userZone, [&](const char* tzid) -> ICalTimezone* {
        GObjectPtr<ICalTimezone> zone(i_cal_component_get_timezone(root.get(), tzid));
        ICalTimezone* found = zone.get();
        if (zone) {
            zones.push_back(std::move(zone));
        }
        return found;
    });
    // owned keeps an extra reference to each event, because event.reset in the loop drops the
    // loop's reference. This keeps the raw pointers in events valid through expand().
    std::vector<GObjectPtr<ICalComponent>> owned;
    std::vector<ICalComponent*> events;
    for (GObjectPtr<ICalComponent> event(i_cal_component_get_first_component(root.get(), I_CAL_VEVENT_COMPONENT)); event;
         event.reset(i_cal_component_get_next_component(root.get(), I_CAL_VEVENT_COMPONENT))) {
        events.push_back(event.get());
        owned.push_back(GObjectPtr<ICalComponent>(static_cast<ICalComponent*>(g_object_ref(event.get()))));
    }
    return occurrences.expand(events, from, to);
}

} // namespace ostrel
