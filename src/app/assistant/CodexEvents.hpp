#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The event stream of a hand-off, one JSON object a line, read into short progress texts for the
// chat and the two things the hand-off's result is made of: the agent's latest message and the
// message of the latest error event.
//
// - "item.completed" of an "agent_message": its "text", trimmed, becomes the latest message and a
//   step (an empty one too).
// - "item.started" of an "mcp_tool_call": "Using your computer…" for a server whose name holds
//   "cua" or "computer", else "Using SERVER…".
// - "item.completed" of an "mcp_tool_call" whose "status" is "failed": logged only.
// - "item.started" of a "command_execution": "Running a command…".
// - "turn.failed" and "error": the "message" of the "error" object, else the top-level "message",
//   becomes the latest error message; an event with neither clears it.
// Lines that are not JSON objects with a text "type", and every other event, change nothing.
// A line longer than lineLimit is dropped, with a log line, as its bytes come: an agent that never
// ends its line must not grow the reader without bound.
//
// Threading: one thread at a time.
class CodexEvents {
public:
    using Step = std::function<void(const std::string& text)>;

    // One mebibyte: an event carries one message or one tool call, a few kilobytes at most.
    static constexpr std::size_t lineLimit = 1024 * 1024;

    // step: receives each progress text, in the order of the events; may be empty.
    explicit CodexEvents(Step step);

    // Bytes as they come from the pipe: each complete line is read as soon as its line feed has
    // come, so a line (or a character) cut between two reads is read once, whole. Only the new
    // bytes are searched for the line feed.
    void feed(std::string_view bytes);
    // The end of the stream: a last line without a line feed is read as well.
    void finish();

    // The latest agent message, trimmed; nothing before the first.
    const std::optional<std::string>& said() const { return said_; }
    // The message of the latest error event; nothing when there was none or the latest had none.
    const std::optional<std::string>& failure() const { return failure_; }
    // How many bytes of an unfinished line are held; never more than lineLimit.
    std::size_t pending() const { return partial_.size(); }

private:
    void read(std::string_view line);
    // Adds bytes of the unfinished line, or starts dropping it when it grows over the limit.
    void keep(std::string_view bytes);
    void dropped();

    Step step_;
    std::string partial_; // the bytes after the last line feed
    bool overflowing_ = false; // the unfinished line is over the limit: its bytes are dropped
    std::optional<std::string> said_;
    std::optional<std::string> failure_;
};

} // namespace ostrel
