/*
 * Keeps one process-wide sink and reveal flag behind a mutex, which the setters change and log()
 * reads. log() copies both under the lock, turns each argument into text, renders the message and
 * hands the entry to the sink after the lock is released, so a sink that itself logs does not
 * deadlock. render() walks a printf-style format and puts the next argument in place of each
 * conversion, redacting private ones unless revealing is on.
 */
#include "core/foundation/Logger.hpp"

#include "core/foundation/SyslogSink.hpp"

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace ostrel {

namespace {

// Built on the first call to state(), so the sink chosen by defaultSink() depends on standard
// error at that moment.
struct LogState {
    std::mutex lock;
    LogSink sink = Logger::defaultSink();
    bool revealsPrivate = false;
};

LogState& state() {
    static LogState instance;
    return instance;
}

} // namespace

std::string_view toString(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::notice:
        return "notice";
    case LogLevel::error:
        return "error";
    case LogLevel::fault:
        return "fault";
    }
    // Reached only for a value outside the enumerators.
    return "notice";
}

// The reserve covers the fixed text: " [", "] ", ": " and the newline are 7 bytes, plus at most 6
// for the longest level name ("notice"), which stays within 16.
void Logger::writeToStandardError(const LogEntry& entry) {
    std::string line;
    line.reserve(entry.subsystem.size() + entry.category.size() + entry.message.size() + 16);
    line += entry.subsystem;
    line += " [";
    line += entry.category;
    line += "] ";
    line += toString(entry.level);
    line += ": ";
    line += entry.message;
    line += '\n';
    // One write per line, so lines from several threads do not interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

LogSink Logger::defaultSink() {
    if (::isatty(STDERR_FILENO) == 1) {
        return writeToStandardError;
    }
    return SyslogSink();
}

LogSink Logger::setSink(LogSink sink) {
    LogState& shared = state();
    std::lock_guard guard(shared.lock);
    // The swap leaves the previous sink in the parameter, which is then returned.
    std::swap(shared.sink, sink);
    return sink;
}

void Logger::setRevealsPrivateData(bool reveals) {
    LogState& shared = state();
    std::lock_guard guard(shared.lock);
    shared.revealsPrivate = reveals;
}

bool Logger::revealsPrivateData() {
    LogState& shared = state();
    std::lock_guard guard(shared.lock);
    return shared.revealsPrivate;
}

// Example: "%{public}s took %.2fms" with {"x", "3.5"} gives "x took 3.5ms". The public tag
// overrides the private default of "s", and ".2" is skipped. Privacy tags are matched by prefix
// only.
std::string Logger::render(std::string_view format, const std::vector<std::string>& arguments,
                           bool revealPrivate) {
    std::string out;
    out.reserve(format.size() + 32);
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        std::size_t j = i + 1;
        std::string_view privacy;
        if (j < format.size() && format[j] == '{') {
            const std::size_t close = format.find('}', j);
            // A "{" with no closing "}" copies the rest of the format verbatim and ends rendering.
            if (close == std::string_view::npos) {
                out.append(format.substr(i));
                break;
            }
            privacy = format.substr(j + 1, close - j - 1);
            j = close + 1;
        }
        // Flags, width, precision and length modifiers carry nothing for text already made.
        while (j < format.size() &&
               std::string_view("-+ #0123456789.hlqjztL").find(format[j]) != std::string_view::npos) {
            ++j;
        }
        // A format that ends inside a conversion is copied from its "%" onward verbatim.
        if (j >= format.size()) {
            out.append(format.substr(i));
            break;
        }
        const char conversion = format[j];
        bool isPrivate = conversion == 's' || conversion == '@';
        if (privacy.starts_with("public")) {
            isPrivate = false;
        } else if (privacy.starts_with("private")) {
            isPrivate = true;
        }
        if (next >= arguments.size()) {
            out += "<missing>";
        } else if (isPrivate && !revealPrivate) {
            out += "<private>";
        } else {
            out += arguments[next];
        }
        // Each conversion uses up one argument slot even when it reads "<missing>", so every later
        // conversion also lacks its argument.
        ++next;
        i = j + 1;
    }
    return out;
}

void Logger::log(LogLevel level, std::string_view format, std::vector<LogArgument> arguments) const noexcept {
    try {
        LogSink sink;
        bool reveal = false;
        {
            LogState& shared = state();
            std::lock_guard guard(shared.lock);
            sink = shared.sink;
            reveal = shared.revealsPrivate;
        }
        // An empty sink drops the entry before any argument is converted or rendered.
        if (!sink) {
            return;
        }
        LogEntry entry;
        entry.level = level;
        entry.subsystem = subsystem;
        entry.category = category_;
        entry.format = format;
        entry.arguments.reserve(arguments.size());
        for (LogArgument& argument : arguments) {
            entry.arguments.push_back(argument.text());
        }
        entry.message = render(format, entry.arguments, reveal);
        sink(entry);
    } catch (...) {
        // Logging never takes its caller down.
    }
}

} // namespace ostrel
