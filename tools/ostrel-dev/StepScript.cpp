/*
 * Reads step scripts written as JSON lines. parseJsonLines parses each non-blank line and keeps
 * its number. readScriptLines turns each parsed line into a ScriptLine made of its one member's
 * name and value. The script:: checks validate step values for the readers that readSteps calls.
 * ScriptLineError and std::invalid_argument failures are turned into the command's error with the
 * script path in front, so messages read "PATH line N: ...".
 */
#include "StepScript.hpp"

#include <limits>
#include <sstream>
#include <stdexcept>

namespace ostrel::dev {

CommandError stepError(const Options& options, const std::string& path, int line,
                       const std::string& message) {
    // Goes through ScriptLineError so this message uses the same "line N: " form as parse
    // failures.
    return options.error(path + " " + ScriptLineError(line, message).what());
}

std::vector<JsonLine> parseJsonLines(const std::string& text) {
    std::istringstream lines(text);
    std::vector<JsonLine> parsed;
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Blank lines are counted too, so each number matches the line an editor shows.
        ++number;
        // A line of only spaces, tabs or carriage returns is blank. This also covers the stray
        // "\r" in files with CRLF line endings.
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        try {
            parsed.push_back({number, json::parse(line)});
        } catch (const json::DecodingError& failure) {
            // Keeps the line number with the JSON parser's message.
            throw ScriptLineError(number, failure.what());
        }
    }
    return parsed;
}

std::vector<ScriptLine> readScriptLines(const Options& options, const std::string& path) {
    const std::string text = options.readFile(path, "script");
    std::vector<ScriptLine> read;
    try {
        for (JsonLine& line : parseJsonLines(text)) {
            // Refuses arrays, scalars, {} and objects with two or more members, such as
            // {"a":1,"b":2}.
            if (!line.value.is_object() || line.value.size() != 1) {
                throw ScriptLineError(line.number,
                                      "a step is a JSON object of one member, named after the step");
            }
            // begin() is the object's only member: its key names the step and its value is the
            // step's argument.
            read.push_back({line.number, line.value.begin().key(), line.value.begin().value()});
        }
    } catch (const ScriptLineError& failure) {
        // Failures from parseJsonLines also land here, so every error gets the path prefix.
        throw options.error(path + " " + failure.what());
    }
    return read;
}

namespace script {

std::string text(const json::Value& value, const char* what) {
    if (!value.is_string()) {
        // Throws std::invalid_argument. readSteps turns it into a stepError that names the step.
        throw std::invalid_argument(std::string(what) + " must be text");
    }
    return value.get<std::string>();
}

bool yes(const json::Value& value, const char* step) {
    if (!value.is_boolean()) {
        throw std::invalid_argument(std::string(step) + " takes true or false");
    }
    return value.get<bool>();
}

std::int64_t integer(const json::Value& object, const char* key, std::int64_t min, std::int64_t max) {
    const auto found = object.find(key);
    // A missing key is refused, and so is any non-integer such as 1.5 or "3".
    if (found == object.end() || !found->is_number_integer()) {
        throw std::invalid_argument(std::string("\"") + key + "\" must be an integer");
    }
    // A number past int64 reads as unsigned, and would wrap as a signed one.
    const bool past =
        found->is_number_unsigned() &&
        found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // For example, 9223372036854775808 (2^63) is stored as unsigned and counts as past. It is
    // refused instead of being read as a negative number. The 0 is never used, because past always
    // throws.
    const std::int64_t value = past ? 0 : found->get<std::int64_t>();
    if (past || value < min || value > max) {
        throw std::invalid_argument(std::string("\"") + key + "\" must be from " + std::to_string(min) +
                                    " to " + std::to_string(max));
    }
    return value;
}

} // namespace script

} // namespace ostrel::dev
