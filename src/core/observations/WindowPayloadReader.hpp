#pragma once

#include "core/observations/WindowPayload.hpp"
#include "core/observations/WindowsPayload.hpp"

#include <optional>
#include <string_view>

namespace ostrel {

// Reads a window payload, or a "windows" list of them, straight from the JSON parser's events
// instead of through a document: a planning pass decodes thousands of distinct window payloads,
// and a document of maps for each was most of their cost. Only the plain shape the writer gives is
// read here (known keys, each once, of their own type; integer frame values). For anything else it
// gives nothing and the caller decodes the text the general way (json::tryDecodeRecord), so the
// two never give different records.
class WindowPayloadReader {
public:
    static std::optional<WindowPayload> window(std::string_view text);
    static std::optional<WindowsPayload> windows(std::string_view text);
};

} // namespace ostrel
