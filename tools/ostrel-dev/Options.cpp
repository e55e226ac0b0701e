/*
 * Reads a command's arguments once, in the constructor, into positional arguments, a name-to-value
 * map and a set of flags. The typed readers (integer, date, moment, folders, calendar, jsonFile)
 * all start from text(): a missing option gives nullopt or a default, and a malformed one throws.
 * Every mistake is built by error(), so each message carries the command's name. The file readers
 * check for a regular file before opening it.
 */
#include "Options.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <limits>
#include <system_error>

namespace ostrel::dev {

Options::Options(std::string command, const Arguments& arguments, std::set<std::string> valued,
                 std::set<std::string> flags)
    : command_(std::move(command)) {
    // A valued option's value is consumed through ++i, so it never becomes positional even when it
    // starts with "--". For example, "--tz --x a" stores "--x" under --tz and leaves "a"
    // positional.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!argument.starts_with("--")) {
            positional_.push_back(argument);
            continue;
        }
        // Flags are checked before valued names, so a name that is in both sets acts as a flag.
        if (flags.count(argument) != 0) {
            if (!flags_.insert(argument).second) {
                throw error(argument + " is given twice");
            }
            continue;
        }
        if (valued.count(argument) == 0) {
            throw error("unknown option " + argument);
        }
        if (i + 1 == arguments.size()) {
            throw error(argument + " needs a value");
        }
        // emplace keeps the first value on a duplicate; the error is thrown instead of overwriting
        // it.
        if (!values_.emplace(argument, arguments[++i]).second) {
            throw error(argument + " is given twice");
        }
    }
}

std::optional<std::vector<std::filesystem::path>> Options::folders(const std::string& name) const {
    const auto value = text(name);
    if (!value) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> folders;
    std::size_t start = 0;
    // The `<=` makes the loop read the part after the last colon. For example, "a::b:" yields [a,
    // b], and an empty value yields an empty list, not nullopt.
    while (start <= value->size()) {
        const auto end = std::min(value->find(':', start), value->size());
        if (end > start) {
            folders.emplace_back(value->substr(start, end - start));
        }
        start = end + 1;
    }
    return folders;
}

CommandError Options::error(const std::string& message) const {
    return CommandError("ostrel-dev " + command_ + ": " + message);
}

const std::string& Options::single(const std::string& what) const {
    if (positional_.size() != 1) {
        throw error("expects " + what);
    }
    return positional_.front();
}

std::optional<std::string> Options::text(const std::string& name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? std::nullopt : std::optional<std::string>(found->second);
}

std::optional<std::int64_t> Options::integer(const std::string& name, std::int64_t min,
                                             std::int64_t max) const {
    const auto value = text(name);
    if (!value) {
        return std::nullopt;
    }
    std::int64_t number = 0;
    const char* end = value->data() + value->size();
    // from_chars takes an optional leading minus but no plus or spaces; stop != end rejects
    // trailing text such as "12x".
    const auto [stop, failure] = std::from_chars(value->data(), end, number);
    if (value->empty() || failure != std::errc() || stop != end) {
        throw error(name + " expects a whole number, not \"" + *value + "\"");
    }
    if (number < min || number > max) {
        throw error(name + " must be between " + std::to_string(min) + " and " + std::to_string(max));
    }
    return number;
}

std::optional<Options::LocalDate> Options::date(const std::string& name) const {
    const auto value = text(name);
    if (!value) {
        return std::nullopt;
    }
    int parts[3] = {0, 0, 0};
    const char* at = value->data();
    const char* end = value->data() + value->size();
    // The first two numbers must be followed by '-' and the last must end the text. "2025-1-5" is
    // accepted unpadded, while "2025-01-05x" and a negative part are rejected.
    for (int i = 0; i < 3; ++i) {
        const auto [stop, failure] = std::from_chars(at, end, parts[i]);
        const bool separated = i < 2 ? stop != end && *stop == '-' : stop == end;
        if (failure != std::errc() || stop == at || !separated || parts[i] < 0) {
            throw error(name + " expects a date YYYY-MM-DD, not \"" + *value + "\"");
        }
        at = stop + 1;
    }
    return LocalDate{parts[0], parts[1], parts[2]};
}

std::optional<std::int64_t> Options::moment(const std::string& name, const Calendar& calendar) const {
    const auto value = text(name);
    if (!value) {
        return std::nullopt;
    }
    // A dash after the first character means a date, so "-1000" is read as milliseconds and
    // "2025-01-05" as a date.
    if (value->find('-', 1) == std::string::npos) {
        return integer(name, std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max());
    }
    const LocalDate day = *date(name);
    // Calendar dates roll over (13 January is next year's January); a day that does not come back
    // as itself is no date.
    const Date start = calendar.startOfDay(calendar.date(day.year, day.month, day.day, 12));
    const Calendar::Components check = calendar.components(start);
    const auto milliseconds = roundedMilliseconds(start);
    // For example, "2025-02-30" comes back as a March day, so the month check fails; an instant
    // with no millisecond form also fails.
    if (check.year != day.year || check.month != day.month || check.day != day.day || !milliseconds) {
        throw error(name + " is no date in " + calendar.zone() + ": \"" + *value + "\"");
    }
    return *milliseconds;
}

Calendar Options::calendar(const std::string& name) const {
    const auto zone = text(name);
    if (!zone) {
        throw error("expects " + name + " ZONE");
    }
    try {
        // The locale is fixed; only the zone comes from the option, and a zone the Calendar
        // rejects becomes this command's error.
        return Calendar(*zone, "en_US");
    } catch (const CalendarError&) {
        throw error("unknown time zone \"" + *zone + "\"");
    }
}

std::filesystem::path Options::existingFile(const std::string& path) const {
    std::error_code failure;
    // The error_code overload keeps a filesystem failure from throwing; it simply counts as no
    // file.
    if (!std::filesystem::is_regular_file(path, failure)) {
        throw error("no database file at " + path);
    }
    return path;
}

std::string Options::readFile(const std::string& path, const char* what) const {
    std::error_code failure;
    if (!std::filesystem::is_regular_file(path, failure)) {
        throw error(std::string("no ") + what + " file at " + path);
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // The stream's state after the copy decides between the text and a read error.
    if (!file) {
        throw error(std::string("cannot read ") + what + " file " + path);
    }
    return text.str();
}

} // namespace ostrel::dev

namespace ostrel::dev {

json::Value Options::jsonFile(const std::string& name) const {
    const auto file = text(name);
    if (!file) {
        // A missing option is not an error: the caller gets an empty object.
        return json::Value::object();
    }
    try {
        // Only decoding failures are rewrapped here; readFile's missing-file and read errors pass
        // through unchanged.
        return json::parse(readFile(*file, "state"));
    } catch (const json::DecodingError& e) {
        throw error(*file + " is not JSON: " + e.what());
    }
}

} // namespace ostrel::dev
