#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ostrel::test {

// A program started in the background whose output is read while it runs: a test can answer what
// it prints (a URL to visit) before it ends. Standard input is /dev/null unless given. Every wait
// is bounded; a program still running when this object goes is killed by its pid and reaped.
class StartedProgram {
public:
    // Throws std::runtime_error when the program cannot be started.
    StartedProgram(const std::string& program, const std::vector<std::string>& arguments);
    // The same with exactly this environment ("NAME=value" entries, nothing inherited) and input
    // on standard input, which is then closed (the input must fit a pipe's buffer, 64 KiB).
    StartedProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, const std::string& input);
    // The same with exactly this environment and standard input kept open for writeInput(), for a
    // program that takes commands while it runs.
    struct OpenInput {};
    StartedProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, OpenInput);
    ~StartedProgram();

    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    using Deadline = std::chrono::steady_clock::time_point;

    // The next line of standard output without its line feed; nothing when the program closed its
    // output or the time ran out first. The limit is scaled by the test time scale (TestDeadline.hpp);
    // a deadline is taken as it is.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::optional<std::string> readLine(Deadline deadline);

    // Writes text to the program's standard input (started with OpenInput). Returns false when
    // the program no longer reads it (it ended); never raises SIGPIPE.
    bool writeInput(const std::string& text);
    // Closes the program's standard input: it reads end of file.
    void closeInput();

    pid_t pid() const { return pid_; }
    // Sends sig to the program while it runs; nothing once it has been reaped.
    void signal(int sig);
    // Whether the program has ended, without waiting (its output is drained meanwhile).
    bool hasExited();

    struct Result {
        int status = -1;        // exit status, or -1 when it did not exit normally (or was killed)
        std::string out;        // the standard output not read by readLine()
        std::string err;
    };
    // Waits for the program to end (killing it past the limit, scaled by the test time scale) and
    // collects the rest of its output.
    Result finish(std::chrono::milliseconds limit = std::chrono::seconds(30));

    // What each of the running program's threads is doing, for a failure message when it did not
    // get somewhere in time: name, state and the kernel's wait channel, then every thread's stack
    // where gdb is installed (itself bounded). Empty once the program has been reaped.
    std::string threads() const;

private:
    enum class Input { none, fixed, open };
    void start(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>* environment, Input mode, const std::string* input);
    void readAvailable(std::string& into, int fd, bool& open, int timeoutMs);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int in_ = -1;
    bool outOpen_ = true;
    bool errOpen_ = true;
    std::string outBuffer_;
    std::string errBuffer_;
    bool reaped_ = false;
    int status_ = -1;
};

} // namespace ostrel::test
