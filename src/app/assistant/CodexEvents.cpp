/*
 * Splits the agent's byte stream into lines and turns each JSON line into a progress step, the
 * latest agent message or the latest error message. feed() looks for line feeds in each chunk.
 * When nothing is held it reads a whole line straight from the chunk; otherwise keep() appends the
 * line to partial_ and the joined line is read or dropped. keep() holds the tail after the last
 * line feed until it would pass lineLimit, then sets overflowing_ and frees the buffer. finish()
 * reads or drops the tail at the end of the stream, and read() parses one line and dispatches on
 * its "type" and its item's "type".
 */
#include "app/assistant/CodexEvents.hpp"

#include "core/foundation/Json.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/Utf8.hpp"
#include "platform/Logs.hpp"

namespace ostrel {

namespace {

// The text at key of an object, or nothing when it is missing or not text.
std::optional<std::string> textAt(const json::Value& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

} // namespace

CodexEvents::CodexEvents(Step step) : step_(std::move(step)) {}

void CodexEvents::feed(std::string_view bytes) {
    for (;;) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            keep(bytes);
            return;
        }
        const std::string_view piece = bytes.substr(0, end);
        // The fast path needs nothing held and no overflow. A single piece over lineLimit also
        // goes through keep(), which marks the overflow so that the line is dropped. For example,
        // a 2 MiB piece with partial_ empty is dropped and logged.
        if (partial_.empty() && !overflowing_ && piece.size() <= lineLimit) {
            read(piece); // the common case: a whole line in one read, not copied
        } else {
            keep(piece);
            if (overflowing_) {
                dropped();
            } else {
                read(partial_);
            }
            partial_.clear();
        }
        // Each line feed ends the current line, so the overflow mark is cleared here; without
        // this, one long line would also drop every later line.
        overflowing_ = false;
        // end + 1 also skips the line feed itself.
        bytes.remove_prefix(end + 1);
    }
}

void CodexEvents::keep(std::string_view bytes) {
    if (overflowing_) {
        return;
    }
    // Written as a subtraction so the sum cannot overflow; partial_ never exceeds lineLimit, so
    // the subtraction cannot wrap. For example, 1,048,000 held bytes plus 600 new ones gives 600 >
    // 576, which is an overflow.
    if (bytes.size() > lineLimit - partial_.size()) {
        overflowing_ = true;
        // Swapping with an empty string releases the capacity, which clear() would keep.
        std::string().swap(partial_); // gives the memory back
        return;
    }
    partial_.append(bytes);
}

void CodexEvents::dropped() {
    codexLog().notice("Dropped an event line longer than %{public}ld bytes", static_cast<long>(lineLimit));
}

void CodexEvents::finish() {
    if (overflowing_) {
        dropped();
    } else if (!partial_.empty()) {
        read(partial_);
    }
    std::string().swap(partial_);
    overflowing_ = false;
}

void CodexEvents::read(std::string_view bytes) {
    json::Value event;
    try {
        // The bytes pass through repairUtf8 before parsing, and a line that still fails to decode
        // is ignored.
        event = json::parse(repairUtf8(bytes));
    } catch (const json::DecodingError&) {
        return;
    }
    if (!event.is_object()) {
        return;
    }
    const auto type = textAt(event, "type");
    if (!type) {
        return;
    }
    const auto itemFound = event.find("item");
    // A missing or non-object "item" becomes an empty object, so each textAt on it below simply
    // yields nothing.
    const json::Value item = itemFound != event.end() && itemFound->is_object() ? *itemFound : json::Value::object();
    const std::string itemType = textAt(item, "type").value_or("");
    const auto say = [this](const std::string& text) {
        if (step_) {
            step_(text);
        }
    };

    if (*type == "item.completed" && itemType == "agent_message") {
        // Every agent message replaces the last one, an empty text included.
        said_ = text::trimmed(textAt(item, "text").value_or(""));
        say(*said_);
    } else if (*type == "item.started" && itemType == "mcp_tool_call") {
        const std::string server = textAt(item, "server").value_or("");
        // This is a substring match, so any server name containing "cua" or "computer" gets the
        // computer wording.
        if (server.find("cua") != std::string::npos || server.find("computer") != std::string::npos) {
            say("Using your computer\u2026");
        } else {
            say("Using " + server + "\u2026");
        }
    } else if (*type == "item.completed" && itemType == "mcp_tool_call") {
        if (textAt(item, "status") == "failed") {
            const auto error = item.find("error");
            // The error is shown as its JSON text, or as an empty string when the item has none.
            const std::string printed = error == item.end() ? "" : error->dump();
            codexLog().error("Codex's %s tool failed: %{public}s", textAt(item, "server").value_or(""), printed);
        }
    } else if (*type == "item.started" && itemType == "command_execution") {
        say("Running a command\u2026");
    } else if (*type == "turn.failed" || *type == "error") {
        const auto error = event.find("error");
        std::optional<std::string> message;
        if (error != event.end() && error->is_object()) {
            message = textAt(*error, "message");
        }
        if (!message) {
            message = textAt(event, "message");
        }
        // This is assigned even when no message was found, so an error event without one clears an
        // earlier failure.
        failure_ = message;
    }
}

} // namespace ostrel
