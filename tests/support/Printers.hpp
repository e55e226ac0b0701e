/*
 * Overloads of PrintTo in the records' own namespace, where GoogleTest looks for them, each
 * writing one record to the stream in a short text form. Plain records print their fields
 * directly. RoutineEdits, its Placement and Cue go through printAsJSON, which prints a note in
 * place of the JSON when encoding fails. CueEvent and Setting print whichever variant alternative
 * they hold. Episode and Routine build on the smaller printers, so the Trigger and Setting
 * overloads must stay declared above Episode's. Nothing is shared between calls.
 */
#pragma once

// How GoogleTest shows the core's records in failure messages.

#include "core/assistant/PetState.hpp"
#include "core/calendar/CalendarEvent.hpp"
#include "core/calendar/CalendarSeries.hpp"
#include "core/episodes/Episode.hpp"
#include "core/episodes/Item.hpp"
#include "core/episodes/Setting.hpp"
#include "core/episodes/Trigger.hpp"
#include "core/foundation/Rect.hpp"
#include "core/learning/Routine.hpp"
#include "core/observations/ActivitySummary.hpp"
#include "core/observations/SignalObservation.hpp"
#include "core/observations/TimeReport.hpp"
#include "core/routines/CueWatch.hpp"
#include "core/routines/RoutineEdits.hpp"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel {

// Prints the text toString gives for the state.
inline void PrintTo(PetState state, std::ostream* out) {
    *out << toString(state);
}

inline void PrintTo(const Rect& rect, std::ostream* out) {
    *out << "{x " << rect.x << ", y " << rect.y << ", " << rect.width << " x " << rect.height << "}";
}

// The time prints as its raw value and the kind through toString.
inline void PrintTo(const Trigger& trigger, std::ostream* out) {
    *out << "{" << trigger.ts << ", " << toString(trigger.kind) << "}";
}

// The signal prints as its raw value, not as a name.
inline void PrintTo(const SignalObservation& observation, std::ostream* out) {
    *out << "{" << observation.ts << ", " << observation.signal.rawValue << ", " << observation.payload
         << "}";
}

inline void PrintTo(const TimeReport::Usage& usage, std::ostream* out) {
    *out << "{" << usage.key << ", " << usage.ms << "}";
}

// Each kind of used thing starts with its own word, so an app and a site with the same text still
// print differently.
inline void PrintTo(const ActivitySummary::App& used, std::ostream* out) {
    *out << "app " << used.bundleID;
}
inline void PrintTo(const ActivitySummary::Document& used, std::ostream* out) {
    *out << "document " << used.path;
}
inline void PrintTo(const ActivitySummary::Note& used, std::ostream* out) {
    *out << "note " << used.app << " " << used.title;
}
inline void PrintTo(const ActivitySummary::Site& used, std::ostream* out) {
    *out << "site " << used.site;
}

// Links print only as a count. A missing location prints "-", so a one-off event reads like {k @0
// "Standup" 10..11 at - in Work, 0 links}.
inline void PrintTo(const CalendarEvent& event, std::ostream* out) {
    *out << "{" << event.key << " @" << event.occurrence << (event.recurring ? " recurring" : "") << " \""
         << event.title << "\" " << event.start << ".." << event.end << " at " << event.location.value_or("-")
         << " in " << event.calendar << ", " << event.links.size() << " links}";
}

inline void PrintTo(const CalendarSeries& series, std::ostream* out) {
    *out << "{" << series.key << " \"" << series.title << "\" " << series.firstSeen << "}";
}

// Records print as their JSON, or as a note when they have none (text that is not UTF-8).
template <class Record>
requires json::EncodableRecord<Record>
void printAsJSON(const Record& record, std::ostream* out) {
    // Only json::EncodingError is caught and printed in place, so the failure message still shows.
    // Any other exception propagates out of the printer.
    try {
        *out << json::encodeRecord(record);
    } catch (const json::EncodingError& error) {
        *out << "<no JSON: " << error.what() << ">";
    }
}

inline void PrintTo(const RoutineEdits& edits, std::ostream* out) {
    printAsJSON(edits, out);
}
inline void PrintTo(const RoutineEdits::Placement& placement, std::ostream* out) {
    printAsJSON(placement, out);
}
inline void PrintTo(const Cue& cue, std::ostream* out) {
    printAsJSON(cue, out);
}

inline void PrintTo(const CueEvent& event, std::ostream* out) {
    // Any alternative not matched by a branch below prints "time".
    std::visit(
        [out](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            // if constexpr compiles each branch only for the alternative whose members it reads.
            if constexpr (std::is_same_v<T, CueEvent::WiFi>) {
                *out << "wifi(" << value.network << ")";
            } else if constexpr (std::is_same_v<T, CueEvent::Display>) {
                *out << "display(" << value.uuid << ")";
            } else if constexpr (std::is_same_v<T, CueEvent::AudioDevice>) {
                *out << "audioDevice(" << value.uid << ")";
            } else if constexpr (std::is_same_v<T, CueEvent::App>) {
                *out << "app(" << value.bundleID << ")";
            } else {
                *out << "time";
            }
        },
        event.value);
}

inline void PrintTo(const Item& item, std::ostream* out) {
    *out << item.id();
}

inline void PrintTo(const Setting& setting, std::ostream* out) {
    // Output and Volume are tested with get_if. The last branch takes the value to be Muted, and
    // std::get throws bad_variant_access if it holds anything else.
    if (const auto* output = std::get_if<Setting::Output>(&setting.value)) {
        *out << "output(" << output->deviceUID << ")";
    } else if (const auto* volume = std::get_if<Setting::Volume>(&setting.value)) {
        *out << "volume(" << volume->volume << ")";
    } else {
        *out << "muted(" << std::get<Setting::Muted>(setting.value).muted << ")";
    }
}

// One line per part, layout entries by id so that the text does not depend on hashing.
inline void PrintTo(const Episode& episode, std::ostream* out) {
    // The label is written before the loop, so an empty list still shows its name with nothing
    // after it.
    const auto items = [out](const char* name, const std::vector<Item>& list) {
        *out << "\n  " << name << ":";
        for (const Item& item : list) {
            *out << " " << item.id();
        }
    };
    *out << "{";
    // Reuses the Trigger printer above, so the trigger reads the same inside and outside an
    // episode.
    PrintTo(episode.trigger, out);
    *out << " start " << episode.start << " end " << episode.end;
    *out << "\n  events:";
    for (const CalendarEvent& event : episode.context.events) {
        *out << " " << event.key << "@" << event.start;
    }
    *out << "\n  network: " << episode.context.network.value_or("-");
    // The location is printed only when present. Unlike the network, it prints no "-" when
    // missing.
    if (const auto& location = episode.context.location) {
        *out << " location: " << location->latitude << "," << location->longitude;
    }
    *out << "\n  displays:";
    for (const std::string& display : episode.context.displays) {
        *out << " " << display;
    }
    items("open", episode.context.open);
    items("broughtUp", episode.setup.broughtUp);
    items("carried", episode.setup.carried);
    *out << "\n  putAway:";
    for (const std::string& bundleID : episode.setup.putAway) {
        *out << " " << bundleID;
    }
    // Each entry becomes one string such as "x=1,2,3,4" for item x at frame 1,2,3,4, so that whole
    // strings can be sorted.
    std::vector<std::string> layout;
    for (const auto& [item, frame] : episode.setup.layout) {
        layout.push_back(item.id() + "=" + std::to_string(frame.x) + "," + std::to_string(frame.y) + "," +
                         std::to_string(frame.width) + "," + std::to_string(frame.height));
    }
    // The id comes first in each string, so the sort orders entries by id.
    std::sort(layout.begin(), layout.end());
    *out << "\n  layout:";
    for (const std::string& entry : layout) {
        *out << " " << entry;
    }
    *out << "\n  settings:";
    // Settings print in their stored order, without sorting.
    for (const Setting& setting : episode.setup.settings) {
        *out << " ";
        PrintTo(setting, out);
    }
    *out << "}";
}

inline void PrintTo(const Routine& routine, std::ostream* out) {
    *out << "{" << routine.key.id() << " [";
    // The first id gets no separator, so two items print as [a, b].
    for (std::size_t i = 0; i < routine.items.size(); ++i) {
        *out << (i == 0 ? "" : ", ") << routine.items[i].id();
    }
    *out << "] support " << routine.support << ", confidence " << routine.confidence << ", "
         << toString(routine.trust) << ", edits ";
    // The routine's edits are nested as JSON, through the same fallback as the RoutineEdits
    // printer.
    printAsJSON(routine.edits, out);
    *out << "}";
}

} // namespace ostrel
