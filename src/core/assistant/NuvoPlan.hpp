#pragma once

// From the agent's answer to what the assistant will do. The answer is checked against what the
// computer really has: apps must be installed, routines known, pages web addresses, documents
// existing plain files. Whatever fails a check is not carried out but noted in the plan's dropped
// list, and the rest of the answer still counts; only an answer that does not decode fails as a
// whole. Opening a document never runs a program: a document must be an existing regular file
// that is neither executable nor a desktop entry, script or other launcher (the check reads the
// file system here, through std::filesystem, when the plan is made).
//
// Pure apart from that file-system check: no clock, no state; any thread may call these.

#include "core/foundation/Text.hpp"
#include "core/learning/Routine.hpp"
#include "core/routines/RoutineEdits.hpp"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::NuvoAsk {

struct Suggestion;

// A validated answer, ready to run.
struct Plan {
    std::string reply = {};                 // trimmed of white space and line breaks
    std::optional<Routine> setup = {};      // a one-off routine that opens, hides, places and mutes
    std::optional<std::string> routine = {}; // the context key id of a known routine to run
    std::optional<RoutineEdits> newRoutine = {}; // a routine the user asked for, shown before saving
    std::optional<std::string> handoff = {};  // a task for the hand-off agent, trimmed, never empty
    // Three at most. No `= {}`: that would build the vector before Suggestion is complete.
    std::vector<Suggestion> suggestions;
    std::vector<std::string> dropped = {};    // one note per action not taken

    // Whether the plan does anything: a setup, a routine, a new routine or a hand-off.
    bool doesSomething() const;

    // All seven fields equal, texts as Unicode text.
    friend bool operator==(const Plan& a, const Plan& b);
};

// A suggested next step with its own plan, whose reply and suggestions are empty.
struct Suggestion {
    std::string label; // trimmed, never empty
    Plan plan;

    friend bool operator==(const Suggestion& a, const Suggestion& b);
};

// Bundle identifiers or context key ids, equal as Unicode text.
using Names = std::set<std::string, text::Less>;

// What one answer may do, as it keeps three suggestions: the answer's own actions and each
// suggestion's are read up to actionsKept (so a set-up opens at most that many things), and a new
// routine takes at most itemsKept items. What goes over is noted once in the plan's dropped list,
// never carried out: an answer cannot open thousands of pages.
inline constexpr std::size_t actionsKept = 12;
inline constexpr std::size_t itemsKept = 20;

// The name of a new routine whose answer gives none.
inline constexpr std::string_view defaultRoutineName = "My routine";

// The plan of an answer (UTF-8 JSON bytes that follow the schema; fields the schema requires but
// the plan can do without may be missing): `installed` holds the desktop ids the answer may name,
// `routines` the context key ids of the routines it may run. Throws json::DecodingError when the
// bytes are not JSON, or a required field (reply, actions, each action's kind, each suggestion's
// label) is missing, null or of the wrong type.
Plan plan(std::string_view answer, const Names& installed, const Names& routines);

// Whether a document may go into a plan: an absolute path naming an existing regular file (links
// followed) that no one may execute, and that is no desktop entry, script, program or installer
// by its name or its first bytes. A file that cannot be read is refused too.
bool isOpenableDocument(const std::string& path);

// A routine the typed text names, without asking the agent.
struct NamedRoutine {
    std::string id;
    std::string name;
};

// The id of the routine whose name's words all occur among the text's words (words are the
// lower-cased runs of letters and numbers), the one with the most words on a tie of matches, the
// earliest on a tie of words; nothing when none matches. A name without any word never matches.
std::optional<std::string> routine(std::string_view text, const std::vector<NamedRoutine>& among);

} // namespace ostrel::NuvoAsk
