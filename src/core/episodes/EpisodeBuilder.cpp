#include "core/episodes/EpisodeBuilder.hpp"

#include "core/episodes/SignalKinds.hpp"
#include "core/foundation/Saturating.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UnicodeText.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>

namespace ostrel::EpisodeBuilder {

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

using TextSet = std::unordered_set<std::string, text::Hash, text::Equal>;

using Kind = SignalKinds::Kind;
using Payload = SignalKinds::Payload;

// Payload texts by their bytes: two texts decode alike only when they are the same bytes.
struct BytesHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The item a window shows: its document, else its note; nothing for a window with neither or one
// whose item would not read back.
std::optional<Item> windowItem(const WindowPayload& window) {
    if (window.document) {
        return Item::document(*window.document);
    }
    if (window.title) {
        return Item::note(window.bundleID, *window.title);
    }
    return std::nullopt;
}

// What tells two windows of an app apart when one closes.
const std::optional<std::string>& windowKey(const WindowPayload& window) {
    return window.document ? window.document : window.title;
}

} // namespace

// ---- The index --------------------------------------------------------------------------------

struct Decodings::Table {
    // A few days of a student's distinct payloads, a few megabytes at most.
    static constexpr std::size_t most = 4'096;

    std::array<std::unordered_map<std::string, std::unique_ptr<Payload>, BytesHash, std::equal_to<>>,
               SignalKinds::recordCount>
        byRecord;
    std::size_t size = 0;

    const Payload* decoded(const SignalObservation& observation, SignalKinds::Record record) {
        auto& decodings = byRecord[static_cast<std::size_t>(record)];
        const auto found = decodings.find(std::string_view(observation.payload));
        if (found != decodings.end()) {
            return found->second.get();
        }
        ++size;
        return decodings
            .emplace(observation.payload, std::make_unique<Payload>(SignalKinds::decode(observation, record)))
            .first->second.get();
    }
};

Decodings::Decodings() : table_(std::make_unique<Table>()) {}

Decodings::~Decodings() = default;

void Decodings::trim() {
    if (table_->size > Table::most) {
        table_ = std::make_unique<Table>();
    }
}

struct Timeline::Index {
    // The positions (in the sorted order) of some signals' observations, with their times apart
    // for binary search.
    struct List {
        std::vector<std::int64_t> ts;
        std::vector<std::size_t> at;

        void add(std::int64_t time, std::size_t position) {
            ts.push_back(time);
            at.push_back(position);
        }
        std::size_t size() const { return at.size(); }
        // The first entry with ts >= time, and with ts > time.
        std::size_t lowerBound(std::int64_t time) const {
            return static_cast<std::size_t>(std::lower_bound(ts.begin(), ts.end(), time) - ts.begin());
        }
        std::size_t upperBound(std::int64_t time) const {
            return static_cast<std::size_t>(std::upper_bound(ts.begin(), ts.end(), time) - ts.begin());
        }
        // The entries with first <= ts <= last.
        std::pair<std::size_t, std::size_t> within(Interval interval) const {
            const std::size_t from = lowerBound(interval.first);
            return {from, std::max(from, upperBound(interval.last))};
        }
        // The position of the last entry with ts <= time.
        std::optional<std::size_t> lastAtOrBefore(std::int64_t time) const {
            const std::size_t bound = upperBound(time);
            if (bound == 0) {
                return std::nullopt;
            }
            return at[bound - 1];
        }
        // The first entry listed after the given position (all of them when there is none).
        std::size_t firstAfter(std::optional<std::size_t> position) const {
            if (!position) {
                return 0;
            }
            return static_cast<std::size_t>(std::upper_bound(at.begin(), at.end(), *position) - at.begin());
        }

        // The carried observation of this kind from before the rows, for lastOrCarried.
        std::optional<std::size_t> carried;
        // The position of the last entry with ts <= time, else of the one carried from before.
        std::optional<std::size_t> lastOrCarried(std::int64_t time) const {
            const auto position = lastAtOrBefore(time);
            return position ? position : carried;
        }
    };

    // The runs that were undone, by ts, each with the ids of the items it opened.
    struct UndoneRuns {
        bool anyUndone = false;
        std::vector<std::int64_t> ts;
        std::vector<TextSet> items;
    };

    // What openItems last replayed from one snapshot, so that the next trigger over the same
    // snapshot only applies the events since: a history without snapshots is then replayed once,
    // not once per trigger.
    template <class Open>
    struct Replay {
        bool valid = false;
        std::optional<std::size_t> snapshot;
        std::size_t applied = 0; // events at positions below this are applied
        std::size_t next = 0;    // the next event of the list to apply
        std::vector<Open> open;

        // Starts again from the snapshot unless the state is already that snapshot's, up to an
        // earlier moment.
        bool resume(std::optional<std::size_t> from, std::size_t applyBelow) {
            if (valid && snapshot == from && applied <= applyBelow) {
                return true;
            }
            *this = {};
            valid = true;
            snapshot = from;
            return false;
        }
    };

    // The rows in time order, then the carried observations, which no list but their own
    // lastOrCarried knows; ts holds the times of the rows alone.
    std::vector<const SignalObservation*> sorted;
    std::vector<std::int64_t> ts;
    std::vector<Kind> kinds;
    const SignalKinds& kindTable = SignalKinds::table();
    Carry carry;

    // Which kinds each list holds is their rows' to say.
    List ends;
    List activity;
    List bringUps;
    List putAway;
    List layoutEvents;
    List appEvents;
    List windowEvents;
    List appsSnapshots;
    List windowSnapshots;
    List displays;
    List wifi;
    List locations;
    List audio;
    List runs;
    List undos;

    // By position, null until first read; each points into the decodings, one per record and
    // distinct payload text, which never move: the build's own, or those shared by its steps.
    std::vector<const Payload*> decoded;
    std::unique_ptr<Decodings::Table> ownDecodings;
    Decodings::Table* decodings;
    std::optional<UndoneRuns> undoneRuns;
    Replay<std::string> runningApps;          // bundle ids
    Replay<const WindowPayload*> openWindows; // into the decoded payloads or the carry, which never move

    Index(std::span<const SignalObservation> observations, Carry carried, Decodings* shared);

    // The payload at a position, decoded on first use; null when it does not decode as T.
    template <class T>
    const T* payload(std::size_t position) {
        const Payload*& slot = decoded[position];
        if (slot == nullptr) {
            slot = decodings->decoded(*sorted[position], row(position).record);
        }
        return std::get_if<T>(slot);
    }

    const SignalKinds::Row& row(std::size_t position) const { return kindTable.row(kinds[position]); }
    // The list that holds the kinds a row puts in one of SignalKinds' lists.
    List& listFor(SignalKinds::List list);

    // Brings a replay to what was open with the snapshot at the given position (what was carried
    // when there is none) and the events listed after it at positions below applyBelow applied.
    void replayApps(std::optional<std::size_t> snapshot, std::size_t applyBelow);
    void replayWindows(std::optional<std::size_t> snapshot, std::size_t applyBelow);

    const UndoneRuns& undone();
};

Timeline::Index::Index(std::span<const SignalObservation> observations, Carry carried, Decodings* shared)
    : carry(std::move(carried)),
      ownDecodings(shared == nullptr ? std::make_unique<Decodings::Table>() : nullptr),
      decodings(shared == nullptr ? ownDecodings.get() : &shared->table()) {
    // The store already gives them in time order; they are sorted only when they are not.
    sorted = sortedByTime(observations);
    const std::size_t rows = sorted.size();
    ts.reserve(rows);
    kinds.reserve(rows + carry.last.size());
    decoded.resize(rows + carry.last.size());
    for (std::size_t position = 0; position < sorted.size(); ++position) {
        const std::int64_t time = sorted[position]->ts;
        const Kind kind = kindTable.of(sorted[position]->signal.rawValue);
        ts.push_back(time);
        kinds.push_back(kind);
        const auto add = [&](List& list) { list.add(time, position); };
        const SignalKinds::Row& kindRow = kindTable.row(kind);
        for (unsigned lists = kindRow.lists; lists != 0; lists &= lists - 1) {
            add(listFor(static_cast<SignalKinds::List>(1U << std::countr_zero(lists))));
        }
        // The lists the other rules read follow from the kind's roles.
        if (kindRow.bringsUp != SignalKinds::Names::nothing) {
            add(bringUps);
        }
        if (kindRow.putsAway != SignalKinds::Names::nothing) {
            add(putAway);
        }
        if (kindRow.apps != SignalKinds::Change::nothing) {
            add(appEvents);
        }
        if (kindRow.windows != SignalKinds::Change::nothing) {
            add(windowEvents);
        }
    }
    for (const SignalObservation& observation : carry.last) {
        const std::size_t position = sorted.size();
        const Kind kind = kindTable.of(observation.signal.rawValue);
        sorted.push_back(&observation);
        kinds.push_back(kind);
        if (const SignalKinds::Row& kindRow = kindTable.row(kind); kindRow.carried) {
            listFor(static_cast<SignalKinds::List>(kindRow.lists)).carried = position;
        }
    }
}

Timeline::Index::List& Timeline::Index::listFor(SignalKinds::List list) {
    switch (list) {
    case SignalKinds::ends:
        return ends;
    case SignalKinds::activity:
        return activity;
    case SignalKinds::layout:
        return layoutEvents;
    case SignalKinds::appsSnapshots:
        return appsSnapshots;
    case SignalKinds::windowSnapshots:
        return windowSnapshots;
    case SignalKinds::displays:
        return displays;
    case SignalKinds::wifi:
        return wifi;
    case SignalKinds::locations:
        return locations;
    case SignalKinds::audio:
        return audio;
    case SignalKinds::runs:
        return runs;
    case SignalKinds::undos:
        return undos;
    }
    throw std::logic_error("not one of the index's lists");
}

void Timeline::Index::replayApps(std::optional<std::size_t> snapshot, std::size_t applyBelow) {
    auto& apps = runningApps;
    if (!apps.resume(snapshot, applyBelow)) {
        if (snapshot) {
            if (const auto* running = payload<RunningAppsPayload>(*snapshot)) {
                for (const AppPayload& app : running->apps) {
                    if (app.bundleID) {
                        apps.open.push_back(*app.bundleID);
                    }
                }
            }
        } else {
            apps.open = carry.apps;
        }
        apps.next = appEvents.firstAfter(snapshot);
    }
    for (; apps.next < appEvents.size() && appEvents.at[apps.next] < applyBelow; ++apps.next) {
        const std::size_t position = appEvents.at[apps.next];
        const auto* app = payload<AppPayload>(position);
        if (app == nullptr || !app->bundleID) {
            continue;
        }
        const auto same = [&app](const std::string& other) { return text::equal(other, *app->bundleID); };
        if (row(position).apps == SignalKinds::Change::closes) {
            std::erase_if(apps.open, same);
        } else if (std::none_of(apps.open.begin(), apps.open.end(), same)) {
            apps.open.push_back(*app->bundleID);
        }
    }
    apps.applied = applyBelow;
}

void Timeline::Index::replayWindows(std::optional<std::size_t> snapshot, std::size_t applyBelow) {
    auto& windows = openWindows;
    if (!windows.resume(snapshot, applyBelow)) {
        if (snapshot) {
            if (const auto* windowsSnapshot = payload<WindowsPayload>(*snapshot)) {
                for (const WindowPayload& window : windowsSnapshot->windows) {
                    windows.open.push_back(&window);
                }
            }
        } else {
            for (const WindowPayload& window : carry.windows) {
                windows.open.push_back(&window);
            }
        }
        windows.next = windowEvents.firstAfter(snapshot);
    }
    for (; windows.next < windowEvents.size() && windowEvents.at[windows.next] < applyBelow; ++windows.next) {
        const std::size_t position = windowEvents.at[windows.next];
        if (row(position).windows == SignalKinds::Change::closesAppWindows) {
            // A quit closes the app's windows; one listed before the windows snapshot is already
            // in it.
            const auto* app = payload<AppPayload>(position);
            if (app != nullptr && app->bundleID) {
                std::erase_if(windows.open, [&app](const WindowPayload* w) {
                    return text::equal(w->bundleID, *app->bundleID);
                });
            }
            continue;
        }
        const auto* window = payload<WindowPayload>(position);
        if (window == nullptr) {
            continue;
        }
        if (row(position).windows == SignalKinds::Change::opens) {
            windows.open.push_back(window);
        } else {
            std::erase_if(windows.open, [&window](const WindowPayload* w) {
                return text::equal(w->bundleID, window->bundleID) &&
                       canonicallyEqual(windowKey(*w), windowKey(*window));
            });
        }
    }
    windows.applied = applyBelow;
}

const Timeline::Index::UndoneRuns& Timeline::Index::undone() {
    if (undoneRuns) {
        return *undoneRuns;
    }
    UndoneRuns result;
    TextSet undoneIds;
    for (const std::size_t position : undos.at) {
        if (const auto* undo = payload<UndoPayload>(position)) {
            undoneIds.insert(undo->run);
        }
    }
    result.anyUndone = !undoneIds.empty();
    if (result.anyUndone) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const auto* run = payload<RunPayload>(runs.at[i]);
            if (run == nullptr || !undoneIds.contains(run->run)) {
                continue;
            }
            result.ts.push_back(runs.ts[i]);
            result.items.emplace_back(run->items.begin(), run->items.end());
        }
    }
    undoneRuns = std::move(result);
    return *undoneRuns;
}

Timeline::Timeline(std::span<const SignalObservation> observations, Carry carry, Decodings* decodings)
    : index_(std::make_unique<Index>(observations, std::move(carry), decodings)) {}

Timeline::~Timeline() = default;

PayloadUse payloadUse(std::string_view signal) {
    const SignalKinds& table = SignalKinds::table();
    return table.row(table.of(signal)).payloadUse;
}

// ---- Signal sets ------------------------------------------------------------------------------

// From the kinds' rows, so that they stay the one place that says which signal ends an episode,
// counts as activity or moves windows.

const std::set<Signal>& endsEpisode() {
    static const std::set<Signal> signals = SignalKinds::table().signalsIn(SignalKinds::ends);
    return signals;
}

const std::set<Signal>& activity() {
    static const std::set<Signal> signals = SignalKinds::table().signalsIn(SignalKinds::activity);
    return signals;
}

const std::set<Signal>& layoutSignals() {
    static const std::set<Signal> signals = SignalKinds::table().signalsIn(SignalKinds::layout);
    return signals;
}

// ---- Steps ------------------------------------------------------------------------------------

std::int64_t end(std::int64_t after, std::optional<std::int64_t> before,
                 std::span<const std::int64_t> activity) {
    std::int64_t last = after;
    for (const std::int64_t time : activity) {
        if (saturatingSub(time, last) >= activityGap) {
            return last;
        }
        last = time;
    }
    if (before && saturatingSub(*before, last) < activityGap) {
        return *before;
    }
    return last;
}

std::vector<BringUp> bringUps(const Timeline& in, Interval window) {
    Timeline::Index& index = in.index();
    std::vector<BringUp> result;
    const auto [from, to] = index.bringUps.within(window);
    for (std::size_t i = from; i < to; ++i) {
        const std::size_t position = index.bringUps.at[i];
        std::optional<Item> item;
        switch (index.row(position).bringsUp) {
        case SignalKinds::Names::app:
            if (const auto* app = index.payload<AppPayload>(position); app != nullptr && app->bundleID) {
                item = Item::app(*app->bundleID);
            }
            break;
        case SignalKinds::Names::window:
            if (const auto* window = index.payload<WindowPayload>(position)) {
                item = windowItem(*window);
            }
            break;
        case SignalKinds::Names::page:
            if (const auto* tab = index.payload<TabPayload>(position); tab != nullptr && tab->url) {
                item = Item::page(*tab->url);
            }
            break;
        case SignalKinds::Names::nothing:
            break;
        }
        if (item) {
            result.push_back({index.bringUps.ts[i], std::move(*item)});
        }
    }
    return result;
}

std::vector<BringUp> withoutUndoneRuns(std::vector<BringUp> bringUps, const Timeline& observations) {
    const Timeline::Index::UndoneRuns& undone = observations.index().undone();
    if (!undone.anyUndone || undone.ts.empty()) {
        return bringUps;
    }
    std::erase_if(bringUps, [&undone](const BringUp& bringUp) {
        // The runs with 0 <= bringUp.ts - run.ts <= undoneRunReach.
        auto run =
            std::lower_bound(undone.ts.begin(), undone.ts.end(), saturatingSub(bringUp.ts, undoneRunReach));
        std::optional<std::string> id;
        for (; run != undone.ts.end() && *run <= bringUp.ts; ++run) {
            if (!id) {
                id = bringUp.item.id();
            }
            if (undone.items[static_cast<std::size_t>(run - undone.ts.begin())].contains(*id)) {
                return true;
            }
        }
        return false;
    });
    return bringUps;
}

std::int64_t setupWindowEnd(std::int64_t trigger, std::int64_t episodeEnd,
                            std::span<const BringUp> bringUps) {
    const bool lastMinuteBringUp = std::any_of(bringUps.begin(), bringUps.end(), [trigger](const BringUp& b) {
        const std::int64_t since = saturatingSub(b.ts, trigger);
        return since >= lastMinute && since < setupWindow;
    });
    const std::int64_t window = lastMinuteBringUp ? widenedSetupWindow : setupWindow;
    return std::min(saturatingAdd(trigger, window), episodeEnd);
}

std::vector<Item> openItems(std::int64_t at, const Timeline& in) {
    Timeline::Index& index = in.index();
    const std::int64_t reach = saturatingAdd(at, snapshotReach);
    // Only events stamped at or before the moment itself are applied, and only those listed after
    // the snapshot of their kind: the snapshot's position alone decides what it already holds, so
    // an event listed after it is applied even at the same timestamp.
    const auto applyBelow =
        static_cast<std::size_t>(std::upper_bound(index.ts.begin(), index.ts.end(), at) - index.ts.begin());

    index.replayApps(index.appsSnapshots.lastAtOrBefore(reach), applyBelow);
    index.replayWindows(index.windowSnapshots.lastAtOrBefore(reach), applyBelow);
    const auto& apps = index.runningApps;
    const auto& windows = index.openWindows;

    std::vector<Item> items;
    items.reserve(apps.open.size() + windows.open.size());
    for (const std::string& bundleID : apps.open) {
        if (auto item = Item::app(bundleID)) {
            items.push_back(std::move(*item));
        }
    }
    for (const WindowPayload* window : windows.open) {
        if (auto item = windowItem(*window)) {
            items.push_back(std::move(*item));
        }
    }
    return unique(std::move(items));
}

Context context(std::int64_t at, std::vector<Item> open, std::span<const CalendarEvent> calendar,
                const Timeline& observations) {
    Timeline::Index& index = observations.index();
    const std::int64_t reach = saturatingAdd(at, snapshotReach);
    Context result;

    if (const auto position = index.displays.lastOrCarried(reach)) {
        if (const auto* payload = index.payload<DisplaysPayload>(*position)) {
            for (const DisplaysPayload::Display& display : payload->displays) {
                if (display.uuid) {
                    result.displays.push_back(*display.uuid);
                } else {
                    char digits[16];
                    const auto written = std::to_chars(std::begin(digits), std::end(digits), display.id);
                    result.displays.emplace_back(digits, written.ptr);
                }
            }
            std::stable_sort(result.displays.begin(), result.displays.end(), text::Less{});
        }
    }

    const std::int64_t eventsUntil = saturatingAdd(at, eventLead);
    for (const CalendarEvent& event : calendar) {
        if (event.start <= eventsUntil && event.end > at) {
            result.events.push_back(event);
        }
    }
    std::stable_sort(result.events.begin(), result.events.end(),
                     [](const CalendarEvent& a, const CalendarEvent& b) { return a.start < b.start; });

    if (const auto position = index.wifi.lastOrCarried(reach)) {
        if (const auto* wifi = index.payload<WiFiPayload>(*position)) {
            result.network = wifi->network;
        }
    }

    // |ts - at| <= locationReach, without forming a difference that could overflow.
    const std::size_t nearest = index.locations.lowerBound(saturatingSub(at, locationReach));
    if (nearest < index.locations.size() && index.locations.ts[nearest] <= saturatingAdd(at, locationReach)) {
        if (const auto* location = index.payload<LocationPayload>(index.locations.at[nearest])) {
            result.location = *location;
        }
    }

    result.open = std::move(open);
    return result;
}

std::unordered_map<Item, WindowPayload::Frame> layout(std::int64_t at, const Timeline& snapshotFrom,
                                                      Interval events) {
    Timeline::Index& index = snapshotFrom.index();
    std::unordered_map<Item, WindowPayload::Frame> result;
    const auto place = [&result](const WindowPayload& window) {
        if (!window.frame) {
            return;
        }
        if (auto app = Item::app(window.bundleID)) {
            result[std::move(*app)] = *window.frame;
        }
        if (auto item = windowItem(window)) {
            result[std::move(*item)] = *window.frame;
        }
    };
    if (const auto position = index.windowSnapshots.lastOrCarried(saturatingAdd(at, snapshotReach))) {
        if (const auto* snapshot = index.payload<WindowsPayload>(*position)) {
            for (const WindowPayload& window : snapshot->windows) {
                place(window);
            }
        }
    }
    const auto [from, to] = index.layoutEvents.within(events);
    for (std::size_t i = from; i < to; ++i) {
        if (const auto* window = index.payload<WindowPayload>(index.layoutEvents.at[i])) {
            place(*window);
        }
    }
    return result;
}

std::optional<AudioPayload> audio(std::int64_t at, const Timeline& in) {
    Timeline::Index& index = in.index();
    const auto position = index.audio.lastOrCarried(at);
    if (!position) {
        return std::nullopt;
    }
    if (const auto* payload = index.payload<AudioPayload>(*position)) {
        return *payload;
    }
    return std::nullopt;
}

std::vector<Setting> settings(std::int64_t from, std::int64_t to, const Timeline& in) {
    const auto after = audio(to, in);
    if (!after) {
        return {};
    }
    const auto before = audio(from, in);
    std::vector<Setting> result;
    if (!before || !text::equal(before->deviceUID, after->deviceUID)) {
        result.push_back({Setting::Output{after->deviceUID}});
    }
    if (after->volume && !(before && before->volume == after->volume)) {
        result.push_back({Setting::Volume{*after->volume}});
    }
    if (after->muted && !(before && before->muted == after->muted)) {
        result.push_back({Setting::Muted{*after->muted}});
    }
    return result;
}

std::vector<Item> unique(std::vector<Item> items) {
    std::unordered_set<Item> seen;
    std::erase_if(items, [&seen](const Item& item) { return !seen.insert(item).second; });
    return items;
}

std::vector<std::string> unique(std::vector<std::string> texts) {
    TextSet seen;
    std::erase_if(texts, [&seen](const std::string& text) { return !seen.insert(text).second; });
    return texts;
}

// ---- Episodes ---------------------------------------------------------------------------------

namespace {

// The calendar events that may belong to the context of a trigger, kept up to date as the
// triggers move forward in time: each event enters once when its start comes within reach and
// leaves once it has ended, so the calendar is walked once for all triggers.
class UpcomingEvents {
public:
    explicit UpcomingEvents(std::span<const CalendarEvent> calendar) {
        byStart_.reserve(calendar.size());
        for (const CalendarEvent& event : calendar) {
            byStart_.push_back(&event);
        }
        std::stable_sort(byStart_.begin(), byStart_.end(),
                         [](const CalendarEvent* a, const CalendarEvent* b) { return a->start < b->start; });
    }

    // Called with non-decreasing times.
    std::vector<CalendarEvent> at(std::int64_t time) {
        const std::int64_t until = saturatingAdd(time, eventLead);
        for (; next_ < byStart_.size() && byStart_[next_]->start <= until; ++next_) {
            current_.push_back(byStart_[next_]);
        }
        std::erase_if(current_, [time](const CalendarEvent* event) { return event->end <= time; });
        std::vector<CalendarEvent> events;
        events.reserve(current_.size());
        for (const CalendarEvent* event : current_) {
            events.push_back(*event);
        }
        return events;
    }

private:
    std::vector<const CalendarEvent*> byStart_;
    std::size_t next_ = 0;
    std::vector<const CalendarEvent*> current_; // by start, stable
};

} // namespace

std::vector<Episode> episodes(std::span<const Trigger> triggers,
                              std::span<const SignalObservation> observations,
                              std::span<const CalendarEvent> calendar) {
    if (triggers.empty()) {
        return {};
    }
    return episodes(triggers, Timeline(observations), calendar);
}

Carry carry(std::int64_t at, const Timeline& in) {
    Timeline::Index& index = in.index();
    // Everything listed before the first row at or after the moment, as a trigger at the moment
    // would see it were no snapshot taken just after it.
    const auto applyBelow =
        static_cast<std::size_t>(std::lower_bound(index.ts.begin(), index.ts.end(), at) - index.ts.begin());
    const std::int64_t before = saturatingSub(at, 1);
    Carry result;
    index.replayApps(index.appsSnapshots.lastAtOrBefore(before), applyBelow);
    result.apps = index.runningApps.open;
    index.replayWindows(index.windowSnapshots.lastAtOrBefore(before), applyBelow);
    result.windows.reserve(index.openWindows.open.size());
    for (const WindowPayload* window : index.openWindows.open) {
        result.windows.push_back(*window);
    }
    for (const SignalKinds::Row& row : index.kindTable.rows()) {
        if (!row.carried) {
            continue;
        }
        const Timeline::Index::List& list = index.listFor(static_cast<SignalKinds::List>(row.lists));
        if (const auto position = list.lastOrCarried(before)) {
            result.last.push_back(*index.sorted[*position]);
        }
    }
    return result;
}

std::vector<Episode> episodes(std::span<const Trigger> triggers, const Timeline& timeline,
                              std::span<const CalendarEvent> calendar) {
    if (triggers.empty()) {
        return {};
    }
    std::vector<Trigger> sorted(triggers.begin(), triggers.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Trigger& a, const Trigger& b) { return a.ts < b.ts; });

    Timeline::Index& index = timeline.index();
    UpcomingEvents upcoming(calendar);

    std::vector<Episode> result;
    result.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const std::int64_t start = sorted[i].ts;
        const std::optional<std::int64_t> next =
            i + 1 < sorted.size() ? std::optional(sorted[i + 1].ts) : std::nullopt;

        // The first sleep or lock strictly after the trigger and before the next one.
        std::optional<std::int64_t> boundary = next;
        const std::size_t firstEnd = index.ends.upperBound(start);
        if (firstEnd < index.ends.size() && index.ends.ts[firstEnd] < next.value_or(int64Max)) {
            boundary = index.ends.ts[firstEnd];
        }
        const std::size_t activityFrom = index.activity.lowerBound(start);
        const std::size_t activityTo =
            std::max(activityFrom, index.activity.lowerBound(boundary.value_or(int64Max)));
        const std::int64_t episodeEnd = end(
            start, boundary, std::span(index.activity.ts).subspan(activityFrom, activityTo - activityFrom));

        // Only bring-ups up to the normal window's end can widen it, and only those up to the
        // setup end count, so the later ones are read only when the window did widen.
        const std::int64_t normalEnd = std::min(episodeEnd, saturatingAdd(start, setupWindow));
        std::vector<BringUp> remaining = withoutUndoneRuns(bringUps(timeline, {start, normalEnd}), timeline);
        const std::int64_t setupEnd = setupWindowEnd(start, episodeEnd, remaining);
        if (setupEnd > normalEnd) {
            std::vector<BringUp> later =
                withoutUndoneRuns(bringUps(timeline, {normalEnd + 1, setupEnd}), timeline);
            std::move(later.begin(), later.end(), std::back_inserter(remaining));
        }

        Setup setup;
        for (const BringUp& bringUp : remaining) {
            if (bringUp.ts <= setupEnd) {
                setup.broughtUp.push_back(bringUp.item);
            }
        }
        setup.broughtUp = unique(std::move(setup.broughtUp));

        std::vector<Item> open = openItems(start, timeline);
        const std::unordered_set<Item> broughtUp(setup.broughtUp.begin(), setup.broughtUp.end());
        for (const Item& item : open) {
            if (!broughtUp.contains(item)) {
                setup.carried.push_back(item);
            }
        }
        Context where = context(start, std::move(open), upcoming.at(start), timeline);

        const auto [putAwayFrom, putAwayTo] = index.putAway.within({start, setupEnd});
        for (std::size_t j = putAwayFrom; j < putAwayTo; ++j) {
            const std::size_t position = index.putAway.at[j];
            if (index.row(position).putsAway == SignalKinds::Names::window) {
                if (const auto* window = index.payload<WindowPayload>(position)) {
                    setup.putAway.push_back(window->bundleID);
                }
            } else if (const auto* app = index.payload<AppPayload>(position);
                       app != nullptr && app->bundleID) {
                setup.putAway.push_back(*app->bundleID);
            }
        }
        setup.putAway = unique(std::move(setup.putAway));
        setup.layout = layout(start, timeline, {start, setupEnd});
        setup.settings = settings(start, setupEnd, timeline);

        result.push_back({sorted[i], start, episodeEnd, std::move(where), std::move(setup)});
    }
    return result;
}

} // namespace ostrel::EpisodeBuilder
