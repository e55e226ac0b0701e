/*
 * Lists the installed desktop applications and maps a name given by the language model to one of
 * them. Every folder and locale overload delegates down to all(const DesktopEntries&), which
 * filters the entries and sorts them by composed name. match folds the query and every app name
 * the same way, then makes three ordered passes over the list.
 */
#include "app/ai/InstalledApps.hpp"

#include "core/foundation/Graphemes.hpp"
#include "core/foundation/Text.hpp"
#include "platform/linux/xdg/DesktopAppIndex.hpp"
#include "platform/linux/xdg/DesktopEntries.hpp"

#include <algorithm>
#include <numeric>

namespace ostrel::InstalledApps {

namespace {

// Lower-cased and composed, so that "contains" compares canonically equivalent text alike.
std::string folded(std::string_view text) {
    return text::composed(text::lowercased(text));
}

// Only spaces and tabs are trimmed. Text made only of blanks gives an empty view.
std::string_view trimmedOfBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

// For example, the query "calc" fails pass one against "calculator" and is found by pass two. The
// query "firefox web browser" matches the name "Firefox" in pass three. Earlier passes win even
// over an earlier app in a later pass, so an exact name always beats a containing one.
std::optional<std::string> match(std::string_view name, const std::vector<App>& apps) {
    const std::string query = std::string(trimmedOfBlanks(folded(name)));
    if (query.empty() || apps.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    names.reserve(apps.size());
    for (const App& app : apps) {
        names.push_back(folded(app.name));
    }
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (names[i] == query) {
            return apps[i].bundleID;
        }
    }
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (names[i].find(query) != std::string::npos) {
            return apps[i].bundleID;
        }
    }
    for (std::size_t i = 0; i < apps.size(); ++i) {
        // The length test counts grapheme clusters of the unfolded name, so a short name such as
        // "vi" never matches inside a longer query.
        if (query.find(names[i]) != std::string::npos && graphemeClusters(apps[i].name).size() > 3) {
            return apps[i].bundleID;
        }
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> folders() {
    return folders(AppInfo::processEnvironment());
}

std::vector<std::filesystem::path> folders(const AppInfo::Environment& environment) {
    return DesktopAppIndex::applicationsFolders(environment);
}

std::vector<App> all(const std::string& locale) {
    return all(folders(), locale);
}

std::vector<App> all(const std::vector<std::filesystem::path>& folders, const std::string& locale) {
    return all(DesktopEntries::scan(folders, locale));
}

std::vector<App> all(const DesktopAppIndex& index) {
    return all(*index.current());
}

std::vector<App> all(const DesktopEntries& index) {
    std::vector<App> apps;
    for (const DesktopEntry& entry : index.entries()) {
        // Without a plain Name the entry is not a valid one, whatever its translations say.
        if (entry.type != "Application" || entry.hidden || entry.noDisplay || entry.name.empty()) {
            continue;
        }
        apps.push_back({entry.shownName(), entry.id});
    }
    // Code-point order of the composed names, each composed once rather than in every comparison.
    std::vector<std::string> keys;
    keys.reserve(apps.size());
    for (const App& app : apps) {
        // ASCII text is already in composed form, so the composition step is skipped for it.
        keys.push_back(text::isAscii(app.name) ? app.name : text::composed(app.name));
    }
    std::vector<std::size_t> order(apps.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting indices rather than apps keeps each key beside its app. stable_sort leaves entries
    // with equal keys in the scan's order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<App> sorted;
    sorted.reserve(apps.size());
    for (const std::size_t i : order) {
        sorted.push_back(std::move(apps[i]));
    }
    return sorted;
}

} // namespace ostrel::InstalledApps
