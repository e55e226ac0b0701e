/*
 * Reads window payloads by following the JSON parser's events one by one instead of building a
 * document. readPlain refuses any NUL byte, hands the text to json::Value::sax_parse with a
 * PlainWindows handler, and keeps the windows only when the parse succeeded and the handler
 * reached its done state. PlainWindows tracks where the parse stands (at_), which key still waits
 * for its value (pending_), and a bit set of the keys seen in each open object; any event outside
 * the plain shape returns false, which stops the parse. window() wants one top-level window
 * object, windows() an object whose "windows" key holds an array of them.
 */
#include "core/observations/WindowPayloadReader.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

namespace {

// Follows the parser's events through the plain shape and stops the parse (returns false) at the
// first event outside it.
class PlainWindows {
public:
    using Value = json::Value;
    using number_integer_t = Value::number_integer_t;
    using number_unsigned_t = Value::number_unsigned_t;
    using number_float_t = Value::number_float_t;
    using string_t = Value::string_t;
    using binary_t = Value::binary_t;

    // list picks the first expected object: one holding a "windows" array, or a single window.
    explicit PlainWindows(bool list) : at_(list ? At::listStart : At::windowStart) {}

    bool complete() const { return at_ == At::done; }
    std::vector<WindowPayload>& windows() { return windows_; }

    // Null, binary and floating values never belong to the plain shape, so each stops the parse;
    // an absent optional field is an absent key, never null.
    bool null() { return false; }
    bool binary(binary_t&) { return false; }
    bool number_float(number_float_t, const string_t&) { return false; }

    // A boolean is taken only as the value of "minimized" inside a window.
    bool boolean(bool value) {
        if (at_ != At::window || pending_ != Field::minimized) {
            return false;
        }
        window_.minimized = value;
        pending_ = Field::none;
        return true;
    }

    bool number_integer(number_integer_t value) { return frameValue(value); }
    // An unsigned value above the int64 maximum, such as 2^63, stops the parse; a smaller one is
    // cast and handled like a signed integer.
    bool number_unsigned(number_unsigned_t value) {
        return value <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()) &&
               frameValue(static_cast<std::int64_t>(value));
    }

    // A string is taken only under bundleID, document or title; under a frame key or "minimized"
    // the pending field matches no case and the parse stops.
    bool string(string_t& value) {
        if (at_ != At::window) {
            return false;
        }
        switch (pending_) {
        case Field::bundleID:
            window_.bundleID = std::move(value);
            break;
        case Field::document:
            window_.document = std::move(value);
            break;
        case Field::title:
            window_.title = std::move(value);
            break;
        default:
            return false;
        }
        pending_ = Field::none;
        return true;
    }

    // Three objects are allowed: the outer list object, a window (top level or an array element),
    // and a frame under a pending "frame" key. single_ remembers a top-level window so end_object
    // can finish the parse; resetting window_ and seen_ keeps one element's fields out of the
    // next.
    bool start_object(std::size_t) {
        if (at_ == At::listStart) {
            at_ = At::list;
            return true;
        }
        if (at_ == At::windowStart || at_ == At::array) {
            single_ = at_ == At::windowStart;
            at_ = At::window;
            window_ = {};
            seen_ = 0;
            return true;
        }
        if (at_ == At::window && pending_ == Field::frame) {
            at_ = At::frame;
            frame_ = {};
            frameSeen_ = 0;
            pending_ = Field::none;
            return true;
        }
        return false;
    }

    // Only one key may wait for its value at a time. Each object admits its own range of Field
    // values, relying on the enum's order: bundleID to frame in a window, x to height in a frame.
    // The field's value picks its bit in the seen set; title, for example, is 3, so bit 8.
    bool key(string_t& name) {
        if (pending_ != Field::none) {
            return false;
        }
        const Field field = fieldNamed(name);
        unsigned* seen = nullptr;
        switch (at_) {
        case At::list:
            if (field != Field::windows) {
                return false;
            }
            seen = &listSeen_;
            break;
        case At::window:
            if (field < Field::bundleID || field > Field::frame) {
                return false;
            }
            seen = &seen_;
            break;
        case At::frame:
            if (field < Field::x || field > Field::height) {
                return false;
            }
            seen = &frameSeen_;
            break;
        default:
            return false;
        }
        const unsigned bit = 1U << static_cast<unsigned>(field);
        if ((*seen & bit) != 0) {
            return false; // a repeated key: the general decoding keeps the last
        }
        *seen |= bit;
        pending_ = field;
        return true;
    }

    // A frame needs all four coordinates, a window only its bundleID; a list object with no
    // "windows" key is refused.
    bool end_object() {
        if (pending_ != Field::none) {
            return false;
        }
        switch (at_) {
        case At::frame: {
            constexpr unsigned all = (1U << static_cast<unsigned>(Field::x)) | (1U << static_cast<unsigned>(Field::y)) |
                                     (1U << static_cast<unsigned>(Field::width)) |
                                     (1U << static_cast<unsigned>(Field::height));
            if (frameSeen_ != all) {
                return false;
            }
            window_.frame = frame_;
            at_ = At::window;
            return true;
        }
        case At::window:
            if ((seen_ & (1U << static_cast<unsigned>(Field::bundleID))) == 0) {
                return false;
            }
            windows_.push_back(std::move(window_));
            // A window closed inside the array goes back to the array to await the next element.
            at_ = single_ ? At::done : At::array;
            return true;
        case At::list:
            if (listSeen_ == 0) {
                return false;
            }
            at_ = At::done;
            return true;
        default:
            return false;
        }
    }

    // An array is allowed only as the value of "windows"; one anywhere else stops the parse.
    bool start_array(std::size_t) {
        if (at_ != At::list || pending_ != Field::windows) {
            return false;
        }
        at_ = At::array;
        pending_ = Field::none;
        return true;
    }

    bool end_array() {
        if (at_ != At::array) {
            return false;
        }
        at_ = At::list;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Value::exception&) { return false; }

private:
    enum class At { listStart, list, array, windowStart, window, frame, done };
    // fieldNamed gives none for an unknown key, which falls outside every range key() accepts.
    enum class Field : unsigned { none, bundleID, document, title, minimized, frame, x, y, width, height, windows };

    static Field fieldNamed(std::string_view name) {
        static constexpr std::pair<std::string_view, Field> names[] = {
            {"bundleID", Field::bundleID}, {"document", Field::document}, {"title", Field::title},
            {"minimized", Field::minimized}, {"frame", Field::frame},   {"x", Field::x},
            {"y", Field::y},               {"width", Field::width},     {"height", Field::height},
            {"windows", Field::windows},
        };
        for (const auto& [known, field] : names) {
            if (known == name) {
                return field;
            }
        }
        return Field::none;
    }

    // Frame coordinates must be integers, under a frame's pending coordinate key only.
    bool frameValue(std::int64_t value) {
        if (at_ != At::frame) {
            return false;
        }
        switch (pending_) {
        case Field::x:
            frame_.x = value;
            break;
        case Field::y:
            frame_.y = value;
            break;
        case Field::width:
            frame_.width = value;
            break;
        case Field::height:
            frame_.height = value;
            break;
        default:
            return false;
        }
        pending_ = Field::none;
        return true;
    }

    At at_;
    bool single_ = false;
    Field pending_ = Field::none;
    unsigned listSeen_ = 0;
    unsigned seen_ = 0;
    unsigned frameSeen_ = 0;
    WindowPayload window_;
    WindowPayload::Frame frame_;
    std::vector<WindowPayload> windows_;
};

// The windows of text when it has the plain shape; nothing otherwise.
std::optional<std::vector<WindowPayload>> readPlain(std::string_view text, bool list) {
    // The general decoding refuses any NUL byte, even one the parser would stop at.
    if (text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    PlainWindows events(list);
    try {
        // A parser exception is caught and gives nothing too, so every text outside the plain
        // shape falls back to the general decoding.
        if (!json::Value::sax_parse(text.begin(), text.end(), &events) || !events.complete()) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return std::move(events.windows());
}

} // namespace

std::optional<WindowPayload> WindowPayloadReader::window(std::string_view text) {
    auto windows = readPlain(text, false);
    // In single mode the handler is done after one window, so a completed parse always holds
    // exactly one.
    if (!windows || windows->size() != 1) {
        return std::nullopt;
    }
    return std::move(windows->front());
}

std::optional<WindowsPayload> WindowPayloadReader::windows(std::string_view text) {
    // An empty "windows" array is accepted and gives an empty list.
    auto windows = readPlain(text, true);
    if (!windows) {
        return std::nullopt;
    }
    return WindowsPayload{std::move(*windows)};
}

} // namespace ostrel
