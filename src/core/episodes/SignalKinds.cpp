/*
 * Fills the signal-kind table from a constant array holding one row per kind, in kind order. The
 * constructor checks and copies each row and files every named kind under the byte length of its
 * signal's name, keyed by that name's words, so of() compares a name only with names of its own
 * length. table() builds the single instance on first use. After that, of() maps a name to its
 * kind, signalsIn gathers the signals of a list, and decode turns an observation into the payload
 * its record names.
 */
#include "core/episodes/SignalKinds.hpp"

#include "core/observations/WindowPayloadReader.hpp"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ostrel::EpisodeBuilder {

namespace {

using Kind = SignalKinds::Kind;
using Record = SignalKinds::Record;
using Names = SignalKinds::Names;
using Change = SignalKinds::Change;
using Row = SignalKinds::Row;

// One row per kind, in the order of the kinds.
const Row kindRows[] = {
    {.kind = Kind::other},
    {.kind = Kind::sleep, .signal = &Signal::sleep, .lists = SignalKinds::ends},
    {.kind = Kind::lock, .signal = &Signal::lock, .lists = SignalKinds::ends},
    {.kind = Kind::appLaunch,
     .signal = &Signal::appLaunch,
     .record = Record::app,
     .lists = SignalKinds::activity,
     .apps = Change::opens,
     .payloadUse = PayloadUse::always},
    {.kind = Kind::appActivate,
     .signal = &Signal::appActivate,
     .record = Record::app,
     .lists = SignalKinds::activity,
     .bringsUp = Names::app,
     .payloadUse = PayloadUse::nearTrigger},
    {.kind = Kind::appHide,
     .signal = &Signal::appHide,
     .record = Record::app,
     .lists = SignalKinds::activity,
     .putsAway = Names::app,
     .payloadUse = PayloadUse::nearTrigger},
    {.kind = Kind::appUnhide,
     .signal = &Signal::appUnhide,
     .record = Record::app,
     .lists = SignalKinds::activity},
    {.kind = Kind::appQuit,
     .signal = &Signal::appQuit,
     .record = Record::app,
     .lists = SignalKinds::activity,
     .putsAway = Names::app,
     .apps = Change::closes,
     .windows = Change::closesAppWindows,
     .payloadUse = PayloadUse::always},
    {.kind = Kind::appsRunning,
     .signal = &Signal::appsRunning,
     .record = Record::runningApps,
     .lists = SignalKinds::appsSnapshots,
     .payloadUse = PayloadUse::always},
    {.kind = Kind::browserTab,
     .signal = &Signal::browserTab,
     .record = Record::tab,
     .lists = SignalKinds::activity,
     .bringsUp = Names::page,
     .payloadUse = PayloadUse::nearTrigger},
    {.kind = Kind::windowFocus,
     .signal = &Signal::windowFocus,
     .record = Record::window,
     .lists = SignalKinds::activity | SignalKinds::layout,
     .bringsUp = Names::window,
     .payloadUse = PayloadUse::nearTrigger},
    {.kind = Kind::windowOpen,
     .signal = &Signal::windowOpen,
     .record = Record::window,
     .lists = SignalKinds::activity | SignalKinds::layout,
     .windows = Change::opens,
     .payloadUse = PayloadUse::always},
    {.kind = Kind::windowClose,
     .signal = &Signal::windowClose,
     .record = Record::window,
     .lists = SignalKinds::activity,
     .windows = Change::closes,
     .payloadUse = PayloadUse::always},
    {.kind = Kind::windowFrame,
     .signal = &Signal::windowFrame,
     .record = Record::window,
     .lists = SignalKinds::activity | SignalKinds::layout,
     .payloadUse = PayloadUse::nearTrigger},
    {.kind = Kind::windowMinimize,
     .signal = &Signal::windowMinimize,
     .record = Record::window,
     .lists = SignalKinds::activity,
     .putsAway = Names::window,
     .payloadUse = PayloadUse::nearTrigger},
    {.kind = Kind::windowUnminimize,
     .signal = &Signal::windowUnminimize,
     .record = Record::window,
     .lists = SignalKinds::activity | SignalKinds::layout,
     .payloadUse = PayloadUse::nearTrigger},
    {.kind = Kind::windowChange,
     .signal = &Signal::windowChange,
     .record = Record::window,
     .lists = SignalKinds::activity | SignalKinds::layout,
     .bringsUp = Names::window,
     .payloadUse = PayloadUse::nearTrigger},
    {.kind = Kind::windows,
     .signal = &Signal::windows,
     .record = Record::windows,
     .lists = SignalKinds::windowSnapshots,
     .carried = true,
     .payloadUse = PayloadUse::always},
    {.kind = Kind::displays,
     .signal = &Signal::displays,
     .record = Record::displays,
     .lists = SignalKinds::displays,
     .carried = true,
     .payloadUse = PayloadUse::always},
    {.kind = Kind::wifi,
     .signal = &Signal::wifi,
     .record = Record::wifi,
     .lists = SignalKinds::wifi,
     .carried = true,
     .payloadUse = PayloadUse::always},
    {.kind = Kind::location,
     .signal = &Signal::location,
     .record = Record::location,
     .lists = SignalKinds::locations,
     .payloadUse = PayloadUse::always},
    {.kind = Kind::audio,
     .signal = &Signal::audio,
     .record = Record::audio,
     .lists = SignalKinds::audio,
     .carried = true,
     .payloadUse = PayloadUse::always},
    {.kind = Kind::quevRun,
     .signal = &Signal::quevRun,
     .record = Record::run,
     .lists = SignalKinds::runs,
     .payloadUse = PayloadUse::always},
    {.kind = Kind::quevUndo,
     .signal = &Signal::quevUndo,
     .record = Record::undo,
     .lists = SignalKinds::undos,
     .payloadUse = PayloadUse::always},
};

// A missing or extra row fails to compile; the order of the rows is checked only when the table is
// built.
static_assert(std::size(kindRows) == SignalKinds::kindCount, "one row per kind");

// Reads sizeof(Word) bytes through memcpy, which needs no alignment, and widens them into a 64-bit
// word. The byte order is the machine's, the same for every name, so only equality of words
// counts.
template <class Word>
std::uint64_t loadWord(const char* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

template <class T>
SignalKinds::Payload decodedAs(const SignalObservation& observation) {
    if (auto payload = observation.decoded<T>()) {
        return std::move(*payload);
    }
    return std::monostate{};
}

} // namespace

// A name of 4 to 31 bytes as up to four machine words read from its two ends, overlapping: for
// names of one length it is a one-to-one image of the text, so two names of that length are equal
// exactly when their words are. Every row's signal is looked up this way, which, unlike a call to
// memcmp for each name of the same length (six are 12 bytes long), costs a few loads.
SignalKinds::NameWords SignalKinds::wordsOf(std::string_view name) {
    const char* p = name.data();
    const std::size_t n = name.size();
    // Spans read: 5 bytes give [0,4) and [1,5); 12 bytes give [0,8) and [4,12); 20 bytes give
    // [0,8), [8,16), [4,12) and [12,20). Unused words stay 0. A name under 4 bytes would be read
    // past its end, so callers check the length first.
    if (n < 8) {
        return {loadWord<std::uint32_t>(p), loadWord<std::uint32_t>(p + n - 4), 0, 0};
    }
    if (n <= 16) {
        return {loadWord<std::uint64_t>(p), loadWord<std::uint64_t>(p + n - 8), 0, 0};
    }
    return {loadWord<std::uint64_t>(p), loadWord<std::uint64_t>(p + 8), loadWord<std::uint64_t>(p + n - 16),
            loadWord<std::uint64_t>(p + n - 8)};
}

// Runs once, through table(). Each failed check throws logic_error, so a wrong row stops the first
// use of the table.
SignalKinds::SignalKinds() {
    for (std::size_t i = 0; i < kindCount; ++i) {
        const Row& row = kindRows[i];
        // row() indexes rows_ by the kind's value, so row i must be for kind i.
        if (static_cast<std::size_t>(row.kind) != i) {
            throw std::logic_error("the signal kinds' rows are out of order");
        }
        // has_single_bit is false both for no list at all and for several, such as activity |
        // layout.
        if (row.carried && !std::has_single_bit(row.lists)) {
            throw std::logic_error("a carried signal kind must be in exactly one list");
        }
        rows_[i] = row;
        // Only other has no signal. It keeps its row but is never filed by name, so of() reaches
        // it only as the fallback.
        if (row.signal == nullptr) {
            continue;
        }
        const std::string_view name = row.signal->rawValue;
        // byLength_ has one slot per length below longest, and wordsOf needs at least shortest
        // bytes.
        if (name.size() < shortest || name.size() >= longest) {
            throw std::logic_error("a signal name of a length not looked up: " + std::string(name));
        }
        byLength_.at(name.size()).emplace_back(wordsOf(name), row.kind);
    }
}

// A function-local static, constructed once on the first call even with several threads; if the
// constructor throws, the next call tries again.
const SignalKinds& SignalKinds::table() {
    static const SignalKinds table;
    return table;
}

SignalKinds::Kind SignalKinds::of(std::string_view name) const {
    // The constructor's bounds again: they keep the index inside byLength_ and keep wordsOf inside
    // the name, and no filed name lies outside them.
    if (name.size() < shortest || name.size() >= longest) {
        return Kind::other;
    }
    // Only names of the same length are candidates, since equal words say nothing about names of
    // different lengths.
    const auto& candidates = byLength_[name.size()];
    if (candidates.empty()) {
        return Kind::other;
    }
    const NameWords words = wordsOf(name);
    // Scans in row order; the first row whose four words all match gives the kind.
    for (const auto& [known, kind] : candidates) {
        // Word by word: std::array's == becomes a call to memcmp.
        if (known[0] == words[0] && known[1] == words[1] && known[2] == words[2] && known[3] == words[3]) {
            return kind;
        }
    }
    return Kind::other;
}

// A row counts when it shares any bit with list, so a mask of several lists gathers their union.
std::set<Signal> SignalKinds::signalsIn(List list) const {
    std::set<Signal> signals;
    for (const Row& row : rows_) {
        if (row.signal != nullptr && (row.lists & list) != 0) {
            signals.insert(*row.signal);
        }
    }
    return signals;
}

// Record::none, and an observation that does not decode as its record, both give monostate.
SignalKinds::Payload SignalKinds::decode(const SignalObservation& observation, Record record) {
    switch (record) {
    case Record::none:
        break;
    case Record::app:
        return decodedAs<AppPayload>(observation);
    case Record::runningApps:
        return decodedAs<RunningAppsPayload>(observation);
    case Record::window:
        // Window records first try WindowPayloadReader on the raw payload and fall back to the
        // observation's own decoding only when it gives nothing.
        if (auto window = WindowPayloadReader::window(observation.payload)) {
            return std::move(*window);
        }
        return decodedAs<WindowPayload>(observation);
    case Record::windows:
        if (auto windows = WindowPayloadReader::windows(observation.payload)) {
            return std::move(*windows);
        }
        return decodedAs<WindowsPayload>(observation);
    case Record::tab:
        return decodedAs<TabPayload>(observation);
    case Record::audio:
        return decodedAs<AudioPayload>(observation);
    case Record::displays:
        return decodedAs<DisplaysPayload>(observation);
    case Record::wifi:
        return decodedAs<WiFiPayload>(observation);
    case Record::location:
        return decodedAs<LocationPayload>(observation);
    case Record::run:
        return decodedAs<RunPayload>(observation);
    case Record::undo:
        return decodedAs<UndoPayload>(observation);
    }
    return std::monostate{};
}

} // namespace ostrel::EpisodeBuilder
