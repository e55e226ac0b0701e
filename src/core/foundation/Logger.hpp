#pragma once

// The system log. Every component logs under the subsystem "Ostrel" with a category of its own
// ("observations", "triggers", ...). Messages are printf-style formats whose arguments arrive as
// text: "%s" and "%@" arguments are private unless written "%{public}s", other conversions are
// public unless written "%{private}d", and private arguments are shown as "<private>" unless
// private data has been revealed (a developer's choice, never the default).

#include <charconv>
#include <cstddef>
#include <concepts>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

enum class LogLevel { debug, info, notice, error, fault };

std::string_view toString(LogLevel level);

// One argument of a message, already turned into text. Errors are written as what() says.
class LogArgument {
public:
    LogArgument(std::string_view text) : text_(text) {}
    LogArgument(const std::string& text) : text_(text) {}
    LogArgument(const char* text) : text_(text == nullptr ? "(null)" : text) {}
    LogArgument(const std::exception& error) : text_(error.what()) {}
    template <class T>
    requires(std::integral<T> || std::floating_point<T>) LogArgument(T number) {
        if constexpr (std::same_as<T, bool>) {
            text_ = number ? "true" : "false";
        } else {
            char buffer[32];
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
            text_.assign(buffer, result.ptr);
        }
    }

    const std::string& text() const { return text_; }

private:
    std::string text_;
};

struct LogEntry {
    LogLevel level = LogLevel::info;
    std::string subsystem;
    std::string category;
    std::string format;
    std::vector<std::string> arguments;
    // The format with its arguments filled in, private ones redacted unless private data is revealed.
    std::string message;
};

// A message format checked where it is written: a literal whose conversions (as `Logger::render`
// reads them) number exactly the arguments given. A "{}" placeholder, a dangling "%" or a count
// that does not match fails to compile, so no log line ever reads "{}" or "<missing>".
template <std::size_t Count>
class LogFormat {
public:
    template <std::size_t N>
    consteval LogFormat(const char (&text)[N]) : text_(text, N - 1) {
        if (conversions(text_) != Count) {
            invalidLogFormat("the format's conversions do not match its arguments");
        }
    }

    std::string_view text() const { return text_; }

    // Conversions in a format, or -1 for a placeholder or conversion the logger cannot fill.
    static constexpr long conversions(std::string_view format) {
        long count = 0;
        std::size_t i = 0;
        while (i < format.size()) {
            if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}') {
                return -1;
            }
            if (format[i] != '%') {
                ++i;
                continue;
            }
            if (i + 1 < format.size() && format[i + 1] == '%') {
                i += 2;
                continue;
            }
            std::size_t j = i + 1;
            if (j < format.size() && format[j] == '{') {
                const std::size_t close = format.find('}', j);
                if (close == std::string_view::npos) {
                    return -1;
                }
                j = close + 1;
            }
            while (j < format.size() &&
                   std::string_view("-+ #0123456789.hlqjztL").find(format[j]) != std::string_view::npos) {
                ++j;
            }
            if (j >= format.size() || std::string_view("sdiufgexXc@p").find(format[j]) == std::string_view::npos) {
                return -1;
            }
            ++count;
            i = j + 1;
        }
        return count;
    }

private:
    // Not constexpr: reaching it while checking a literal is the compile error.
    static void invalidLogFormat(const char*) {}

    std::string_view text_;
};

// Receives every entry; may be called from several threads at once.
using LogSink = std::function<void(const LogEntry&)>;

class Logger {
public:
    static constexpr std::string_view subsystem = "Ostrel";

    explicit Logger(std::string category) : category_(std::move(category)) {}

    const std::string& category() const { return category_; }

    void log(LogLevel level, std::string_view format, std::vector<LogArgument> arguments) const noexcept;

    template <class... Args>
    void debug(LogFormat<sizeof...(Args)> format, const Args&... arguments) const noexcept {
        log(LogLevel::debug, format.text(), {LogArgument(arguments)...});
    }
    template <class... Args>
    void info(LogFormat<sizeof...(Args)> format, const Args&... arguments) const noexcept {
        log(LogLevel::info, format.text(), {LogArgument(arguments)...});
    }
    template <class... Args>
    void notice(LogFormat<sizeof...(Args)> format, const Args&... arguments) const noexcept {
        log(LogLevel::notice, format.text(), {LogArgument(arguments)...});
    }
    template <class... Args>
    void error(LogFormat<sizeof...(Args)> format, const Args&... arguments) const noexcept {
        log(LogLevel::error, format.text(), {LogArgument(arguments)...});
    }
    template <class... Args>
    void fault(LogFormat<sizeof...(Args)> format, const Args&... arguments) const noexcept {
        log(LogLevel::fault, format.text(), {LogArgument(arguments)...});
    }

    // Replaces the process's sink and gives back the one it replaced. An empty sink drops entries.
    static LogSink setSink(LogSink sink);
    // The sink a process starts with: standard error when it is a terminal, otherwise syslog
    // (the journal on a desktop), each line "[category] message", and standard error again where
    // the system log cannot be reached (SyslogSink).
    static LogSink defaultSink();
    // The terminal's sink: one line "Ostrel [category] level: message" per entry.
    static void writeToStandardError(const LogEntry& entry);

    static void setRevealsPrivateData(bool reveals);
    static bool revealsPrivateData();

    // The format with the arguments filled in; private ones read "<private>" unless revealed.
    // A conversion without an argument reads "<missing>".
    static std::string render(std::string_view format, const std::vector<std::string>& arguments,
                              bool revealPrivate);

private:
    std::string category_;
};

} // namespace ostrel
