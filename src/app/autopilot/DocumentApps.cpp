/*
 * Finds which apps last showed each requested path by reading window observation rows backward in
 * widening time spans. Each row is filtered by its signal and a cheap text probe before its
 * payload is decoded, and each matching app keeps the newest time seen for that document. After
 * each span, settled decides whether older rows could still matter; the result lists each seen
 * document's apps newest first.
 */
#include "app/autopilot/DocumentApps.hpp"

#include "core/foundation/Json.hpp"
#include "core/foundation/Saturating.hpp"
#include "core/observations/WindowPayload.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace ostrel {

namespace {

// When each app last showed one document.
using LastSeen = std::map<std::string, std::int64_t>;

// Uses text::equal rather than the set's own byte-order lookup, so an id equal to a preferred one
// as Unicode text still counts.
bool preferredApp(const std::set<std::string>& preferred, const std::string& appID) {
    return std::ranges::any_of(preferred, [&](const std::string& each) { return text::equal(each, appID); });
}

// Whether the reading may stop: every document seen in a preferred app, or in any app when none is.
bool settled(const std::map<std::string, LastSeen, text::Less>& seen, const std::set<std::string>& preferred) {
    return std::ranges::all_of(seen, [&](const auto& document) {
        const LastSeen& apps = document.second;
        return preferred.empty() ? !apps.empty()
                                 : std::ranges::any_of(apps, [&](const auto& app) { return preferredApp(preferred, app.first); });
    });
}

} // namespace

DocumentApps::Shown DocumentApps::read(Store& store, const std::vector<std::string>& paths,
                                       const std::set<std::string>& preferred, std::int64_t before) {
    std::map<std::string, LastSeen, text::Less> seen;
    for (const std::string& path : paths) {
        // Every path gets an entry, empty until it is seen, so an unseen document keeps settled
        // false; paths equal as text share one entry.
        seen.try_emplace(path);
    }
    std::int64_t to = before;
    // Four passes at most: one per span, then one reaching back to the earliest time. With before
    // = B they cover B - 1 day to B, then B - 7 days to B - 1 day, then B - 31 days to B - 7 days,
    // then everything older. An empty path list reads nothing.
    for (std::size_t span = 0; !seen.empty() && span <= std::size(spans); ++span) {
        const std::int64_t from =
            span < std::size(spans) ? saturatingSub(before, spans[span]) : std::numeric_limits<std::int64_t>::min();
        if (from >= to) {
            continue;
        }
        store.forEachObservation(from, to, [&seen](const Store::ObservationRow& row) {
            if (!row.signal.starts_with("window.")) {
                return;
            }
            const std::string_view text = row.payload();
            if (text.find("\"document\"") == std::string_view::npos) {
                return; // most window rows name no document: not worth decoding
            }
            try {
                const WindowPayload payload = WindowPayload::fromJSON(json::parse(text));
                if (!payload.document || payload.bundleID.empty()) {
                    return;
                }
                if (const auto document = seen.find(*payload.document); document != seen.end()) {
                    // try_emplace stores the first row's time, and max lets any newer row for the
                    // same app replace it.
                    std::int64_t& last = document->second.try_emplace(payload.bundleID, row.ts).first->second;
                    last = std::max(last, row.ts);
                }
            } catch (const json::DecodingError&) {
                // a damaged row tells nothing
            }
        });
        to = from;
        if (settled(seen, preferred) || from == std::numeric_limits<std::int64_t>::min()) {
            break;
        }
    }
    Shown shown;
    for (auto& [path, apps] : seen) {
        if (apps.empty()) {
            continue;
        }
        std::vector<std::pair<std::string, std::int64_t>> byTime(apps.begin(), apps.end());
        // Stable, so apps with equal times keep their ids' byte order. Example: A at 100 and B at
        // 250 give [B, A].
        std::ranges::stable_sort(byTime, [](const auto& a, const auto& b) { return a.second > b.second; });
        std::vector<std::string>& ids = shown[path];
        for (auto& [appID, ts] : byTime) {
            ids.push_back(std::move(appID));
        }
    }
    return shown;
}

} // namespace ostrel
