#include "Commands.hpp"
#include "Options.hpp"
#include "StepScript.hpp"
#include "core/assistant/PetMind.hpp"
#include "core/foundation/Json.hpp"

#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::dev {
namespace {

// Instants a script may name, in milliseconds either side of 1970: a JavaScript date's range, so
// every change announced after one still has a millisecond form.
constexpr std::int64_t farthest = 8'640'000'000'000'000;

// One line of the script, read: the instant it is about, if it names one, and what it does to the
// mood. A step without an instant (a flag) happens at the script's latest instant.
struct Step {
    int line = 0;
    std::optional<std::int64_t> at;
    std::function<void(PetMind&, Date now)> play;
};

Date seconds(std::int64_t milliseconds) {
    return static_cast<Date>(milliseconds) / 1000.0;
}

std::int64_t moment(const json::Value& object, const char* key) {
    return script::integer(object, key, -farthest, farthest);
}

// The instant that is a step's whole value ({"at": MS}).
std::int64_t momentOf(const json::Value& value, const char* step) {
    return moment(json::Value{{step, value}}, step);
}

// An observation as the writer hands it over: its payload as the stored text, an object encoded
// as the writer encodes records, text taken as it is (so a payload that does not read can be tried).
SignalObservation observation(const json::Value& value) {
    if (!value.is_object()) {
        throw std::invalid_argument("observe takes {\"at\", \"signal\", \"payload\"}");
    }
    const std::int64_t at = moment(value, "at");
    const std::string signal =
        script::text(value.contains("signal") ? value.at("signal") : json::Value(), "\"signal\"");
    std::string payload = "{}";
    if (const auto given = value.find("payload"); given != value.end()) {
        if (given->is_object()) {
            payload = json::encode(*given);
        } else if (given->is_string()) {
            payload = given->get<std::string>();
        } else {
            throw std::invalid_argument("\"payload\" must be an object or text");
        }
    }
    return {at, Signal(signal), std::move(payload)};
}

// A flag of the mind, set by its owner (the window, the chat, the autopilot's question).
std::function<Step(const json::Value&)> flag(bool PetMind::*field, const char* name) {
    return [field, name](const json::Value& value) {
        return Step{0, std::nullopt,
                    [field, on = script::yes(value, name)](PetMind& mind, Date) { mind.*field = on; }};
    };
}

// Each step by the name of its one member.
const std::map<std::string, std::function<Step(const json::Value&)>>& readers() {
    static const std::map<std::string, std::function<Step(const json::Value&)>> table = {
        {"observe",
         [](const json::Value& value) {
             SignalObservation seen = observation(value);
             const std::int64_t at = seen.ts;
             return Step{0, at, [seen = std::move(seen)](PetMind& mind, Date) { mind.notice(seen); }};
         }},
        {"answered",
         [](const json::Value& value) {
             const std::int64_t at = momentOf(value, "answered");
             return Step{0, at, [](PetMind& mind, Date now) { mind.answered(now); }};
         }},
        {"classSetUp",
         [](const json::Value& value) {
             const std::int64_t at = moment(value, "at");
             const Date until = seconds(moment(value, "until"));
             return Step{0, at, [until](PetMind& mind, Date now) { mind.classSetUp(now, until); }};
         }},
        {"at",
         [](const json::Value& value) {
             return Step{0, momentOf(value, "at"), [](PetMind&, Date) {}};
         }},
        {"asking", flag(&PetMind::asking, "asking")},
        {"dragging", flag(&PetMind::dragging, "dragging")},
        {"listening", flag(&PetMind::listening, "listening")},
        {"thinking", flag(&PetMind::thinking, "thinking")},
        {"handingOff", flag(&PetMind::handingOff, "handingOff")},
    };
    return table;
}

json::Value milliseconds(std::optional<Date> instant) {
    if (!instant) {
        return nullptr;
    }
    return *roundedMilliseconds(*instant);
}

} // namespace

// The mascot's mood played by a script of observations, flags, replies and class setups (steps:
// the usage text), with the mood and its next change after each step, one JSON line each.
int petCommand(const Arguments& arguments) {
    const Options options("pet", arguments, {"--script"});
    const auto scriptPath = options.text("--script");
    if (!scriptPath || !options.positional().empty()) {
        throw options.error("expects --script FILE and nothing else");
    }
    const std::vector<Step> steps = readSteps<Step>(options, *scriptPath, readers());
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> latest;
    for (const Step& step : steps) {
        if (!step.at) {
            continue;
        }
        if (latest && *step.at < *latest) {
            throw stepError(options, *scriptPath, step.line, "the time goes back");
        }
        first = first ? first : step.at;
        latest = step.at;
    }

    // Flags before the first instant happen at it (at 1970 in a script that names none).
    std::int64_t now = first.value_or(0);
    PetMind mind;
    for (const Step& step : steps) {
        now = step.at.value_or(now);
        step.play(mind, seconds(now));
        std::cout << json::encode({{"step", step.line},
                                   {"at", now},
                                   {"mood", std::string(toString(mind.state(seconds(now))))},
                                   {"nextChange", milliseconds(mind.nextChange(seconds(now)))}})
                  << '\n';
    }
    return 0;
}

} // namespace ostrel::dev
