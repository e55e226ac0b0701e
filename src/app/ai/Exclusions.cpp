/*
 * Checks apps, sites and routine items against the student's exclusion lists, and strips excluded
 * entries from a time report's usage lists. hides dispatches on the item's variant and ends up in
 * the same two list lookups.
 */
#include "app/ai/Exclusions.hpp"

#include "core/browsing/WebPage.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace ostrel {

bool Exclusions::hidesApp(std::string_view bundleID) const {
    return apps.contains(bundleID);
}

bool Exclusions::hidesSite(std::string_view site) const {
    return sites.contains(site);
}

// A note is judged by the app it was kept in. Any item kind not handled here is never hidden.
bool Exclusions::hides(const Item& item) const {
    return std::visit(
        [this](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Item::App>) {
                return hidesApp(value.bundleID);
            } else if constexpr (std::is_same_v<T, Item::Note>) {
                return hidesApp(value.app);
            } else if constexpr (std::is_same_v<T, Item::Page>) {
                const auto site = WebPage::site(value.url);
                return site && hidesSite(*site);
            } else {
                return false;
            }
        },
        item.value());
}

// The report is taken by value, so erase_if edits the copy. App usage keys are compared as bundle
// ids and site keys as sites.
TimeReport Exclusions::withoutHidden(TimeReport report) const {
    std::erase_if(report.apps, [this](const TimeReport::Usage& usage) { return hidesApp(usage.key); });
    std::erase_if(report.sites, [this](const TimeReport::Usage& usage) { return hidesSite(usage.key); });
    return report;
}

} // namespace ostrel
