/*
 * Drives a separate window program over a line protocol. Each request is one line on its standard
 * input, and the program answers with "ok", "ok <value>" or "error <reason>"; any other line it
 * prints is an event. command() sends a line and reads until an answer, queuing events met on the
 * way in events_, which waitFor() consumes in order before reading more. Names are checked and
 * free text is quoted, so each request stays one line. Every failure goes through fail(), which
 * throws, adding the program's stderr once it has ended.
 */
#include "support/TestWindowProgram.hpp"

#include "support/TestDeadline.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#ifndef OSTREL_TEST_WINDOW
#error "OSTREL_TEST_WINDOW must name the ostrel-test-window program"
#endif

namespace ostrel::test {

namespace {

// A word quoted for the program's command line: any text, spaces and quotes included.
std::string quoted(const std::string& text) {
    // For example, a say "hi" becomes "a say \"hi\"": each quote and backslash gets a backslash in
    // front, and a line feed throws because it would end the command.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\n') {
            throw std::invalid_argument("a window's text cannot hold a line feed");
        }
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

void checkName(const std::string& name) {
    // Rejects empty names, names with whitespace or quotes, and names starting with "--", which
    // would read as an option.
    if (name.empty() || name.find_first_of(" \t\n\"") != std::string::npos || name.rfind("--", 0) == 0) {
        throw std::invalid_argument("a window name is one plain word: " + name);
    }
}

const char* typeName(TestWindowProgram::Type type) {
    switch (type) {
    case TestWindowProgram::Type::normal:
        return "normal";
    case TestWindowProgram::Type::dialog:
        return "dialog";
    case TestWindowProgram::Type::utility:
        return "utility";
    case TestWindowProgram::Type::splash:
        return "splash";
    }
    // Reached only for a value outside the listed enumerators.
    return "normal";
}

std::uint32_t windowIdIn(const std::string& answer) {
    try {
        // stoul skips leading whitespace and stops at the first non-digit, so "42 x" gives 42;
        // only text without a leading number throws.
        return static_cast<std::uint32_t>(std::stoul(answer));
    } catch (const std::exception&) {
        throw std::runtime_error("ostrel-test-window answered no window id: " + answer);
    }
}

} // namespace

TestWindowProgram::TestWindowProgram(const std::string& display, const std::string& className,
                                     const std::string& instance) {
    std::vector<std::string> arguments{"--display", display, "--class", className};
    if (!instance.empty()) {
        arguments.insert(arguments.end(), {"--instance", instance});
    }
    // Nothing of the test's environment but the time scale its own waits go by: above all no
    // DISPLAY, so only the display given is used.
    std::vector<std::string> environment{"LANG=C.UTF-8"};
    if (const char* scale = std::getenv("OSTREL_TEST_TIME_SCALE")) {
        environment.push_back(std::string("OSTREL_TEST_TIME_SCALE=") + scale);
    }
    // OpenInput keeps standard input open for the command lines.
    program_ =
        std::make_unique<StartedProgram>(OSTREL_TEST_WINDOW, arguments, environment, StartedProgram::OpenInput{});
}

TestWindowProgram::~TestWindowProgram() {
    // Only a program still running is killed; finish then reaps it and drops the rest of its
    // output.
    if (!program_->hasExited()) {
        program_->signal(SIGKILL);
    }
    program_->finish(std::chrono::seconds(5));
}

std::uint32_t TestWindowProgram::open(const std::string& name, const Window& window) {
    checkName(name);
    std::string line = "open " + name;
    if (!window.title.empty()) {
        line += " --title " + quoted(window.title);
    }
    line += std::string(" --type ") + typeName(window.type);
    if (!window.parent.empty()) {
        checkName(window.parent);
        line += " --transient-for " + window.parent;
    }
    if (window.deletable == Deletable::no) {
        line += " --no-delete";
    }
    if (window.geometry) {
        const Window::Geometry& g = *window.geometry;
        // For width 200, height 100, x -10 and y 20, this gives "200x100-10+20": each offset is
        // written as its sign followed by its magnitude.
        line += " --geometry " + std::to_string(g.width) + "x" + std::to_string(g.height) + (g.x < 0 ? "-" : "+") +
                std::to_string(g.x < 0 ? -g.x : g.x) + (g.y < 0 ? "-" : "+") + std::to_string(g.y < 0 ? -g.y : g.y);
    }
    for (const auto& [property, text] : window.properties) {
        checkName(property);
        // Each property travels as one quoted word of the form name=text.
        line += " --property " + quoted(property + "=" + text);
    }
    if (!window.wmClass.empty()) {
        line += " --class " + quoted(window.wmClass);
        // An instance is sent only together with a class.
        if (!window.wmInstance.empty()) {
            line += " --instance " + quoted(window.wmInstance);
        }
    }
    return windowIdIn(command(line));
}

std::uint32_t TestWindowProgram::open(const std::string& name) { return open(name, Window{}); }

void TestWindowProgram::setClass(const std::string& name, const std::string& className, const std::string& instance) {
    checkName(name);
    checkName(className);
    std::string line = "class " + name + " " + className;
    if (!instance.empty()) {
        checkName(instance);
        line += " " + instance;
    }
    command(line);
}

void TestWindowProgram::title(const std::string& name, const std::string& text) {
    checkName(name);
    if (text.find('\n') != std::string::npos) {
        throw std::invalid_argument("a window's title cannot hold a line feed");
    }
    // The text goes unquoted after the name; the only check on it is for line feeds.
    command("title " + name + " " + text);
}

void TestWindowProgram::iconify(const std::string& name) {
    checkName(name);
    command("iconify " + name);
}

void TestWindowProgram::close(const std::string& name) {
    checkName(name);
    command("close " + name);
}

std::uint32_t TestWindowProgram::windowId(const std::string& name) {
    checkName(name);
    return windowIdIn(command("wid " + name));
}

void TestWindowProgram::waitFor(const std::string& event, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + testDeadline(limit);
    // Events already queued by command() or waitForExit() are used first; a line is read only when
    // none is queued.
    while (events_.empty()) {
        const std::optional<std::string> line = nextLine(deadline);
        if (!line) {
            fail("printed no \"" + event + "\" in time");
        }
        // An answer here would belong to no command that was sent, so it fails the test.
        if (line->rfind("ok", 0) == 0 || line->rfind("error", 0) == 0) {
            fail("answered \"" + *line + "\" with no command pending");
        }
        events_.push_back(*line);
    }
    const std::string next = events_.front();
    events_.pop_front();
    // Events must come in the awaited order: the first queued one is consumed even when it
    // differs.
    if (next != event) {
        fail("printed \"" + next + "\" where \"" + event + "\" was awaited");
    }
}

void TestWindowProgram::quit() {
    command("quit");
    // waitForExit fails on its own when the program runs past its limit; any status other than 0
    // fails here.
    if (waitForExit() != 0) {
        fail("did not exit cleanly after quit");
    }
}

int TestWindowProgram::waitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + testDeadline(limit);
    while (!program_->hasExited()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            fail("still runs");
        }
        // Reading keeps its output drained and waits for it; once the output is closed the
        // process is about to end, and a short wait lets it.
        const auto step =
            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        if (const auto line = program_->readLine(step)) {
            events_.push_back(*line);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The exit is already known, so finish only collects the rest of the output and the status.
    return program_->finish(std::chrono::seconds(1)).status;
}

std::string TestWindowProgram::command(const std::string& line, std::chrono::milliseconds limit) {
    // A program that has ended, or a failed write, fails before any wait for an answer.
    if (program_->hasExited() || !program_->writeInput(line + "\n")) {
        fail("is gone; it could not take: " + line);
    }
    // The time limit starts only after the line is written.
    const auto deadline = std::chrono::steady_clock::now() + testDeadline(limit);
    for (;;) {
        const std::optional<std::string> answer = nextLine(deadline);
        if (!answer) {
            fail(program_->hasExited() ? "ended without answering: " + line : "did not answer in time: " + line);
        }
        if (*answer == "ok") {
            return {};
        }
        if (answer->rfind("ok ", 0) == 0) {
            // "ok 4194305" returns "4194305", while a plain "ok" returns an empty string.
            return answer->substr(3);
        }
        if (answer->rfind("error ", 0) == 0) {
            // The text after "error " is the program's reason, passed into the failure message.
            fail("refused \"" + line + "\": " + answer->substr(6));
        }
        // An event the program printed while the command ran: kept for waitFor().
        events_.push_back(*answer);
    }
}

std::optional<std::string> TestWindowProgram::nextLine(std::chrono::steady_clock::time_point deadline) {
    // Reads straight from the program's stdout; waitFor() and command() do their own queuing of
    // events.
    return program_->readLine(deadline);
}

void TestWindowProgram::fail(const std::string& what) {
    std::string message = "ostrel-test-window " + what;
    // Stderr is collected only once the program has ended; otherwise finish would wait out its
    // second and then kill the program.
    if (program_->hasExited()) {
        const StartedProgram::Result rest = program_->finish(std::chrono::seconds(1));
        if (!rest.err.empty()) {
            message += " (it said: " + rest.err + ")";
        }
    }
    throw std::runtime_error(message);
}

} // namespace ostrel::test
