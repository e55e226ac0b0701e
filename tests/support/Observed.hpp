#pragma once

// Makers of the observations several tests feed the readers of the store: an app brought to the
// front, a browser tab, and an undone run of a routine.

#include "core/browsing/TabPayload.hpp"
#include "core/foundation/Json.hpp"
#include "core/learning/UndoPayload.hpp"
#include "core/observations/AppPayload.hpp"
#include "core/observations/SignalObservation.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::test {

// An app brought to the front; without a bundle id, an app the exclusion list hid.
inline SignalObservation appActivated(std::int64_t ts, std::optional<std::string> bundleID) {
    const AppPayload payload =
        bundleID ? AppPayload(bundleID, std::nullopt, std::nullopt, std::nullopt) : AppPayload::excludedApp;
    return {ts, Signal::appActivate, json::encodeRecord(payload)};
}

// A tab on a site; without one, a tab the exclusion list hid.
inline SignalObservation tabOnSite(std::int64_t ts, std::optional<std::string> site) {
    const TabPayload payload =
        site ? TabPayload{site, std::nullopt, std::nullopt} : TabPayload{std::nullopt, std::nullopt, true};
    return {ts, Signal::browserTab, json::encodeRecord(payload)};
}

// The run with this id undone (or another signal carrying the same payload).
inline SignalObservation undone(std::int64_t ts, const std::string& id,
                                const Signal& signal = Signal::quevUndo) {
    return {ts, signal, json::encodeRecord(UndoPayload{id})};
}

} // namespace ostrel::test
