/*
 * Matches and orders installed apps by folded name for the editor's app chooser. wordsOf folds the
 * query and splits it into words, and holdsAll checks that every word occurs in the folded name.
 * placeOf ranks where the first word sits in the name. byName gives the reading order, and filter
 * keeps the given order within each rank.
 */
#include "app/editor/AppSearch.hpp"

#include "core/foundation/Text.hpp"

#include <algorithm>
#include <string>

namespace ostrel::AppSearch {
namespace {

// Only the six ASCII white-space characters split words; no byte of a multibyte character matches
// them.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The folded words of a text, split at ASCII white space (folding leaves other spaces alone, and
// a name's words are split the same way).
std::vector<std::string> wordsOf(std::string_view text) {
    const std::string folded = text::folded(text::trimmed(text));
    std::vector<std::string> words;
    std::size_t at = 0;
    // For example, "  LIBRE   calc " gives the two words "libre" and "calc"; runs of spaces
    // produce no empty words because of the end > at check.
    while (at < folded.size()) {
        while (at < folded.size() && isSpace(folded[at])) {
            ++at;
        }
        std::size_t end = at;
        while (end < folded.size() && !isSpace(folded[end])) {
            ++end;
        }
        if (end > at) {
            words.push_back(folded.substr(at, end - at));
        }
        at = end;
    }
    return words;
}

// Each word is a plain substring search, so "office" is found inside "libreoffice calc".
bool holdsAll(const std::string& name, const std::vector<std::string>& words) {
    return std::all_of(words.begin(), words.end(),
                       [&name](const std::string& word) { return name.find(word) != std::string::npos; });
}

// 0: the name begins with word; 1: a later word of the name does; 2: it is elsewhere.
int placeOf(const std::string& name, const std::string& word) {
    if (name.compare(0, word.size(), word) == 0) {
        return 0;
    }
    // Every occurrence is visited, stepping one past each, so an earlier mid-word hit does not
    // hide a later one at a word start. For example, "calc" in "xcalc calc" misses at index 1 and
    // then gives 1 at index 6, after a space.
    for (std::size_t at = name.find(word); at != std::string::npos; at = name.find(word, at + 1)) {
        if (at > 0 && isSpace(name[at - 1])) {
            return 1;
        }
    }
    return 2;
}

} // namespace

bool matches(std::string_view name, std::string_view query) {
    return holdsAll(text::folded(name), wordsOf(query));
}

std::vector<InstalledApps::App> byName(std::vector<InstalledApps::App> apps) {
    std::vector<std::pair<std::string, InstalledApps::App>> keyed;
    keyed.reserve(apps.size());
    for (InstalledApps::App& app : apps) {
        std::string key = text::folded(app.name);
        keyed.emplace_back(std::move(key), std::move(app));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const auto order = text::compare(a.first, b.first);
        if (order != 0) {
            return order < 0;
        }
        // Names whose folded forms tie are ordered by the written name, then by bundleID in
        // std::string byte order, so the result does not depend on the input order.
        const auto written = text::compare(a.second.name, b.second.name);
        if (written != 0) {
            return written < 0;
        }
        return a.second.bundleID < b.second.bundleID;
    });
    std::vector<InstalledApps::App> sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, app] : keyed) {
        sorted.push_back(std::move(app));
    }
    return sorted;
}

std::vector<InstalledApps::App> filter(const std::vector<InstalledApps::App>& apps, std::string_view query) {
    const std::vector<std::string> words = wordsOf(query);
    if (words.empty()) {
        return apps;
    }
    std::vector<std::pair<int, const InstalledApps::App*>> found;
    for (const InstalledApps::App& app : apps) {
        const std::string name = text::folded(app.name);
        if (holdsAll(name, words)) {
            // Only the query's first word sets the rank; the later words merely have to occur
            // somewhere in the name.
            found.emplace_back(placeOf(name, words.front()), &app);
        }
    }
    // Sorting by rank alone with stable_sort keeps the given order of the apps within each rank.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<InstalledApps::App> result;
    result.reserve(found.size());
    for (const auto& [place, app] : found) {
        result.push_back(*app);
    }
    return result;
}

} // namespace ostrel::AppSearch
