#pragma once

// What is on the user's computer right now, as the assistant's prompt shows it to the outside
// agent: the front and open apps, the front browser tab, the events near now, the routines the
// assistant may run and the installed apps. A plain value; the conversation engine fills it just
// before a request and decides what goes in (how many apps, events and routines, and the formats
// of the times). It holds no limits of its own.

#include "core/foundation/Json.hpp"

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

struct NuvoContext {
    struct App {
        std::string name;     // the app's display name
        std::string bundleID; // its desktop id
        std::optional<std::string> window = std::nullopt; // the title of its front window
        bool hidden = false;

        json::Value toJSON() const;
        static App fromJSON(const json::Value& value);
    };

    struct Event {
        std::string title;
        std::string when; // as display text

        json::Value toJSON() const;
        static Event fromJSON(const json::Value& value);
    };

    struct RoutineSummary {
        std::string id;                 // the routine's context key id, which run_routine names
        std::string name;               // its display name
        std::vector<std::string> items; // the item ids of what it opens

        json::Value toJSON() const;
        static RoutineSummary fromJSON(const json::Value& value);
    };

    std::string now; // the current date and time as display text
    std::optional<std::string> frontApp = std::nullopt;
    std::vector<App> openApps = {}; // the open apps the user sees
    std::optional<std::string> browserTab = std::nullopt; // the front tab as one line of text
    std::vector<Event> events = {};
    std::vector<RoutineSummary> routines = {};
    std::vector<std::string> installedApps = {}; // desktop ids
    bool screenshotAttached = false; // exactly when the request carries a screenshot

    // Every field under its own name; absent texts leave their keys out (never null), empty lists
    // are written as []. Texts that are not UTF-8 are repaired, so a stray window title never
    // costs the agent the whole context.
    json::Value toJSON() const;

    // The prompt's form: pretty-printed, keys sorted at every level, slashes bare. "{}" in the
    // unlikely case that the record does not encode.
    std::string promptText() const;

    // The context is only sent, never read back by the application; the developer tool reads one
    // from a file. Lists and the flag may be missing (empty, false); now is required. Throws
    // json::DecodingError.
    static NuvoContext fromJSON(const json::Value& value);
};

} // namespace ostrel
