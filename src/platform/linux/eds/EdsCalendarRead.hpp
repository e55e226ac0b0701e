#pragma once

#include "core/foundation/Date.hpp"
#include "platform/EventStore.hpp"
#include "platform/linux/eds/IcalOccurrences.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

typedef struct _ECalClient ECalClient;
typedef struct _ESource ESource;
typedef struct _ESourceRegistry ESourceRegistry;
typedef struct _GCancellable GCancellable;

namespace ostrel {

// One calendar's occurrences of a range, read from its client on the caller's thread: the single
// events of the range and every series of the calendar with the occurrences moved on their own,
// expanded here (IcalOccurrences), never by the factory. The factory expands a rule from its first
// occurrence for a range query, which takes it minutes over a rule repeating every minute since
// 1970 and left the whole calendar unanswered; here such a series costs what the range holds.
struct EdsCalendarRead {
    std::vector<EventRecord> records;
    // A call was cancelled: what was read may lack a series' moves or its zones.
    bool cut = false;
    // The factory refused the read, in its words; the records are then empty.
    std::optional<std::string> error;
    std::vector<IcalOccurrences::LeftOut> leftOutSeries;
    std::set<std::string> unresolvedZones;

    // id and title name the calendar in its records; userZone is as IcalOccurrences takes it.
    static EdsCalendarRead read(ESourceRegistry* registry, ESource* source, ECalClient* client, Date from, Date to,
                                const std::string& id, const std::string& title, const std::string& userZone,
                                GCancellable* cancellable);
};

} // namespace ostrel
