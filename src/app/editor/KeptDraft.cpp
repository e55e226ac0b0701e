/*
 * Turns an open editor into a record and back. of() copies the draft and controller state, and
 * toJSON() and fromJSON() map it to a six-field JSON object. read(), write() and remove() move
 * that object through one file. reopen() rebuilds a draft from the opened state only; putting the
 * student's edits and the promote flag back is left to the caller. Every file or decoding failure
 * becomes a KeptDraftError.
 */
#include "app/editor/KeptDraft.hpp"

#include "app/editor/EditorController.hpp"
#include "core/learning/Routine.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/BoundedFile.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace ostrel {

KeptDraft KeptDraft::of(const RoutineDraft& draft, const EditorController& controller) {
    return {draft.key(),      draft.openedItems(), controller.openedWith(),
            draft.edits(),    draft.isNew(),       controller.how().promotes()};
}

std::unique_ptr<RoutineDraft> KeptDraft::reopen(std::vector<CalendarSeries> series, const Calendar& calendar,
                                                const Settings& settings,
                                                const Wording::NetworkName& networkName) const {
    // Support, confidence and trust are the learner's and mean nothing to a draft.
    const Routine opened{key, openedItems, 0, 1.0, TrustLevel::suggest, openedWith};
    // Passing openedWith rather than edits lets the new draft split its items into learned and
    // added exactly as the first draft did, since that split reads the routine's edits.added.
    return std::make_unique<RoutineDraft>(opened, std::move(series), isNew, calendar, settings, networkName);
}

KeptDraft KeptDraft::fromJSON(const json::Value& value) {
    const json::ObjectReader reader(value);
    const auto id = reader.required<std::string>("key");
    std::optional<ContextKey> key = ContextKey::fromId(id);
    // A key id that names no routine fails decoding rather than reopening a draft of nothing, so
    // read() reports it as a KeptDraftError.
    if (!key) {
        throw json::DecodingError("\"key\": no routine has the key \"" + id + "\"");
    }
    return {std::move(*key),
            reader.required<std::vector<Item>>("openedItems"),
            reader.required<RoutineEdits>("openedWith"),
            reader.required<RoutineEdits>("edits"),
            reader.required<bool>("isNew"),
            reader.required<bool>("promotes")};
}

json::Value KeptDraft::toJSON() const {
    return json::ObjectWriter()
        .set("key", key.id())
        .set("openedItems", openedItems)
        .set("openedWith", openedWith)
        .set("edits", edits)
        .set("isNew", isNew)
        .set("promotes", promotes)
        .done();
}

std::optional<KeptDraft> KeptDraft::read(const std::filesystem::path& path) {
    std::string text;
    try {
        // Ours alone: a link there is not followed, whatever it points at.
        text = BoundedFile::text(path, BoundedFile::LongLines::refuse, maxFileSize, BoundedFile::Links::refuse);
    } catch (const BoundedFileError& failure) {
        // A missing file is the ordinary case of nothing kept. Every other read failure becomes a
        // KeptDraftError that carries the reason.
        if (failure.failure() == BoundedFileFailure::missing) {
            return std::nullopt;
        }
        throw KeptDraftError(failure.what());
    }
    try {
        // fromJSON's DecodingError, including one for an unknown key id, is caught here and
        // prefixed so the message says the content is at fault.
        return json::decodeRecord<KeptDraft>(text);
    } catch (const json::DecodingError& failure) {
        throw KeptDraftError(std::string("not a kept routine: ") + failure.what());
    }
}

void KeptDraft::write(const std::filesystem::path& path) const {
    std::string text;
    try {
        // Encoding happens before the file is touched, so edits that cannot be encoded leave any
        // earlier kept file in place.
        text = json::encodeRecord(*this);
    } catch (const json::EncodingError& failure) {
        throw KeptDraftError(std::string("not written: ") + failure.what());
    }
    try {
        // S_IRUSR | S_IWUSR is mode 0600: owner read and write only.
        writeFileAtomically(path, text, S_IRUSR | S_IWUSR);
    } catch (const AtomicFileError& failure) {
        // The message names the step AtomicFileError reports and the system text for its error
        // number, never the path.
        throw KeptDraftError("couldn't " + failure.step() + " it: " + std::strerror(failure.error()));
    }
}

void KeptDraft::remove(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload does not throw, and removing a path that does not exist sets no
    // error, which is why an absent file is not a failure.
    std::filesystem::remove(path, error);
    if (error) {
        throw KeptDraftError("couldn't remove it: " + error.message());
    }
}

} // namespace ostrel
