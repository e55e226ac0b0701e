#pragma once

// Documents nested many levels deep, for the tests of the depth limit every reader of outside
// JSON shares (json::maxDepth).

#include "core/foundation/Json.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel::test {

// open written times, then bottom, then what closes each "[" and "{" of open, innermost first:
// nestedJsonText("[", 2) is "[[1]]", nestedJsonText(R"({"a":[)", 1, "") is {"a":[]}.
inline std::string nestedJsonText(std::string_view open, std::size_t times, std::string_view bottom = "1") {
    std::string close;
    for (auto c = open.rbegin(); c != open.rend(); ++c) {
        if (*c == '[' || *c == '{') {
            close += *c == '[' ? ']' : '}';
        }
    }
    std::string text;
    text.reserve(times * (open.size() + close.size()) + bottom.size());
    for (std::size_t time = 0; time < times; ++time) {
        text += open;
    }
    text += bottom;
    for (std::size_t time = 0; time < times; ++time) {
        text += close;
    }
    return text;
}

// Arrays levels deep around the number 1, built in memory. Each level is moved in, never copied:
// a copy of a deep value recurses as deep as it goes.
inline json::Value nestedJsonArrays(std::size_t levels) {
    json::Value value = 1;
    for (std::size_t level = 0; level < levels; ++level) {
        json::Value outer = json::Value::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

} // namespace ostrel::test
