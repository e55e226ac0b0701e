#pragma once

#include "core/foundation/Text.hpp"
#include "core/store/Store.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// Which apps the student's windows showed each document in, read from the window observations in
// the store. A routine's document item is only a path (its id and stored form say nothing more);
// the app it belongs with is in the rows the window source wrote while it was open (the window
// payload's app id beside the document's path), whether the routine was learned from episodes or
// made from what was open. The setup runner opens each document with such an app.
//
// The rows are read newest first, a span at a time (the last day, then the week, the month and
// the rest), with the payloads of window rows only, and the reading stops once every document has
// been seen in one of the preferred apps (the routine's own) or in any app when none is preferred,
// so a routine set up soon after it was made reads a day at most. Nothing is cached.
//
// Threading: any thread, but it reads the store: the worker's work, never the main executor's.
class DocumentApps {
public:
    // A document's path → the ids of the apps whose windows showed it, the one seen last first.
    // Paths compare as Unicode text, as items do.
    using Shown = std::map<std::string, std::vector<std::string>, text::Less>;

    DocumentApps() = delete;

    // Where the reading goes back to, one span after another (ms before `before`); the last span
    // reaches the start of the history.
    static constexpr std::int64_t spans[] = {86'400'000, 604'800'000, 2'678'400'000};

    // The apps the documents at paths were shown in, from the rows before `before` (ms); a path
    // never shown has no entry. A row whose payload does not decode is passed over. Throws what the
    // store throws (SQLiteError, StoreError).
    static Shown read(Store& store, const std::vector<std::string>& paths, const std::set<std::string>& preferred,
                      std::int64_t before);
};

} // namespace ostrel
