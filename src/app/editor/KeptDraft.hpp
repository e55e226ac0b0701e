#pragma once

#include "app/editor/RoutineDraft.hpp"
#include "core/episodes/Item.hpp"
#include "core/foundation/Json.hpp"
#include "core/learning/ContextKey.hpp"
#include "core/routines/RoutineEdits.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel {

class EditorController;

// A kept draft file that could not be read or written; what() says why, without the path.
class KeptDraftError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The routine the editor had open with unsaved changes when the application was ended without
// anyone to ask (the session's SIGTERM at a logout, a closed terminal): kept in a small file so
// that the next start opens the editor on it again, as the student left it, until they save or
// discard it.
//
// It holds what makes the draft again as the editor first opened it (the routine's key, what it
// opened, the edits it came with, whether it was being made) and what the student did since (the
// edits as they left them, and whether they chose in the How section to let a demoted routine set
// up by itself again). Reopened, the draft starts as first opened and the student's edits go on
// it once an editor holds it, so the editor counts them as unsaved.
//
// The file is JSON, replaced atomically and readable by its owner alone (0600): a routine names
// documents and pages. Deliberately not here: when a draft is kept, offered or let go (the
// application's quit and start do that), and the window.
struct KeptDraft {
    // The file's name in the application's configuration folder.
    static constexpr const char* fileName = "unsaved-routine.json";
    // The largest file read back; a routine's edits are a few kilobytes.
    static constexpr std::size_t maxFileSize = 256 * 1024;
    // The line the editor shows over a kept draft it offers.
    static constexpr const char* offeredLine = "Kept when Ostrel closed. It isn't saved yet.";

    ContextKey key;
    std::vector<Item> openedItems = {}; // what the routine opened as first edited; none for one being made
    RoutineEdits openedWith = {};       // the edits it came with: what the store holds
    RoutineEdits edits = {};            // as the student left them
    bool isNew = false;                 // being made: never stored yet
    bool promotes = false;              // the How choice lifts an undo's demotion on save

    friend bool operator==(const KeptDraft&, const KeptDraft&) = default;

    // What an editor holds now: its draft and the controller's view of what it opened with.
    static KeptDraft of(const RoutineDraft& draft, const EditorController& controller);

    // The draft made again as it was first opened (the student's edits are not on it yet: put
    // them in place with setEdits() once an editor holds it). series, calendar, settings and
    // networkName as for any draft of the routine book's.
    std::unique_ptr<RoutineDraft> reopen(std::vector<CalendarSeries> series, const Calendar& calendar,
                                         const Settings& settings, const Wording::NetworkName& networkName) const;

    // {"key", "openedItems", "openedWith", "edits", "isNew", "promotes"}; the key as its id.
    // Decoding throws json::DecodingError for a missing key, a wrong type, a key id that names no
    // routine or edits that do not decode.
    static KeptDraft fromJSON(const json::Value& value);
    json::Value toJSON() const;

    // The file in folder.
    static std::filesystem::path fileIn(const std::filesystem::path& folder) { return folder / fileName; }
    // The draft kept at path; nothing when no file is there. Throws KeptDraftError when the file
    // cannot be read (a link, not a regular file, too large) or does not decode.
    static std::optional<KeptDraft> read(const std::filesystem::path& path);
    // Replaces the file at path with this draft, mode 0600; the folder must exist. Throws
    // KeptDraftError when it cannot, leaving the file as it was.
    void write(const std::filesystem::path& path) const;
    // Removes the file at path; nothing there is no failure. Throws KeptDraftError when it stays.
    static void remove(const std::filesystem::path& path);
};

} // namespace ostrel
