#pragma once

#include "Options.hpp"
#include "core/foundation/Json.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::dev {

// A mistake on one line of a script: its number and what is wrong, said "line N: what".
class ScriptLineError : public std::runtime_error {
public:
    ScriptLineError(int line, const std::string& message)
        : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

// One line of a script of JSON lines, parsed, with its number (blank lines count).
struct JsonLine {
    int number = 0;
    json::Value value;
};

// The lines of text that are not blank, each parsed as JSON; a line that does not parse is a
// ScriptLineError.
std::vector<JsonLine> parseJsonLines(const std::string& text);

// Scripts of steps one JSON object of one member a line, named after the step ({"save": true}).
// They are read and checked whole before anything plays, so a mistake on line 40 stops nothing
// half-way. Blank lines are skipped; every mistake is the command's error "PATH line N: ...".

// A mistake in the step on line `line` of the script at path.
CommandError stepError(const Options& options, const std::string& path, int line, const std::string& message);

// One step line of a script: its number, the step's name and its value.
struct ScriptLine {
    int number = 0;
    std::string name;
    json::Value value;
};

// Every step line of the script at path, in order; a line that is no JSON object of one member is a
// stepError.
std::vector<ScriptLine> readScriptLines(const Options& options, const std::string& path);

// Reads each step with the reader named after it, which checks the value and gives the step to
// play; Step has an int `line`, set to the line's number. An unknown step, or a reader that throws,
// is a stepError "NAME: what is wrong".
template <class Step>
std::vector<Step> readSteps(const Options& options, const std::string& path,
                            const std::map<std::string, std::function<Step(const json::Value&)>>& readers) {
    std::vector<Step> steps;
    for (const ScriptLine& line : readScriptLines(options, path)) {
        const auto reader = readers.find(line.name);
        if (reader == readers.end()) {
            throw stepError(options, path, line.number, "unknown step \"" + line.name + "\"");
        }
        try {
            Step step = reader->second(line.value);
            step.line = line.number;
            steps.push_back(std::move(step));
        } catch (const std::exception& failure) {
            throw stepError(options, path, line.number, line.name + ": " + failure.what());
        }
    }
    return steps;
}

// Checks of a step's value for readers; each throws std::invalid_argument saying what is wrong.
namespace script {

// Text; what names it in the message.
std::string text(const json::Value& value, const char* what);

// true or false.
bool yes(const json::Value& value, const char* step);

// The integer under key of an object, in [min, max].
std::int64_t integer(const json::Value& object, const char* key, std::int64_t min, std::int64_t max);

} // namespace script

} // namespace ostrel::dev
