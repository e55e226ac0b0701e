#pragma once

// What the episode builder does with each signal its rules read, one row per kind: the payload
// record its observations decode as, the index lists they join, what they bring to the front or
// put away, how they change the replayed apps and windows, whether the carry keeps the last of
// them, and when a build reads their payloads. Teaching the builder a signal means adding its kind
// and its row; the builder's steps read only the rows. Only the builder's source uses this.

#include "core/browsing/TabPayload.hpp"
#include "core/episodes/EpisodeBuilder.hpp"
#include "core/learning/RunPayload.hpp"
#include "core/learning/UndoPayload.hpp"
#include "core/observations/AppPayload.hpp"
#include "core/observations/AudioPayload.hpp"
#include "core/observations/DisplaysPayload.hpp"
#include "core/observations/LocationPayload.hpp"
#include "core/observations/RunningAppsPayload.hpp"
#include "core/observations/Signal.hpp"
#include "core/observations/SignalObservation.hpp"
#include "core/observations/WiFiPayload.hpp"
#include "core/observations/WindowPayload.hpp"
#include "core/observations/WindowsPayload.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel::EpisodeBuilder {

class SignalKinds {
public:
    // The signals any rule reads; every other signal only takes part in the ordering.
    enum class Kind : std::uint8_t {
        other,
        sleep,
        lock,
        appLaunch,
        appActivate,
        appHide,
        appUnhide,
        appQuit,
        appsRunning,
        browserTab,
        windowFocus,
        windowOpen,
        windowClose,
        windowFrame,
        windowMinimize,
        windowUnminimize,
        windowChange,
        windows,
        displays,
        wifi,
        location,
        audio,
        quevRun,
        quevUndo,
    };
    static constexpr std::size_t kindCount = static_cast<std::size_t>(Kind::quevUndo) + 1;

    // The payload records, in the order of Payload's alternatives: kinds of one record share
    // decodings.
    enum class Record : std::uint8_t {
        none,
        app,
        runningApps,
        window,
        windows,
        tab,
        audio,
        displays,
        wifi,
        location,
        run,
        undo,
    };
    static constexpr std::size_t recordCount = static_cast<std::size_t>(Record::undo) + 1;
    using Payload = std::variant<std::monostate, AppPayload, RunningAppsPayload, WindowPayload,
                                 WindowsPayload, TabPayload, AudioPayload, DisplaysPayload, WiFiPayload,
                                 LocationPayload, RunPayload, UndoPayload>;

    // The index lists that hold one kind's observations by what they are, as bits; the bring-ups,
    // put-aways and app and window events follow from the roles below.
    enum List : std::uint16_t {
        ends = 1 << 0,     // end an episode at once
        activity = 1 << 1, // count as the user being active
        layout = 1 << 2,   // move windows
        appsSnapshots = 1 << 3,
        windowSnapshots = 1 << 4,
        displays = 1 << 5,
        wifi = 1 << 6,
        locations = 1 << 7,
        audio = 1 << 8,
        runs = 1 << 9,
        undos = 1 << 10,
    };
    static constexpr std::size_t listCount = 11;

    // Whose item a bring-up or put-away names: the app's, the window's, the tab's page.
    enum class Names : std::uint8_t { nothing, app, window, page };
    // What an event does to the replayed apps or windows.
    enum class Change : std::uint8_t { nothing, opens, closes, closesAppWindows };

    struct Row {
        Kind kind = Kind::other;
        const Signal* signal = nullptr; // none for other
        Record record = Record::none;
        std::uint16_t lists = 0;
        Names bringsUp = Names::nothing;
        Names putsAway = Names::nothing;
        Change apps = Change::nothing;
        Change windows = Change::nothing;
        // The last observation of the kind before a build's rows goes into its carry; such a kind
        // is in one list, which keeps the carried observation.
        bool carried = false;
        // nearTrigger for the kinds only the bring-ups, put-aways and layout read, within a setup
        // window.
        PayloadUse payloadUse = PayloadUse::never;
    };

    // Built once; throws only when a row is wrong, which the first build finds.
    static const SignalKinds& table();

    // The kind of a signal's name, other for any name without a row.
    Kind of(std::string_view name) const;
    const Row& row(Kind kind) const { return rows_[static_cast<std::size_t>(kind)]; }
    const std::array<Row, kindCount>& rows() const { return rows_; }
    // The signals of the kinds in a list.
    std::set<Signal> signalsIn(List list) const;

    // An observation's payload as its record, monostate when it does not decode as one.
    static Payload decode(const SignalObservation& observation, Record record);

private:
    SignalKinds();

    // A name of 4 to 31 bytes as up to four machine words, see wordsOf.
    using NameWords = std::array<std::uint64_t, 4>;
    static NameWords wordsOf(std::string_view name);

    // The named kinds by the length of their name.
    static constexpr std::size_t shortest = 4;
    static constexpr std::size_t longest = 32;
    std::array<std::vector<std::pair<NameWords, Kind>>, longest> byLength_;
    std::array<Row, kindCount> rows_;
};

} // namespace ostrel::EpisodeBuilder
