#include "SimulationSummary.hpp"

#include "core/routines/Cue.hpp"
#include "semester/SimulatedComputer.hpp"

#include <filesystem>
#include <map>
#include <sstream>

namespace ostrel::dev {

namespace {

// The width includes the indent.
constexpr std::size_t lineWidth = 96;

// Scans the simulated computer's apps in order. An ID not among them is returned unchanged.
std::string appName(const std::string& appID) {
    for (const semester::AppInfo& info : semester::SimulatedComputer::apps()) {
        if (info.appID == appID) {
            return info.name;
        }
    }
    return appID;
}

std::string itemName(const Item& item) {
    struct Named {
        std::string operator()(const Item::App& app) const { return appName(app.bundleID); }
        std::string operator()(const Item::Document& document) const {
            return std::filesystem::path(document.path).filename().string();
        }
        std::string operator()(const Item::Note& note) const { return note.title; }
        std::string operator()(const Item::Page& page) const {
            constexpr std::string_view secure = "https://";
            return page.url.starts_with(secure) ? page.url.substr(secure.size()) : page.url;
        }
    };
    return std::visit(Named{}, item.value());
}

// A cue the student chose, in words: "at 8:30 on Mon, Wed".
std::string cueWords(const Cue& cue) {
    struct Words {
        std::string operator()(const Cue::Event&) const { return "when its class starts"; }
        std::string operator()(const Cue::Time& time) const {
            static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
            // time.minute counts minutes from midnight. For example, 510 gives 510/60 = 8 and
            // 510%60 = 30, so "at 8:30". Minutes are padded to two digits and hours are not.
            std::string words = "at " + std::to_string(time.minute / 60) + ":" +
                                (time.minute % 60 < 10 ? "0" : "") + std::to_string(time.minute % 60);
            for (std::size_t i = 0; i < time.weekdays.size(); ++i) {
                const std::int64_t day = time.weekdays[i];
                // Weekdays run from 1 for Sun to 7 for Sat, so day 2 maps to days[1], "Mon". Any
                // value outside 1 to 7 shows as "?".
                words += (i == 0 ? " on " : ", ") + std::string(day >= 1 && day <= 7 ? days[day - 1] : "?");
            }
            return words;
        }
        std::string operator()(const Cue::WiFi& wifi) const { return "on joining " + wifi.name; }
        std::string operator()(const Cue::Display& display) const { return "on connecting " + display.name; }
        std::string operator()(const Cue::AudioDevice& device) const {
            return "on connecting " + device.name;
        }
        std::string operator()(const Cue::App& app) const { return "on opening " + appName(app.bundleID); }
    };
    return std::visit(Words{}, cue.value);
}

// When a routine runs, in the words a student would use.
std::string whenItRuns(const std::string& key, const Routine* routine) {
    // The key's prefix alone decides the wording. Any key without one of these three prefixes is
    // treated as made by the student.
    if (key.starts_with("event:")) {
        return "when the class starts";
    }
    if (key.starts_with("title:")) {
        return "when an event of that name starts";
    }
    if (key.starts_with("slot:")) {
        return "on waking or unlocking the computer then";
    }
    // If routine is null, or the routine has no cues, the text falls back to "when started".
    // Multiple cues are joined with " or ".
    std::string cues;
    if (routine != nullptr) {
        for (const Cue& cue : routine->edits.cues) {
            cues += (cues.empty() ? "" : " or ") + cueWords(cue);
        }
    }
    return "made by the student; runs " + (cues.empty() ? std::string("when started") : cues);
}

// words, wrapped at lineWidth with every line indented by indent.
std::string wrapped(const std::string& words, const std::string& indent) {
    std::istringstream in(words);
    std::string result;
    std::string line = indent;
    for (std::string word; in >> word;) {
        // For example, with a 4-space indent, a line of 94 characters plus a 3-letter word needs
        // 94 + 1 + 3 = 98, which is over 96, so the line breaks first.
        if (line.size() > indent.size() && line.size() + 1 + word.size() > lineWidth) {
            result += line + '\n';
            line = indent;
        }
        line += (line.size() > indent.size() ? " " : "") + word;
    }
    return result + line + '\n';
}

int number(const json::Value& line, const char* name) {
    const auto found = line.find(name);
    // Missing or non-integer values read as 0, so an absent total prints as zero.
    return found != line.end() && found->is_number_integer() ? found->get<int>() : 0;
}

std::string times(int count) {
    // Gives "1 time", and "0 times" or "2 times" for other counts.
    return std::to_string(count) + (count == 1 ? " time" : " times");
}

} // namespace

std::string simulationSummary(const std::vector<json::Value>& report, const std::vector<Routine>& learned) {
    std::map<std::string, const Routine*> byKey;
    for (const Routine& routine : learned) {
        // emplace keeps the first routine when two share a key.
        byKey.emplace(routine.key.id(), &routine);
    }
    json::Value totals = json::Value::object();
    std::string routines;
    int ran = 0;
    int quiet = 0;
    for (const json::Value& line : report) {
        if (line.value("report", "") == "summary") {
            // If several summary lines occur, the last one wins.
            totals = line;
            continue;
        }
        if (line.value("report", "") != "routine") {
            continue;
        }
        const int runs = number(line, "runs");
        // Routines that never ran are only counted, in quiet, for the closing sentence.
        if (runs == 0) {
            ++quiet;
            continue;
        }
        ++ran;
        const std::string key = line.value("routine", "");
        const auto found = byKey.find(key);
        // A routine missing from learned still gets a paragraph. It just has no "opens" list and
        // no cues.
        const Routine* routine = found != byKey.end() ? found->second : nullptr;
        std::string opens;
        if (routine != nullptr) {
            for (const Item& item : routine->items) {
                opens += (opens.empty() ? "" : ", ") + itemName(item);
            }
        }
        const json::Value answers = line.value("answers", json::Value::object());
        std::string record = "ran " + times(runs);
        // The "asked" part appears only when the routine asked at least once.
        if (const int asked = number(answers, "asked"); asked > 0) {
            record += ": asked " + times(asked) + " (" + std::to_string(number(answers, "yeses")) + " yes)";
        }
        const auto firstAlone = line.find("firstAutomaticDay");
        // Without an integer firstAutomaticDay, the routine is reported as not yet acting by
        // itself.
        record += firstAlone != line.end() && firstAlone->is_number_integer()
                      ? ", then set up by itself from day " + std::to_string(firstAlone->get<int>())
                      : ", not yet trusted to act by itself";
        // If the report line has no name, the routine's key is used as its heading.
        routines += "\n  " + line.value("name", key) + "\n";
        routines += wrapped(whenItRuns(key, routine) + (opens.empty() ? "" : "; opens " + opens), "    ");
        routines += wrapped(record, "    ");
    }

    const int days = number(totals, "days");
    std::string text = "A simulated student's " + std::to_string(days) +
                       " days: " + std::to_string(number(totals, "observations")) +
                       " changes observed on the computer.\n";
    text +=
        "\nWhat Ostrel learned (" + std::to_string(ran) + (ran == 1 ? " routine" : " routines") + " ran):\n";
    // When nothing ran, the routine paragraphs are replaced by one line.
    text += ran > 0 ? routines : "\n  nothing ran yet\n";
    std::string overall =
        "Over the " + std::to_string(days) + " days it set things up " + times(number(totals, "runs")) + ", " +
        std::to_string(number(totals, "automaticRuns")) + " of them by itself. It asked first " +
        times(number(totals, "asks")) + " and offered to keep a routine " + times(number(totals, "saveOffers")) +
        "; the student answered yes " + times(number(totals, "yeses")) + " and no " +
        times(number(totals, "noes")) + ", and undid " + std::to_string(number(totals, "undos")) +
        " set-ups. It tidied up " + times(number(totals, "tidyUps")) + ".";
    if (quiet > 0) {
        overall += " " + std::to_string(quiet) + " more routines were found but did not run in these days.";
    }
    // The header lines are left unwrapped. Only the closing paragraph is wrapped, with no indent.
    return text + "\n" + wrapped(overall, "");
}

} // namespace ostrel::dev
