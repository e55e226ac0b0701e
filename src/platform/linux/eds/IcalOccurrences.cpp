#include "platform/linux/eds/IcalOccurrences.hpp"

#include "platform/Logs.hpp"

#include <libecal/libecal.h>

#include <algorithm>
#include <cstdlib>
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

std::optional<std::string> present(const char* text) {
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    return std::string(text);
}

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
    ICalComponent* master = nullptr;
    std::vector<ICalComponent*> detached;
};

struct Instance {
    Date start = 0;
    Date end = 0;
    bool allDay = false;
};

bool overlaps(const Instance& instance, Date from, Date to) {
    return instance.start < to && (instance.end > from || (instance.end <= instance.start && instance.start >= from));
}

// What one series gives into the range, counted against what is left of its cap.
struct Collected {
    ICalTimezone* userZone;
    Date from;
    Date to;
    std::size_t* left;
    bool* cut;
    std::vector<Instance> instances;
};

bool sameWallClock(ICalTime* a, ICalTime* b) {
    return i_cal_time_get_year(a) == i_cal_time_get_year(b) && i_cal_time_get_month(a) == i_cal_time_get_month(b) &&
           i_cal_time_get_day(a) == i_cal_time_get_day(b) && i_cal_time_get_hour(a) == i_cal_time_get_hour(b) &&
           i_cal_time_get_minute(a) == i_cal_time_get_minute(b) && i_cal_time_get_second(a) == i_cal_time_get_second(b);
}

// The instant a wall-clock time of zone names. Where the zone's clocks go back and the time is
// shown twice, it is the first of the two (RFC 5545 3.3.5), which libical does not pick.
Date instantOf(ICalTime* time, ICalTimezone* zone) {
    const time_t read = i_cal_time_as_timet_with_zone(time, zone);
    if (i_cal_time_is_date(time) || zone == nullptr || zone == i_cal_timezone_get_utc_timezone()) {
        return static_cast<Date>(read);
    }
    time_t first = read;
    // Clocks go back by an hour almost everywhere, by half an hour on Lord Howe Island, by two
    // hours in a few zones' history.
    for (const time_t back : {1'800, 3'600, 7'200}) {
        GObjectPtr<ICalTime> shown(i_cal_time_new_from_timet_with_zone(read - back, 0, zone));
        if (shown && sameWallClock(shown.get(), time)) {
            first = std::min(first, read - back);
        }
    }
    return static_cast<Date>(first);
}

Date secondsOf(ICalTime* time, ICalTimezone* fallback) {
    if (i_cal_time_is_date(time) || i_cal_time_get_timezone(time) == nullptr) {
        return instantOf(time, fallback);
    }
    return instantOf(time, i_cal_time_get_timezone(time));
}

// Whether a zone the calendar gave can place times: a VTIMEZONE with at least one observance,
// each with its start and offsets within a day. One without is taken for UTC by libical, which
// moves every time by the zone's offset.
bool wellFormed(ICalTimezone* zone) {
    if (zone == i_cal_timezone_get_utc_timezone()) {
        return true;
    }
    GObjectPtr<ICalComponent> component(i_cal_timezone_get_component(zone));
    if (!component) {
        return false;
    }
    int observances = 0;
    for (const ICalComponentKind kind : {I_CAL_XSTANDARD_COMPONENT, I_CAL_XDAYLIGHT_COMPONENT}) {
        for (GObjectPtr<ICalComponent> part(i_cal_component_get_first_component(component.get(), kind)); part;
             part.reset(i_cal_component_get_next_component(component.get(), kind))) {
            GObjectPtr<ICalProperty> from(i_cal_component_get_first_property(part.get(), I_CAL_TZOFFSETFROM_PROPERTY));
            GObjectPtr<ICalProperty> to(i_cal_component_get_first_property(part.get(), I_CAL_TZOFFSETTO_PROPERTY));
            if (!from || !to || !hasProperty(part.get(), I_CAL_DTSTART_PROPERTY) ||
                std::abs(i_cal_property_get_tzoffsetfrom(from.get())) >= 86'400 ||
                std::abs(i_cal_property_get_tzoffsetto(to.get())) >= 86'400) {
                return false;
            }
            ++observances;
        }
    }
    return observances > 0;
}

gboolean collect(ICalComponent*, ICalTime* start, ICalTime* end, gpointer data, GCancellable*, GError**) {
    auto* collected = static_cast<Collected*>(data);
    const Instance instance{secondsOf(start, collected->userZone), secondsOf(end, collected->userZone),
                            i_cal_time_is_date(start) != 0};
    if (!overlaps(instance, collected->from, collected->to)) {
        return TRUE;
    }
    if (*collected->left == 0) {
        *collected->cut = true;
        return FALSE;
    }
    --*collected->left;
    collected->instances.push_back(instance);
    return TRUE;
}

// The wall-clock seconds from one time to another, zones left aside: how far a series' start moves
// when it is moved to a later occurrence, which its end must move as well.
time_t wallSeconds(ICalTime* time) {
    GObjectPtr<ICalTime> floating(i_cal_time_clone(time));
    i_cal_time_set_timezone(floating.get(), nullptr);
    return i_cal_time_as_timet(floating.get());
}

// The wall-clock length of one step of a rule that repeats at a fixed pace (every n seconds,
// minutes, hours, days or weeks), or 0 for monthly and yearly rules, whose steps differ in length
// and which walk few steps in any lifetime.
time_t stepSeconds(ICalRecurrence* rule) {
    const time_t interval = std::max<time_t>(i_cal_recurrence_get_interval(rule), 1);
    switch (i_cal_recurrence_get_freq(rule)) {
    case I_CAL_SECONDLY_RECURRENCE:
        return interval;
    case I_CAL_MINUTELY_RECURRENCE:
        return interval * 60;
    case I_CAL_HOURLY_RECURRENCE:
        return interval * 3'600;
    case I_CAL_DAILY_RECURRENCE:
        return interval * 86'400;
    case I_CAL_WEEKLY_RECURRENCE:
        return interval * 7 * 86'400;
    default:
        return 0;
    }
}

// Whether the rule has no BY part: then each of its steps is one occurrence, and a COUNT can be
// taken down by the steps skipped.
bool onePerStep(ICalRecurrence* rule) {
    using Part = gshort (*)(ICalRecurrence*, guint);
    for (Part part : {Part(i_cal_recurrence_get_by_second), Part(i_cal_recurrence_get_by_minute),
                      Part(i_cal_recurrence_get_by_hour), Part(i_cal_recurrence_get_by_day),
                      Part(i_cal_recurrence_get_by_month_day), Part(i_cal_recurrence_get_by_year_day),
                      Part(i_cal_recurrence_get_by_week_no), Part(i_cal_recurrence_get_by_month),
                      Part(i_cal_recurrence_get_by_set_pos)}) {
        if (part(rule, 0) != I_CAL_RECURRENCE_ARRAY_MAX) {
            return false;
        }
    }
    return true;
}

void shiftWallClock(ICalTime* time, time_t seconds) {
    i_cal_time_adjust(time, static_cast<gint>(seconds / 86'400), 0, 0, static_cast<gint>(seconds % 86'400));
}

} // namespace

IcalOccurrences::IcalOccurrences(Calendar calendar, const std::string& userZone, Resolve resolve, std::size_t cap)
    : calendar_(std::move(calendar)), resolve_(std::move(resolve)), cap_(cap) {
    userZone_ = i_cal_timezone_get_builtin_timezone(userZone.c_str());
    if (userZone_ == nullptr) {
        userZone_ = i_cal_timezone_get_utc_timezone();
    }
    for (std::string& address : calendar_.userAddresses) {
        address = withoutMailto(address);
    }
}

bool IcalOccurrences::isUserAddress(const std::string& address, const std::vector<std::string>& userAddresses) {
    const std::string wanted = withoutMailto(address);
    return !wanted.empty() && std::any_of(userAddresses.begin(), userAddresses.end(),
                                          [&](const std::string& own) { return withoutMailto(own) == wanted; });
}

ICalTimezone* IcalOccurrences::resolveThunk(const char* tzid, void* self, GCancellable*, GError**) {
    return static_cast<IcalOccurrences*>(self)->zoneOf(tzid);
}

ICalTimezone* IcalOccurrences::zoneOf(const char* tzid) {
    if (tzid == nullptr || *tzid == '\0') {
        return userZone_;
    }
    if (const auto known = zones_.find(tzid); known != zones_.end()) {
        return known->second;
    }
    ICalTimezone* zone = resolve_ ? resolve_(tzid) : nullptr;
    const bool malformed = zone != nullptr && !wellFormed(zone);
    if (malformed) {
        // The zone the TZID names where anybody knows it, else the calendar's, else the user's.
        malformed_.insert(tzid);
        zone = nullptr;
    }
    if (zone == nullptr) {
        zone = i_cal_timezone_get_builtin_timezone_from_tzid(tzid);
    }
    if (zone == nullptr) {
        zone = i_cal_timezone_get_builtin_timezone(tzid);
    }
    if (zone == nullptr && malformed && !calendar_.zone.empty()) {
        zone = i_cal_timezone_get_builtin_timezone(calendar_.zone.c_str());
    }
    if (zone == nullptr && malformed) {
        zone = userZone_;
    }
    if (malformed) {
        eventsLog().notice("The calendar %{private}s (%{public}s) gives a time zone %{public}s that cannot place times; "
                           "its times read in %{public}s",
                           calendar_.title.c_str(), calendar_.id.c_str(), tzid,
                           i_cal_timezone_get_location(zone) != nullptr ? i_cal_timezone_get_location(zone) : "UTC");
    }
    if (zone == nullptr) {
        // Read as floating: the wall time the event shows, in the user's zone.
        unresolved_.insert(tzid);
        zone = userZone_;
    }
    zones_.emplace(tzid, zone);
    return zone;
}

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
    return instantOf(time.get(), zone);
}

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
    for (GObjectPtr<ICalProperty> attendee(i_cal_component_get_first_property(event, I_CAL_ATTENDEE_PROPERTY)); attendee;
         attendee.reset(i_cal_component_get_next_property(event, I_CAL_ATTENDEE_PROPERTY))) {
        const std::string address = present(i_cal_property_get_attendee(attendee.get())).value_or("");
        EventAttendee entry;
        TextPtr name(i_cal_property_get_parameter_as_string(attendee.get(), "CN"));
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
    if (!calendar_.title.empty()) {
        record.calendarTitle = calendar_.title;
    }
    return record;
}

// A copy of a series whose rule would walk a long way before reaching the range, its start moved
// forward by whole steps of the rule to shortly before the range: the rule's time of day, weekday
// and pace all come from the start, so it places every later occurrence where it did. The moved
// start, itself an occurrence, lies before the range; a COUNT is taken down by the steps skipped
// where each step is one occurrence. Null when the series starts near enough, or when its start
// cannot move: several rules, an exception rule, a COUNT with BY parts (counted from the first
// occurrence) or a monthly or yearly rule.
GObjectPtr<ICalComponent> IcalOccurrences::startingNear(ICalComponent* master, Date from) {
    if (i_cal_component_count_properties(master, I_CAL_RRULE_PROPERTY) != 1 || hasProperty(master, I_CAL_EXRULE_PROPERTY)) {
        return {};
    }
    GObjectPtr<ICalProperty> ruleProperty(i_cal_component_get_first_property(master, I_CAL_RRULE_PROPERTY));
    GObjectPtr<ICalRecurrence> rule(i_cal_property_get_rrule(ruleProperty.get()));
    GObjectPtr<ICalProperty> startProperty(i_cal_component_get_first_property(master, I_CAL_DTSTART_PROPERTY));
    if (!rule || !startProperty || (i_cal_recurrence_get_count(rule.get()) != 0 && !onePerStep(rule.get()))) {
        return {};
    }
    const time_t step = stepSeconds(rule.get());
    GObjectPtr<ICalTime> start(i_cal_property_get_dtstart(startProperty.get()));
    if (step == 0 || !start || i_cal_time_is_null_time(start.get())) {
        return {};
    }
    Date length = 0;
    if (GObjectPtr<ICalProperty> endProperty(i_cal_component_get_first_property(master, I_CAL_DTEND_PROPERTY)); endProperty) {
        GObjectPtr<ICalTime> end(i_cal_property_get_dtend(endProperty.get()));
        length = end ? static_cast<Date>(wallSeconds(end.get()) - wallSeconds(start.get())) : 0;
    } else if (GObjectPtr<ICalProperty> duration(i_cal_component_get_first_property(master, I_CAL_DURATION_PROPERTY));
               duration) {
        GObjectPtr<ICalDuration> value(i_cal_property_get_duration(duration.get()));
        length = value ? static_cast<Date>(i_cal_duration_as_int(value.get())) : 0;
    }
    // The range's start less the event's length and two hours for daylight saving, read as a
    // wall-clock time in the start's own zone, as the rule counts: every occurrence that reaches
    // into the range starts after it.
    ICalTimezone* zone = userZone_;
    if (i_cal_time_is_utc(start.get())) {
        zone = i_cal_timezone_get_utc_timezone();
    } else if (GObjectPtr<ICalParameter> tzid(i_cal_property_get_first_parameter(startProperty.get(), I_CAL_TZID_PARAMETER));
               tzid) {
        zone = zoneOf(i_cal_parameter_get_tzid(tzid.get()));
    }
    const Date lead = from - 7'200 - std::max<Date>(length, 0);
    GObjectPtr<ICalTime> leadTime(i_cal_time_new_from_timet_with_zone(static_cast<time_t>(lead), 0, zone));
    const time_t steps = (wallSeconds(leadTime.get()) - wallSeconds(start.get())) / step;
    if (steps < 2) {
        return {};
    }
    const time_t shift = steps * step;
    GObjectPtr<ICalComponent> moved(i_cal_component_clone(master));
    if (const int count = i_cal_recurrence_get_count(rule.get()); count != 0) {
        // Past its end, the moved start alone is left, before the range.
        i_cal_recurrence_set_count(rule.get(), static_cast<gint>(std::max<time_t>(count - steps, 1)));
        GObjectPtr<ICalProperty> movedRule(i_cal_component_get_first_property(moved.get(), I_CAL_RRULE_PROPERTY));
        i_cal_property_set_rrule(movedRule.get(), rule.get());
    }
    GObjectPtr<ICalProperty> movedStart(i_cal_component_get_first_property(moved.get(), I_CAL_DTSTART_PROPERTY));
    shiftWallClock(start.get(), shift);
    i_cal_property_set_dtstart(movedStart.get(), start.get());
    if (GObjectPtr<ICalProperty> movedEnd(i_cal_component_get_first_property(moved.get(), I_CAL_DTEND_PROPERTY)); movedEnd) {
        GObjectPtr<ICalTime> end(i_cal_property_get_dtend(movedEnd.get()));
        shiftWallClock(end.get(), shift);
        i_cal_property_set_dtend(movedEnd.get(), end.get());
    }
    return moved;
}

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
    // the range's edge in another zone; the overlap is decided on absolute times.
    GObjectPtr<ICalTime> rangeStart(i_cal_time_new_from_timet_with_zone(static_cast<time_t>(from) - 86'400, 0,
                                                                         i_cal_timezone_get_utc_timezone()));
    GObjectPtr<ICalTime> rangeEnd(i_cal_time_new_from_timet_with_zone(static_cast<time_t>(to) + 86'400, 0,
                                                                       i_cal_timezone_get_utc_timezone()));
    leftOut_.clear();
    std::size_t left = cap_;
    bool cut = false;
    const auto instancesOf = [&](ICalComponent* event) {
        Collected collected{userZone_, from, to, &left, &cut, {}};
        if (!hasProperty(event, I_CAL_DTSTART_PROPERTY) || cut) {
            return collected.instances;
        }
        GObjectPtr<ICalComponent> near = startingNear(event, from);
        e_cal_recur_generate_instances_sync(near ? near.get() : event, rangeStart.get(), rangeEnd.get(), collect,
                                            &collected, &IcalOccurrences::resolveThunk, this, userZone_, nullptr, nullptr);
        return collected.instances;
    };

    std::vector<EventRecord> records;
    for (const auto& [uid, entry] : series) {
        // Each series has the cap to itself: one that holds more in the range is left out whole,
        // and never takes the calendar's other events with it.
        left = cap_;
        cut = false;
        const std::size_t kept = records.size();
        std::set<Date> moved;
        for (ICalComponent* detached : entry.detached) {
            const std::optional<Date> original = timeOf(detached, I_CAL_RECURRENCEID_PROPERTY);
            if (original) {
                moved.insert(*original);
            }
            for (const Instance& instance : instancesOf(detached)) {
                EventRecord record = recordOf(detached, instance.start, instance.end, instance.allDay);
                record.occurrence = original.value_or(instance.start);
                record.hasRecurrenceRules = true;
                record.detached = true;
                records.push_back(std::move(record));
            }
        }
        const bool recurring = entry.master != nullptr && (hasProperty(entry.master, I_CAL_RRULE_PROPERTY) ||
                                                           hasProperty(entry.master, I_CAL_RDATE_PROPERTY));
        const std::vector<Instance> instances = entry.master != nullptr ? instancesOf(entry.master) : std::vector<Instance>{};
        for (const Instance& instance : instances) {
            if (!moved.contains(instance.start)) {
                EventRecord record = recordOf(entry.master, instance.start, instance.end, instance.allDay);
                record.occurrence = instance.start;
                record.hasRecurrenceRules = recurring;
                records.push_back(std::move(record));
            }
        }
        if (cut) {
            records.resize(kept);
            leftOut_.push_back({uid, "it has more than " + std::to_string(cap_) + " occurrences in the range read"});
        }
    }
    std::stable_sort(records.begin(), records.end(), [](const EventRecord& a, const EventRecord& b) {
        return a.start != b.start ? a.start < b.start : a.identifier < b.identifier;
    });
    return records;
}

std::vector<EventRecord> IcalOccurrences::fromText(const std::string& text, const Calendar& calendar,
                                                    const std::string& userZone, Date from, Date to) {
    GObjectPtr<ICalComponent> root(i_cal_parser_parse_string(text.c_str()));
    if (!root || i_cal_component_isa(root.get()) != I_CAL_VCALENDAR_COMPONENT) {
        throw std::invalid_argument("the text holds no VCALENDAR");
    }
    std::vector<GObjectPtr<ICalTimezone>> zones; // owned here while the events are read
    Calendar own = calendar;
    if (own.zone.empty()) {
        for (GObjectPtr<ICalProperty> property(i_cal_component_get_first_property(root.get(), I_CAL_X_PROPERTY)); property;
             property.reset(i_cal_component_get_next_property(root.get(), I_CAL_X_PROPERTY))) {
            const char* name = i_cal_property_get_x_name(property.get());
            if (name != nullptr && std::string_view(name) == "X-WR-TIMEZONE") {
                own.zone = present(i_cal_property_get_x(property.get())).value_or("");
            }
        }
    }
    IcalOccurrences occurrences(own, userZone, [&](const char* tzid) -> ICalTimezone* {
        GObjectPtr<ICalTimezone> zone(i_cal_component_get_timezone(root.get(), tzid));
        ICalTimezone* found = zone.get();
        if (zone) {
            zones.push_back(std::move(zone));
        }
        return found;
    });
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
